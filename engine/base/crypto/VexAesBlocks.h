// TVexAesBlocks: AES decryption of many chained 16-byte blocks at once with the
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
  // Builds the schedules of a 16, 24 or 32-byte key; false for another size or
  // when the instructions are missing (the object stays unkeyed).
  bool SetKey(const uint8_t* key, size_t size);
  bool Keyed() const { return rounds_ != 0; }
  // Deciphers count blocks chained from the 16-byte feedback F: each plain block is
  // D(C) xor F, then F := F xor C; feedback ends as F after the last block. in and out may be
  // the same memory.
  void DecryptChain(const uint8_t* in, uint8_t* out, size_t count, uint8_t* feedback) const;
  // out := E(in xor mask) for one block (mask may be null: no xor); in and out may be the
  // same memory.
  void EncryptBlock(const uint8_t* in, const uint8_t* mask, uint8_t* out) const;
  // Overwrites the schedule and leaves the object unkeyed.
  void Wipe();

 private:
  alignas(16) uint8_t encryptKeys_[15][16] = {};  // round keys in the order they are applied
  alignas(16) uint8_t decryptKeys_[15][16] = {};
  int rounds_ = 0;
};
