// Reading a large BLOB value's stored bytes page by page.
#include "engine/storage/blob/BlobPageStream.h"

#include <algorithm>

TVexBlobPageStream::TVexBlobPageStream(TVexPageManager& pageManager, int32_t ownerObjectId,
                                       int32_t sessionId, TVexLargeBlobChain::TLayout layout,
                                       std::recursive_mutex* lock)
    : Chain_(pageManager, ownerObjectId),
      SessionId_(sessionId),
      Layout_(std::move(layout)),
      Lock_(lock) {}

void TVexBlobPageStream::SetSize(int64_t) {
  // The stored bytes belong to the record, so only reading goes through this stream.
  throw EStreamError("A stored BLOB value cannot be resized through its reading stream");
}

int32_t TVexBlobPageStream::Read(void* buffer, int32_t count) {
  const int64_t size = GetSize();
  // A read at or past the end, or from a negative position, answers 0 without touching any page.
  if (count <= 0 || Position_ < 0 || Position_ >= size) return 0;
  // The read is clamped to what remains; with size 100, position 90 and count 50, 10 bytes are
  // read.
  const int64_t n = std::min<int64_t>(count, size - Position_);
  std::unique_lock<std::recursive_mutex> guard;
  // The table's lock is held only while the pages are read, and only when a lock was given.
  if (Lock_) guard = std::unique_lock(*Lock_);
  Chain_.ReadBytes(SessionId_, Layout_, Position_, static_cast<uint8_t*>(buffer), n);
  Position_ += n;
  return int32_t(n);
}

int32_t TVexBlobPageStream::Write(const void*, int32_t) {
  // Writes are ignored and the position does not move.
  return 0;
}

int64_t TVexBlobPageStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(offset, origin, Position_, GetSize());
  // A negative target leaves the position where it was.
  if (target >= 0) Position_ = target;
  return Position_;
}
