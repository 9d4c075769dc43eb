// TVexLocalBLOBStream: the stream through which a cursor's BLOB field is read or written. It
// wraps the stream the table object opened (a compressed BLOB stream over the value's stored
// bytes, which it owns together with that stream's inner stream) and refuses changes when it
// was opened for reading.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/streams/VexStream.h"

class TVexLocalBLOBStream : public TVexStream {
 public:
  // Open modes.
  static constexpr uint8_t kWrite = 0;
  static constexpr uint8_t kRead = 1;
  static constexpr uint8_t kReadWrite = 2;

  TVexLocalBLOBStream(std::unique_ptr<TVexStream> inner, uint8_t mode, int32_t fieldNo,
                      uint8_t* recordBuffer);

  int64_t GetSize() override { return Inner_->GetSize(); }
  // 10116 "Cannot write to read only stream" when opened for reading.
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  // 10115 "Cannot write to read only stream" when opened for reading.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  uint8_t Mode() const { return Mode_; }
  bool Writable() const { return Mode_ != kRead; }
  int32_t FieldNo() const { return FieldNo_; }
  uint8_t* RecordBuffer() const { return RecordBuffer_; }
  TVexStream& Inner() const { return *Inner_; }

 private:
  uint8_t Mode_;
  std::unique_ptr<TVexStream> Inner_;
  int32_t FieldNo_;
  uint8_t* RecordBuffer_;  // not owned
};
