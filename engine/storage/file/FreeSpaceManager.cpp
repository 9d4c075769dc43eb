// TVexDatabaseFreeSpaceManager: PFS and EAM arithmetic, allocation, freeing, growth, shrink.
#include "engine/storage/file/FreeSpaceManager.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/DiskPageManager.h"
#include "engine/storage/file/FileLayout.h"

using namespace VexLayout;

// Guard made at the start of each map operation. In the methods that take the database lock it is
// declared after the lock, so its destructor runs while the lock is still held.
class TVexDatabaseFreeSpaceManager::Operation {
 public:
  // The held pages are dropped up front when other processes may have changed them, or when more
  // than kMaxCachedMapPages are held. The cache is therefore bounded between operations, not
  // inside one.
  explicit Operation(TVexDatabaseFreeSpaceManager& manager)
      : manager_(manager), exceptions_(std::uncaught_exceptions()) {
    if (!manager_.KeepsMapPages() || manager_.MapPages.size() > kMaxCachedMapPages)
      manager_.ForgetMapPages();
  }
  // A count of uncaught exceptions above the one seen at construction means this scope is being
  // left by a throw. Held pages and hints are then discarded, so the next operation rereads the
  // file.
  ~Operation() {
    if (std::uncaught_exceptions() > exceptions_ || !manager_.KeepsMapPages())
      manager_.ForgetMapPages();
  }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

 private:
  TVexDatabaseFreeSpaceManager& manager_;
  int exceptions_;
};

// The sizes follow from the bytes a page holds after its header: one bit per page gives 8 pages
// per data byte for PFS, and two bits per extent give 4 extents per byte for EAM. With a data size
// of 100 and ExtentSize 8 that is 800 pages per PFS, and 400 extents or 3200 pages per EAM.
TVexDatabaseFreeSpaceManager::TVexDatabaseFreeSpaceManager(TVexDiskPageManager* pageManager,
                                                           uint16_t extentSize,
                                                           int32_t totalPageCount,
                                                           int32_t lastAllocatedPageNo)
    : PageManager(pageManager),
      ExtentSize(extentSize),
      PagesPerPFS(8 * pageManager->PageDataSize),
      ExtentsPerEAM(4 * pageManager->PageDataSize),
      PagesPerEAM(int64_t(4) * pageManager->PageDataSize * extentSize),
      LastAllocatedPageNo(lastAllocatedPageNo),
      TotalPageCount(totalPageCount) {
  // A zero data size or ExtentSize is rejected here, which lets every later division and modulo by
  // these values go ahead unchecked.
  if (PagesPerPFS <= 0 || PagesPerEAM <= 0) throw EVexException(20237, "Invalid database format");
}

// EAM page k sits at the first page of the k-th run of PagesPerEAM pages, unless that page is a
// PFS page; then it moves one page up. With the numbers above, EAM 0 is page 1 (page 0 is PFS 0)
// and EAM 1 is page 3201 (3200 is a PFS page).
int64_t TVexDatabaseFreeSpaceManager::EAMPageNo(int64_t k) const {
  int64_t n = k * PagesPerEAM;
  return n % PagesPerPFS == 0 ? n + 1 : n;
}

bool TVexDatabaseFreeSpaceManager::IsMapPage(int32_t pageNo) const {
  // Asked for every page read: one division per map kind (the remainder of n - 1 follows from
  // that of n).
  int64_t n = pageNo;
  if (n < 0) return false;
  const int64_t pfs = n % PagesPerPFS;
  if (pfs == 0) return true;
  const int64_t eam = n % PagesPerEAM;
  if (eam == 0) return true;
  // Both remainders equal to 1 means page n - 1 is a PFS page that pushed the EAM page to n. So
  // 3201 gives 1 and 1 and is a map page, while 801 gives 1 and 801 and is not.
  return pfs == 1 && eam == 1;
}

bool TVexDatabaseFreeSpaceManager::KeepsMapPages() const {
  return !PageManager->MultiUser;
}

// Called at the start of each allocation and freeing, and of IsPageUsed when pages are not kept,
// so the in-memory counts match the header on disk.
void TVexDatabaseFreeSpaceManager::Reload() {
  PageManager->ReadHeader();
  LastAllocatedPageNo = PageManager->MainHeader.LastAllocatedPageNo;
  // A file whose size changed behind this manager's back may hold other map pages.
  if (PageManager->MainHeader.TotalPageCount != TotalPageCount) ForgetMapPages();
  TotalPageCount = PageManager->MainHeader.TotalPageCount;
  // A last page at or past the page count rejects the file; an empty file only needs
  // LastAllocatedPageNo to be at least -1.
  if (TotalPageCount < 0 || LastAllocatedPageNo < -1 ||
      (TotalPageCount > 0 && LastAllocatedPageNo >= TotalPageCount))
    throw EVexException(20237, "Invalid database format");
}

// The header is written only when either count changed, so an operation that moved nothing costs
// no header write.
void TVexDatabaseFreeSpaceManager::Save() {
  TVexMainHeader& h = PageManager->MainHeader;
  if (h.LastAllocatedPageNo == LastAllocatedPageNo && h.TotalPageCount == TotalPageCount) return;
  h.LastAllocatedPageNo = LastAllocatedPageNo;
  h.TotalPageCount = TotalPageCount;
  PageManager->WriteHeader(false);
}

// Map bits start right after the page header; byte 0 of this area holds the bits of the first
// pages or extents the map page covers.
uint8_t* TVexDatabaseFreeSpaceManager::Data(MapPage& page) {
  return page.Buffer.data() + kPageHeaderSize;
}

TVexDatabaseFreeSpaceManager::MapPage& TVexDatabaseFreeSpaceManager::ReadMapPage(int64_t pageNo,
                                                                                 uint16_t type,
                                                                                 int32_t code) {
  // A held page is used without rereading the file, but its type is still checked against the kind
  // asked for.
  if (auto held = MapPages.find(pageNo); held != MapPages.end()) {
    CheckPageType(PageType(held->second.Buffer.data()), type, code);
    return held->second;
  }
  MapPage page;
  page.Buffer.assign(PageManager->PageSize, 0);
  // A page number at or past TotalPageCount is not read at all. A failed read is zeroed again
  // here, since it may have left part of the buffer filled.
  if (pageNo >= TotalPageCount ||
      !PageManager->ReadFileRange(page.Buffer.data(), PageManager->GetPageOffset(int32_t(pageNo)),
                                  PageManager->PageSize))
    std::fill(page.Buffer.begin(), page.Buffer.end(), 0);
  // Only a page of the wanted type is held (a zero-filled one never is: no map type is 0).
  CheckPageType(PageType(page.Buffer.data()), type, code);
  page.PageNo = pageNo;
  // The returned reference stays valid until the page is erased or the map cleared, because
  // rehashing an unordered_map does not move its elements. Callers rely on this while reading
  // further map pages.
  return MapPages.insert_or_assign(pageNo, std::move(page)).first->second;
}

// Deferral is switched off first so that WriteMapPage below really writes. The list is taken out
// by swap and sorted, so pages go out in ascending order, each once; pages no longer held are
// skipped.
void TVexDatabaseFreeSpaceManager::FlushMapWrites() {
  DeferMapWrites_ = false;
  std::vector<int64_t> pending;
  pending.swap(DeferredMapWrites_);
  std::sort(pending.begin(), pending.end());
  for (int64_t pageNo : pending)
    if (auto held = MapPages.find(pageNo); held != MapPages.end()) WriteMapPage(held->second);
}

// While deferred, only the page number is remembered, once. The bytes written later are whatever
// the held page holds at flush time.
void TVexDatabaseFreeSpaceManager::WriteMapPage(MapPage& page) {
  if (DeferMapWrites_) {
    if (std::find(DeferredMapWrites_.begin(), DeferredMapWrites_.end(), page.PageNo) ==
        DeferredMapWrites_.end())
      DeferredMapWrites_.push_back(page.PageNo);
    return;
  }
  uint8_t* b = page.Buffer.data();
  // Each real write bumps the page's change counter and hands the page number to SaveBeforeWrite
  // before the bytes reach the file.
  SetPageChangeCounter(b, NextChangeCounter(PageChangeCounter(b)));
  PageManager->SaveBeforeWrite(int32_t(page.PageNo));
  PageManager->DatabaseFile.WriteBuffer(b, 10469, PageManager->GetPageOffset(int32_t(page.PageNo)),
                                        PageManager->PageSize);
}

// The fullness hints are cleared with the pages, since they were counted from the bytes of the
// held EAM pages.
void TVexDatabaseFreeSpaceManager::ForgetMapPages() {
  // Writes are put off only inside an allocation, which writes them before it ends.
  DeferMapWrites_ = false;
  DeferredMapWrites_.clear();
  MapPages.clear();
  FullExtentsBefore_.clear();
}

// Builds a fresh map page of the given type and writes or queues it. Any held copy and every
// fullness hint are dropped, because the new page replaces what was known of that range.
void TVexDatabaseFreeSpaceManager::NewMapPage(int64_t pageNo, uint16_t type) {
  MapPages.erase(pageNo);
  FullExtentsBefore_.clear();
  MapPage page;
  page.PageNo = pageNo;
  page.Buffer.assign(PageManager->PageSize, 0);
  InitPageHeader(page.Buffer.data());
  SetPageType(page.Buffer.data(), type);
  Data(page)[0] = 1;  // PFS: the page itself in use; EAM: its first extent described
  // Under deferral only the number is queued; inserting the page afterwards is what lets
  // FlushMapWrites find and write it.
  WriteMapPage(page);
  MapPages.insert_or_assign(pageNo, std::move(page));
}

bool TVexDatabaseFreeSpaceManager::IsPageUsed(int32_t pageNo) {
  if (pageNo < 0) return false;
  // Other processes grow the file: the count is read afresh when map pages are not kept.
  std::optional<TVexDatabaseLock> lock;
  if (!KeepsMapPages()) {
    lock.emplace(*PageManager, true, 20231);
    Reload();
  }
  // Checked after Reload, so pages added by another process count.
  if (pageNo >= TotalPageCount) return false;
  Operation operation(*this);
  int64_t local = pageNo % PagesPerPFS;
  MapPage& pfs = ReadMapPage(pageNo - local, ptPFS, 30423);
  // Bit local % 8 of byte local / 8 is tested. For example, page 805 with 800 pages per PFS is bit
  // 5 of byte 0 of PFS page 800.
  return (Data(pfs)[local / 8] >> (local % 8)) & 1;
}

int TVexDatabaseFreeSpaceManager::ExtentState(int64_t extent) {
  Operation operation(*this);
  MapPage& eam = ReadMapPage(EAMPageNo(extent / ExtentsPerEAM), ptEAM, 30424);
  int64_t local = extent % ExtentsPerEAM;
  // For example, extent 402 with 400 extents per EAM is read from EAM page 1, local 2: byte 0,
  // bits 4 and 5.
  return (Data(eam)[local / 4] >> (2 * (local % 4))) & 3;
}

// Returns a page inside the file that is neither a map page nor marked used, or -1 so that the
// caller grows the file.
int32_t TVexDatabaseFreeSpaceManager::FindFreePage() {
  if (LastAllocatedPageNo == -1) return -1;
  int64_t eamCount = 0;
  while (EAMPageNo(eamCount) < TotalPageCount) ++eamCount;
  if (eamCount == 0) return -1;
  // The last EAM range is searched first, then the others from the start.
  std::vector<int64_t> order{eamCount - 1};
  for (int64_t k = 0; k + 1 < eamCount; ++k) order.push_back(k);
  for (int64_t k : order) {
    MapPage& eam = ReadMapPage(EAMPageNo(k), ptEAM, 30424);
    // The extents known to be full from the start of this range on are passed over: without
    // that every allocation would walk them again (quadratic in the file's size).
    int64_t& fullBefore = FullExtentsBefore_[k];
    for (int64_t local = fullBefore; local < ExtentsPerEAM; ++local) {
      int64_t extent = k * ExtentsPerEAM + local;
      int64_t first = extent * ExtentSize;
      // An extent starting at or past the end of the file ends the search of this range.
      if (first >= TotalPageCount) break;
      // Only state 3 is passed over; extents in states 0 and 1 are both searched page by page.
      if (((Data(eam)[local / 4] >> (2 * (local % 4))) & 3) == 3) {
        // The hint moves only while the full extents run on unbroken from its start; a full extent
        // after a non-full one leaves it where it was.
        if (local == fullBefore) ++fullBefore;
        continue;
      }
      // The last extent may be cut short by the end of the file.
      int64_t end = std::min<int64_t>(first + ExtentSize, TotalPageCount);
      for (int64_t n = first; n < end; ++n) {
        // Map pages are never handed out, whatever their bit says.
        if (IsMapPage(int32_t(n))) continue;
        int64_t bit = n % PagesPerPFS;
        MapPage& pfs = ReadMapPage(n - bit, ptPFS, 30423);
        if (!((Data(pfs)[bit / 8] >> (bit % 8)) & 1)) return int32_t(n);
      }
    }
  }
  return -1;
}

int32_t TVexDatabaseFreeSpaceManager::Grow() {
  int64_t oldTotal = TotalPageCount;
  // An empty file gets 6 pages; otherwise it grows by a tenth, at least one extent. For example,
  // 1000 pages with ExtentSize 8 grow by 100 to 1100.
  int64_t grow = oldTotal == 0 ? 6 : std::max<int64_t>(oldTotal / 10, ExtentSize);
  int64_t newTotal = oldTotal + grow;
  while (IsMapPage(int32_t(std::min<int64_t>(newTotal - 1, INT32_MAX)))) ++newTotal;
  if (newTotal >= INT32_MAX)
    throw EVexException(30430, "Page: %d cannot be addressed. TotalPageCount=%d",
                        {newTotal - 1, TotalPageCount});
  PageManager->DatabaseFile.SetSize(PageManager->FirstPageOffset +
                                    newTotal * PageManager->PageSize);
  TotalPageCount = int32_t(newTotal);
  int32_t firstFree = -1;
  for (int64_t n = oldTotal; n < newTotal; ++n) {
    bool pfs = n % PagesPerPFS == 0;
    // These are the same positions IsMapPage tests: an EAM page at a multiple of PagesPerEAM not
    // taken by a PFS page, or one page past a position that is both.
    bool eam = (n % PagesPerEAM == 0 && !pfs) ||
               (n >= 1 && (n - 1) % PagesPerEAM == 0 && (n - 1) % PagesPerPFS == 0);
    if (pfs) NewMapPage(n, ptPFS);
    if (eam) NewMapPage(n, ptEAM);
    // Since the last new page is not a map page, firstFree is always set by the end of this loop.
    if (!pfs && !eam && !IsMapPage(int32_t(n)) && firstFree < 0) firstFree = int32_t(n);
  }
  ClearStaleBits(oldTotal, newTotal);
  return firstFree;
}

void TVexDatabaseFreeSpaceManager::ClearStaleBits(int64_t oldTotal, int64_t newTotal) {
  // A growth whose header never reached the file (the process died between the map write and
  // the header write) leaves bits set beyond the recorded end. Those pages are free whatever
  // the map says: their bits are cleared and their extents marked as having free pages.
  std::vector<int64_t> changed;
  auto mark = [&](int64_t pageNo) {
    if (std::find(changed.begin(), changed.end(), pageNo) == changed.end())
      changed.push_back(pageNo);
  };
  for (int64_t n = oldTotal; n < newTotal; ++n) {
    int64_t bit = n % PagesPerPFS;
    if (n - bit >= oldTotal || IsMapPage(int32_t(n))) continue;  // a new PFS page is all clear
    uint8_t& byte = Data(ReadMapPage(n - bit, ptPFS, 30423))[bit / 8];
    uint8_t mask = uint8_t(1u << (bit % 8));
    if (!(byte & mask)) continue;
    byte = uint8_t(byte & ~mask);
    mark(n - bit);
  }
  // The loop runs over extents from the one holding page oldTotal. With oldTotal 1003 and
  // ExtentSize 8 that is extent 125, pages 1000 to 1007, part old and part new. EAM pages made by
  // this growth are skipped because they start at zero.
  for (int64_t extent = oldTotal / ExtentSize; extent * ExtentSize < newTotal; ++extent) {
    int64_t eamNo = EAMPageNo(extent / ExtentsPerEAM);
    if (eamNo >= oldTotal) continue;
    int64_t local = extent % ExtentsPerEAM;
    uint8_t& byte = Data(ReadMapPage(eamNo, ptEAM, 30424))[local / 4];
    int shift = int(2 * (local % 4));
    if (((byte >> shift) & 3) != 3) continue;
    // State 3 becomes 1; other states are left alone, since FindFreePage searches them anyway.
    byte = uint8_t((byte & ~(3u << shift)) | (1u << shift));
    mark(eamNo);
  }
  // Each changed page is written once, and at() finds it because ReadMapPage above left it held.
  for (int64_t pageNo : changed) WriteMapPage(MapPages.at(pageNo));
}

// rangeCode is the error raised for a page outside the file. The code passed for the PFS page
// differs between marking and freeing.
void TVexDatabaseFreeSpaceManager::SetPageUsed(int32_t pageNo, bool used, int32_t rangeCode) {
  if (pageNo < 0 || pageNo >= TotalPageCount)
    throw EVexException(rangeCode, "Page: %d cannot be addressed. TotalPageCount=%d",
                        {pageNo, TotalPageCount});
  int64_t bit = pageNo % PagesPerPFS;
  MapPage& pfs = ReadMapPage(pageNo - bit, ptPFS, used ? 30423 : 30428);
  uint8_t& byte = Data(pfs)[bit / 8];
  uint8_t mask = uint8_t(1u << (bit % 8));
  // Marking a used page or freeing a free one throws before anything is changed.
  if (used && (byte & mask)) throw EVexException(30425, "Page: %d already used", {pageNo});
  if (!used && !(byte & mask)) throw EVexException(30427, "Page: %d already free", {pageNo});
  byte = uint8_t(used ? byte | mask : byte & ~mask);
  WriteMapPage(pfs);
  // The extent's EAM state is recomputed after every single bit change.
  RefreshExtent(pageNo / ExtentSize);
}

// An extent is full only when each of its non-map pages lies inside the file and is marked used.
// With ExtentSize 8 and 1004 pages, extent 125 (pages 1000 to 1007) is never full.
void TVexDatabaseFreeSpaceManager::RefreshExtent(int64_t extent) {
  bool full = true;
  for (int64_t n = extent * ExtentSize; full && n < (extent + 1) * ExtentSize; ++n) {
    if (n >= TotalPageCount) {
      full = false;
    } else if (!IsMapPage(int32_t(n))) {
      int64_t bit = n % PagesPerPFS;
      MapPage& pfs = ReadMapPage(n - bit, ptPFS, 30428);
      full = (Data(pfs)[bit / 8] >> (bit % 8)) & 1;
    }
  }
  MapPage& eam = ReadMapPage(EAMPageNo(extent / ExtentsPerEAM), ptEAM, 30432);
  int64_t local = extent % ExtentsPerEAM;
  if (!full) {
    // A non-full extent pulls its range's hint back to it so FindFreePage looks at it again; only
    // FindFreePage raises the hint.
    auto hint = FullExtentsBefore_.find(extent / ExtentsPerEAM);
    if (hint != FullExtentsBefore_.end()) hint->second = std::min(hint->second, local);
  }
  uint8_t& byte = Data(eam)[local / 4];
  int shift = int(2 * (local % 4));
  uint8_t value = uint8_t((byte & ~(3u << shift)) | ((full ? 3u : 1u) << shift));
  // The EAM page is written only when its two bits actually change.
  if (value == byte) return;
  byte = value;
  WriteMapPage(eam);
}

// Scans down from the last page for the highest page marked used that is not a map page; returns
// -1 when there is none.
int32_t TVexDatabaseFreeSpaceManager::HighestUsedPage() {
  if (TotalPageCount <= 0) return -1;
  for (int64_t n = TotalPageCount - 1; n >= 0; --n) {
    int64_t bit = n % PagesPerPFS;
    MapPage& pfs = ReadMapPage(n - bit, ptPFS, 30428);
    uint8_t byte = Data(pfs)[bit / 8];
    // Whole zero bytes are skipped only from their top bit. At n = 15 with byte 1 zero, n becomes
    // 8 and the loop step moves it to 7.
    if (byte == 0 && bit % 8 == 7) {
      n -= 7;  // skip a whole empty byte
      continue;
    }
    // The PFS page's own bit is set, but it is a map page and is passed over.
    if (((byte >> (bit % 8)) & 1) && !IsMapPage(int32_t(n))) return int32_t(n);
  }
  return -1;
}

// The guard is declared after the lock, so held pages are dropped before the lock is released.
// Reload then brings the counts up to what the header holds.
int32_t TVexDatabaseFreeSpaceManager::AllocatePage() {
  TVexDatabaseLock lock(*PageManager, true, 20231);
  Operation operation(*this);
  Reload();
  int32_t pageNo = FindFreePage();
  if (pageNo < 0) pageNo = Grow();
  // A page from Grow is marked here, since Grow marks nothing itself.
  SetPageUsed(pageNo, true, 30430);
  LastAllocatedPageNo = std::max(LastAllocatedPageNo, pageNo);
  Save();
  return pageNo;
}

// Each pass does what one AllocatePage does, without retaking the lock or rereading the header
// between pages.
std::vector<int32_t> TVexDatabaseFreeSpaceManager::AllocatePages(int32_t count) {
  std::vector<int32_t> pages;
  if (count <= 0) return pages;
  pages.reserve(size_t(count));
  TVexDatabaseLock lock(*PageManager, true, 20231);
  Operation operation(*this);
  Reload();
  // The map pages changed go to the file once each, before the header, as they would one
  // page at a time.
  DeferMapWrites_ = true;
  try {
    for (int32_t i = 0; i < count; ++i) {
      int32_t pageNo = FindFreePage();
      if (pageNo < 0) pageNo = Grow();
      SetPageUsed(pageNo, true, 30430);
      LastAllocatedPageNo = std::max(LastAllocatedPageNo, pageNo);
      pages.push_back(pageNo);
    }
  } catch (...) {
    // The pages marked so far stay marked and are handed out: the map and the header must
    // say so.
    FlushMapWrites();
    Save();
    throw;
  }
  FlushMapWrites();
  Save();
  return pages;
}

void TVexDatabaseFreeSpaceManager::FreePage(int32_t pageNo) {
  FreePages(std::span<const int32_t>(&pageNo, 1));
}

void TVexDatabaseFreeSpaceManager::FreePages(std::span<const int32_t> pages) {
  if (pages.empty()) return;
  TVexDatabaseLock lock(*PageManager, true, 20232);
  Operation operation(*this);
  Reload();
  // As in AllocatePages: each changed map page goes to the file once, before the header.
  DeferMapWrites_ = pages.size() > 1;
  bool top = false;
  try {
    for (int32_t pageNo : pages) {
      SetPageUsed(pageNo, false, 30431);
      // Only freeing a page at or above the recorded last page can lower it.
      top = top || pageNo >= LastAllocatedPageNo;
    }
  } catch (...) {
    FlushMapWrites();
    if (top) LastAllocatedPageNo = HighestUsedPage();
    Save();
    throw;
  }
  FlushMapWrites();
  // The new last page is found from the map, not from the freed numbers.
  if (top) LastAllocatedPageNo = HighestUsedPage();
  // The file shrinks by whole steps of a tenth of its size, at least one extent, and only when the
  // unused tail reaches a step. For example, 1100 pages, ExtentSize 8 and last page 800 give step
  // 110 and tail 299, so 220 pages are cut, leaving 880.
  int64_t step = std::max<int64_t>(TotalPageCount / 10, ExtentSize);
  int64_t tail = int64_t(TotalPageCount) - 1 - LastAllocatedPageNo;
  if (step > 0 && tail >= step) {
    TotalPageCount = int32_t(TotalPageCount - tail / step * step);
    // Held map pages past the new end are dropped, with every hint, because those pages no longer
    // exist in the file.
    std::erase_if(MapPages, [&](const auto& held) { return held.first >= TotalPageCount; });
    FullExtentsBefore_.clear();
    PageManager->DatabaseFile.SetSize(PageManager->FirstPageOffset +
                                      int64_t(TotalPageCount) * PageManager->PageSize);
  }
  Save();
}
