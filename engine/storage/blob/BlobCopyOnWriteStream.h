// TVexBlobCopyOnWriteStream: the stored bytes of a BLOB value opened for changing. It reads
// from the stored value (page by page) until the first write or size change, and only then
// copies the bytes into memory, so that opening a value read-write costs nothing when it is
// only read, and a change never spills to a temporary file.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/streams/VexMemoryStream.h"
#include "engine/base/streams/VexStream.h"

class TVexBlobCopyOnWriteStream : public TVexStream {
 public:
  explicit TVexBlobCopyOnWriteStream(std::unique_ptr<TVexStream> source);

  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Whether the bytes were copied (a change was made).
  bool Copied() const { return Source_ == nullptr; }

 private:
  // Copies the source into the memory stream (a value beyond 32 bits raises 20248).
  void MakeCopy();

  std::unique_ptr<TVexStream> Source_;  // null once copied
  TVexMemoryStream Copy_;
  int64_t Position_ = 0;
};
