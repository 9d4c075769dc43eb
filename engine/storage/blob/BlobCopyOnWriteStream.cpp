// Reading a stored BLOB value in place and copying it only when it changes.
#include "engine/storage/blob/BlobCopyOnWriteStream.h"

#include <algorithm>
#include <vector>

#include "engine/base/core/VexExcept.h"

TVexBlobCopyOnWriteStream::TVexBlobCopyOnWriteStream(std::unique_ptr<TVexStream> source)
    : Source_(std::move(source)) {
  // A null source is treated as an empty stored value, so GetSize answers 0 and reads answer
  // nothing.
  if (!Source_) Source_ = std::make_unique<TVexMemoryStream>();
}

int64_t TVexBlobCopyOnWriteStream::GetSize() {
  return Source_ ? Source_->GetSize() : Copy_.GetSize();
}

void TVexBlobCopyOnWriteStream::MakeCopy() {
  if (!Source_) return;
  const int64_t size = Source_->GetSize();
  // A memory copy holds at most INT32_MAX bytes; a larger value raises 20248 before any
  // allocation.
  if (size > INT32_MAX) throw EVexException(20248, "Invalid blob field size");
  Copy_.SetSize(size);
  Source_->SetPosition(0);
  constexpr int32_t kChunk = 1 << 20;
  // The copy is made in 1 MiB reads, for example 2.5 MiB as 1 MiB, 1 MiB and 0.5 MiB. A short read
  // raises 20162.
  for (int64_t done = 0; done < size;) {
    const int32_t n = int32_t(std::min<int64_t>(kChunk, size - done));
    Source_->ReadChecked(Copy_.Memory() + done, n, 20162);
    done += n;
  }
  // Dropping the source makes every later call use the copy and makes Copied true.
  Source_.reset();
}

void TVexBlobCopyOnWriteStream::SetSize(int64_t newSize) {
  // Even a resize with no writes copies first, so the new size applies to the copy and never to
  // the stored bytes.
  MakeCopy();
  Copy_.SetSize(newSize);
}

int32_t TVexBlobCopyOnWriteStream::Read(void* buffer, int32_t count) {
  // Source and copy share Position_, so the position is set again before every read.
  TVexStream& from = Source_ ? *Source_ : static_cast<TVexStream&>(Copy_);
  from.SetPosition(Position_);
  const int32_t n = from.Read(buffer, count);
  if (n > 0) Position_ += n;
  return n;
}

int32_t TVexBlobCopyOnWriteStream::Write(const void* buffer, int32_t count) {
  // An empty write neither copies nor changes anything.
  if (count <= 0) return 0;
  MakeCopy();
  Copy_.SetPosition(Position_);
  const int32_t n = Copy_.Write(buffer, count);
  if (n > 0) Position_ += n;
  return n;
}

int64_t TVexBlobCopyOnWriteStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(offset, origin, Position_, GetSize());
  // A negative target leaves the position where it was.
  if (target >= 0) Position_ = target;
  return Position_;
}
