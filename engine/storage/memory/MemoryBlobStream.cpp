// Reading a MEMORY BLOB value's stored bytes in place from its shared block.
#include "engine/storage/memory/MemoryBlobStream.h"

#include <algorithm>
#include <cstring>

#include "engine/base/core/VexExcept.h"

TVexMemoryBlobStream::TVexMemoryBlobStream(std::shared_ptr<const TVexMemoryBlock> block,
                                           int32_t headerSize)
    : Block_(std::move(block)) {
  // A missing block or one shorter than its header is refused here, so Size_ is never negative.
  if (!Block_ || Block_->Size() < headerSize) throw EVexException(10112, "Nil pointer occured");
  Data_ = Block_->Data() + headerSize;
  Size_ = Block_->Size() - headerSize;
}

void TVexMemoryBlobStream::SetSize(int64_t) {
  throw EVexException(20162, "Cannot change a stored BLOB value in place");
}

int32_t TVexMemoryBlobStream::Read(void* buffer, int32_t count) {
  // A non-positive count or a position at or past the end reads nothing and answers 0.
  if (count <= 0 || Position_ >= Size_) return 0;
  // The copy is limited to what is left: with Size_ 100, Position_ 90 and count 50, n is 10.
  const int32_t n = int32_t(std::min<int64_t>(count, Size_ - Position_));
  std::memcpy(buffer, Data_ + Position_, size_t(n));
  Position_ += n;
  return n;
}

int32_t TVexMemoryBlobStream::Write(const void*, int32_t) {
  // Nothing is written and 0 bytes are reported.
  return 0;
}

int64_t TVexMemoryBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(offset, origin, Position_, Size_);
  // A negative target leaves the position unchanged; the current position is answered either way.
  if (target >= 0) Position_ = target;
  return Position_;
}
