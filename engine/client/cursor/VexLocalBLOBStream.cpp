// The local cursor's BLOB stream: every call handed to the table object's stream.
#include "engine/client/cursor/VexLocalBLOBStream.h"

#include "engine/base/core/VexExcept.h"

// The wrapper takes ownership of inner, and a null inner raises 10113. CopyBlockSize is copied
// from the inner stream so copies through this wrapper use the same piece size.
TVexLocalBLOBStream::TVexLocalBLOBStream(std::unique_ptr<TVexStream> inner, uint8_t mode,
                                         int32_t fieldNo, uint8_t* recordBuffer)
    : Mode_(mode), Inner_(std::move(inner)), FieldNo_(fieldNo), RecordBuffer_(recordBuffer) {
  if (!Inner_) throw EVexException(10113, "Nil pointer occured");
  CopyBlockSize = Inner_->CopyBlockSize;
}

// Writable is true for both kWrite and kReadWrite; only kRead refuses.
void TVexLocalBLOBStream::SetSize(int64_t newSize) {
  if (!Writable()) throw EVexException(10116, "Cannot write to read only stream");
  Inner_->SetSize(newSize);
}

// Reads and seeks pass straight through in every mode, including kWrite.
int32_t TVexLocalBLOBStream::Read(void* buffer, int32_t count) {
  return Inner_->Read(buffer, count);
}

int32_t TVexLocalBLOBStream::Write(const void* buffer, int32_t count) {
  if (!Writable()) throw EVexException(10115, "Cannot write to read only stream");
  return Inner_->Write(buffer, count);
}

int64_t TVexLocalBLOBStream::Seek(int64_t offset, TSeekOrigin origin) {
  return Inner_->Seek(offset, origin);
}
