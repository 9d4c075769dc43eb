// The bit array.
#include "engine/base/core/VexBitsArray.h"

#include <cstring>

namespace {

// Built at compile time: for each byte value the inner loop shifts the value right and adds its
// low bit until nothing is left, so 11 (binary 1011) gets 3, and 0 stays 0 because the loop never
// runs.
constexpr auto kBitsInByte = [] {
  struct Table {
    uint8_t n[256];
  } t{};
  for (int b = 0; b < 256; ++b)
    for (int v = b; v; v >>= 1) t.n[b] += uint8_t(v & 1);
  return t;
}();

}  // namespace

// A table lookup; CountSetBits, SetBitByOrdinal and OrdinalOfSetBit all count whole bytes through
// it rather than bit by bit.
int32_t TVexBitsArray::BitsInByte(uint8_t b) {
  return kBitsInByte.n[b];
}

TVexBitsArray::TVexBitsArray(int32_t bitCount) {
  SetSize(bitCount);
}

// A negative count raises before anything changes. The invariant kept here, and in SetAll and
// AdoptLoaded, is that padding bits past BitCount_ in the last byte are always 0. Because of it,
// bits gained inside the old last byte are already clear, and bytes gained through Resize come
// zeroed.
void TVexBitsArray::SetSize(int32_t bitCount) {
  if (bitCount < 0)
    throw EVexException(10395, "Invalid bit no = %d, number of bits = %d", {bitCount, BitCount_});
  // Rounded up to whole bytes: 13 bits need 2 bytes, and 0 bits need none, so the block is then
  // released entirely.
  const int32_t bytes = BytesForBits(bitCount);
  if (bytes == 0)
    Bits_.Reset();
  else
    Bits_.Resize(bytes, true);
  // Bits past the new count (in the last byte) are cleared so they never count as set.
  if (bitCount % 8) Bits_.Data()[bytes - 1] &= uint8_t((1u << (bitCount % 8)) - 1);
  BitCount_ = bitCount;
  // Recounted because shrinking may have dropped set bits; this walks every byte once.
  SetBitCount_ = CountSetBits();
}

bool TVexBitsArray::GetBit(int32_t bitNo) const {
  if (bitNo < 0 || bitNo >= BitCount_)
    throw EVexException(10394, "Invalid bit no = %d, number of bits = %d", {bitNo, BitCount_});
  // Bit 10 is bit 2 of byte 1.
  return (Bits_.Data()[bitNo / 8] >> (bitNo % 8)) & 1;
}

void TVexBitsArray::SetBit(int32_t bitNo, bool value) {
  if (bitNo < 0 || bitNo >= BitCount_)
    throw EVexException(10395, "Invalid bit no = %d, number of bits = %d", {bitNo, BitCount_});
  uint8_t& byte = Bits_.Data()[bitNo / 8];
  const uint8_t mask = uint8_t(1u << (bitNo % 8));
  // Returning when the bit already has the value keeps SetBitCount_ changing only on a real
  // change.
  if (bool(byte & mask) == value) return;
  if (value) {
    byte |= mask;
    ++SetBitCount_;
  } else {
    byte &= uint8_t(~mask);
    --SetBitCount_;
  }
}

// Returns early for 0 bits, because the block is then null. Setting all bits leaves the padding
// clear: with 13 bits the last byte becomes 0x1F rather than 0xFF.
void TVexBitsArray::SetAll(bool value) {
  if (BitCount_ == 0) return;
  std::memset(Bits_.Data(), value ? 0xFF : 0, size_t(ByteCount()));
  if (value && BitCount_ % 8) Bits_.Data()[ByteCount() - 1] = uint8_t((1u << (BitCount_ % 8)) - 1);
  SetBitCount_ = value ? BitCount_ : 0;
}

int32_t TVexBitsArray::CountSetBits() const {
  int32_t n = 0;
  for (int32_t i = 0; i < ByteCount(); ++i) n += BitsInByte(Bits_.Data()[i]);
  return n;
}

int32_t TVexBitsArray::FindFirst(bool value) const {
  // Only whole bytes are skipped; a byte with any candidate bit is scanned bit by bit.
  const uint8_t skip = value ? 0x00 : 0xFF;  // a byte that cannot hold the bit sought
  for (int32_t i = 0; i < ByteCount(); ++i) {
    const uint8_t b = Bits_.Data()[i];
    if (b == skip) continue;
    for (int bit = 0; bit < 8; ++bit) {
      const int32_t no = i * 8 + bit;
      // Needed when seeking a clear bit, because padding bits are 0. With 13 bits all set, byte 1
      // is 0x1F, not 0xFF, so it is scanned; bits 8 to 12 match nothing, and bit 13 ends the
      // search with -1 instead of reporting padding.
      if (no >= BitCount_) return -1;
      if (bool((b >> bit) & 1) == value) return no;
    }
  }
  return -1;
}

int32_t TVexBitsArray::FindNextSet(int32_t from) const {
  int32_t no = from < 0 ? 0 : from + 1;
  while (no < BitCount_) {
    const uint8_t b = Bits_.Data()[no / 8];
    // Shifting out the bits below `no` tests the rest of the byte at once. At no = 10 with byte 1
    // equal to 0b11, the result is 0, so the search jumps to bit 16.
    if ((b >> (no % 8)) == 0) {
      no = (no / 8 + 1) * 8;  // nothing set in the rest of this byte
      continue;
    }
    if ((b >> (no % 8)) & 1) return no;
    ++no;
  }
  return -1;
}

int32_t TVexBitsArray::FindPriorSet(int32_t from) const {
  // A `from` below 0 or past the array starts at the last bit; otherwise the search starts just
  // before `from`.
  int32_t no = from < 0 || from > BitCount_ ? BitCount_ - 1 : from - 1;
  while (no >= 0) {
    const uint8_t b = Bits_.Data()[no / 8];
    // The left shift, truncated to 8 bits, keeps only bits 0 to no%8 of the byte. At no = 10 with
    // byte 1 equal to 0x40, the result is 0, so the search jumps to bit 7.
    if (uint8_t(b << (7 - no % 8)) == 0) {
      no = (no / 8) * 8 - 1;  // nothing set in the lower part of this byte
      continue;
    }
    if ((b >> (no % 8)) & 1) return no;
    --no;
  }
  return -1;
}

// k is checked against the number of bits, not the number of set bits, so a k inside the array
// beyond the set bits gives -1. With bits 0, 2, 9 and 10 set and k = 3, byte 0 uses up 2, then
// byte 1's bit 9 uses up 1, and bit 10 is returned.
int32_t TVexBitsArray::SetBitByOrdinal(int32_t k) const {
  if (k < 0 || k >= BitCount_)
    throw EVexException(10428, "Invalid bit no = %d, number of bits = %d", {k, BitCount_});
  int32_t left = k;
  for (int32_t i = 0; i < ByteCount(); ++i) {
    const uint8_t b = Bits_.Data()[i];
    const int32_t n = BitsInByte(b);
    if (left >= n) {
      left -= n;
      continue;
    }
    for (int bit = 0; bit < 8; ++bit)
      if ((b >> bit) & 1) {
        if (left == 0) return i * 8 + bit;
        --left;
      }
  }
  return -1;
}

// Counts the set bits below bitNo, whether or not bitNo itself is set. With bits 0, 2, 9 and 10
// set and bitNo 10, byte 0 gives 2, and byte 1 masked with 0b11 gives 1, for 3.
int32_t TVexBitsArray::OrdinalOfSetBit(int32_t bitNo) const {
  if (bitNo < 0 || bitNo >= BitCount_)
    throw EVexException(10429, "Invalid bit no = %d, number of bits = %d", {bitNo, BitCount_});
  int32_t n = 0;
  for (int32_t i = 0; i < bitNo / 8; ++i) n += BitsInByte(Bits_.Data()[i]);
  const uint8_t below = uint8_t(Bits_.Data()[bitNo / 8] & ((1u << (bitNo % 8)) - 1));
  return n + BitsInByte(below);
}

// The byte count is compared with what the stream still holds before anything is allocated, so a
// damaged huge count raises kReadBitsCode instead of requesting that memory.
TVexMemoryBlock TVexBitsArray::NewLoadBlock(int32_t bitCount, int64_t remaining) {
  if (bitCount < 0)
    throw EVexException(kReadCountsCode, "Invalid bit no = %d, number of bits = %d",
                        {bitCount, bitCount});
  const int32_t bytes = BytesForBits(bitCount);
  if (bytes > remaining)
    throw EVexException(kReadBitsCode, "Stream size = %d too small. Should be at least = %d",
                        {remaining, int64_t(bytes)});
  return bytes > 0 ? TVexMemoryBlock(bytes, true) : TVexMemoryBlock();
}

// The move assignment releases the previous block. Padding bits from the stream are masked so the
// invariant of SetSize holds. A nonzero bitCount % 8 implies at least one byte, so Data() is not
// null here.
void TVexBitsArray::AdoptLoaded(int32_t bitCount, TVexMemoryBlock bits) {
  Bits_ = std::move(bits);
  BitCount_ = bitCount;
  if (bitCount % 8) Bits_.Data()[ByteCount() - 1] &= uint8_t((1u << (bitCount % 8)) - 1);
  SetBitCount_ = CountSetBits();
}
