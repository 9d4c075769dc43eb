// TVexDiskTableData: the table slots of a disk table over its stores and the base managers.
#include "engine/storage/table/DiskTableData.h"

#include <algorithm>
#include <cstring>

#include "engine/base/table/VexBaseSession.h"
#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/table/VexConstraintManager.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/storage/table/DiskDatabaseData.h"
#include "engine/storage/table/DiskTableExclusiveUse.h"
#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/base/streams/VexMemoryStream.h"
#include "engine/storage/blob/BlobCopyOnWriteStream.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/storage/btree/VexBTreeRecordIndex.h"

namespace {
constexpr uint8_t kReadLock = 1;

[[noreturn]] void NotImplemented() {
  throw EVexException(30040, "Not implemented yet");
}
}  // namespace

TVexDiskTableData::TVexDiskTableData(TVexDiskDatabaseData* database, std::string tableName)
    : TVexTableData(database, tableName),
      DiskDatabase(database),
      Storage(std::make_unique<TVexDiskTableStorage>(&database->Catalog, std::move(tableName),
                                                     &RecordManager)) {
  // Both the page manager and the cost page size are taken from the catalog's shared page manager.
  PageManager = database->Catalog.PageManager.get();
  CostPageSize = database->Catalog.PageManager->PageSize;
}

TVexDiskTableData::~TVexDiskTableData() {
  // Whatever was not saved by now belongs to changes nobody commits any more.
  HeaderDirtySession_ = kNoSession;
  FreeManagers();
}

TVexDiskRecordManager& TVexDiskTableData::Records() {
  // Raises 20176 while the stores have no record manager, for example before CreateRecordManager
  // or after Close.
  if (!Storage->RecordManager) throw EVexException(20176, "Pointer is nil");
  return *Storage->RecordManager;
}

std::unique_ptr<TVexBaseIndexManager> TVexDiskTableData::NewIndexManager() {
  // The same temporary page manager is passed for both page roles of the index manager, so every
  // user index shares its pages.
  return std::make_unique<TVexBTreeIndexManager>(this, IndexPageManager.get(),
                                                 IndexPageManager.get());
}

// ---- Managers

std::unique_ptr<TVexTemporaryPageManager> TVexDiskTableData::NewIndexPageManager() {
  // The user indexes of a large table go to the temporary file beyond a few megabytes: the
  // process then stays about the same size whatever the size of the tables it reads.
  auto pages = std::make_unique<TVexTemporaryPageManager>(false);
  // Pages beyond IndexPagesMemoryBytes are what go to the temporary file; the limit applies to
  // each new manager.
  pages->SetMemoryLimit(IndexPagesMemoryBytes);
  return pages;
}

void TVexDiskTableData::CreateRecordManager() {
  Storage->CreateRecordManager();
}

void TVexDiskTableData::CreateIndexManager(const TVexIndexDefs& indexDefs) {
  // A fresh page manager must exist before the base creates the index manager, because
  // NewIndexManager reads IndexPageManager.
  IndexPageManager = NewIndexPageManager();
  TVexTableData::CreateIndexManager(indexDefs);
}

void TVexDiskTableData::CreateConstraintManager(const TVexConstraintDefs& constraintDefs) {
  // Every definition is checked before anything is created: one kind outside primary key, unique,
  // not null and check raises 30040 with no manager built.
  for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
    const TVexConstraintType kind = constraintDefs[i].ConstraintType();
    if (kind != vctPrimaryKey && kind != vctUnique && kind != vctNotNull && kind != vctCheck)
      NotImplemented();
  }
  TVexTableData::CreateConstraintManager(constraintDefs);
}

void TVexDiskTableData::CreateManagersFromStorage(TVexCursor& cursor) {
  const TVexDiskTableMetadata& metadata = Storage->Metadata;
  // Order matters here: the fields and their layout come first, then the index page manager ahead
  // of the index manager that uses it. Constraints resolve their ids only once both exist; the
  // header then sets counters and TableVersion, and the indexes are built from the rows last.
  FieldManager = NewFieldManager();
  TVexFieldDefs& fields = FieldManager->FieldDefs();
  fields.AssignDefs(metadata.FieldDefs);
  for (int32_t i = 0; i < fields.Count(); ++i) fields[i].FieldNo = i;
  fields.CalculateLayout();
  FieldManager->ResetCounters();
  // Constraints name their fields and backing indexes: they are resolved once both exist.
  IndexPageManager = NewIndexPageManager();
  IndexManager = NewIndexManager();
  IndexManager->AssignDefs(metadata.IndexDefs);
  ConstraintManager = NewConstraintManager();
  ConstraintManager->AssignDefs(metadata.ConstraintDefs);
  ConstraintManager->ResolveIds();
  LoadHeader(CursorSessionID(cursor));
  RebuildUserIndexes(&cursor);
}

void TVexDiskTableData::FreeManagers() {
  // The header is flushed first, while the stores are still open; FlushHeader drops pending
  // changes of closed stores.
  FlushHeader();
  IndexManager.reset();
  ConstraintManager.reset();
  FieldManager.reset();
  IndexPageManager.reset();
  if (Storage) Storage->Close();
  // Both versions are reset with the managers gone; the next LoadHeader sets TableVersion from the
  // stored header.
  IndexesVersion_ = -1;
  TableVersion = -1;
}

void TVexDiskTableData::RebuildUserIndexes(TVexCursor* cursor) {
  // A table without an index manager has nothing to rebuild.
  if (!IndexManager) return;
  // The pages of the indexes live in this process only. At the first open, after another
  // writer changed the table and after a rollback (the in-memory pages cannot undo a
  // change) they are built again from the rows, in fresh pages.
  TVexIndexDefs defs;
  // The definitions are copied out because resetting the manager destroys the list they live in.
  defs.AssignDefs(IndexManager->IndexDefs());
  IndexManager.reset();
  IndexPageManager = NewIndexPageManager();
  IndexManager = NewIndexManager();
  IndexManager->AssignDefs(defs);
  TVexIndexDefs& current = IndexManager->IndexDefs();
  {
    // The guard clears FreshBuild on every exit, also when a RebuildIndex call throws partway
    // through the list.
    struct TFresh {
      TVexTemporaryPageManager& Pages;
      ~TFresh() { Pages.FreshBuild = false; }
    } fresh{*IndexPageManager};
    IndexPageManager->FreshBuild = true;
    for (int32_t i = 0; i < current.Count(); ++i) {
      // A root of -1 makes each index start empty in the fresh pages instead of pointing into the
      // freed ones.
      current[i].RootPage = -1;
      IndexManager->GetIndex(current[i].ObjectID).RebuildIndex(cursor);
    }
  }
  // The new index pages are committed under the cursor's session only when there is one; without a
  // session they stay uncommitted.
  if (cursor && cursor->Session) IndexPageManager->Commit(cursor->Session->SessionID);
  // Matching versions stop WithReadLock and RefreshSession from rebuilding again until
  // TableVersion moves.
  IndexesVersion_ = TableVersion;
}

// ---- Header and metadata

void TVexDiskTableData::LoadHeader(int32_t sessionId) {
  // The session's own header changes kept in memory are what its pages would give back.
  if (HeaderDirtySession_ != sessionId || !Storage->IsOpen()) {
    // Another session's pending header is saved under that session before this one reads the
    // pages.
    FlushHeader();
    Storage->LoadHeader(sessionId);
  }
  if (FieldManager) {
    const std::vector<int64_t>& counters = Storage->Counters;
    // Only as many counters as both lists hold are applied. For example, 5 stored counters and 3
    // fields set counters 0 to 2.
    const int32_t n =
        std::min<int32_t>(int32_t(counters.size()), FieldManager->FieldDefs().Count());
    for (int32_t i = 0; i < n; ++i) FieldManager->SetCounter(i, counters[size_t(i)]);
  }
  TableVersion = Storage->TableVersion;
  // The page manager is taken again from the catalog on every load.
  PageManager = DiskDatabase->Catalog.PageManager.get();
}

void TVexDiskTableData::SaveHeader(int32_t sessionId) {
  // A pending header of another session goes to its own pages before this session's header is
  // written.
  if (HeaderDirtySession_ != sessionId) FlushHeader();
  if (FieldManager) Storage->Counters = FieldManager->Counters();
  Storage->SaveHeader(sessionId);
  TableVersion = Storage->TableVersion;
  // After an explicit save nothing is pending, so FlushHeader has nothing left to do.
  HeaderDirtySession_ = kNoSession;
}

// Writes the one pending session header, if any, to that session's pages. With closed stores the
// pending changes are dropped instead.
void TVexDiskTableData::FlushHeader() {
  if (HeaderDirtySession_ == kNoSession) return;
  const int32_t sessionId = HeaderDirtySession_;
  if (!Storage->IsOpen()) {
    HeaderDirtySession_ = kNoSession;
    return;
  }
  // A statement mark passed since the last change keeps the header of the mark first.
  NoteHeaderAtMark(sessionId);
  // The counters as the last row change left them (kept by RowChanged).
  Storage->SaveHeader(sessionId);
  // TableVersion follows whatever the stores hold after the save.
  TableVersion = Storage->TableVersion;
  HeaderDirtySession_ = kNoSession;
}

void TVexDiskTableData::DiscardHeader(int32_t sessionId) {
  // Cached hints of the record page index may point at pages being undone, so they are dropped.
  if (Storage->RecordManager) Storage->RecordManager->PageIndex.ForgetHints();
  if (HeaderDirtySession_ == sessionId) HeaderDirtySession_ = kNoSession;
  // The session's mark note is removed whatever its state, so a later restore cannot use it.
  TakeHeaderAtMark(sessionId);
}

TVexDiskTableData::THeaderAtMark TVexDiskTableData::TakeHeaderAtMark(int32_t sessionId) {
  // Removes and returns the first note of the session; with no note the result is a default
  // THeaderAtMark.
  THeaderAtMark taken;
  for (auto it = HeadersAtMark_.begin(); it != HeadersAtMark_.end(); ++it)
    if (it->SessionId == sessionId) {
      taken = std::move(*it);
      HeadersAtMark_.erase(it);
      break;
    }
  return taken;
}

void TVexDiskTableData::NoteHeaderAtMark(int32_t sessionId) {
  const TVexPageSession* session = DiskDatabase->Catalog.PageManager->FindSession(sessionId);
  // Notes are kept only inside a statement savepoint (depth above zero) and only with a record
  // manager.
  if (!session || session->Savepoint.Depth == 0 || !Storage->RecordManager) return;
  THeaderAtMark* note = nullptr;
  for (THeaderAtMark& entry : HeadersAtMark_)
    if (entry.SessionId == sessionId) note = &entry;
  // A note already taken under the current epoch is kept. The header as it stood before the first
  // change after a mark is what a rollback to that mark restores.
  if (note && note->Epoch == session->Savepoint.Epoch) return;
  if (!note) note = &HeadersAtMark_.emplace_back();
  note->SessionId = sessionId;
  note->Epoch = session->Savepoint.Epoch;
  // Dirty records whether the header at the mark was still unsaved in memory; only such a header
  // needs restoring from the note.
  note->Dirty = HeaderDirtySession_ == sessionId;
  // The header values are copied from the record manager and the stores, not from the pages.
  note->RecordCount = Storage->RecordManager->RecordCount;
  note->TableVersion = Storage->RecordManager->TableVersion;
  note->Counters = Storage->Counters;
}

bool TVexDiskTableData::RestoreHeaderAtMark(int32_t sessionId, uint32_t markEpoch) {
  // The note is taken out in every case, so each note serves at most one rollback.
  const THeaderAtMark noted = TakeHeaderAtMark(sessionId);
  // False tells the caller to reload the header from the rolled-back pages: there is no note, it
  // belongs to an older mark, or the header was already saved at the mark.
  if (noted.SessionId != sessionId || noted.Epoch != markEpoch || !noted.Dirty ||
      !Storage->RecordManager)
    return false;
  // Another session's header changes go to its pages before the mark's header is back.
  if (HeaderDirtySession_ != sessionId) FlushHeader();
  // The pages hold an older header than the one of the mark: the mark's stays in memory.
  TVexDiskRecordManager& records = *Storage->RecordManager;
  // The change counter moves only when the restored version differs from the current one.
  if (records.TableVersion != noted.TableVersion) ++records.ChangeCounter;
  records.TableVersion = noted.TableVersion;
  records.RecordCount = noted.RecordCount;
  Storage->TableVersion = noted.TableVersion;
  TableVersion = noted.TableVersion;
  Storage->Counters = noted.Counters;
  if (FieldManager)
    for (size_t i = 0; i < noted.Counters.size(); ++i)
      FieldManager->SetCounter(int32_t(i), noted.Counters[i]);
  // The restored header stays pending in memory for this session, to be written by the next flush
  // or save.
  HeaderDirtySession_ = sessionId;
  return true;
}

void TVexDiskTableData::SaveMetadata(int32_t sessionId) {
  TVexDiskTableMetadata& metadata = Storage->Metadata;
  if (FieldManager) {
    // Only names change while a table is open; the layout the record manager uses stays.
    const TVexFieldDefs& fields = FieldManager->FieldDefs();
    for (int32_t i = 0; i < fields.Count() && i < metadata.FieldDefs.Count(); ++i)
      metadata.FieldDefs[i].Name = fields[i].Name;
  }
  // Index and constraint definitions are replaced whole.
  if (IndexManager) metadata.IndexDefs.AssignDefs(IndexManager->IndexDefs());
  if (ConstraintManager) metadata.ConstraintDefs.AssignDefs(ConstraintManager->ConstraintDefs());
  Storage->SaveMetadata(sessionId);
}

// ---- Read lock

template <class F>
auto TVexDiskTableData::WithReadLock(TVexCursor& cursor, int32_t code, F&& op) -> decltype(op()) {
  // The database critical section is held for the whole operation, including op.
  std::lock_guard guard(Database->CriticalSection);
  TVexDiskDatabaseCatalog& catalog = DiskDatabase->Catalog;
  // In single-user mode op runs with no table lock, no header reload and no index rebuild.
  if (!DiskDatabase->MultiUser) return op();
  const int32_t sessionId = CursorSessionID(cursor);
  // The lock is tried ReadLockTries times with ReadLockDelayMs between tries; failure raises the
  // caller's code with "Table is locked".
  if (!catalog.TableLockManager->LockTable(sessionId, Storage->LocksFile, kReadLock, ReadLockTries,
                                           ReadLockDelayMs))
    throw EVexException(code, "Table is locked");
  struct TUnlock {
    TVexDiskTableData* Self;
    int32_t SessionId;
    // Runs when op returns or throws: it pops the table from the pages cache and releases the read
    // lock.
    ~TUnlock() {
      TVexDiskDatabaseCatalog& c = Self->DiskDatabase->Catalog;
      c.PageManager->TablePagesCache.PopTable(SessionId);
      c.TableLockManager->UnlockTable(SessionId, Self->Storage->LocksFile, kReadLock);
    }
  } unlock{this, sessionId};
  // Marks this table in the session's page cache for as long as the lock is held.
  catalog.PageManager->TablePagesCache.PushTable(sessionId, Storage->TableId);
  // The header is re-read under the lock so that changes by other writers are seen.
  LoadHeader(sessionId);
  // A version that moved since the indexes were built means another writer changed rows, so the
  // in-process indexes are rebuilt first.
  if (TableVersion != IndexesVersion_) RebuildUserIndexes(&cursor);
  return op();
}

// ---- Transactions

void TVexDiskTableData::CommitSession(TVexBaseSession& session, bool inTransaction) {
  std::lock_guard guard(Database->CriticalSection);
  // Outside a transaction, pending table headers are saved before the base commit.
  if (!inTransaction) DiskDatabase->FlushTableHeaders(session.SessionID);
  TVexTableData::CommitSession(session, inTransaction);
  // Index pages are committed after the rows.
  if (IndexPageManager) IndexPageManager->Commit(session.SessionID);
}

void TVexDiskTableData::RollbackSession(TVexBaseSession& session, bool inTransaction) {
  std::lock_guard guard(Database->CriticalSection);
  // Outside a transaction, pending headers are dropped rather than saved.
  if (!inTransaction) DiskDatabase->DiscardTableHeaders(session.SessionID);
  TVexTableData::RollbackSession(session, inTransaction);
  // Index pages are rolled back too; RefreshSession then rebuilds them if the header version
  // moved.
  if (IndexPageManager) IndexPageManager->Rollback(session.SessionID);
  // Counts and counters as the file holds them again; the indexes follow the rows.
  if (!inTransaction && Storage->IsOpen()) RefreshSession(session);
}

void TVexDiskTableData::SetStatementSavepoint(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  DiskDatabase->Catalog.PageManager->SetSavepoint(CursorSessionID(cursor));
}

void TVexDiskTableData::ReleaseStatementSavepoint(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  DiskDatabase->Catalog.PageManager->ReleaseSavepoint(CursorSessionID(cursor));
}

void TVexDiskTableData::RollbackToStatementSavepoint(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  const int32_t sessionId = CursorSessionID(cursor);
  TVexDiskPageManager& pages = *DiskDatabase->Catalog.PageManager;
  const TVexPageSession* marked = pages.FindSession(sessionId);
  // The mark's epoch is read before the rollback, because RestoreHeaderAtMark compares it with the
  // note's epoch. With no session it is 0.
  const uint32_t markEpoch = marked ? marked->Savepoint.Epoch : 0;
  // When there is nothing to roll back, only the note is dropped.
  if (!pages.RollbackToSavepoint(sessionId)) {
    TakeHeaderAtMark(sessionId);
    return;
  }
  if (Storage->RecordManager) Storage->RecordManager->PageIndex.ForgetHints();
  if (!Storage->IsOpen() || !cursor.Session) {
    // Without open stores or a session only the in-memory state is cleared.
    DiscardHeader(sessionId);
    return;
  }
  // The header as it stood at the mark: kept in memory then, or in the pages rolled back.
  if (!RestoreHeaderAtMark(sessionId, markEpoch)) {
    // Nothing pending is kept, so LoadHeader reads the header from the rolled-back pages.
    if (HeaderDirtySession_ == sessionId) HeaderDirtySession_ = kNoSession;
    LoadHeader(sessionId);
  }
  // The index pages of this process cannot go back to the mark: the indexes are built again
  // from the rows as the session sees them now, and so are the session's temporary ones.
  RebuildUserIndexes(&cursor);
  // The base refresh runs after the rebuild, over indexes that match the rows.
  TVexTableData::RefreshSession(*cursor.Session);
}

// ---- Structure changes

void TVexDiskTableData::CreateTable(TVexCursor& cursor, const TVexFieldDefs& fieldDefs,
                                    const TVexIndexDefs& indexDefs,
                                    const TVexConstraintDefs& constraintDefs) {
  std::lock_guard guard(Database->CriticalSection);
  // A table with no fields raises 20128 before any manager is created.
  if (fieldDefs.Count() == 0)
    throw EVexException(20128, "Error creating table - no fields were specified");
  // Creation is refused while any cursor is open or the stores are open.
  if (!Cursors.empty() || Storage->IsOpen())
    throw EVexException(20017, "Cannot delete table '%s'. Table is open by another dataset",
                        {TableName});
  // The managers give the definitions their object IDs, constraint names and checks; the
  // constraints come last, as they resolve the fields and indexes they name.
  CreateFieldManager(fieldDefs);
  try {
    CreateIndexManager(indexDefs);
    CreateConstraintManager(constraintDefs);
    Storage->Create(FieldManager->FieldDefs(), IndexManager->IndexDefs(),
                    ConstraintManager->ConstraintDefs());
  } catch (...) {
    // On failure every manager built so far is freed before the exception passes on.
    FreeManagers();
    throw;
  }
  (void)cursor;
  // On success the managers are freed too, so the new table is left closed; they served only to
  // complete and store the definitions.
  FreeManagers();
}

void TVexDiskTableData::ProveUnused(int32_t sessionId) {
  // Takes the exclusive cursor lock and releases it at once. Whatever LockForCursor raises passes
  // to the caller before the lock is released.
  Storage->LockForCursor(sessionId, true, 0);
  Storage->UnlockForCursor(sessionId, true);
}

void TVexDiskTableData::DeleteTable(TVexCursor* cursor, bool force) {
  std::lock_guard guard(Database->CriticalSection);
  // The base checks run before anything here closes cursors.
  TVexTableData::DeleteTable(cursor, force);
  const int32_t sessionId = cursor ? CursorSessionID(*cursor) : -2;
  // While set, OpenTable does not take the tables lock; TReset clears it on every exit.
  StructureChangeInProgress = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{StructureChangeInProgress};
  // Iterates a copy because CloseTable changes Cursors while the loop runs.
  for (TVexCursor* open : std::vector<TVexCursor*>(Cursors)) CloseTable(*open);
  FreeManagers();
  // The stores are opened under session -2 without verification, only to take the exclusive lock.
  Storage->Open(-2, false);
  try {
    ProveUnused(sessionId);
  } catch (...) {
    // On failure the stores are closed again and the table is kept.
    Storage->Close();
    throw;
  }
  Storage->Delete();
  // FreeManagers runs again so nothing of the deleted table stays open.
  FreeManagers();
}

namespace {

// Keeps the table's stores open for a scope, opening them when no cursor has.
class TStorageOpenScope {
 public:
  TStorageOpenScope(TVexDiskTableStorage& storage, int32_t sessionId)
      : Storage_(storage), Opened_(!storage.IsOpen()) {
    // Opens the stores only when no cursor has them open.
    if (Opened_) Storage_.Open(sessionId, false);
  }
  ~TStorageOpenScope() {
    // Closes only what this scope opened, leaving a cursor's open stores as they were.
    if (Opened_) Storage_.Close();
  }
  TStorageOpenScope(const TStorageOpenScope&) = delete;
  TStorageOpenScope& operator=(const TStorageOpenScope&) = delete;

 private:
  TVexDiskTableStorage& Storage_;
  bool Opened_;
};

}  // namespace

void TVexDiskTableData::CheckNoOtherCursor(const TVexCursor* cursor) const {
  // Any cursor other than the given one fails; with a null cursor, any open cursor at all fails
  // with 20242.
  if (std::any_of(Cursors.begin(), Cursors.end(), [&](TVexCursor* c) { return c != cursor; }))
    throw EVexException(
        20242,
        "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
        {TableName});
}

void TVexDiskTableData::EmptyTable(TVexCursor* cursor) {
  std::lock_guard guard(Database->CriticalSection);
  // The table is used exclusively: no other cursor of this process, no other session, also
  // when the caller has its own cursor open.
  CheckNoOtherCursor(cursor);
  const int32_t sessionId = cursor ? CursorSessionID(*cursor) : -2;
  // Exclusive use is taken after the stores are open and is released first, since locals are
  // destroyed in reverse order.
  TStorageOpenScope open(*Storage, sessionId);
  TVexTableExclusiveUse exclusive(*Storage, sessionId);
  TVexTableData::EmptyTable(cursor);
  // The base empties in-memory state and indexes before the stores drop the rows.
  Storage->Empty(sessionId);
  // The header is saved at once with the new counts and counters when the field manager exists.
  if (FieldManager) SaveHeader(sessionId);
  if (IndexPageManager) IndexPageManager->Commit(sessionId);
  // The indexes were emptied along with the rows, so they already match the new version.
  IndexesVersion_ = TableVersion;
  // The change is committed under the session right away.
  DiskDatabase->Catalog.PageManager->Commit(sessionId);
}

void TVexDiskTableData::RenameTable(TVexCursor* cursor, const std::string& newName) {
  std::lock_guard guard(Database->CriticalSection);
  // Any cursor other than the caller's refuses the rename with 10150.
  if (std::any_of(Cursors.begin(), Cursors.end(), [&](TVexCursor* c) { return c != cursor; }))
    throw EVexException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                        {TableName});
  const int32_t sessionId = cursor ? CursorSessionID(*cursor) : -2;
  // Nobody else may use the table while its name changes, also when the caller has it open.
  TStorageOpenScope open(*Storage, -2);
  std::unique_ptr<TVexTableExclusiveUse> exclusive;
  {
    // The tables lock is held only while exclusive use is taken and is released at the end of the
    // block. Exclusive use lasts until the function returns.
    TVexTablesLock tablesLock(*DiskDatabase->Catalog.PageManager);
    exclusive = std::make_unique<TVexTableExclusiveUse>(*Storage, sessionId);
  }
  Storage->Rename(newName);
  // The name is taken back from the stores after the rename.
  TableName = Storage->TableName;
}

void TVexDiskTableData::RenameField(const std::string& oldName, const std::string& newName) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::RenameField(oldName, newName);
  // The metadata is saved and committed under session -2, outside any cursor's session.
  SaveMetadata(-2);
  DiskDatabase->Catalog.PageManager->Commit(-2);
}

void TVexDiskTableData::CreateIndex(const TVexIndexDef& indexDef, TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::CreateIndex(indexDef, cursor);
  SaveMetadata(CursorSessionID(cursor));
  // Index creation is committed for the cursor's session, following its transaction state.
  if (cursor.Session) CommitSession(*cursor.Session, cursor.Session->InTransaction);
}

void TVexDiskTableData::DropIndex(int32_t indexID, TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  const TVexIndexDef* def =
      IndexManager ? IndexManager->IndexDefs().FindByObjectID(indexID) : nullptr;
  // Read before the base drop removes the definition. Temporary indexes are never written to the
  // metadata, so dropping one saves nothing.
  const bool temporary = def && def->Temporary != 0;
  TVexTableData::DropIndex(indexID, cursor);
  if (!temporary) SaveMetadata(CursorSessionID(cursor));
  if (cursor.Session) CommitSession(*cursor.Session, cursor.Session->InTransaction);
}

// ---- Opening and closing for a cursor

void TVexDiskTableData::OpenTable(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  std::unique_ptr<TVexTablesLock> tablesLock;
  // Skipped during DeleteTable, which sets StructureChangeInProgress.
  if (!StructureChangeInProgress)
    tablesLock = std::make_unique<TVexTablesLock>(*DiskDatabase->Catalog.PageManager);
  // A cursor that is already open returns at once; the tables lock is released on return.
  if (std::find(Cursors.begin(), Cursors.end(), &cursor) != Cursors.end()) return;
  const int32_t sessionId = CursorSessionID(cursor);
  // An exclusive open is refused when other cursors exist, unless the stores were opened
  // exclusively.
  if (!Cursors.empty() && cursor.Exclusive && !Storage->OpenedExclusively)
    throw EVexException(
        20242,
        "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
        {TableName});
  // A table kept loaded for a transaction lock has its stores and managers already.
  const bool first = Cursors.empty() && !(TransactionHolds > 0 && Storage->IsOpen());
  if (first) {
    try {
      // Verify is passed to the stores on the first open only.
      Storage->Open(sessionId, Verify);
      TableName = Storage->TableName;
      CreateManagersFromStorage(cursor);
    } catch (...) {
      FreeManagers();
      throw;
    }
  }
  TVexTableData::OpenTable(cursor);
  try {
    // The last argument is the cursor count after the base open, minus one.
    Storage->LockForCursor(sessionId, cursor.Exclusive, int32_t(Cursors.size()) - 1);
  } catch (...) {
    // If the lock fails, the base open is undone, and the managers are freed when this was the
    // only cursor.
    TVexTableData::CloseTable(cursor);
    if (Cursors.empty()) FreeManagers();
    throw;
  }
  // Only cursors that got the lock are listed, and CloseTable unlocks only those.
  LockHolders_.push_back(&cursor);
}

void TVexDiskTableData::CloseTable(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  if (std::find(Cursors.begin(), Cursors.end(), &cursor) == Cursors.end()) return;
  auto holder = std::find(LockHolders_.begin(), LockHolders_.end(), &cursor);
  if (holder != LockHolders_.end()) {
    LockHolders_.erase(holder);
    if (Storage->IsOpen())
      Storage->UnlockForCursor(CursorSessionID(cursor), Storage->OpenedExclusively);
  }
  TVexTableData::CloseTable(cursor);
  // The managers stay loaded while a transaction hold remains; DropTransactionHold frees them
  // later.
  if (Cursors.empty() && TransactionHolds == 0) FreeManagers();
}

void TVexDiskTableData::DropTransactionHold() {
  std::lock_guard guard(Database->CriticalSection);
  // The hold count never goes below zero.
  if (TransactionHolds > 0) --TransactionHolds;
  if (TransactionHolds == 0 && Cursors.empty()) FreeManagers();
}

// ---- Record numbers

int64_t TVexDiskTableData::GetRecordNumberLimit(int32_t sessionID) {
  std::lock_guard guard(Database->CriticalSection);
  TVexDiskRecordManager& records = Records();
  int32_t lastPage = -1;
  // Without an index root or a last page the limit is 1.
  if (records.PageIndex.RootPageNo() < 0 || !records.PageIndex.LastPage(sessionID, lastPage))
    return 1;
  // One past the highest number RecordIdToNumber can give. For example, last page 9 with 50
  // records per page gives 500, while the highest record id is 9 x 50 + 49 = 499.
  return (int64_t(lastPage) + 1) * records.RecordsPerPage;
}

int64_t TVexDiskTableData::RecordIdToNumber(const TVexRecordIDBytes& recordID) {
  return Records().RecordIdToNumber(ToDiskRecordId(recordID));
}

TVexRecordIDBytes TVexDiskTableData::NumberToRecordId(int64_t recordNumber) {
  return ToRecordIDBytes(Records().NumberToRecordId(recordNumber));
}

// ---- Navigation under the read lock

// A table that another process keeps locked past the read lock's tries raises "Table is
// locked": answering the end of the data instead would end a read early with rows missing,
// and the caller would take the shortened result for the whole table.
int32_t TVexDiskTableData::GetRecord(TVexCursor& cursor, TVexGetRecordMode mode) {
  return WithReadLock(cursor, 20213, [&] { return TVexTableData::GetRecord(cursor, mode); });
}

int32_t TVexDiskTableData::ReadRowRun(TVexCursor& cursor, TVexRowRun& run) {
  return WithReadLock(cursor, 20213, [&] { return TVexTableData::ReadRowRun(cursor, run); });
}

bool TVexDiskTableData::FindByCondition(TVexCursor& cursor, TVexExpression* expression,
                                        TVexGetRecordMode mode) {
  return WithReadLock(cursor, 20214,
                      [&] { return TVexTableData::FindByCondition(cursor, expression, mode); });
}

bool TVexDiskTableData::FindByKey(TVexCursor& cursor, TVexScanSearchCondition& keyCondition,
                                  TVexGetRecordMode mode) {
  return WithReadLock(cursor, 20215,
                      [&] { return TVexTableData::FindByKey(cursor, keyCondition, mode); });
}

void TVexDiskTableData::GoToRecordNumber(TVexCursor& cursor, int64_t recordNumber) {
  WithReadLock(cursor, 20216, [&] { TVexTableData::GoToRecordNumber(cursor, recordNumber); });
}

int64_t TVexDiskTableData::GetRecordNumber(TVexCursor& cursor) {
  return WithReadLock(cursor, 20217, [&] { return TVexTableData::GetRecordNumber(cursor); });
}

void TVexDiskTableData::GoToPhysicalRecordNumber(TVexCursor& cursor, int64_t recordNumber) {
  WithReadLock(cursor, 20219, [&] {
    const int32_t sessionId = CursorSessionID(cursor);
    // The number is turned into a record id, which is read into the cursor's buffer in grmCurrent
    // mode.
    const TVexDiskRecordId id = Records().GoToRecordNumber(sessionId, recordNumber);
    TVexNavigationRequest request;
    request.Mode = grmCurrent;
    request.RecordID = ToRecordIDBytes(id);
    request.RecordBuffer = cursor.RecordBuffer.Data();
    Records().NavigateRecord(sessionId, request);
    // A read that does not find the record raises 20113.
    if (request.Result != 0)
      throw EVexException(20113, "Cannot set RecNo greater than RecordCount");
    cursor.CurrentRecordID = request.RecordID;
    cursor.Bof = cursor.Eof = false;
  });
}

int64_t TVexDiskTableData::GetPhysicalRecordNumber(TVexCursor& cursor) {
  return WithReadLock(cursor, 20220, [&] {
    return Records().GetRecordNumber(CursorSessionID(cursor),
                                     ToDiskRecordId(cursor.CurrentRecordID));
  });
}

int64_t TVexDiskTableData::GetRecordCount(TVexCursor& cursor) {
  return WithReadLock(cursor, 20218, [&] { return Records().RecordCount; });
}

int64_t TVexDiskTableData::GetCursorRecordCount(TVexCursor& cursor) {
  // A cursor with no restriction uses the stored RecordCount instead of counting.
  if (!cursor.IsRestricted()) return GetRecordCount(cursor);
  return WithReadLock(cursor, 20218, [&] { return TVexTableData::GetCursorRecordCount(cursor); });
}

// ---- Row changes

void TVexDiskTableData::RowChanged(TVexCursor& cursor) {
  const int32_t sessionId = CursorSessionID(cursor);
  // The header stays in memory until the session's pages are read or committed.
  if (HeaderDirtySession_ != sessionId) FlushHeader();
  HeaderDirtySession_ = sessionId;
  // What the header would hold if it were saved now; counters a refused row took later stay
  // out of it, as they would with the header saved on every change.
  if (FieldManager) Storage->Counters = FieldManager->Counters();
  // The record manager's version has already moved with the change; the stores and the table take
  // it over.
  TableVersion = Storage->TableVersion = Storage->RecordManager->TableVersion;
  // The row change also updated the indexes in place, so they match the new version and need no
  // rebuild.
  IndexesVersion_ = TableVersion;
  // The database is told of the change under this session.
  DiskDatabase->TableModified(sessionId, this);
}

bool TVexDiskTableData::InsertRecord(TVexCursor& cursor) {
  return WithReadLock(cursor, 20212, [&] {
    // The header at an open statement mark is noted before anything changes.
    NoteHeaderAtMark(CursorSessionID(cursor));
    const int32_t sessionId = CursorSessionID(cursor);
    uint8_t* buffer = cursor.RecordBuffer.Data();
    // Autoincrement values are applied before the constraint check, so the check sees the final
    // row.
    FieldManager->ApplyAutoIncs(cursor.Session, buffer);
    ConstraintManager->CheckRecord(sessionId, buffer, true, cursor.CurrentRecordID, true);
    // BLOB values are flushed before the row is added.
    if (HasBlobFields()) Blobs().FlushRecordBlobs(sessionId, buffer, nullptr);
    TVexRecordIDBytes id{};
    // A failed add returns false before any keys or header change.
    if (!Records().AddRecord(sessionId, buffer, id)) return false;
    cursor.CurrentRecordID = id;
    // Keys are inserted only once the new record id is in the cursor.
    IndexManager->InsertKeys(cursor);
    cursor.Bof = cursor.Eof = false;
    RowChanged(cursor);
    return true;
  });
}

bool TVexDiskTableData::DeleteRecord(TVexCursor& cursor) {
  return WithReadLock(cursor, 20212, [&] {
    NoteHeaderAtMark(CursorSessionID(cursor));
    TVexRecordIDBytes after{};
    // The position to stand on afterwards is found while the record still exists.
    const bool hasAfter = FindPositionAfterDelete(cursor, after);
    const int32_t sessionId = CursorSessionID(cursor);
    // The stored row names the BLOB values that go with it; a table without BLOB fields has none.
    const bool blobs = HasBlobFields();
    std::vector<uint8_t> stored;
    // The stored row is read before it is removed, so the BLOB values it names are still known.
    if (blobs) ReadStoredRow(sessionId, cursor.CurrentRecordID, stored);
    IndexManager->DeleteKeys(cursor);
    if (!Records().RemoveRecord(sessionId, cursor.CurrentRecordID)) return false;
    // BLOBs are deleted only after the record is removed; a row that was not found leaves stored
    // empty and skips this.
    if (!stored.empty()) Blobs().DeleteRecordBlobs(sessionId, stored.data());
    RowChanged(cursor);
    StandAfterDelete(cursor, hasAfter ? &after : nullptr);
    return true;
  });
}

bool TVexDiskTableData::UpdateRecord(TVexCursor& cursor) {
  return WithReadLock(cursor, 20212, [&] {
    NoteHeaderAtMark(CursorSessionID(cursor));
    const int32_t sessionId = CursorSessionID(cursor);
    uint8_t* buffer = cursor.RecordBuffer.Data();
    // The constraint check runs on the new buffer before anything is written.
    ConstraintManager->CheckRecord(sessionId, buffer, false, cursor.CurrentRecordID, true);
    const bool blobs = HasBlobFields();
    std::vector<uint8_t> stored;
    if (blobs) {
      ReadStoredRow(sessionId, cursor.CurrentRecordID, stored);
      // The stored row is passed so the flush can compare with it; nullptr when it was not found.
      Blobs().FlushRecordBlobs(sessionId, buffer, stored.empty() ? nullptr : stored.data());
    }
    // Keys are updated in two calls around the record change: true before it and false after it.
    IndexManager->UpdateKeys(cursor, true);
    const bool done = Records().ModifyRecord(sessionId, buffer, cursor.CurrentRecordID);
    IndexManager->UpdateKeys(cursor, false);
    // Replaced BLOB values are deleted only when the modification succeeded.
    if (done && !stored.empty()) Blobs().DeleteReplacedBlobs(sessionId, stored.data(), buffer);
    if (done) RowChanged(cursor);
    return done;
  });
}

int64_t TVexDiskTableData::GetNextAutoIncValue(TVexCursor& cursor, int32_t fieldNo) {
  return WithReadLock(cursor, 20212, [&] {
    NoteHeaderAtMark(CursorSessionID(cursor));
    const int64_t value = FieldManager->NextSessionValue(cursor.Session, fieldNo);
    // Unlike a row change, an autoincrement step saves the header at once instead of leaving it
    // pending.
    SaveHeader(CursorSessionID(cursor));
    // Only the header changed, so the indexes still match.
    IndexesVersion_ = TableVersion;
    return value;
  });
}

void TVexDiskTableData::ReturnAutoIncValue(TVexCursor& cursor, int32_t fieldNo, int64_t value) {
  WithReadLock(cursor, 20212, [&] {
    NoteHeaderAtMark(CursorSessionID(cursor));
    TVexTableData::ReturnAutoIncValue(cursor, fieldNo, value);
    SaveHeader(CursorSessionID(cursor));
    IndexesVersion_ = TableVersion;
  });
}

void TVexDiskTableData::RefreshSession(TVexBaseSession& session) {
  std::lock_guard guard(Database->CriticalSection);
  // Closed stores have nothing to refresh.
  if (!Storage->IsOpen()) return;
  LoadHeader(session.SessionID);
  if (IndexPageManager) IndexPageManager->Rollback(session.SessionID);
  // A rebuild needs a cursor, so it happens only when cursors are open. A cursor of this session
  // is preferred, otherwise the first open one is used.
  if (TableVersion != IndexesVersion_ && !Cursors.empty()) {
    auto own = std::find_if(Cursors.begin(), Cursors.end(),
                            [&](TVexCursor* c) { return c->Session == &session; });
    RebuildUserIndexes(own != Cursors.end() ? *own : Cursors.front());
  }
  TVexTableData::RefreshSession(session);
  // The index pages built or refreshed here are committed for the session.
  if (IndexPageManager) IndexPageManager->Commit(session.SessionID);
}

// ---- BLOBs

TVexDiskBlobManager& TVexDiskTableData::Blobs() {
  if (!Storage->BlobManager) throw EVexException(20161, "Pointer is nil");
  return *Storage->BlobManager;
}

bool TVexDiskTableData::HasBlobFields() const {
  // Asked on every row change: the layout's slots hold each field's storage type, when the
  // layout has been computed for the definitions.
  const TVexFieldDefs& fields = Storage->Metadata.FieldDefs;
  const std::vector<TVexFieldSlot>& slots = fields.Layout().Fields;
  // When the layout has one slot per field, its storage types are used; otherwise each definition
  // is asked for its storage type.
  if (int32_t(slots.size()) == fields.Count()) {
    for (const TVexFieldSlot& slot : slots)
      if (IsBlobStorageType(slot.StorageType)) return true;
    return false;
  }
  for (int32_t i = 0; i < fields.Count(); ++i)
    if (IsBlobStorageType(fields[i].StorageType())) return true;
  return false;
}

void TVexDiskTableData::ReadStoredRow(int32_t sessionId, const TVexRecordIDBytes& id,
                                      std::vector<uint8_t>& row) {
  // The buffer is sized from the layout and zero-filled before the read.
  row.assign(size_t(Storage->Metadata.FieldDefs.Layout().RecordBufferSize), 0);
  TVexNavigationRequest request;
  request.Mode = grmCurrent;
  request.RecordID = id;
  request.RecordBuffer = row.data();
  Records().NavigateRecord(sessionId, request);
  // A record that is not found leaves the row empty, which callers use to skip BLOB work.
  if (request.Result != vnrFound) row.clear();
}

void TVexDiskTableData::FreeBlobCaches(uint8_t* recordBuffer) {
  std::lock_guard guard(Database->CriticalSection);
  // BLOB caches are checked only when the table has a BLOB manager and a buffer is given.
  if (Storage->BlobManager && recordBuffer) CheckBlobFields(recordBuffer);
}

void TVexDiskTableData::SetBlobFromStream(uint8_t* recordBuffer, int32_t fieldNo,
                                          TVexStream& blobStream) {
  std::lock_guard guard(Database->CriticalSection);
  Blobs().SetBlobFromStream(recordBuffer, fieldNo, blobStream);
}

void TVexDiskTableData::FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo) {
  std::lock_guard guard(Database->CriticalSection);
  if (Storage->BlobManager) Storage->BlobManager->FreeBlobCache(recordBuffer, fieldNo, true);
}

TVexOwned<TVexStream> TVexDiskTableData::OpenBlobStream(TVexCursor& cursor, int32_t fieldNo,
                                                        uint8_t mode) {
  std::lock_guard guard(Database->CriticalSection);
  const TVexFieldDefs& fields = Storage->Metadata.FieldDefs;
  // An out-of-range field number or a field that is not a BLOB raises 20171.
  if (fieldNo < 0 || fieldNo >= fields.Count() ||
      !IsBlobStorageType(fields[fieldNo].StorageType()))
    throw EVexException(20171, "Cannot find blob field");
  const TVexFieldDef& def = fields[fieldNo];
  // A block size of zero is refused with 20149 before any stream is made.
  if (def.BlobBlockSize == 0) throw EVexException(20149, "Stream block size = 0 is not allowed");
  TVexBLOBDescriptor descriptor;
  descriptor.BlockSize = def.BlobBlockSize;
  descriptor.CompressionAlgorithm = def.BlobCompressionAlgorithm;
  descriptor.CompressionMode = def.BlobCompressionMode;
  uint8_t* buffer = cursor.RecordBuffer.Data();
  std::unique_ptr<TVexCompressedBLOBStream> stream;
  try {
    TVexStoredBlobReader reader;
    // Mode 0 never reads the stored value, so the reader stays default and a new empty value is
    // opened.
    if (mode != 0)
      reader = Blobs().OpenStoredValue(CursorSessionID(cursor), buffer, fieldNo,
                                       &Database->CriticalSection);
    // A negative stored size raises 20248.
    if (reader.UncompressedSize < 0) throw EVexException(20248, "Invalid blob field size");
    if (!reader.Stored) {
      // A new or empty value. Its bytes go to the record's cache entry in memory when the
      // stream is written back, so they are kept in memory from the start.
      stream = std::make_unique<TVexCompressedBLOBStream>(std::make_unique<TVexMemoryStream>(),
                                                          false, true, descriptor);
    } else {
      // The stored block count and size complete the descriptor before the stream is built over
      // them.
      descriptor.BlockCount = reader.StreamValueA;
      descriptor.UncompressedSize = reader.UncompressedSize;
      std::unique_ptr<TVexStream> base = std::move(reader.Stored);
      // Reading touches only the pages asked for; a change copies the stored bytes first.
      if (mode == 2) base = std::make_unique<TVexBlobCopyOnWriteStream>(std::move(base));
      stream = std::make_unique<TVexCompressedBLOBStream>(std::move(base), false, false,
                                                          descriptor);
    }
  } catch (...) {
    // On any failure the field's cache entry in the record buffer is freed before the exception
    // passes on.
    if (buffer) Blobs().FreeBlobCache(buffer, fieldNo, true);
    throw;
  }
  return MakeOwned<TVexStream>(std::move(stream));
}

void TVexDiskTableData::ReadBlobValue(int32_t sessionID, const uint8_t* recordBuffer,
                                      int32_t fieldNo, TVexBlobValue& value) {
  std::lock_guard guard(Database->CriticalSection);
  Blobs().ReadBlobValue(sessionID, recordBuffer, fieldNo, value);
}

void TVexDiskTableData::WriteBlobValue(uint8_t* recordBuffer, int32_t fieldNo,
                                       TVexBlobValue& value) {
  std::lock_guard guard(Database->CriticalSection);
  Blobs().WriteBlobValue(recordBuffer, fieldNo, value.Data.Data(), value.StoredSize,
                         value.BlockCount, value.UncompressedSize);
}

// Touches only the value passed in, so no lock is taken.
void TVexDiskTableData::ReleaseBlobValue(TVexBlobValue& value) {
  value.Data.Reset();
  value.StoredSize = value.UncompressedSize = 0;
  value.BlockCount = 0;
}
