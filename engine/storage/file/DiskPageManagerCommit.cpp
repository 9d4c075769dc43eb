// TVexDiskPageManager: the journaled commit. Before a commit overwrites a committed page in
// place, the page's image goes to the rollback journal, which is synced; then the header
// protocol runs as ever (WriteState 1, pages, ChangeCount + 1, WriteState 2) and emptying the
// journal is the commit's last step. A commit that fails is rolled back at once; one cut short
// by a crash is rolled back by the next opener that may write.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/DiskPageManager.h"
#include "engine/storage/file/FreeSpaceManager.h"

using namespace VexLayout;

bool TVexDiskPageManager::RecoverAtOpen(const std::string& fileName, bool readOnly) {
  const std::string journalName = TVexRollbackJournal::NameFor(fileName);
  UncleanClose = ::access(journalName.c_str(), F_OK) == 0;
  if (!UncleanClose || !UseJournal) return false;
  TVexJournalImages hot = TVexRollbackJournal::Read(journalName);
  if (hot.Empty()) return false;
  if (readOnly) {
    // The file stays as the crash left it (WriteState 1 for other programs); this opener sees
    // the committed images instead of the torn pages.
    Overlay_ = std::move(hot);
    return true;
  }
  TVexRollbackJournal::WriteBack(DatabaseFile, hot);
  OsFile journal;
  if (journal.Open(journalName, OsFile::Access::ReadWrite, OsFile::Share::ReadWrite,
                   OsFile::Disposition::OpenExisting) == 0)
    journal.SetSize(0);
  return false;
}

void TVexDiskPageManager::BeginSingleWriter() {
  if (!UseJournal || SingleWriter_ || !DatabaseFile.IsOpen || DatabaseFile.AccessMode == 0) return;
  Journal_.Open(DatabaseFile.FileName, Durability);
  SingleWriter_ = true;
}

void TVexDiskPageManager::CloseJournal() {
  if (!Journal_.IsOpen()) return;
  // A single-user writer that leaves cleanly takes its journal along; otherwise the journal
  // stays, hot (a rollback still owed) or cold (pages may have leaked).
  Journal_.Close(SingleWriter_ && !WriteFailed_ && !RestorePending_);
  SingleWriter_ = false;
}

bool TVexDiskPageManager::ReadFileRange(void* buffer, int64_t position, int32_t count) {
  if (!DatabaseFile.ReadBuffer(buffer, position, count)) return false;
  if (!Overlay_.Empty()) Overlay_.Apply(buffer, position, count);
  return true;
}

void TVexDiskPageManager::SaveRangeBeforeWrite(int64_t offset, int32_t length) {
  if (!InCommit_ || Journal_.Holds(offset)) return;
  Journal_.Add(DatabaseFile, offset, length);
  Journal_.Sync();
}

void TVexDiskPageManager::SaveBeforeWrite(int32_t pageNo) {
  if (!InCommit_ || CommitAddedPages_.count(pageNo)) return;
  SaveRangeBeforeWrite(GetPageOffset(pageNo), PageSize);
}

void TVexDiskPageManager::ForgetFileState() {
  ReadRun_.Clear();
  if (FreeSpaceManager) FreeSpaceManager->DropHeldMapPages();
  ReadHeader();
}

bool TVexDiskPageManager::RollBackHotJournal() {
  const std::string name = TVexRollbackJournal::NameFor(DatabaseFile.FileName);
  TVexJournalImages hot = TVexRollbackJournal::Read(name);
  if (hot.Empty()) return false;
  TVexRollbackJournal::WriteBack(DatabaseFile, hot);
  OsFile journal;
  if (journal.Open(name, OsFile::Access::ReadWrite, OsFile::Share::ReadWrite,
                   OsFile::Disposition::OpenExisting) == 0)
    journal.SetSize(0);
  ForgetFileState();
  // Pages read while the dead commit was under way may hold its torn state, and the restored
  // pages carry change counters that the torn ones may meet again later: none stays.
  for (int32_t i = SharedCache.Count() - 1; i >= 0; --i)
    if (TVexPage* page = SharedCache.At(i); page->UseCount == 0 && !page->Dirty)
      SharedCache.Delete(page->PageNo);
  return true;
}

void TVexDiskPageManager::RollBackDeadCommit() {
  if (!MultiUser || !UseJournal || DatabaseLockNesting > 0 || !DatabaseFile.IsOpen) return;
  // A commit under way holds the database lock while its journal is hot; between commits the
  // journal is empty. Only a non-empty journal is worth the lock.
  struct stat st;
  if (::stat(TVexRollbackJournal::NameFor(DatabaseFile.FileName).c_str(), &st) != 0 ||
      st.st_size == 0)
    return;
  TVexDatabaseLock lock(*this, true, 20213);
  RollBackHotJournal();
}

void TVexDiskPageManager::FinishPendingRollback() {
  if (!RestorePending_) return;
  TVexDatabaseLock lock(*this, true, 20213);
  Journal_.RollBack(DatabaseFile);
  RestorePending_ = false;
  Overlay_ = {};
  ForgetFileState();
  std::vector<int32_t> pages;
  pages.swap(PendingFreePages_);
  for (int32_t pageNo : pages) FreeSpaceManager->FreePage(pageNo);
}

void TVexDiskPageManager::PrepareJournal() {
  FinishPendingRollback();
  if (Journal_.IsOpen()) return;
  // Another process may have died inside a commit: its journal is rolled back before ours.
  RollBackHotJournal();
  Journal_.Open(DatabaseFile.FileName, Durability);
}

void TVexDiskPageManager::CommitInPlace(int32_t sessionId) {
  ReadHeader();
  MainHeader.WriteState = kWriteStateWriting;
  WriteHeader(true);
  TVexPageManager::Commit(sessionId);
  MainHeader.ChangeCount = int32_t(uint32_t(MainHeader.ChangeCount) + 1u);
  MainHeader.WriteState = kWriteStateConsistent;
  WriteHeader(false);
}

void TVexDiskPageManager::Commit(int32_t sessionId) {
  NextPageRun_ = 1;
  if (!HasChanges(sessionId)) return;
  TVexDatabaseLock lock(*this, true, 20213);
  // The unused rest of the run of new pages goes back first, outside the commit's journal
  // like any page given back by a rollback.
  try {
    ReleaseReservedPages();
  } catch (const EVexException&) {
    // the rest stays marked and is found as leaked at the next open
  }
  if (!UseJournal) {
    CommitInPlace(sessionId);
    if (Durability == TVexDurability::Full) DatabaseFile.FlushFileBuffers();
    return;
  }
  TVexPageSession& session = *FindSession(sessionId);
  // The checks of the base commit come first here: a commit that is rolled back drops the
  // session's pages, which must then be in nobody's hands.
  for (int32_t i = 0; i < SharedCache.Count(); ++i)
    if (SharedCache.At(i)->SessionId == sessionId && SharedCache.At(i)->UseCount > 0)
      throw EVexException(20152, "Some session pages are not released");
  std::vector<int32_t> written;
  for (int32_t i = 0; i < session.DirtyPages.Count(); ++i) {
    TVexPage* page = session.DirtyPages.At(i);
    if (!page->Dirty) throw EVexException(20085, "Invalid dirty page");
    if (page->UseCount > 0) throw EVexException(20086, "Cannot write used page");
    written.push_back(page->PageNo);
  }
  const std::vector<int32_t> added = session.AddedPages, freed = session.FreedPages;
  try {
    PrepareJournal();
    ReadHeader();
    Journal_.Begin(DatabaseFile.GetSize(), Durability);
    CommitAddedPages_.clear();
    CommitAddedPages_.insert(added.begin(), added.end());
    Journal_.Add(DatabaseFile, StartOffset, kMainHeaderSize);
    for (int32_t pageNo : written)
      if (!CommitAddedPages_.count(pageNo)) Journal_.Add(DatabaseFile, GetPageOffset(pageNo), PageSize);
    for (int32_t pageNo : freed) {
      Journal_.Add(DatabaseFile, GetPageOffset(pageNo), PageSize);
      if (!FreeSpaceManager) continue;
      int64_t pfs = pageNo - pageNo % FreeSpaceManager->PagesPerPFS;
      int64_t eam = FreeSpaceManager->EAMPageNo(pageNo / FreeSpaceManager->ExtentSize /
                                                FreeSpaceManager->ExtentsPerEAM);
      Journal_.Add(DatabaseFile, GetPageOffset(int32_t(pfs)), PageSize);
      Journal_.Add(DatabaseFile, GetPageOffset(int32_t(eam)), PageSize);
    }
    Journal_.Sync();
    InCommit_ = true;
    CommitInPlace(sessionId);
    if (Durability == TVexDurability::Full) DatabaseFile.FlushFileBuffers();
    InCommit_ = false;
    Journal_.End();
  } catch (...) {
    InCommit_ = false;
    WriteFailed_ = true;
    UndoFailedCommit(session, written, freed, added);
    throw;
  }
  CommitAddedPages_.clear();
  // Multi-user writers leave the emptied journal in place: its presence tells the next single
  // writer that pages of transactions killed before their commit may have leaked.
  if (!SingleWriter_) Journal_.Close(!MultiUser);
}

void TVexDiskPageManager::UndoFailedCommit(TVexPageSession& session,
                                           const std::vector<int32_t>& written,
                                           const std::vector<int32_t>& freed,
                                           const std::vector<int32_t>& added) {
  CommitAddedPages_.clear();
  try {
    if (Journal_.IsOpen()) Journal_.RollBack(DatabaseFile);  // else nothing was written
    RestorePending_ = false;
    Overlay_ = {};
  } catch (const EVexException&) {
    // The file stays torn until a later commit or open rolls it back; until then this
    // process reads the journal's images over it.
    RestorePending_ = true;
    Overlay_ = TVexRollbackJournal::Read(Journal_.Name());
  }
  try {
    ForgetFileState();
  } catch (const EVexException&) {
    // the header is read again by the next operation that needs it
  }
  // None of the failed commit's pages stays in memory: the next reader gets the committed ones.
  for (const std::vector<int32_t>* pages : {&written, &freed}) {
    for (int32_t pageNo : *pages) {
      TVexPage* cached = SharedCache.Find(pageNo);
      if (cached && cached->UseCount == 0) SharedCache.Delete(pageNo);
    }
  }
  session.DirtyPages.Clear();
  session.FreedPages.clear();
  session.AddedPages.clear();
  session.Savepoint = {};
  if (!FreeSpaceManager) return;
  if (RestorePending_) {
    PendingFreePages_ = added;  // given back once the rollback is done
    return;
  }
  // The pages the transaction took are given back; one that cannot be is found again as a
  // leaked page at the next open.
  for (int32_t pageNo : added) {
    try {
      FreeSpaceManager->FreePage(pageNo);
    } catch (const EVexException&) {
      break;
    }
  }
}
