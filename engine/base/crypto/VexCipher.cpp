// The block cipher base class: key set-up, chaining mode 0 and wiping.
#include "engine/base/crypto/VexCipher.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Format.h"

namespace {

// Overwrites n bytes with value in a way the compiler keeps even when the bytes are
// overwritten again right after.
void FillVolatile(uint8_t* p, size_t n, uint8_t value) {
  volatile uint8_t* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = value;
}

void XorBytes(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) dest[i] = a[i] ^ b[i];
}

// dest := a xor b for n bytes, eight at a time (the block sizes are multiples of 8); dest
// may be a or b.
void XorWords(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(dest + i, &x, 8);
  }
  XorBytes(dest + i, a + i, b + i, n - i);
}

// f := f xor c for one block of B bytes (B a multiple of 8), in registers.
template <size_t B>
inline void XorFixed(uint8_t* f, const uint8_t* c) {
  uint64_t w[B / 8], x[B / 8];
  std::memcpy(w, f, B);
  std::memcpy(x, c, B);
  for (size_t k = 0; k < B / 8; ++k) w[k] ^= x[k];
  std::memcpy(f, w, B);
}

// f := f xor c for one block of b bytes; the engine's block sizes without a library call.
inline void XorBlockInto(uint8_t* f, const uint8_t* c, size_t b) {
  switch (b) {
    case 8:
      return XorFixed<8>(f, c);
    case 16:
      return XorFixed<16>(f, c);
    case 24:
      return XorFixed<24>(f, c);
    default:
      return XorWords(f, f, c, b);
  }
}

// The feedback of each of count blocks of B bytes written to masks (the feedback before the
// block; then F := C xor F with the block's cipher bytes C from in); f ends as the feedback
// after the last block.
template <size_t B>
void ChainFeedbackFixed(const uint8_t* in, uint8_t* f, uint8_t* masks, size_t count) {
  uint64_t w[B / 8], c[B / 8];
  std::memcpy(w, f, B);
  for (size_t i = 0; i < count; ++i, in += B, masks += B) {
    std::memcpy(masks, w, B);
    std::memcpy(c, in, B);
    for (size_t k = 0; k < B / 8; ++k) w[k] ^= c[k];
  }
  std::memcpy(f, w, B);
}

#if defined(__SSE2__)
// 16-byte blocks: the feedback stays in one vector register.
template <>
void ChainFeedbackFixed<16>(const uint8_t* in, uint8_t* f, uint8_t* masks, size_t count) {
  __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
  for (size_t i = 0; i < count; ++i, in += 16, masks += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(masks), w);
    w = _mm_xor_si128(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(f), w);
}
#endif

void ChainFeedback(const uint8_t* in, uint8_t* f, uint8_t* masks, size_t count, size_t b) {
  switch (b) {
    case 8:
      return ChainFeedbackFixed<8>(in, f, masks, count);
    case 16:
      return ChainFeedbackFixed<16>(in, f, masks, count);
    case 24:
      return ChainFeedbackFixed<24>(in, f, masks, count);
    default:
      for (size_t i = 0; i < count; ++i, in += b, masks += b) {
        std::memcpy(masks, f, b);
        XorWords(f, in, f, b);
      }
  }
}

// The bytes deciphered per bulk call: a multiple of the block sizes 8, 16 and 24 that holds
// the data area of a 4 KB page in one run.
constexpr size_t kDecryptRunBytes = 4080;

}  // namespace

TCipher::TCipher(const TCipherClass& cls)
    : Class_(cls),
      Scratch_(size_t(cls.BlockSize)),
      InitialValue_(size_t(cls.BlockSize)),
      Feedback_(size_t(cls.BlockSize)) {
  // The key schedule is not built yet, so the base part of Wipe is all there is to do.
  Flags_ = 0;
  std::fill(InitialValue_.begin(), InitialValue_.end(), 0xFF);
  std::fill(Feedback_.begin(), Feedback_.end(), 0xFF);
}

TCipher::~TCipher() {
  for (auto* block : {&Scratch_, &InitialValue_, &Feedback_})
    FillVolatile(block->data(), block->size(), 0);
}

std::unique_ptr<TCipher> TCipher::Create(const TCipherClass& cls) {
  std::unique_ptr<TCipher> cipher = cls.Create();
  cipher->Wipe();
  return cipher;
}

std::unique_ptr<TCipher> TCipher::Create(const TCipherClass& cls, std::string_view password) {
  std::unique_ptr<TCipher> cipher = Create(cls);
  cipher->InitKey(password, nullptr);
  return cipher;
}

void TCipher::SetStateFlag(int32_t bit, bool value) {
  if (bit < 0 || bit > 31) return;
  const int32_t mask = int32_t(1u << bit);
  Flags_ = value ? (Flags_ | mask) : (Flags_ & ~mask);
}

void TCipher::FinishInit(const uint8_t* initialValue) {
  if (initialValue != nullptr)
    std::memmove(InitialValue_.data(), initialValue, InitialValue_.size());
  else
    EncryptBlock(InitialValue_.data());
  Feedback_ = InitialValue_;
  SetStateFlag(1, true);
}

void TCipher::Init(const void* key, int32_t length, const uint8_t* initialValue) {
  SetStateFlag(1, false);
  Wipe();
  length = std::clamp(length, 0, Class_.MaxKeySize);
  SetupKey(static_cast<const uint8_t*>(key), length);
  FinishInit(initialValue);
}

void TCipher::ResetChain() {
  if (Feedback_ != InitialValue_) {
    Scratch_ = Feedback_;
    Feedback_ = InitialValue_;
  }
}

void TCipher::Wipe() {
  SetStateFlag(0, false);
  SetStateFlag(1, false);
  for (uint8_t pattern : {uint8_t(0xAA), uint8_t(0x55)})
    for (auto* block : {&InitialValue_, &Feedback_, &Scratch_})
      FillVolatile(block->data(), block->size(), pattern);
  std::fill(InitialValue_.begin(), InitialValue_.end(), 0xFF);
  std::fill(Feedback_.begin(), Feedback_.end(), 0xFF);
  std::fill(Scratch_.begin(), Scratch_.end(), 0);
  WipeKeySchedule();
}

void TCipher::InitKey(std::string_view password, const uint8_t* initialValue) {
  THash& hash = HashObject();
  hash.HashBegin();
  hash.HashUpdate(password.data(), int32_t(password.size()));
  hash.HashEnd();
  const int32_t n = std::min(hash.DigestLength(), Class_.MaxKeySize);
  uint8_t* digest = hash.DigestBytes();
  Init(digest, n, initialValue);
  // The digest is not left in the clear in the hash object.
  EncryptData(digest, digest, hash.DigestLength());
  ResetChain();
  SetStateFlag(0, true);
}

void TCipher::CheckInitialized() const {
  if ((Flags_ & 2) == 0)
    throw ECipherException(
        errNotInitialized,
        Format("%s is not initialized call Init() or InitKey() before.", {Class_.ClassName}));
}

void TCipher::CodeRemainder(const uint8_t* in, uint8_t* out, size_t left) {
  uint8_t* f = Feedback_.data();
  uint8_t* s = Scratch_.data();
  const size_t b = Feedback_.size();
  std::memcpy(s, f, b);  // K := E(F), when encrypting and when decrypting
  EncryptBlock(s);
  XorBytes(out, in, s, left);
  XorBytes(f, s, f, b);  // F := K xor F
}

void TCipher::EncryptData(const void* source, void* dest, int32_t count) {
  CheckInitialized();
  auto in = static_cast<const uint8_t*>(source);
  auto out = static_cast<uint8_t*>(dest);
  const size_t b = size_t(Class_.BlockSize);
  uint8_t* f = Feedback_.data();
  size_t left = count > 0 ? size_t(count) : 0;
  // Each block needs the cipher bytes of the one before, so the chain is one primitive call
  // per block: C := E(P xor F), then F := C xor F.
  for (; left >= b; left -= b, in += b, out += b) {
    EncryptBlockXorInput(in, f, out);
    XorBlockInto(f, out, b);
  }
  if (left > 0) CodeRemainder(in, out, left);
}

void TCipher::EncryptBlockXorInput(const uint8_t* in, const uint8_t* mask, uint8_t* out) {
  uint8_t* s = Scratch_.data();
  const size_t b = Scratch_.size();
  XorWords(s, in, mask, b);
  EncryptBlock(s);
  std::memcpy(out, s, b);
}

void TCipher::DecryptBlocks(const uint8_t* in, const uint8_t* masks, uint8_t* out, size_t count) {
  uint8_t* s = Scratch_.data();
  const size_t b = Scratch_.size();
  for (size_t i = 0; i < count; ++i, in += b, masks += b, out += b) {
    std::memcpy(s, in, b);
    DecryptBlock(s);
    XorWords(out, s, masks, b);
  }
}

size_t TCipher::DecryptChained(const uint8_t*, uint8_t*, size_t, uint8_t*) {
  return 0;
}

void TCipher::DecryptData(const void* source, void* dest, int32_t count) {
  CheckInitialized();
  auto in = static_cast<const uint8_t*>(source);
  auto out = static_cast<uint8_t*>(dest);
  const size_t b = size_t(Class_.BlockSize);
  uint8_t* f = Feedback_.data();
  size_t left = count > 0 ? size_t(count) : 0;
  // P := D(C) xor F, then F := C xor F. The feedback of a block is the initial value xor all
  // earlier cipher blocks, known before anything is deciphered: first the feedback of every
  // block of a run from the cipher bytes, then the whole run deciphered in one call that
  // applies them (the output may overwrite the cipher bytes). The feedback values are the
  // initial value xor cipher bytes, no key material, so the buffer needs no wiping.
  const size_t chained = DecryptChained(in, out, left / b, f);
  in += chained * b;
  out += chained * b;
  left -= chained * b;
  alignas(16) uint8_t masks[kDecryptRunBytes];
  const size_t runBlocks = kDecryptRunBytes / b;
  while (left >= b) {
    const size_t blocks = std::min(left / b, runBlocks);
    ChainFeedback(in, f, masks, blocks, b);
    DecryptBlocks(in, masks, out, blocks);
    in += blocks * b;
    out += blocks * b;
    left -= blocks * b;
  }
  if (left > 0) CodeRemainder(in, out, left);
}

void TCipher::SetHashClass(const THashClass* hashClass) {
  if (hashClass == nullptr) hashClass = &THash_RipeMD256::Class;
  if (hashClass != HashClass_) {
    Hash_.reset();
    HashClass_ = hashClass;
  }
}

THash& TCipher::HashObject() {
  if (!Hash_) Hash_ = HashClass_->Create();
  return *Hash_;
}
