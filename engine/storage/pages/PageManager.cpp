// TVexPageManager: cache, sessions, commit and rollback.
#include "engine/storage/pages/PageManager.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>

#include "engine/base/core/VexExcept.h"
#include "engine/base/core/VexMemory.h"
#include "engine/storage/file/FileLayout.h"

TVexPageManager::TVexPageManager(uint16_t pageSize, uint16_t pageHeaderSize,
                                 int64_t availableMemory)
    : CacheCapacity(0),
      PageSize(pageSize),
      PageHeaderSize(pageHeaderSize),
      PageDataSize(uint16_t(pageSize > pageHeaderSize ? pageSize - pageHeaderSize : 0)),
      CacheMemory_(availableMemory < 0 ? VexMemoryManager().GetAvailableMemory()
                                       : availableMemory) {
  CacheCapacity = CacheCapacityFor(CacheMemory_, pageSize);
}

TVexPageManager::~TVexPageManager() {
  ReleaseAll();
}

uint8_t* TVexPageManager::TakePageBuffer(TVexMemoryBlock& own, bool zero) {
  if (SpareBufferLimit <= 0) {
    own = TVexMemoryBlock(PageSize, zero);
    return own.Data();
  }
  return BufferPool_.Take(PageSize, zero);
}

void TVexPageManager::GiveBackPageBuffer(uint8_t* pooled) noexcept {
  // A few buffers beyond the cache's capacity: the buffer of a page the full cache lets go
  // serves the page read next, instead of being freed and allocated again.
  constexpr int64_t kEvictionSpares = 8;
  const int64_t room = std::min<int64_t>(SpareBufferLimit, CacheCapacity + kEvictionSpares -
                                                               int64_t(SharedCache.Count()));
  BufferPool_.GiveBack(pooled, int32_t(std::max<int64_t>(room, 0)));
}

int32_t TVexPageManager::CacheCapacityFor(int64_t availableMemory, int32_t pageSize) {
  // A sixteenth of the memory up to a fixed ceiling: a table that is read again and again
  // stays in memory as long as it fits there, and a large file does not make the process grow
  // with it (pages beyond the ceiling come back from the file system's cache).
  if (availableMemory <= 0 || pageSize <= 0) return 0;
  return int32_t(std::min(availableMemory / 16, std::max<int64_t>(CacheCeilingBytes, 0)) / pageSize);
}

void TVexPageManager::SetPageGeometry(uint16_t pageSize, uint16_t pageHeaderSize) {
  // Pages of another size: the same share of memory holds another number of them.
  if (pageSize != PageSize && CacheCapacity == CacheCapacityFor(CacheMemory_, PageSize))
    CacheCapacity = CacheCapacityFor(CacheMemory_, pageSize);
  if (pageSize != PageSize) BufferPool_.Trim();
  PageSize = pageSize;
  PageHeaderSize = pageHeaderSize;
  PageDataSize = uint16_t(pageSize > pageHeaderSize ? pageSize - pageHeaderSize : 0);
}

void TVexPageManager::ReleaseAll() {
  SharedCache.Clear();
  Sessions.clear();
  PagesInUse_ = 0;
}

void TVexPageManager::CheckAndFreePages() {
  for (const auto& s : Sessions)
    if (s->DirtyPages.Count() > 0) throw EVexException(20097, "Cannot free not commited pages");
  ReleaseAll();
}

bool TVexPageManager::HasChanges(int32_t sessionId) {
  TVexPageSession* s = FindSession(sessionId);
  return s && (s->DirtyPages.Count() > 0 || !s->AddedPages.empty() || !s->FreedPages.empty());
}

int32_t TVexPageManager::GetTotalPageCount() {
  return TotalPageCount;
}
bool TVexPageManager::IsPageValid(int32_t, TVexPage*) {
  return false;
}
void TVexPageManager::SetPageValid(int32_t, TVexPage*) {}
void TVexPageManager::LoadFromStream(TVexStream&) {}
void TVexPageManager::SaveToStream(TVexStream&) {}
void TVexPageManager::RevalidatePage(TVexPage*) {}
int64_t TVexPageManager::StorageCapacity() {
  return INT32_MAX;
}

void TVexPageManager::ReservePages(int32_t) {}
void TVexPageManager::ReleaseReservedPages() {}

void TVexPageManager::RemovePage(int32_t sessionId, int32_t pageNo) {
  AddSession(sessionId)->FreedPages.push_back(pageNo);
}

TVexPageSession* TVexPageManager::FindSession(int32_t sessionId) {
  for (const auto& s : Sessions)
    if (s->SessionId == sessionId) return s.get();
  return nullptr;
}

TVexPageSession* TVexPageManager::AddSession(int32_t sessionId) {
  if (TVexPageSession* s = FindSession(sessionId)) return s;
  auto s = std::make_unique<TVexPageSession>();
  s->SessionId = sessionId;
  Sessions.push_back(std::move(s));
  return Sessions.back().get();
}

std::unique_ptr<TVexPage> TVexPageManager::NewPage(int32_t pageNo) {
  return std::make_unique<TVexPage>(this, pageNo);
}

void TVexPageManager::CheckPageType(TVexPage* page, uint16_t expectedType) {
  if (PageHeaderSize < VexLayout::kPageHeaderSize || !page->Buffer ||
      expectedType == VexLayout::kAnyPageType)
    return;
  uint16_t found = VexLayout::PageType(page->Buffer);
  if (found != expectedType)
    throw EVexException(
        20153, "Invalid page type. Possibly data is corrupted. Expected type %d, but found %d",
        {expectedType, found});
}

bool TVexPageManager::ReadScanPage(int32_t, TVexPage* page) {
  return ReadPage(page);
}

TVexPage* TVexPageManager::GetPage(int32_t sessionId, int32_t pageNo, bool validate,
                                   uint16_t expectedType) {
  return ObtainPage(sessionId, pageNo, validate, expectedType, false);
}

TVexPage* TVexPageManager::GetScanPage(int32_t sessionId, int32_t pageNo, uint16_t expectedType) {
  return ObtainPage(sessionId, pageNo, true, expectedType, true);
}

TVexPage* TVexPageManager::ObtainPage(int32_t sessionId, int32_t pageNo, bool validate,
                                      uint16_t expectedType, bool scan) {
  if (sessionId == -1) throw EVexException(20186, "Invalid Session ID");
  TVexPageSession* session = AddSession(sessionId);
  TVexPage* page = session->DirtyPages.Find(pageNo);
  if (page) {
    if (!KeepRangesOnly_) KeepForSavepoint(*session, *page);
  } else {
    page = SharedCache.Find(pageNo);
    if (!page) {
      auto fresh = NewPage(pageNo);
      fresh->SessionId = sessionId;
      fresh->ScanRead = scan;
      page = fresh.get();
      SharedCache.Insert(std::move(fresh));
      // A page that cannot be read or is not of the wanted type does not stay in the cache.
      try {
        if (scan)
          ReadScanPage(sessionId, page);
        else
          ReadPage(page);
        CheckPageType(page, expectedType);
      } catch (...) {
        SharedCache.Delete(pageNo);
        throw;
      }
      SetPageValid(sessionId, page);
    } else {
      if (!scan) page->ScanRead = false;  // wanted by others than scans: kept like any page
      if (validate && !IsPageValid(sessionId, page)) {
        page->Revalidate();
        SetPageValid(sessionId, page);
      }
    }
  }
  // Pages found in memory are checked too, so that a damaged chain cannot hand out a cached
  // page of another kind.
  CheckPageType(page, expectedType);
  if (page->UseCount > 0 && page->SessionId != sessionId)
    throw EVexException(20090, "Page is used by other session");
  page->SessionId = sessionId;
  if (page->UseCount++ == 0) ++PagesInUse_;
  return page;
}

TVexPage* TVexPageManager::AddPage(int32_t sessionId, uint16_t pageType) {
  TVexPageSession* session = AddSession(sessionId);
  auto page = NewPage(-1);
  AllocatePage(page.get());
  if (page->PageNo == -1) throw EVexException(20064, "Invalid page number");
  ++page->UseCount;
  ++PagesInUse_;
  page->Dirty = true;
  page->ReadFromDisk = false;
  if (PageHeaderSize >= VexLayout::kPageHeaderSize && page->Buffer) {
    static thread_local std::mt19937 rng{std::random_device{}()};
    VexLayout::SetPageType(page->Buffer, pageType);
    VexLayout::SetPageChangeCounter(page->Buffer, int32_t(std::uniform_int_distribution<int32_t>(
                                                      0, VexLayout::kChangeCounterSeedMax)(rng)));
  }
  page->SessionId = sessionId;
  if (TVexPage* stale = SharedCache.Find(page->PageNo)) {
    if (stale->UseCount > 0) {  // cannot happen with a sound map; give the number back
      FreePage(page->PageNo);
      throw EVexException(20090, "Page is used by other session");
    }
    SharedCache.Delete(page->PageNo);
  }
  int32_t pageNo = page->PageNo;
  TVexPage* result = page.get();
  result->StagedEpoch = session->Epoch;
  session->DirtyPages.Insert(std::move(page));
  session->AddedPages.push_back(pageNo);
  return result;
}

void TVexPageManager::EvictOne() {
  // Pages in use are passed over, so that one long-held page does not let the cache grow.
  if (TVexPage* oldest = SharedCache.FindOldestUnused()) SharedCache.Delete(oldest->PageNo);
}

void TVexPageManager::ReleasePage(TVexPage* page) {
  if (!page || page->UseCount <= 0) return;
  if (--page->UseCount > 0) return;
  --PagesInUse_;
  page->ReadFromDisk = false;
  if (page->List == &SharedCache) {
    if (page->Dirty) {
      std::unique_ptr<TVexPage> owned = SharedCache.Delete(page->PageNo);
      TVexPageSession* session = AddSession(page->SessionId);
      owned->StagedEpoch = session->Epoch;
      session->DirtyPages.Insert(std::move(owned));
      return;
    }
    // A page read once in passing leaves a full cache itself rather than push out another.
    if (page->Transient || (page->ScanRead && SharedCache.Count() > CacheCapacity)) {
      SharedCache.Delete(page->PageNo);
      return;
    }
    SharedCache.Touch(page->PageNo);
    if (SharedCache.Count() > CacheCapacity) EvictOne();
  }
}

void TVexPageManager::Commit(int32_t sessionId) {
  // Only while some page is in use can one of the session's cached pages be.
  for (int32_t i = 0; PagesInUse_ > 0 && i < SharedCache.Count(); ++i) {
    TVexPage* p = SharedCache.At(i);
    if (p->SessionId == sessionId && p->UseCount > 0)
      throw EVexException(20152, "Some session pages are not released");
  }
  TVexPageSession* session = FindSession(sessionId);
  if (!session) return;
  session->Savepoint = {};
  while (!session->FreedPages.empty()) {
    int32_t pageNo = session->FreedPages.front();
    FreePage(pageNo);
    session->FreedPages.erase(session->FreedPages.begin());
    if (session->DirtyPages.Find(pageNo)) session->DirtyPages.Delete(pageNo);
    if (TVexPage* cached = SharedCache.Find(pageNo); cached && cached->UseCount == 0)
      SharedCache.Delete(pageNo);
  }
  session->AddedPages.clear();
  // Pages are written in ascending order; the ones written so far leave the dirty list also
  // when a later one fails.
  TVexSortedPageList& dirty = session->DirtyPages;
  int32_t written = 0;
  auto settle = [&] {
    for (std::unique_ptr<TVexPage>& owned : dirty.TakeFirst(written)) {
      // A copy that another session read meanwhile is stale now.
      if (TVexPage* stale = SharedCache.Find(owned->PageNo)) {
        if (stale->UseCount > 0) continue;  // keep the other session's copy; drop ours
        SharedCache.Delete(owned->PageNo);
      }
      if (!owned->Transient && SharedCache.Count() < CacheCapacity)
        SharedCache.Insert(std::move(owned));
    }
  };
  // Neighbouring pages go out together: one write per run of consecutive page numbers.
  std::vector<TVexPage*> run;
  run.reserve(size_t(std::min(dirty.Count(), kMaxWriteRun)));
  try {
    while (written < dirty.Count()) {
      run.clear();
      for (int32_t i = written; i < dirty.Count() && int32_t(run.size()) < kMaxWriteRun; ++i) {
        TVexPage* page = dirty.At(i);
        if (!run.empty() && page->PageNo != run.back()->PageNo + 1) break;
        if (!page->Dirty) throw EVexException(20085, "Invalid dirty page");
        if (page->UseCount > 0) throw EVexException(20086, "Cannot write used page");
        run.push_back(page);
      }
      if (run.empty()) break;
      WritePages(run);
      for (TVexPage* page : run) page->Dirty = false;
      written += int32_t(run.size());
    }
  } catch (...) {
    settle();
    throw;
  }
  settle();
}

void TVexPageManager::WritePages(std::span<TVexPage* const> pages) {
  for (TVexPage* page : pages) WritePage(page);
}

void TVexPageManager::Rollback(int32_t sessionId) {
  TVexPageSession* session = FindSession(sessionId);
  if (!session) return;
  TVexSortedPageList& dirty = session->DirtyPages;
  int32_t dropped = 0;
  try {
    for (; dropped < dirty.Count(); ++dropped) {
      TVexPage* page = dirty.At(dropped);
      if (!page->Dirty) throw EVexException(20087, "Invalid index page");
      if (page->UseCount > 0) throw EVexException(20088, "Cannot remove used page");
    }
  } catch (...) {
    dirty.TakeFirst(dropped);
    throw;
  }
  dirty.Clear();
  session->Savepoint = {};
  std::vector<int32_t> added;
  added.swap(session->AddedPages);
  session->FreedPages.clear();
  for (int32_t pageNo : added) FreePage(pageNo);
}

void TVexPageManager::KeepForSavepoint(TVexPageSession& session, TVexPage& page) {
  TVexPageSavepoint& mark = session.Savepoint;
  if (mark.Depth == 0 || page.StagedEpoch >= mark.Epoch || page.SavedEpoch == mark.Epoch ||
      !page.Buffer)
    return;
  if (mark.KeptCount == mark.Kept.size()) mark.Kept.emplace_back();
  auto& [pageNo, bytes] = mark.Kept[mark.KeptCount++];
  pageNo = page.PageNo;
  bytes.assign(page.Buffer, page.Buffer + page.GetPageSize());
  page.SavedEpoch = mark.Epoch;
}

TVexPage* TVexPageManager::GetPageKeepingRanges(int32_t sessionId, int32_t pageNo, bool validate,
                                                uint16_t expectedType) {
  struct TFlag {
    bool& Flag;
    ~TFlag() { Flag = false; }
  } flag{KeepRangesOnly_};
  KeepRangesOnly_ = true;
  return GetPage(sessionId, pageNo, validate, expectedType);
}

void TVexPageManager::KeepRangeForSavepoint(int32_t sessionId, TVexPage* page, int32_t offset,
                                            int32_t length) {
  if (!page || !page->Buffer) return;
  if (offset < 0 || length < 0 || int64_t(offset) + length > page->GetPageSize())
    throw EVexException(20039, "Invalid page modification");
  TVexPageSession* session = FindSession(sessionId);
  if (!session || length == 0 || page->List != &session->DirtyPages) return;
  TVexPageSavepoint& mark = session->Savepoint;
  if (mark.Depth == 0 || page->StagedEpoch >= mark.Epoch || page->SavedEpoch == mark.Epoch)
    return;
  if (mark.RangeCount == mark.Ranges.size()) mark.Ranges.emplace_back();
  TVexPageSavepoint::TRange& range = mark.Ranges[mark.RangeCount++];
  range.PageNo = page->PageNo;
  range.Offset = offset;
  range.Bytes.assign(page->Buffer + offset, page->Buffer + offset + length);
}

void TVexPageManager::SetSavepoint(int32_t sessionId) {
  TVexPageSession* session = AddSession(sessionId);
  TVexPageSavepoint& mark = session->Savepoint;
  if (mark.Depth++ > 0) return;
  // Epochs only grow, so a page stamped under an earlier mark never passes for a newer one.
  mark.Epoch = ++session->Epoch;
  mark.AddedCount = session->AddedPages.size();
  mark.FreedCount = session->FreedPages.size();
  mark.KeptCount = 0;
  mark.RangeCount = 0;
}

void TVexPageManager::ReleaseSavepoint(int32_t sessionId) {
  TVexPageSession* session = FindSession(sessionId);
  if (!session || session->Savepoint.Depth == 0) return;
  if (--session->Savepoint.Depth == 0) session->Savepoint.End();
}

bool TVexPageManager::RollbackToSavepoint(int32_t sessionId) {
  TVexPageSession* session = FindSession(sessionId);
  if (!session || session->Savepoint.Depth == 0) return false;
  TVexPageSavepoint& mark = session->Savepoint;
  TVexSortedPageList& dirty = session->DirtyPages;
  for (int32_t i = 0; i < dirty.Count(); ++i)
    if (dirty.At(i)->UseCount > 0) throw EVexException(20088, "Cannot remove used page");
  for (int32_t i = 0; i < SharedCache.Count(); ++i)
    if (SharedCache.At(i)->SessionId == sessionId && SharedCache.At(i)->UseCount > 0)
      throw EVexException(20152, "Some session pages are not released");
  bool undone = session->AddedPages.size() > mark.AddedCount ||
                session->FreedPages.size() > mark.FreedCount || mark.KeptCount > 0 ||
                mark.RangeCount > 0;
  // Pages staged before the mark get their bytes of the mark back: the whole pages kept,
  // then the ranges kept, the latest first. A page kept whole after a range of it was kept
  // differs from the mark only in such ranges, which the older range bytes then put right.
  for (size_t i = 0; i < mark.KeptCount; ++i) {
    const auto& [pageNo, bytes] = mark.Kept[i];
    TVexPage* page = dirty.Find(pageNo);
    if (page && page->StagedEpoch < mark.Epoch)
      std::memcpy(page->Buffer, bytes.data(), bytes.size());
  }
  for (size_t i = mark.RangeCount; i-- > 0;) {
    const TVexPageSavepoint::TRange& range = mark.Ranges[i];
    TVexPage* page = dirty.Find(range.PageNo);
    if (page && page->StagedEpoch < mark.Epoch)
      std::memcpy(page->Buffer + range.Offset, range.Bytes.data(), range.Bytes.size());
  }
  // Pages staged since are dropped: read again from the file (or the shared cache) when next
  // wanted.
  std::vector<int32_t> newer;
  for (int32_t i = 0; i < dirty.Count(); ++i)
    if (dirty.At(i)->StagedEpoch >= mark.Epoch) newer.push_back(dirty.At(i)->PageNo);
  undone = undone || !newer.empty();
  for (int32_t pageNo : newer) dirty.Delete(pageNo);
  std::vector<int32_t> added(session->AddedPages.begin() + ptrdiff_t(mark.AddedCount),
                             session->AddedPages.end());
  session->AddedPages.resize(mark.AddedCount);
  session->FreedPages.resize(mark.FreedCount);
  mark.End();
  for (int32_t pageNo : added) FreePage(pageNo);
  return undone;
}
