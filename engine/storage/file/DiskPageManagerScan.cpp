// TVexDiskPageManager: the pages of a scan, read in runs of neighbouring pages.
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/storage/file/DiskPageManager.h"

std::optional<TVexReadRunStamp> TVexDiskPageManager::CurrentRunStamp(int32_t sessionId) {
  TVexReadRunStamp stamp;
  stamp.FileChanges = DatabaseFile.ChangeCount();
  if (!MultiUser) return stamp;
  // Another process may change the file: the bytes stand for what they stand for in the shared
  // cache, the session's table at the version it is locked with.
  const std::optional<TVexDTPCCurrentTable> table = TablePagesCache.CurrentTable(sessionId);
  if (!table) return std::nullopt;
  stamp.MultiUser = true;
  stamp.SessionId = sessionId;
  stamp.TableId = table->TableId;
  stamp.TableVersion = table->TableVersion;
  return stamp;
}

bool TVexDiskPageManager::TakeFromRun(TVexPage* page, const TVexReadRunStamp& stamp) {
  const uint8_t* bytes = ReadRun_.Find(page->PageNo, stamp);
  if (!bytes) return false;
  if (!page->Buffer) page->AllocBuffer(false);
  std::memcpy(page->Buffer, bytes, PageSize);
  page->ReadFromDisk = true;
  OpenPageData(page);
  return true;
}

bool TVexDiskPageManager::ReadScanPage(int32_t sessionId, TVexPage* page) {
  if (!ReadRuns || !DatabaseFile.IsOpen) return ReadPage(page);
  const std::optional<TVexReadRunStamp> stamp = CurrentRunStamp(sessionId);
  if (!stamp) return ReadPage(page);
  if (TakeFromRun(page, *stamp)) return true;
  // One call for the page and the ones after it, as far as the file goes.
  const int32_t pageNo = page->PageNo;
  const int32_t count = std::min<int64_t>(ReadRun_.NextLength(), int64_t(INT32_MAX) - pageNo);
  uint8_t* buffer = ReadRun_.Prepare(pageNo, count, PageSize);
  const int64_t position = GetPageOffset(pageNo);
  const int64_t got = DatabaseFile.ReadUpTo(buffer, position, count * PageSize);
  if (got < PageSize) return ReadPage(page);  // the single read reports what is wrong
  if (!Overlay_.Empty()) Overlay_.Apply(buffer, position, int32_t(got));
  ReadRun_.Filled(int32_t(got / PageSize), *stamp);
  return TakeFromRun(page, *stamp) || ReadPage(page);
}
