// Stored records in record pages: adding into the page the index offers, changing and removing
// in place, navigation in scan order, record numbers and the page index repair.
#include "engine/storage/table/DiskRecordManager.h"

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/DiskPageManager.h"
#include "engine/storage/file/FileLayout.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "engine/storage/pages/Page.h"
#include "engine/storage/table/SmallRecordPage.h"
#include "platform/LittleEndian.h"

// A disk record id takes 6 bytes: PageNo as int32 LE at offset 0 and Slot as uint16 LE at offset
// 4. LoadDiskRecordId reads the same layout back.
void StoreDiskRecordId(const TVexDiskRecordId& id, uint8_t* bytes) {
  WriteInt32LE(bytes, id.PageNo);
  WriteUInt16LE(bytes + 4, id.Slot);
}

TVexDiskRecordId LoadDiskRecordId(const uint8_t* bytes) {
  return {ReadInt32LE(bytes), ReadUInt16LE(bytes + 4)};
}

// PageIndex starts with root -1 (no index) until LoadFromMetadata or CreatePageIndex gives it one.
TVexDiskRecordManager::TVexDiskRecordManager(TVexDiskPageManager* pageManager,
                                             const TVexRecordLayout* layout, int32_t tableId)
    : PageIndex(*pageManager, -1, tableId),
      PageManager(pageManager),
      Layout(layout),
      TableId(tableId) {
  SetGeometry(layout->RecordBufferSize, layout->StoredRecordSize, int32_t(layout->Fields.size()));
}

// Only the stored size is used. Records per page and the slot-bitmap size are derived from the
// page data size. RecordCount and TableVersion are reset to 0, so this must come before
// LoadFromHeader.
void TVexDiskRecordManager::SetGeometry(int32_t /*recordBufferSize*/, int32_t storedRecordSize,
                                        int32_t /*fieldCount*/) {
  RecordsPerPage = ComputeRecordsPerPage(PageManager->PageDataSize, storedRecordSize);
  BitmapSize = RecordPageBitmapSize(RecordsPerPage);
  StoredRecordSize = storedRecordSize;
  WorkBuffer.assign(size_t(storedRecordSize), 0);
  RecordCount = 0;
  TableVersion = 0;
}

// The header part takes 8 bytes: TableVersion at 0 and RecordCount at 4. SaveToHeader writes the
// count narrowed to int32.
void TVexDiskRecordManager::LoadFromHeader(const uint8_t* bytes) {
  TableVersion = ReadInt32LE(bytes);
  RecordCount = ReadInt32LE(bytes + 4);
}

void TVexDiskRecordManager::SaveToHeader(uint8_t* bytes) const {
  WriteInt32LE(bytes, TableVersion);
  WriteInt32LE(bytes + 4, int32_t(RecordCount));
}

// The metadata part is the 4-byte root page number of the record page index.
void TVexDiskRecordManager::LoadFromMetadata(const uint8_t* bytes) {
  PageIndex.SetRootPageNo(ReadInt32LE(bytes));
}

void TVexDiskRecordManager::SaveToMetadata(uint8_t* bytes) const {
  WriteInt32LE(bytes, PageIndex.RootPageNo());
}

void TVexDiskRecordManager::CreatePageIndex(int32_t sessionId) {
  PageIndex.Create(sessionId);
}

// Files older than kOldestSoundVersion accept every page. Otherwise a page counts as the table's
// only when its change counter is in range, its type is ptTableRecord and its owner is TableId.
bool TVexDiskRecordManager::IsTablePage(TVexPage* page) const {
  if (PageManager->MainHeader.FileVersion < VexLayout::kOldestSoundVersion) return true;
  const uint8_t* h = page->GetHeader();
  int32_t changeCounter = VexLayout::PageChangeCounter(h);
  return changeCounter <= VexLayout::kChangeCounterMax &&
         VexLayout::PageType(h) == VexLayout::ptTableRecord &&
         VexLayout::PageOwnerObjectId(h) == TableId;
}

// Orders by page and then slot, which is the order scans follow.
int32_t TVexDiskRecordManager::CompareIds(const TVexDiskRecordId& a, const TVexDiskRecordId& b) {
  if (a.PageNo != b.PageNo) return a.PageNo < b.PageNo ? -1 : 1;
  if (a.Slot != b.Slot) return a.Slot < b.Slot ? -1 : 1;
  return 0;
}

int32_t TVexDiskRecordManager::CompareRecordIds(const TVexRecordIDBytes& a,
                                                const TVexRecordIDBytes& b) {
  return CompareIds(ToDiskRecordId(a), ToDiskRecordId(b));
}

// Ignores both arguments and answers half of RecordCount, for example 1000 gives 500.
int64_t TVexDiskRecordManager::EstimateRecordNumber(int32_t, const TVexRecordIDBytes&) {
  return RecordCount / 2;
}

bool TVexDiskRecordManager::AddRecord(int32_t sessionId, const uint8_t* recordBuffer,
                                      TVexRecordIDBytes& recordID) {
  TVexDiskRecordId id;
  if (!AddRecord(sessionId, recordBuffer, id)) return false;
  recordID = ToRecordIDBytes(id);
  return true;
}

bool TVexDiskRecordManager::ModifyRecord(int32_t sessionId, const uint8_t* recordBuffer,
                                         const TVexRecordIDBytes& recordID) {
  return ModifyRecord(sessionId, recordBuffer, ToDiskRecordId(recordID));
}

bool TVexDiskRecordManager::RemoveRecord(int32_t sessionId, const TVexRecordIDBytes& recordID) {
  return RemoveRecord(sessionId, ToDiskRecordId(recordID));
}

// An arithmetic number, not a position in scan order. With 40 records per page, page 3 slot 5
// gives 125, and NumberToRecordId(125) gives page 3 slot 5 back. GetRecordNumber is what counts
// positions.
int64_t TVexDiskRecordManager::RecordIdToNumber(const TVexDiskRecordId& id) const {
  return int64_t(id.PageNo) * RecordsPerPage + id.Slot;
}

TVexDiskRecordId TVexDiskRecordManager::NumberToRecordId(int64_t number) const {
  return {int32_t(number / RecordsPerPage), uint16_t(number % RecordsPerPage)};
}

void TVexDiskRecordManager::DeleteAllRecords(int32_t sessionId) {
  // The emptied index keeps its root page, so the metadata that names it stays valid.
  if (PageIndex.RootPageNo() != -1) {
    int32_t pageNo;
    bool more = PageIndex.FirstPage(sessionId, pageNo);
    // Every listed record page is given back to the page manager before the index itself is
    // emptied.
    while (more) {
      PageManager->RemovePage(sessionId, pageNo);
      more = PageIndex.NextPage(sessionId, pageNo, pageNo);
    }
    PageIndex.Clear(sessionId);
  } else {
    // A table without an index gets an empty one, so the metadata can name a root from now on.
    PageIndex.Create(sessionId);
  }
  RecordCount = 0;
  // The version moves on rather than back to 0: a connection that saw an older version must
  // never meet it again on different rows.
  Changed();
}

// FindPageWithSpace answers -1 when no listed page has room, and a new page is then stamped with
// TableId as owner. Errors from the index or the page manager are not caught here.
bool TVexDiskRecordManager::AddRecord(int32_t sessionId, const uint8_t* recordBuffer,
                                      TVexDiskRecordId& id) {
  // Errors pass to the caller with their cause (a full disk, a damaged page index): the
  // session's changes are rolled back there.
  int32_t pageNo = PageIndex.FindPageWithSpace(sessionId, RecordsPerPage);
  // A row added to a page changes its slot and one byte of the slot bitmap: only those are
  // kept for the statement's mark, not the whole page.
  TVexPage* raw = pageNo == -1 ? PageManager->AddPage(sessionId, VexLayout::ptTableRecord)
                               : PageManager->GetPageKeepingRanges(sessionId, pageNo, true,
                                                                   VexLayout::ptTableRecord);
  TVexPageGuard page(*PageManager, raw);
  if (pageNo == -1) VexLayout::SetPageOwnerObjectId(page->GetHeader(), TableId);
  RecordBufferToStoredRecord(*Layout, recordBuffer, WorkBuffer.data());
  TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
  // Before the slot is filled, only two ranges are saved for the savepoint. The first is the
  // bitmap byte (slot 13 gives byte 1 after the header). The second is the slot's record bytes,
  // found after the bitmap at free times StoredRecordSize.
  if (const int32_t free = view.FindFreeSlot(); free >= 0) {
    const int32_t data = page->GetHeaderSize();
    PageManager->KeepRangeForSavepoint(sessionId, page.get(), data + free / 8, 1);
    PageManager->KeepRangeForSavepoint(sessionId, page.get(),
                                       data + view.BitmapSize + free * StoredRecordSize,
                                       StoredRecordSize);
  }
  uint16_t slot = view.AddRecord(WorkBuffer.data());
  // The page's count in the index grows by one, which keeps CheckPageIndex's per-page match.
  PageIndex.AddToPage(sessionId, page->PageNo, 1);
  id = {page->PageNo, slot};
  ++RecordCount;
  Changed();
  return true;
}

// Answers false, changing nothing, when the page is no longer the table's or WriteRecord refuses
// the slot. RecordCount is left as it is.
bool TVexDiskRecordManager::ModifyRecord(int32_t sessionId, const uint8_t* recordBuffer,
                                         const TVexDiskRecordId& id) {
  TVexPageGuard page(*PageManager,
                     PageManager->GetPage(sessionId, id.PageNo, true, VexLayout::ptTableRecord));
  RecordBufferToStoredRecord(*Layout, recordBuffer, WorkBuffer.data());
  TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
  if (!IsTablePage(page.get()) || !view.WriteRecord(id.Slot, WorkBuffer.data())) return false;
  Changed();
  return true;
}

bool TVexDiskRecordManager::RemoveRecord(int32_t sessionId, const TVexDiskRecordId& id) {
  int64_t remaining;
  {
    // The page guard ends with the block, so the page is released before RemovePage may give it
    // back.
    TVexPageGuard page(*PageManager,
                       PageManager->GetPage(sessionId, id.PageNo, true, VexLayout::ptTableRecord));
    TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
    if (!IsTablePage(page.get()) || !view.DeleteRecord(id.Slot)) return false;
    remaining = view.CountRecords();
  }
  --RecordCount;
  Changed();
  // A page left empty is freed, and the index is told its new count, 0 in that case.
  if (remaining == 0) PageManager->RemovePage(sessionId, id.PageNo);
  PageIndex.SetPageCount(sessionId, id.PageNo, uint16_t(remaining));
  return true;
}

// A null target skips decoding, so navigation only positions. The code tells which caller could
// not read the slot.
void TVexDiskRecordManager::ReadInto(TVexPage* page, uint16_t slot, uint8_t* target, int32_t code) {
  if (!target) return;
  TVexSmallRecordPage view(page, StoredRecordSize, RecordsPerPage);
  if (!view.ReadRecord(slot, WorkBuffer.data())) throw EVexException(code, "Record not found");
  StoredRecordToRecordBuffer(*Layout, WorkBuffer.data(), target);
}

void TVexDiskRecordManager::Found(TVexNavigationRequest& r, int32_t pageNo, uint16_t slot) {
  r.RecordID = ToRecordIDBytes({pageNo, slot});
  r.Bof = r.Eof = false;
  r.Result = vnrFound;
}

// Reads the first or last occupied slot of a listed page and makes it the found record.
void TVexDiskRecordManager::MoveToPageEdge(int32_t sessionId, int32_t pageNo, bool first,
                                           TVexNavigationRequest& r) {
  TVexPageGuard page(*PageManager,
                     PageManager->GetPage(sessionId, pageNo, true, VexLayout::ptTableRecord));
  TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
  uint16_t slot = first ? view.FirstRecord() : view.LastRecord();
  ReadInto(page.get(), slot, r.RecordBuffer, first ? 20145 : 20146);
  Found(r, pageNo, slot);
}

// Mode 0 reads the record at RecordID, mode 1 steps to the next and mode 2 to the prior. From Bof,
// mode 1 goes to the first record; from Eof, mode 2 goes to the last. Other mode and edge pairs
// answer BOF, EOF or NotFound without moving.
void TVexDiskRecordManager::NavigateRecord(int32_t sessionId, TVexNavigationRequest& r) {
  // An empty table answers EOF in every mode.
  if (RecordCount == 0) {
    r.Result = vnrEOF;
    return;
  }
  int32_t pageNo;
  if (r.Bof) {
    r.Result = r.Mode == 2 ? vnrBOF : vnrNotFound;
    if (r.Mode == 1) {
      r.Result = vnrEOF;
      if (PageIndex.FirstPage(sessionId, pageNo)) MoveToPageEdge(sessionId, pageNo, true, r);
    }
    return;
  }
  if (r.Eof) {
    r.Result = r.Mode == 1 ? vnrEOF : vnrNotFound;
    if (r.Mode == 2) {
      r.Result = vnrBOF;
      if (PageIndex.LastPage(sessionId, pageNo)) MoveToPageEdge(sessionId, pageNo, false, r);
    }
    return;
  }
  const TVexDiskRecordId at = ToDiskRecordId(r.RecordID);
  bool tablePage, stepped = false;
  uint16_t slot = 0;
  {
    // Any page type is accepted, because RecordID may name a page that has since been freed and
    // reused. IsTablePage decides instead.
    TVexPageGuard page(*PageManager,
                       PageManager->GetPage(sessionId, at.PageNo, true, VexLayout::kAnyPageType));
    tablePage = IsTablePage(page.get());
    if (tablePage) {
      TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
      switch (r.Mode) {
        case 0:
          // In mode 0, an empty slot is NotFound and no neighbour is tried.
          if (!view.IsOccupied(at.Slot)) {
            r.Result = vnrNotFound;
            return;
          }
          ReadInto(page.get(), at.Slot, r.RecordBuffer, 20147);
          Found(r, at.PageNo, at.Slot);
          return;
        case 1:
          stepped = view.NextRecord(at.Slot, slot);
          break;
        default:
          stepped = view.PriorRecord(at.Slot, slot);
          break;
      }
      if (stepped) {
        ReadInto(page.get(), slot, r.RecordBuffer, 20148);
        Found(r, at.PageNo, slot);
        return;
      }
    }
  }
  // Reached when the page is not the table's or the step left it.
  if (r.Mode == 0) {
    r.Result = vnrNotFound;
  } else if (r.Mode == 1) {
    // The current page may have left the index with its last record; the scan goes on with
    // the next listed page.
    r.Result = vnrEOF;
    if (tablePage && PageIndex.PageAfter(sessionId, at.PageNo, true, pageNo))
      MoveToPageEdge(sessionId, pageNo, true, r);
  } else {
    r.Result = vnrBOF;
    // A prior step from a page that is no longer the table's starts again at the last listed page.
    // A next step from such a page answers EOF instead.
    bool more = tablePage ? PageIndex.PageAfter(sessionId, at.PageNo, false, pageNo)
                          : PageIndex.LastPage(sessionId, pageNo);
    if (more) MoveToPageEdge(sessionId, pageNo, false, r);
  }
}

// Each call visits every row after the position on one page, updating last to each row's id in
// turn. It answers false when no page with such rows follows. fromStart begins at the first listed
// page.
bool TVexDiskRecordManager::ReadRun(int32_t sessionId, bool fromStart, TVexRecordIDBytes& last,
                                    uint8_t* /*rowBuffer*/, const TVexRowVisitor& visit) {
  if (RecordCount == 0) return false;
  int32_t pageNo;
  int32_t afterSlot = -1;  // the slots of the page after this one are read
  if (fromStart) {
    if (!PageIndex.FirstPage(sessionId, pageNo)) return false;
  } else {
    const TVexDiskRecordId at = ToDiskRecordId(last);
    pageNo = at.PageNo;
    afterSlot = at.Slot;
  }
  // The run's buffers are taken out of the manager while its rows are visited: a visit may
  // read this table again (a subquery), with buffers of its own then.
  std::vector<uint8_t> rows = std::move(RunRows_);
  std::vector<uint16_t> slots = std::move(RunSlots_);
  const size_t rowSize = size_t(Layout->RecordBufferSize);
  // Room for one page of decoded rows plus 8 spare bytes. For example, 40 rows of 100 bytes take
  // 4008 bytes.
  rows.resize(size_t(RecordsPerPage) * rowSize + 8);  // a reader of a row trailer stays inside
  slots.clear();
  for (;;) {
    {
      // The page is held only while its rows are decoded: visiting may read other pages.
      TVexPageGuard page(*PageManager,
                         PageManager->GetScanPage(sessionId, pageNo,
                                                  afterSlot < 0 ? uint16_t(VexLayout::ptTableRecord)
                                                                : VexLayout::kAnyPageType));
      // A page that is no longer the table's ends the scan, as a step from it does.
      if (!IsTablePage(page.get())) return false;
      TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
      uint16_t slot;
      // Starting from -1, NextRecord yields the page's first occupied slot.
      for (int32_t s = afterSlot; view.NextRecord(s, slot); s = slot) {
        StoredRecordToRecordBuffer(*Layout, view.RecordData(slot),
                                   rows.data() + slots.size() * rowSize);
        slots.push_back(slot);
      }
    }
    // A page with no rows after the position is skipped; the run always comes from a single page.
    if (!slots.empty()) break;
    // Nothing after the position on this page: the next listed page.
    if (!PageIndex.PageAfter(sessionId, pageNo, true, pageNo)) return false;
    afterSlot = -1;
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    last = ToRecordIDBytes({pageNo, slots[i]});
    visit(rows.data() + i * rowSize, last);
  }
  RunRows_ = std::move(rows);
  RunSlots_ = std::move(slots);
  return true;
}

// Record numbers are 1-based, and numbers below 1 are treated as 1. The index is walked summing
// page counts. With counts 40 then 25 and number 50, the first page fails 40 > 49, so before
// becomes 40. The second page passes 65 > 49, giving RecordAt(9) on it.
TVexDiskRecordId TVexDiskRecordManager::GoToRecordNumber(int32_t sessionId, int64_t recordNumber) {
  if (recordNumber > RecordCount)
    throw EVexException(20113, "Cannot set RecNo greater than RecordCount");
  if (recordNumber < 1) recordNumber = 1;
  int64_t before = 0;
  int32_t pageNo;
  bool more = PageIndex.FirstPage(sessionId, pageNo);
  while (more) {
    int32_t count = PageIndex.GetPageCount(sessionId, pageNo);
    if (before + count > recordNumber - 1) {
      TVexPageGuard page(*PageManager,
                         PageManager->GetPage(sessionId, pageNo, true, VexLayout::ptTableRecord));
      TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
      return {pageNo, view.RecordAt(recordNumber - 1 - before)};
    }
    before += count;
    more = PageIndex.NextPage(sessionId, pageNo, pageNo);
  }
  // Reached when the index counts add up to less than RecordCount says.
  throw EVexException(20113, "Cannot set RecNo greater than RecordCount");
}

// Sums the counts of the pages listed before id.PageNo, then adds the records before the slot on
// its page. A page not in the index counts every listed record before it.
int64_t TVexDiskRecordManager::GetRecordNumber(int32_t sessionId, const TVexDiskRecordId& id) {
  int64_t before = 0;
  int32_t pageNo;
  bool more = PageIndex.FirstPage(sessionId, pageNo);
  while (more && pageNo != id.PageNo) {
    before += PageIndex.GetPageCount(sessionId, pageNo);
    more = PageIndex.NextPage(sessionId, pageNo, pageNo);
  }
  TVexPageGuard page(*PageManager,
                     PageManager->GetPage(sessionId, id.PageNo, true, VexLayout::ptTableRecord));
  TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
  return 1 + before + view.RecordsBefore(id.Slot);
}

void TVexDiskRecordManager::CheckPageIndex(int32_t sessionId) {
  // Every entry against its page: totals that agree can hide two pages off by one in opposite
  // directions, and an entry that says a page has room when it has none stops every insert.
  int64_t indexed = 0;
  int32_t pageNo;
  uint16_t count = 0;
  for (bool more = PageIndex.FirstPage(sessionId, pageNo, &count); more;
       more = PageIndex.NextPage(sessionId, pageNo, pageNo, &count)) {
    indexed += count;
    TVexPageGuard page(*PageManager,
                       PageManager->GetPage(sessionId, pageNo, true, VexLayout::kAnyPageType));
    int64_t held = -1;
    // A page that is not the table's is held -1, so any entry for it fails the match.
    if (IsTablePage(page.get()))
      held = TVexSmallRecordPage(page.get(), StoredRecordSize, RecordsPerPage).CountRecords();
    if (held != count)
      throw EVexException(20297,
                          "Invalid table RecordPageIndex. PageNo=%d, "
                          "RecordPageIndex.PageRecordCount=%d, PageRecordCount=%d",
                          {pageNo, int32_t(count), held});
  }
  if (indexed != RecordCount)
    throw EVexException(20292,
                        "Invalid table RecordPageIndex or MostUpdated. "
                        "RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d",
                        {indexed, RecordCount});
}

// Scans every page after page 0 that the free-space map marks used and is not a map page. A page
// that fails to load as a record page, or is not the table's, is skipped. Each non-empty page is
// listed with its count, and RecordCount becomes their total.
void TVexDiskRecordManager::RebuildPageIndex(int32_t sessionId) {
  // The old index may be what is damaged: its pages are given back when they can be walked.
  if (PageIndex.RootPageNo() != -1) {
    try {
      PageIndex.Delete(sessionId);
    } catch (const EVexException&) {
      // The old index cannot be walked, so it is only forgotten; its pages are not given back.
      PageIndex.SetRootPageNo(-1);
    }
  }
  PageIndex.Create(sessionId);
  RecordCount = 0;
  TVexDatabaseFreeSpaceManager* fsm = PageManager->FreeSpaceManager.get();
  int32_t total = PageManager->GetTotalPageCount();
  for (int32_t pageNo = 1; pageNo < total; ++pageNo) {
    if (fsm && (fsm->IsMapPage(pageNo) || !fsm->IsPageUsed(pageNo))) continue;
    TVexPage* raw;
    try {
      raw = PageManager->GetPage(sessionId, pageNo, true, VexLayout::ptTableRecord);
    } catch (const EVexException&) {
      continue;  // not a record page, or unreadable
    }
    TVexPageGuard page(*PageManager, raw);
    if (VexLayout::PageOwnerObjectId(page->GetHeader()) != TableId || !IsTablePage(page.get()))
      continue;
    TVexSmallRecordPage view(page.get(), StoredRecordSize, RecordsPerPage);
    int64_t count = view.CountRecords();
    if (count == 0) continue;  // a listed empty page would stop every scan
    PageIndex.AddToPage(sessionId, pageNo, int32_t(count));
    RecordCount += count;
  }
}
