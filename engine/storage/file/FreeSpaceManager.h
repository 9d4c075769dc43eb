// TVexDatabaseFreeSpaceManager: the free-space map of a database file: PFS pages (one bit per
// page) and EAM pages (two bits per extent) at computed page numbers, page allocation with
// growth of the file, and freeing with shrinking. Map pages read once stay in memory while
// this process is the only writer; otherwise they are re-read by every operation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

class TVexDiskPageManager;

class TVexDatabaseFreeSpaceManager {
 public:
  TVexDatabaseFreeSpaceManager(TVexDiskPageManager* pageManager, uint16_t extentSize,
                               int32_t totalPageCount, int32_t lastAllocatedPageNo);

  int32_t AllocatePage();
  // count pages in one operation (one lock, one header read and write): the numbers that
  // count calls of AllocatePage would give.
  std::vector<int32_t> AllocatePages(int32_t count);
  void FreePage(int32_t pageNo);
  // Gives back many pages in one operation (one lock, one header read and write); each
  // changed map page is written once. On a failure the pages given back so far are free in
  // the file as well.
  void FreePages(std::span<const int32_t> pages);
  bool IsMapPage(int32_t pageNo) const;
  void Reload();
  // Forgets the map pages held in memory (the file went back to an earlier state).
  void DropHeldMapPages() { MapPages.clear(); }
  void Save();

  int64_t PFSPageNo(int64_t k) const { return k * PagesPerPFS; }
  int64_t EAMPageNo(int64_t k) const;
  // Whether page n is marked in use in its PFS page (false beyond the file).
  bool IsPageUsed(int32_t pageNo);
  // The 2-bit state of the extent (0 never described, 1 has free pages, 3 full).
  int ExtentState(int64_t extent);

  TVexDiskPageManager* PageManager;
  int32_t ExtentSize;
  int32_t PagesPerPFS;    // P
  int32_t ExtentsPerEAM;  // 4 x data size
  int64_t PagesPerEAM;    // E
  int32_t LastAllocatedPageNo;
  int32_t TotalPageCount;
  bool Reserved = false;
  // Map pages held in memory at most; beyond it the held pages are dropped.
  static constexpr std::size_t kMaxCachedMapPages = 1024;
  std::size_t CachedMapPageCount() const { return MapPages.size(); }

 private:
  // A map page read into memory, written back on request.
  struct MapPage {
    int64_t PageNo = -1;
    std::vector<uint8_t> Buffer;
  };
  // Keeps the held map pages consistent with the file for the length of one operation: they
  // are dropped when it fails (memory may then differ from the file) and, when other
  // processes may change the map, when it ends.
  class Operation;
  // Whether held map pages stay valid between operations (no other process writes the map).
  bool KeepsMapPages() const;
  MapPage& ReadMapPage(int64_t pageNo, uint16_t type, int32_t code);
  void WriteMapPage(MapPage& page);
  // Writes the map pages whose writes were put off (each once, in page order).
  void FlushMapWrites();
  void NewMapPage(int64_t pageNo, uint16_t type);
  int32_t Grow();
  // Clears what the map says of pages at and beyond oldTotal, below the new end of the file.
  void ClearStaleBits(int64_t oldTotal, int64_t newTotal);
  int32_t FindFreePage();
  void SetPageUsed(int32_t pageNo, bool used, int32_t rangeCode);
  void RefreshExtent(int64_t extent);
  int32_t HighestUsedPage();
  uint8_t* Data(MapPage& page);

  std::unordered_map<int64_t, MapPage> MapPages;
  // Per EAM page: the number of extents at the start of its range known to be full (kept
  // with the held map pages and dropped with them).
  std::unordered_map<int64_t, int64_t> FullExtentsBefore_;
  // While many pages are allocated at once, each changed map page is written once at the end
  // instead of once per page: the pages put off so far.
  bool DeferMapWrites_ = false;
  std::vector<int64_t> DeferredMapWrites_;
  void ForgetMapPages();
};
