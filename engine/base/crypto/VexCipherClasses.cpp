// The engine's cipher classes over the Crypto++ block primitives.
#include "engine/base/crypto/VexCipherClasses.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/secblock.h>
#include <cryptopp/square.h>
#include <cryptopp/twofish.h>

#include <algorithm>
#include <cstring>

namespace {

// Each class record keeps a pointer to one of these instantiations, which returns a
// default-constructed object of the concrete cipher class.
template <class TCipherType>
std::unique_ptr<TCipher> CreateCipher() {
  return std::make_unique<TCipherType>();
}

// Keys a primitive of the Crypto++ algorithm with exactly size bytes: the key bytes, then zeros.
template <class TAlgorithm>
void SetupPrimitive(TBlockPrimitive& primitive, const uint8_t* key, int32_t length, size_t size) {
  CryptoPP::SecByteBlock padded(size);  // zero-filled; wiped when released
  std::memset(padded.data(), 0, size);
  // A longer key is cut to size bytes: a 40-byte Rijndael key has a padded size of 32, so only its
  // first 32 bytes are used. When length is zero or negative the key pointer is never read and all
  // size bytes stay zero.
  if (length > 0) std::memcpy(padded.data(), key, std::min(size_t(length), size));
  // Both objects are built before either is stored. If a constructor raises for a key size the
  // algorithm rejects, the primitive keeps the objects it had before.
  auto encryption = std::make_unique<typename TAlgorithm::Encryption>(padded.data(), size);
  auto decryption = std::make_unique<typename TAlgorithm::Decryption>(padded.data(), size);
  primitive.Encryption = std::move(encryption);
  primitive.Decryption = std::move(decryption);
}

// 16, 24 or 32 bytes for a key of up to 16, up to 24 or more bytes.
size_t PaddedKeySize(int32_t length) {
  // For example, 0 or 10 bytes give 16, 20 gives 24, and 25 or 40 give 32. SetupPrimitive then
  // zero-fills up to that size or truncates down to it.
  return length <= 16 ? 16 : length <= 24 ? 24 : 32;
}

// Exchanges bytes 4..7 with bytes 8..11, which are the second half of the first 8-byte part and
// the first half of the second. Doing it twice restores the block, so the encryption and
// decryption paths can use the same call.
void Swap4(uint8_t* block) {
  std::swap_ranges(block + 4, block + 8, block + 8);
}

}  // namespace

const TCipherClass TCipher_Rijndael::Class = {"TCipher_Rijndael", 16, 32, 480,
                                              &CreateCipher<TCipher_Rijndael>};
const TCipherClass TCipher_Blowfish::Class = {"TCipher_Blowfish", 8, 56, 4168,
                                              &CreateCipher<TCipher_Blowfish>};
const TCipherClass TCipher_Twofish::Class = {"TCipher_Twofish", 16, 32, 4256,
                                             &CreateCipher<TCipher_Twofish>};
const TCipherClass TCipher_Square::Class = {"TCipher_Square", 16, 16, 288,
                                            &CreateCipher<TCipher_Square>};
const TCipherClass TCipher_1DES::Class = {"TCipher_1DES", 8, 8, 256, &CreateCipher<TCipher_1DES>};
const TCipherClass TCipher_3DES::Class = {"TCipher_3DES", 8, 24, 768, &CreateCipher<TCipher_3DES>};
const TCipherClass TCipher_3TDES::Class = {"TCipher_3TDES", 24, 24, 768,
                                           &CreateCipher<TCipher_3TDES>};

// Works on one block in place. The primitive must have been keyed by SetupKey, because Reset
// leaves no objects to call.
void TBlockPrimitive::Encrypt(uint8_t* block) const {
  Encryption->ProcessBlock(block);
}

void TBlockPrimitive::Decrypt(uint8_t* block) const {
  Decryption->ProcessBlock(block);
}

void TBlockPrimitive::EncryptBlocks(const uint8_t* in, const uint8_t* xorInput, uint8_t* out,
                                    size_t length) const {
  using CryptoPP::BlockTransformation;
  // With BT_XorInput, Crypto++ applies the mask before the cipher; without it, xorBlocks would be
  // applied to the output. The mask pointer advances one block for each block of in.
  const CryptoPP::word32 flags =
      BlockTransformation::BT_AllowParallel | (xorInput ? BlockTransformation::BT_XorInput : 0);
  Encryption->AdvancedProcessBlocks(in, xorInput, out, length, flags);
}

void TBlockPrimitive::DecryptBlocks(const uint8_t* in, const uint8_t* xorOutput, uint8_t* out,
                                    size_t length) const {
  // This call has no BT_XorInput flag, so Crypto++ applies xorOutput to the deciphered output, one
  // mask block per input block.
  Decryption->AdvancedProcessBlocks(in, xorOutput, out, length,
                                    CryptoPP::BlockTransformation::BT_AllowParallel);
}

// Frees both directions. Encrypt and Decrypt need a new SetupKey after this.
void TBlockPrimitive::Reset() {
  Encryption.reset();
  Decryption.reset();
}

void TPrimitiveCipher::EncryptBlock(uint8_t* block) {
  Primitive_.Encrypt(block);
}

void TPrimitiveCipher::DecryptBlock(uint8_t* block) {
  Primitive_.Decrypt(block);
}

void TPrimitiveCipher::WipeKeySchedule() {
  Primitive_.Reset();
}

void TPrimitiveCipher::EncryptBlockXorInput(const uint8_t* in, const uint8_t* mask, uint8_t* out) {
  // The length is exactly one block of this cipher's size.
  Primitive_.EncryptBlocks(in, mask, out, size_t(BlockSize()));
}

void TPrimitiveCipher::DecryptBlocks(const uint8_t* in, const uint8_t* masks, uint8_t* out,
                                     size_t count) {
  // The count is in blocks, so 4 blocks of a 16-byte cipher are 64 bytes.
  Primitive_.DecryptBlocks(in, masks, out, count * size_t(BlockSize()));
}

// Passing its own Class lets the TCipher base know which record the object belongs to.
TCipher_Rijndael::TCipher_Rijndael() : TPrimitiveCipher(Class) {}

void TCipher_Rijndael::SetupKey(const uint8_t* key, int32_t length) {
  const size_t size = PaddedKeySize(length);
  SetupPrimitive<CryptoPP::Rijndael>(Primitive_, key, length, size);
  // The padding is done a second time because SetupPrimitive's buffer is local to it. Both key
  // schedules get the same bytes, so a 20-byte key becomes 20 key bytes and 4 zeros for each path,
  // and the two paths give the same output.
  CryptoPP::SecByteBlock padded(size);
  std::memset(padded.data(), 0, size);
  if (length > 0) std::memcpy(padded.data(), key, std::min(size_t(length), size));
  Blocks_.SetKey(padded.data(), size);  // stays unkeyed without the instructions
}

// The base call alone would leave Blocks_ keyed, and EncryptBlock would keep using it.
void TCipher_Rijndael::WipeKeySchedule() {
  TPrimitiveCipher::WipeKeySchedule();
  Blocks_.Wipe();
}

void TCipher_Rijndael::EncryptBlock(uint8_t* block) {
  // There is no DecryptBlock override, so single blocks are always deciphered by the primitive.
  // This gives the same result because both schedules come from the same padded key.
  if (Blocks_.Keyed())
    Blocks_.EncryptBlock(block, nullptr, block);
  else
    TPrimitiveCipher::EncryptBlock(block);
}

void TCipher_Rijndael::EncryptBlockXorInput(const uint8_t* in, const uint8_t* mask, uint8_t* out) {
  if (Blocks_.Keyed())
    Blocks_.EncryptBlock(in, mask, out);
  else
    TPrimitiveCipher::EncryptBlockXorInput(in, mask, out);
}

size_t TCipher_Rijndael::DecryptChained(const uint8_t* in, uint8_t* out, size_t count,
                                        uint8_t* feedback) {
  // A zero return means no block was deciphered here.
  if (!Blocks_.Keyed()) return 0;
  Blocks_.DecryptChain(in, out, count, feedback);
  return count;
}

TCipher_Blowfish::TCipher_Blowfish() : TPrimitiveCipher(Class) {}

void TCipher_Blowfish::SetupKey(const uint8_t* key, int32_t length) {
  // The key bytes are used cyclically, so a key shorter than the primitive's 4-byte minimum is
  // the same key written out again (whole times); no key at all acts as zero bytes.
  if (length >= 4) {
    // Here size equals length, so there is no padding or truncation. Whatever Crypto++ raises for
    // an unsupported Blowfish key length propagates to the caller.
    SetupPrimitive<CryptoPP::Blowfish>(Primitive_, key, length, size_t(length));
    return;
  }
  uint8_t cyclic[6] = {};
  size_t size = 4;
  if (length > 0) {
    // The smallest whole multiple of length that reaches 4: length 1 gives 4, 2 gives 4, and 3
    // gives 6, which is why cyclic has 6 bytes. With no key, size stays 4 and all bytes are zero.
    size = size_t(length) * size_t((4 + length - 1) / length);
    for (size_t i = 0; i < size; ++i) cyclic[i] = key[i % size_t(length)];
  }
  SetupPrimitive<CryptoPP::Blowfish>(Primitive_, cyclic, int32_t(size), size);
  // Erases the local copy of the key bytes.
  CryptoPP::SecureWipeBuffer(cyclic, sizeof cyclic);
}

TCipher_Twofish::TCipher_Twofish() : TPrimitiveCipher(Class) {}

void TCipher_Twofish::SetupKey(const uint8_t* key, int32_t length) {
  // Uses the same 16/24/32 padding as Rijndael.
  SetupPrimitive<CryptoPP::Twofish>(Primitive_, key, length, PaddedKeySize(length));
}

TCipher_Square::TCipher_Square() : TPrimitiveCipher(Class) {}

void TCipher_Square::SetupKey(const uint8_t* key, int32_t length) {
  // The padded size is always 16, so a longer key is cut to its first 16 bytes.
  SetupPrimitive<CryptoPP::Square>(Primitive_, key, length, 16);
}

TCipher_1DES::TCipher_1DES() : TCipher(Class) {}

// Lets TCipher_3DES and TCipher_3TDES pass their own Class record to the base.
TCipher_1DES::TCipher_1DES(const TCipherClass& cls) : TCipher(cls) {}

void TCipher_1DES::SetupDES(const uint8_t* key, int32_t length, int count) {
  // The clamp gives each part its share of the remaining key bytes. A 20-byte key for three parts
  // gives 8, 8 and 4 bytes, the last padded with 4 zeros. A 5-byte key gives 5, 0 and 0, and with
  // 0 bytes the key is not read at that offset.
  for (int k = 0; k < count; ++k)
    SetupPrimitive<CryptoPP::DES>(DES_[k], key + 8 * k, std::clamp(length - 8 * k, 0, 8), 8);
}

void TCipher_1DES::SetupKey(const uint8_t* key, int32_t length) {
  SetupDES(key, length, 1);
}

void TCipher_1DES::WipeKeySchedule() {
  // Resets all three primitives, including those that single DES never keys.
  for (TBlockPrimitive& des : DES_) des.Reset();
}

void TCipher_1DES::EncryptBlock(uint8_t* block) {
  // Single DES uses only the first primitive.
  DES_[0].Encrypt(block);
}

void TCipher_1DES::DecryptBlock(uint8_t* block) {
  DES_[0].Decrypt(block);
}

void TCipher_1DES::EncryptBlockXorInput(const uint8_t* in, const uint8_t* mask, uint8_t* out) {
  // One DES block is 8 bytes.
  DES_[0].EncryptBlocks(in, mask, out, 8);
}

void TCipher_1DES::DecryptBlocks(const uint8_t* in, const uint8_t* masks, uint8_t* out,
                                 size_t count) {
  DES_[0].DecryptBlocks(in, masks, out, 8 * count);
}

TCipher_3DES::TCipher_3DES() : TCipher_1DES(Class) {}

TCipher_3DES::TCipher_3DES(const TCipherClass& cls) : TCipher_1DES(cls) {}

void TCipher_3DES::SetupKey(const uint8_t* key, int32_t length) {
  SetupDES(key, length, 3);
}

void TCipher_3DES::EncryptBlock(uint8_t* block) {
  // The three steps run in place in the order encrypt, decrypt, encrypt.
  DES_[0].Encrypt(block);
  DES_[1].Decrypt(block);
  DES_[2].Encrypt(block);
}

void TCipher_3DES::DecryptBlock(uint8_t* block) {
  // These are the steps of EncryptBlock, inverted and in reverse order.
  DES_[2].Decrypt(block);
  DES_[1].Encrypt(block);
  DES_[0].Decrypt(block);
}

void TCipher_3DES::EncryptBlockXorInput(const uint8_t* in, const uint8_t* mask, uint8_t* out) {
  // The mask applies only at the first step. The two later steps then work in place on out.
  DES_[0].EncryptBlocks(in, mask, out, 8);
  DES_[1].DecryptBlocks(out, nullptr, out, 8);
  DES_[2].EncryptBlocks(out, nullptr, out, 8);
}

// Each of the three steps runs over all blocks before the next one starts.
void TCipher_3DES::DecryptBlocks(const uint8_t* in, const uint8_t* masks, uint8_t* out,
                                 size_t count) {
  const size_t length = 8 * count;
  // The first step writes into out, so in may be the same memory. The masks apply only at the last
  // step, giving out = D1(E2(D3(in))) xor masks.
  DES_[2].DecryptBlocks(in, nullptr, out, length);
  DES_[1].EncryptBlocks(out, nullptr, out, length);
  DES_[0].DecryptBlocks(out, masks, out, length);
}

TCipher_3TDES::TCipher_3TDES() : TCipher_3DES(Class) {}

void TCipher_3TDES::EncryptBlock(uint8_t* block) {
  // Each 8-byte part is enciphered as its own DES block. Only the first two parts exchange bytes
  // between steps, and the third part never moves.
  for (int i = 0; i < 3; ++i) DES_[0].Encrypt(block + 8 * i);
  Swap4(block);
  for (int i = 0; i < 3; ++i) DES_[1].Decrypt(block + 8 * i);
  Swap4(block);
  for (int i = 0; i < 3; ++i) DES_[2].Encrypt(block + 8 * i);
}

void TCipher_3TDES::DecryptBlock(uint8_t* block) {
  // Swap4 is its own inverse, so the steps of EncryptBlock are undone in reverse order with the
  // same exchanges.
  for (int i = 0; i < 3; ++i) DES_[2].Decrypt(block + 8 * i);
  Swap4(block);
  for (int i = 0; i < 3; ++i) DES_[1].Encrypt(block + 8 * i);
  Swap4(block);
  for (int i = 0; i < 3; ++i) DES_[0].Decrypt(block + 8 * i);
}

// The three 8-byte parts of a 24-byte block are three DES blocks in a row, so each step is
// one DES call over all of them.
void TCipher_3TDES::EncryptBlockXorInput(const uint8_t* in, const uint8_t* mask, uint8_t* out) {
  // The 24-byte mask acts as three consecutive 8-byte masks, one for each part, in the first step
  // only.
  DES_[0].EncryptBlocks(in, mask, out, 24);
  Swap4(out);
  DES_[1].DecryptBlocks(out, nullptr, out, 24);
  Swap4(out);
  DES_[2].EncryptBlocks(out, nullptr, out, 24);
}

// Each step runs over all parts of all blocks of the run before the next one starts; the
// exchange of bytes 4..7 with 8..11 stays within each 24-byte block.
void TCipher_3TDES::DecryptBlocks(const uint8_t* in, const uint8_t* masks, uint8_t* out,
                                  size_t count) {
  const size_t length = 24 * count;
  DES_[2].DecryptBlocks(in, nullptr, out, length);
  // The exchange is done at each 24-byte offset, for example 0 and 24 when count is 2. A single
  // exchange would only touch the first block of the run.
  for (size_t i = 0; i < count; ++i) Swap4(out + 24 * i);
  DES_[1].EncryptBlocks(out, nullptr, out, length);
  for (size_t i = 0; i < count; ++i) Swap4(out + 24 * i);
  DES_[0].DecryptBlocks(out, masks, out, length);
}
