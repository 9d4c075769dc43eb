// TVexMemoryPageManager: allocation bitmap, in-place page buffers and the stream form.
#include "engine/storage/pages/MemoryPageManager.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/streams/VexStream.h"
#include "platform/LittleEndian.h"

TVexMemoryPageManager::TVexMemoryPageManager(int64_t availableMemory)
    : TVexPageManager(kPageSize, 0, availableMemory) {
  // Page objects only point into the manager's buffers: keeping all of them costs no page
  // memory and spares the cache from dropping and re-creating them.
  CacheCapacity = INT32_MAX;
}

// Numbers below zero or past the bitmap's end count as not allocated, so FreePage, ReadPage and
// WritePage need no range check of their own.
bool TVexMemoryPageManager::IsAllocated(int32_t pageNo) const {
  return pageNo >= 0 && pageNo < Allocated.BitCount() && Allocated.GetBit(pageNo);
}

void TVexMemoryPageManager::AllocatePage(TVexPage* page) {
  // A freed page (the lowest) is handed out again before the highest grows.
  int32_t pageNo = HasFreedBuffer() ? Allocated.FindFirst(false) : -1;
  // With no gap, or when the lowest clear bit lies above the highest page, the number after the
  // highest page is taken.
  if (pageNo < 0 || pageNo > HighestPageNo) {
    if (HighestPageNo == INT32_MAX) throw EVexException(20064, "Invalid page number");
    pageNo = HighestPageNo + 1;
    if (pageNo >= SlotCapacity) {
      // The bitmap grows by GrowthStep or by half its size, whichever is more, capped at
      // INT32_MAX. Example with step 50: 0, 50, 100, 150, 225.
      const int64_t grown =
          int64_t(SlotCapacity) + std::max<int64_t>(GrowthStep, int64_t(SlotCapacity) / 2);
      SlotCapacity = int32_t(std::min<int64_t>(grown, INT32_MAX));
      Allocated.SetSize(SlotCapacity);
    }
  }
  // A set bit here means the bitmap and the counters disagree.
  if (Allocated.GetBit(pageNo)) throw EVexException(20037, "Not released page is allocated");
  // PageBuffers grows on its own terms: at least to pageNo + 1, and by at least GrowthStep and
  // half its size.
  if (size_t(pageNo) >= PageBuffers.size())
    PageBuffers.resize(std::max({size_t(pageNo) + 1, PageBuffers.size() + size_t(GrowthStep),
                                 PageBuffers.size() + PageBuffers.size() / 2}));
  // Only a slot that never had a buffer gets a new zero-filled one. A page handed out again keeps
  // the bytes it held when it was freed.
  if (!PageBuffers[size_t(pageNo)]) PageBuffers[size_t(pageNo)] = TVexMemoryBlock(kPageSize, true);
  ++TotalPageCount;
  Allocated.SetBit(pageNo, true);
  HighestPageNo = std::max(HighestPageNo, pageNo);
  page->PageNo = pageNo;
  // The page works on the stored buffer in place. SetForeignBuffer first drops any buffer the page
  // owned.
  page->SetForeignBuffer(PageBuffers[size_t(pageNo)].Data());
}

// The buffer stays and HighestPageNo is not lowered, so the freed number becomes the gap that
// AllocatePage reuses first.
void TVexMemoryPageManager::FreePage(int32_t pageNo) {
  if (!IsAllocated(pageNo)) return;
  --TotalPageCount;
  Allocated.SetBit(pageNo, false);
}

bool TVexMemoryPageManager::ReadPage(TVexPage* page) {
  if (!IsAllocated(page->PageNo)) throw EVexException(10392, "Not released page is allocated");
  // No copy is made: changes made through the page land in the stored buffer at once.
  page->SetForeignBuffer(PageBuffers[size_t(page->PageNo)].Data());
  return true;
}

void TVexMemoryPageManager::WritePage(TVexPage* page) {
  if (!IsAllocated(page->PageNo)) throw EVexException(10393, "Not released page is allocated");
  uint8_t* stored = PageBuffers[size_t(page->PageNo)].Data();
  // Only a page holding its own buffer needs copying back, for example after ResizeBuffer. Just
  // the first kPageSize bytes are stored.
  if (page->OwnsBuffer && page->Buffer != stored)
    std::memcpy(stored, page->Buffer, size_t(kPageSize));
}

// ---- Stream form

void TVexMemoryPageManager::SaveToStream(TVexStream& stream) {
  uint8_t head[20];
  WriteInt32LE(head, SlotCapacity);
  WriteInt32LE(head + 4, HighestPageNo);
  WriteInt32LE(head + 8, GrowthStep);
  WriteUInt16LE(head + 12, PageSize);
  WriteUInt16LE(head + 14, PageHeaderSize);
  WriteInt32LE(head + 16, TotalPageCount);
  static const struct { int32_t Offset, Size, Code; } kItems[] = {
      {0, 4, 10362}, {4, 4, 10363}, {8, 4, 10364}, {12, 2, 10365}, {14, 2, 10366}, {16, 4, 10367}};
  // Each header item is written separately so that its failure reports its own code.
  for (const auto& item : kItems) stream.WriteChecked(head + item.Offset, item.Size, item.Code);
  Allocated.SaveToStream(stream);
  const TVexMemoryBlock empty(kPageSize, true);
  // All SlotCapacity slots are written, free ones included; slots without a buffer are written as
  // zeros. The page area therefore always takes capacity x 4096 bytes.
  for (int32_t i = 0; i < SlotCapacity; ++i) {
    const bool stored = size_t(i) < PageBuffers.size() && PageBuffers[size_t(i)];
    stream.WriteChecked(stored ? PageBuffers[size_t(i)].Data() : empty.Data(), kPageSize, 10368);
  }
}

void TVexMemoryPageManager::LoadFromStream(TVexStream& stream) {
  uint8_t head[20];
  static const struct { int32_t Offset, Size, Code; } kItems[] = {
      {0, 4, 10369}, {4, 4, 10370}, {8, 4, 10371}, {12, 2, 10372}, {14, 2, 10373}, {16, 4, 10374}};
  for (const auto& item : kItems) stream.ReadChecked(head + item.Offset, item.Size, item.Code);
  const int32_t capacity = ReadInt32LE(head);
  const int32_t highest = ReadInt32LE(head + 4);
  const int32_t growth = ReadInt32LE(head + 8);
  const uint16_t pageSize = ReadUInt16LE(head + 12);
  const uint16_t headerSize = ReadUInt16LE(head + 14);
  const int32_t total = ReadInt32LE(head + 16);
  // Nothing is taken over before the whole stream has been checked and read.
  if (capacity < 0 || int64_t(capacity) * kPageSize > stream.Remaining())
    throw EVexException(10369, "Invalid database format");
  // -1 stands for a manager that has never handed out a page.
  if (highest < -1 || highest >= capacity) throw EVexException(10370, "Invalid database format");
  if (growth < 1) throw EVexException(10371, "Invalid database format");
  if (pageSize != kPageSize) throw EVexException(10372, "Invalid database format");
  if (headerSize != 0) throw EVexException(10373, "Invalid database format");
  TVexBitsArray allocated;
  allocated.LoadFromStream(stream);
  // The bitmap must cover exactly capacity pages and its set bits must number total. No set bit
  // may lie above the highest page number.
  if (allocated.BitCount() != capacity || total != allocated.SetBitCount() ||
      (allocated.SetBitCount() > 0 && allocated.FindPriorSet(-1) > highest))
    throw EVexException(10374, "Invalid database format");
  if (int64_t(capacity) * kPageSize > stream.Remaining())
    throw EVexException(10375, "Invalid database format");
  std::vector<TVexMemoryBlock> buffers(static_cast<size_t>(capacity));
  for (int32_t i = 0; i < capacity; ++i) {
    // No zero-filling is needed, since the read overwrites every byte.
    buffers[size_t(i)] = TVexMemoryBlock(kPageSize);
    stream.ReadChecked(buffers[size_t(i)].Data(), kPageSize, 10375);
  }
  // A failure before this line leaves the manager's old state untouched; only here is the old
  // state replaced.
  CheckAndFreePages();
  Allocated = std::move(allocated);
  SlotCapacity = capacity;
  HighestPageNo = highest;
  GrowthStep = growth;
  TotalPageCount = total;
  PageBuffers = std::move(buffers);
}
