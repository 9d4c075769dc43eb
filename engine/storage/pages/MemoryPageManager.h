// TVexMemoryPageManager: the page manager of in-memory tables. Pages of 4096 bytes without a
// page header live in buffers of the manager and are used in place; an allocation bitmap
// says which page numbers are handed out. Freed pages keep their buffers and are handed out
// again first; the arrays grow geometrically. The whole manager has a stream form.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/core/VexBitsArray.h"
#include "engine/base/core/VexMemory.h"
#include "engine/storage/pages/PageManager.h"

class TVexStream;

class TVexMemoryPageManager : public TVexPageManager {
 public:
  static constexpr uint16_t kPageSize = 4096;

  explicit TVexMemoryPageManager(int64_t availableMemory = -1);

  // Stream form (little-endian): slot capacity (4), highest page number (4), growth step (4),
  // PageSize (2), PageHeaderSize (2), TotalPageCount (4), the allocation bitmap, then
  // capacity x PageSize bytes of page contents. Failures raise 10362..10368 when saving and
  // 10369..10375 when loading, one code per item.
  void LoadFromStream(TVexStream& stream) override;
  void SaveToStream(TVexStream& stream) override;
  void AllocatePage(TVexPage* page) override;
  void FreePage(int32_t pageNo) override;
  bool ReadPage(TVexPage* page) override;
  void WritePage(TVexPage* page) override;

  bool IsAllocated(int32_t pageNo) const;
  // Whether a freed page with a buffer is there to be handed out again (no new memory).
  bool HasFreedBuffer() const { return TotalPageCount < HighestPageNo + 1; }
  // The stored buffer of an allocated page.
  uint8_t* PageBuffer(int32_t pageNo) const { return PageBuffers[size_t(pageNo)].Data(); }

  TVexBitsArray Allocated;  // bit set = page handed out
  int32_t SlotCapacity = 0;
  int32_t GrowthStep = 50;
  int32_t HighestPageNo = -1;
  std::vector<TVexMemoryBlock> PageBuffers;  // kPageSize bytes each, zero-filled when new
};
