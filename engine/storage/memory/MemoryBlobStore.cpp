// The block table of MEMORY BLOB values.
#include "engine/storage/memory/MemoryBlobStore.h"

#include <climits>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "platform/LittleEndian.h"

int64_t TVexMemoryBlobStore::Add(int32_t blockCount, int64_t uncompressedSize,
                                 const uint8_t* stored, int64_t storedSize) {
  // The bound keeps the stored bytes plus the 12-byte header within the int32_t block size, so
  // INT32_MAX - 12 is the largest stored size taken.
  if (storedSize < 0 || storedSize > INT32_MAX - kHeaderSize)
    throw EVexException(10117, "Invalid BLOB size");
  TVexMemoryBlock block(int32_t(storedSize) + kHeaderSize);
  // The header holds the block count in bytes 0-3 and the uncompressed size in bytes 4-11; the
  // stored bytes start at kHeaderSize.
  WriteInt32LE(block.Data(), blockCount);
  WriteInt64LE(block.Data() + 4, uncompressedSize);
  // Nothing is copied for an empty value, so stored is not read then.
  if (storedSize > 0) std::memcpy(block.Data() + kHeaderSize, stored, size_t(storedSize));
  // Pre-incrementing makes the first handle 1, which leaves 0 free to mean "no value" in a record
  // slot.
  const int64_t handle = ++LastHandle_;
  // The block goes behind a shared pointer to const, so a reader that took it through Share keeps
  // it after Free or Clear drops the store's share.
  Blocks_.emplace(handle, std::make_shared<const TVexMemoryBlock>(std::move(block)));
  return handle;
}

const TVexMemoryBlock* TVexMemoryBlobStore::Find(int64_t handle) const {
  auto it = Blocks_.find(handle);
  // The raw pointer stays valid only while the store still holds the block.
  return it == Blocks_.end() ? nullptr : it->second.get();
}

std::shared_ptr<const TVexMemoryBlock> TVexMemoryBlobStore::Share(int64_t handle) const {
  auto it = Blocks_.find(handle);
  return it == Blocks_.end() ? nullptr : it->second;
}

bool TVexMemoryBlobStore::Free(int64_t handle) {
  return Blocks_.erase(handle) > 0;
}

int64_t TVexMemoryBlobStore::HandleIn(const uint8_t* slot) {
  return ReadInt64LE(slot);
}

void TVexMemoryBlobStore::SetHandleIn(uint8_t* slot, int64_t handle) {
  WriteInt64LE(slot, handle);
}
