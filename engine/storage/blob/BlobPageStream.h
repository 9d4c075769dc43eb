// TVexBlobPageStream: a read-only stream over the stored bytes of a large BLOB value that
// reads the value's data pages only when their bytes are asked for, so that a compressed
// BLOB stream opened over it decompresses just the blocks a reader touches.
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/base/streams/VexStream.h"
#include "engine/storage/blob/LargeBlobChain.h"

class TVexBlobPageStream : public TVexStream {
 public:
  // lock: entered around every page read (the table's lock), or null.
  TVexBlobPageStream(TVexPageManager& pageManager, int32_t ownerObjectId, int32_t sessionId,
                     TVexLargeBlobChain::TLayout layout, std::recursive_mutex* lock);

  int64_t GetSize() override { return Layout_.Header.StoredSize; }
  // The stored value cannot change through this stream: raises EStreamError.
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  // Answers 0: nothing is written.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

 private:
  TVexLargeBlobChain Chain_;
  int32_t SessionId_;
  TVexLargeBlobChain::TLayout Layout_;
  std::recursive_mutex* Lock_;
  int64_t Position_ = 0;
};
