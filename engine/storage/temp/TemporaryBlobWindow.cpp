// Reading one stored BLOB value of a TEMP table in place.
#include "engine/storage/temp/TemporaryBlobWindow.h"

#include <algorithm>

// Store_ refers to the owner's unique_ptr rather than a stream, so each read uses whatever stream
// that slot holds then; the slot and the lock must outlive the window.
TVexTemporaryBlobWindow::TVexTemporaryBlobWindow(const std::unique_ptr<TVexStream>& store,
                                                 int64_t start, int64_t size,
                                                 std::recursive_mutex& lock)
    : Store_(store), Start_(start), Size_(size), Lock_(lock) {}

void TVexTemporaryBlobWindow::SetSize(int64_t) {
  throw EStreamError("A stored BLOB value cannot be resized through its reading stream");
}

// The count is clamped to the bytes left, for example Size 100, Position 90, count 50 reads 10.
// Under the lock, the store is positioned at Start_ + Position_. An empty store slot answers 0,
// and a failed read leaves Position_ unchanged.
int32_t TVexTemporaryBlobWindow::Read(void* buffer, int32_t count) {
  if (count <= 0 || Position_ < 0 || Position_ >= Size_) return 0;
  const int32_t wanted = int32_t(std::min<int64_t>(count, Size_ - Position_));
  std::lock_guard guard(Lock_);
  if (!Store_) return 0;
  TVexStreamPositionGuard keep(*Store_);
  Store_->SetPosition(Start_ + Position_);
  const int32_t n = Store_->Read(buffer, wanted);
  if (n > 0) Position_ += n;
  return std::max(n, 0);
}

int32_t TVexTemporaryBlobWindow::Write(const void*, int32_t) {
  return 0;
}

// A negative target leaves the position where it was; the answer is always the current position.
int64_t TVexTemporaryBlobWindow::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(offset, origin, Position_, Size_);
  if (target >= 0) Position_ = target;
  return Position_;
}
