// TVexMemoryBlobStream: the stored bytes of one MEMORY BLOB value read in place. The stream
// shares the value's memory block, so the block stays valid while the stream reads it even
// when the row's value is replaced, deleted or the table emptied meanwhile (the store drops
// its share only). Stored blocks never change once added, so reading needs no lock. It only
// reads; a value opened for changing reads through a copy-on-write stream over it.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/core/VexMemory.h"
#include "engine/base/streams/VexStream.h"

class TVexMemoryBlobStream : public TVexStream {
 public:
  // block holds a header of headerSize bytes before the stored bytes.
  TVexMemoryBlobStream(std::shared_ptr<const TVexMemoryBlock> block, int32_t headerSize);

  int64_t GetSize() override { return Size_; }
  // The stored bytes cannot change here (20162).
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  // Writes nothing (a checked write raises its code).
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  std::shared_ptr<const TVexMemoryBlock> Block_;
  const uint8_t* Data_ = nullptr;
  int64_t Size_ = 0;
  int64_t Position_ = 0;
};
