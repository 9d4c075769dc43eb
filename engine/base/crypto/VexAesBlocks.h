// TVexAesBlocks: AES decryption of many independent 16-byte blocks at once with the
// processor's AES instructions (four blocks per instruction where the 512-bit forms exist),
// used by the Rijndael cipher to decipher whole pages. The key schedule is built here from the
// same zero-padded 16, 24 or 32 key bytes the block primitive is keyed with.
#pragma once

#include <cstddef>
#include <cstdint>

class TVexAesBlocks {
 public:
  TVexAesBlocks() = default;
  ~TVexAesBlocks() { Wipe(); }
  TVexAesBlocks(const TVexAesBlocks&) = delete;
  TVexAesBlocks& operator=(const TVexAesBlocks&) = delete;

  // Whether the processor has the AES instructions this class needs.
  static bool Available();
  // Builds the decryption schedule of a 16, 24 or 32-byte key; false for another size or
  // when the instructions are missing (the object stays unkeyed).
  bool SetKey(const uint8_t* key, size_t size);
  bool Keyed() const { return rounds_ != 0; }
  // out := D(in) xor masks for count blocks (masks may be null: no xor); in and out may be
  // the same memory.
  void DecryptBlocks(const uint8_t* in, const uint8_t* masks, uint8_t* out, size_t count) const;
  // Overwrites the schedule and leaves the object unkeyed.
  void Wipe();

 private:
  alignas(16) uint8_t decryptKeys_[15][16] = {};  // round keys in the order they are applied
  int rounds_ = 0;
};
