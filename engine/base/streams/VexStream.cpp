// The engine's stream base class.
#include "engine/base/streams/VexStream.h"

#include <algorithm>
#include <vector>

#include "engine/base/core/VexExcept.h"

void RaiseStreamReadError(int32_t code, int64_t position, int64_t size, int64_t asked,
                          int64_t done) {
  // The values follow the order of the message's placeholders: the position before the operation,
  // the stream size, the bytes asked and the bytes moved.
  throw EVexException(code,
                      "Cannot read from stream. Position = %d, Stream size = %d, Block size = "
                      "%d, Bytes Read = %d",
                      {position, size, asked, done});
}

void RaiseStreamWriteError(int32_t code, int64_t position, int64_t size, int64_t asked,
                           int64_t done) {
  throw EVexException(code,
                      "Cannot write to stream. Position = %d, Stream size = %d, Block size = "
                      "%d, Bytes Write = %d",
                      {position, size, asked, done});
}

void RaiseStreamSeekError(int32_t code, int64_t wanted, int64_t position, int64_t size) {
  throw EVexException(code, "Cannot set stream position to %d. Position = %d, Size = %d",
                      {wanted, position, size});
}

// Example: soCurrent at position 10 with offset INT64_MAX overflows and answers -1; offset -20
// answers -10. Callers treat any negative target as refused.
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t position, int64_t size) {
  const int64_t base = origin == TSeekOrigin::soBeginning ? 0
                       : origin == TSeekOrigin::soCurrent ? position
                                                          : size;
  int64_t target;
  return __builtin_add_overflow(base, offset, &target) ? -1 : target;
}

// The default finds the size by seeking to the end and back; this moves the position twice, so a
// shared stream needs Lock around it.
int64_t TVexStream::GetSize() {
  const int64_t position = GetPosition();
  const int64_t size = Seek(0, TSeekOrigin::soEnd);
  SetPosition(position);
  return size;
}

// The mutex is recursive, so a thread may lock again and must unlock as many times.
void TVexStream::Lock() {
  Lock_.lock();
}

void TVexStream::Unlock() {
  Lock_.unlock();
}

int64_t TVexStream::Remaining() {
  // Clamped to 0 when the position lies past the end.
  return std::max<int64_t>(GetSize() - GetPosition(), 0);
}

void TVexStream::ReadChecked(void* buffer, int32_t count, int32_t code) {
  // The position is taken before the read so the message shows where the read started. A count of
  // 0 passes without calling Read, while a negative count always raises because 0 never equals it.
  const int64_t position = GetPosition();
  const int32_t done = count > 0 ? Read(buffer, count) : 0;
  if (done != count) RaiseStreamReadError(code, position, GetSize(), count, done);
}

void TVexStream::WriteChecked(const void* buffer, int32_t count, int32_t code) {
  const int64_t position = GetPosition();
  const int32_t done = count > 0 ? Write(buffer, count) : 0;
  if (done != count) RaiseStreamWriteError(code, position, GetSize(), count, done);
}

void TVexStream::SeekChecked(int64_t position, int32_t code) {
  // Streams that refuse a target keep their old position, so a mismatch between the answered
  // position and the wanted one reveals the refusal.
  const int64_t reached = Seek(position, TSeekOrigin::soBeginning);
  if (reached != position) RaiseStreamSeekError(code, position, GetPosition(), GetSize());
}

void TVexStream::ReportProgress(int32_t percentDone) {
  if (OnProgress) OnProgress(*this, percentDone);
}

void TVexStream::Copy(TVexStream& from, int64_t fromPosition, int64_t count, TVexStream& to,
                      int64_t toPosition) {
  if (CopyBlockSize <= 0) throw EVexException(10418, "Stream block size = 0 is not allowed");
  // The guards are constructed before any position is set, so both streams go back to their
  // positions even when a checked read or write throws.
  TVexStreamPositionGuard fromGuard(from), toGuard(to);
  // The chunk holds at least 1 byte. Example: count 250000 with block 102400 gives chunks of
  // 102400, 102400 and 45200, reporting progress 40, 81 and 100.
  std::vector<uint8_t> chunk(size_t(std::min<int64_t>(CopyBlockSize, std::max<int64_t>(count, 1))));
  from.SetPosition(fromPosition);
  // A negative toPosition leaves to at its own position.
  if (toPosition >= 0) to.SetPosition(toPosition);
  // Progress is reported on this stream as the sender, whichever stream is from or to.
  ReportProgress(0);
  for (int64_t copied = 0; copied < count;) {
    const int32_t n = int32_t(std::min<int64_t>(int64_t(chunk.size()), count - copied));
    from.ReadChecked(chunk.data(), n, 10146);
    to.WriteChecked(chunk.data(), n, 10147);
    copied += n;
    ReportProgress(int32_t(copied * 100 / count));
  }
  ReportProgress(100);
}

void TVexStream::SaveToStream(TVexStream& dest) {
  // -1 writes dest at its current position.
  Copy(*this, 0, GetSize(), dest, -1);
}

void TVexStream::LoadFromStream(TVexStream& source, int64_t count, int64_t sourcePosition) {
  // A negative count means everything from sourcePosition on, clamped to 0 when sourcePosition
  // lies past the end.
  if (count < 0) count = std::max<int64_t>(source.GetSize() - sourcePosition, 0);
  Copy(source, sourcePosition, count, *this, 0);
}
