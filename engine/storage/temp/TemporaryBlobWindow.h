// TVexTemporaryBlobWindow: a read-only stream over the stored bytes of one BLOB value in a
// TEMP table's BLOB store, read in place when asked for (the store may live in a temporary
// file), so that opening a value copies nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/base/streams/VexStream.h"

class TVexTemporaryBlobWindow : public TVexStream {
 public:
  // store: the table's BLOB store (looked up at each read: emptying the table replaces it);
  // lock: the table's lock, held around each read.
  TVexTemporaryBlobWindow(const std::unique_ptr<TVexStream>& store, int64_t start, int64_t size,
                          std::recursive_mutex& lock);

  int64_t GetSize() override { return Size_; }
  // The stored value cannot change through this stream: raises EStreamError.
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  // Answers 0: nothing is written.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  const std::unique_ptr<TVexStream>& Store_;
  int64_t Start_;
  int64_t Size_;
  std::recursive_mutex& Lock_;
  int64_t Position_ = 0;
};
