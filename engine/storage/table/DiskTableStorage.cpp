// Loading a disk table from its files and the structure changes made in session -2.
#include "engine/storage/table/DiskTableStorage.h"

#include <exception>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DatabaseCheck.h"

// Holds the page manager's tables lock for the scope of one structure change; Create, Delete and
// Rename each keep one while they change the table list in session -2. When the lock is refused,
// the constructor raises 20210 and no release follows.
TVexTablesLock::TVexTablesLock(TVexDiskPageManager& manager) : manager_(manager) {
  if (!manager_.LockTables()) throw EVexException(20210, "Database tables are locked");
}

// The destructor is noexcept(false) so that it can raise 20211. The uncaught_exceptions check
// keeps it from throwing during unwinding, which would call std::terminate and hide the first
// error.
TVexTablesLock::~TVexTablesLock() noexcept(false) {
  // A failure to release is reported, unless another error is already on its way.
  if (!manager_.UnlockTables() && std::uncaught_exceptions() == 0)
    throw EVexException(20211, "Cannot unlock database tables");
}

// All three files work through the catalog's page manager. A non-null recordManagerOwner receives
// ownership of each record manager this storage creates; with null, the storage keeps it in
// OwnRecordManager_.
TVexDiskTableStorage::TVexDiskTableStorage(
    TVexDiskDatabaseCatalog* catalog, std::string tableName,
    std::unique_ptr<TVexBaseRecordManager>* recordManagerOwner)
    : Catalog(catalog),
      TableName(std::move(tableName)),
      LocksFile(catalog->PageManager.get()),
      MetadataFile(catalog->PageManager.get(), VexLayout::ptTableMetaData),
      HeaderFile(catalog->PageManager.get(), VexLayout::ptTableMostUpdated),
      RecordManagerOwner_(recordManagerOwner ? recordManagerOwner : &OwnRecordManager_) {}

// Drops every uncommitted page change of session -2, the session that all structure changes here
// use.
void TVexDiskTableStorage::RollbackStructureChange() {
  Catalog->PageManager->Rollback(-2);
  Catalog->TableList->Load(-2);  // the list in memory as the file holds it again
}

// RecordManager is a raw pointer beside the owning slot. The BLOB manager is made on every call,
// also without BLOB fields, which Delete and Empty rely on when they call it unconditionally. It
// loads its index root from the metadata, which is -1 on a new table.
void TVexDiskTableStorage::CreateRecordManager() {
  auto manager = std::make_unique<TVexDiskRecordManager>(Catalog->PageManager.get(),
                                                         &Metadata.FieldDefs.Layout(), TableId);
  RecordManager = manager.get();
  *RecordManagerOwner_ = std::move(manager);
  BlobManager = std::make_unique<TVexDiskBlobManager>(*Catalog->PageManager, Metadata.FieldDefs,
                                                      TableId);
  BlobManager->LoadFromMetadata(Metadata.BlobPageIndexRoot);
}

// The BLOB manager goes first, and the raw pointer is cleared before the owner slot frees what it
// points at.
void TVexDiskTableStorage::FreeRecordManager() {
  BlobManager.reset();
  RecordManager = nullptr;
  RecordManagerOwner_->reset();
}

// The current page index roots go into the metadata before it is stored, so a later Open finds the
// trees. The BLOB root is only taken when a BLOB manager exists.
void TVexDiskTableStorage::SaveMetadata(int32_t sessionId) {
  Metadata.RecordPageIndexRoot = RecordManager->PageIndex.RootPageNo();
  if (BlobManager) Metadata.BlobPageIndexRoot = BlobManager->SaveToMetadata();
  std::vector<uint8_t> bytes = Metadata.Store();
  MetadataFile.WriteFile(sessionId, bytes.data(), 1, 1, int32_t(bytes.size()));
}

void TVexDiskTableStorage::LoadMetadata(int32_t sessionId) {
  std::vector<uint8_t> bytes = MetadataFile.ReadAll(sessionId, true);
  Metadata.Load(bytes);
}

// Counters, version and row count come from memory; Store needs the field count because there is
// one counter per field. The storage's TableVersion then mirrors what was written.
void TVexDiskTableStorage::SaveHeader(int32_t sessionId) {
  TVexDiskTableHeader header;
  header.Counters = Counters;
  header.TableVersion = RecordManager->TableVersion;
  header.RecordCount = RecordManager->RecordCount;
  std::vector<uint8_t> bytes = header.Store(Metadata.FieldDefs.Count());
  HeaderFile.WriteFile(sessionId, bytes.data(), 0, 0, int32_t(bytes.size()));
  TableVersion = header.TableVersion;
}

// Decoding needs the field count, so the metadata must be loaded first. A closed header file
// raises 20176.
void TVexDiskTableStorage::LoadHeader(int32_t sessionId) {
  if (!HeaderFile.IsOpen()) throw EVexException(20176, "Pointer is nil");
  TVexDiskTableHeader header;
  header.Load(HeaderFile.ReadAll(sessionId, true), Metadata.FieldDefs.Count());
  Counters = header.Counters;
  // Record bitmaps and temporary indexes are stamped with the change counter: it moves on
  // whenever the version read differs from the one in memory (a rollback, another
  // connection's commit), so a stamp never matches a table it was not built on.
  // The page index's remembered places may name pages of a tree that changed meanwhile.
  if (header.TableVersion != RecordManager->TableVersion) {
    ++RecordManager->ChangeCounter;
    RecordManager->PageIndex.ForgetHints();
  }
  RecordManager->TableVersion = header.TableVersion;
  RecordManager->RecordCount = header.RecordCount;
  TableVersion = header.TableVersion;
}

// An empty field list raises 20128 before any page is touched. Fields are numbered 0..n-1 in
// order. Counters start at AutoIncInitial for auto-increment fields and at 0 otherwise; for
// example, an auto-increment id with initial 1 and a name field give {1, 0}. The whole creation is
// one commit of session -2; on any failure it is rolled back and the managers are freed.
void TVexDiskTableStorage::Create(const TVexFieldDefs& fieldDefs, const TVexIndexDefs& indexDefs,
                                  const TVexConstraintDefs& constraintDefs) {
  if (fieldDefs.Count() == 0)
    throw EVexException(20128, "Error creating table - no fields were specified");
  TVexDiskPageManager& pm = *Catalog->PageManager;
  TableId = pm.GetNextObjectId();
  TVexTablesLock tablesLock(pm);
  try {
    int32_t locksStart = LocksFile.Create(Catalog->MaxConnections);
    int32_t metadataStart = MetadataFile.Create(-2);
    int32_t headerStart = HeaderFile.Create(-2);
    Metadata.FieldDefs.AssignDefs(fieldDefs);
    for (int32_t i = 0; i < Metadata.FieldDefs.Count(); ++i) {
      Metadata.FieldDefs[i].FieldNo = i;
      Metadata.FieldDefs[i].ObjectID = pm.GetNextObjectId();
    }
    Metadata.FieldDefs.CalculateLayout();
    Metadata.IndexDefs.AssignDefs(indexDefs);
    Metadata.ConstraintDefs.AssignDefs(constraintDefs);
    Counters.assign(size_t(Metadata.FieldDefs.Count()), 0);
    for (int32_t i = 0; i < Metadata.FieldDefs.Count(); ++i)
      if (IsAutoIncDataType(Metadata.FieldDefs[i].DataType()))
        Counters[size_t(i)] = Metadata.FieldDefs[i].AutoIncInitial;
    // The new table owns no pages yet, also when this object held a table of the same name
    // before (dropped and created again): an old root kept here would name freed pages.
    Metadata.RecordPageIndexRoot = -1;
    Metadata.BlobPageIndexRoot = -1;
    CreateRecordManager();
    // SaveHeader reads the record manager, so CreateRecordManager must come first. The metadata is
    // saved last because it records the page index roots created in between.
    SaveHeader(-2);
    RecordManager->CreatePageIndex(-2);
    bool hasBlobs = false;
    for (int32_t i = 0; i < Metadata.FieldDefs.Count(); ++i)
      hasBlobs = hasBlobs || IsBlobStorageType(Metadata.FieldDefs[i].StorageType());
    // Without BLOB fields the BLOB index root stays -1, which Delete tests before deleting that
    // index.
    if (hasBlobs) BlobManager->CreatePageIndex(-2);
    SaveMetadata(-2);
    // The list entry holds the three files' start pages; Open finds them through the table's name.
    Catalog->TableList->AddTable(TableId, TableName, metadataStart, headerStart, locksStart);
    Catalog->TableList->Save(-2);
    pm.Commit(-2);
  } catch (...) {
    RollbackStructureChange();
    FreeRecordManager();
    throw;
  }
}

// The name stored in the list replaces the one given. With verify set, an EVexException from the
// header load or the page index check leads to Repair. Any other failure, including one in Repair
// itself, closes the files and is rethrown.
void TVexDiskTableStorage::Open(int32_t sessionId, bool verify) {
  const TVexTableListEntry& entry = Catalog->TableList->FindTable(TableName);
  TableId = entry.TableId;
  TableName = entry.TableName;
  LocksFile.Open(entry.LocksFileStart);
  MetadataFile.Open(entry.MetadataFileStart);
  HeaderFile.Open(entry.HeaderFileStart);
  try {
    LoadMetadata(sessionId);
    CreateRecordManager();
    RecordManager->PageIndex.SetRootPageNo(Metadata.RecordPageIndexRoot);
    if (!verify) {
      LoadHeader(sessionId);
      return;
    }
    try {
      LoadHeader(sessionId);
      RecordManager->CheckPageIndex(sessionId);
    } catch (const EVexException&) {
      Repair(sessionId);
    }
  } catch (...) {
    Close();
    throw;
  }
}

// A cursor asking for exclusive use while others have the table open, and the table was not opened
// exclusively, gets 20242. For example, a first shared cursor followed by an exclusive request
// fails, while a shared request after an exclusive open passes this check. The first cursor
// decides OpenedExclusively. Lock type 6 is taken for exclusive use and 0 for shared use, with
// OpenLockTries tries at 100 ms. A refusal raises 20208 for exclusive use and 20209 for shared
// use.
void TVexDiskTableStorage::LockForCursor(int32_t sessionId, bool exclusive, int32_t openCursors) {
  if (openCursors > 0 && exclusive && !OpenedExclusively)
    throw EVexException(
        20242,
        "Cannot access table '%s' in exclusive mode. Probably the table is open by another cursors",
        {TableName});
  if (openCursors == 0) OpenedExclusively = exclusive;
  if (Catalog->TableLockManager->LockTable(sessionId, LocksFile, exclusive ? 6 : 0, OpenLockTries,
                                           100))
    return;
  if (exclusive)
    throw EVexException(
        20208,
        "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
        {TableName});
  throw EVexException(20209, "Cannot open table '%s'. Table is locked", {TableName});
}

// The exclusive flag must match the one given to LockForCursor, since it picks the lock type that
// is released.
void TVexDiskTableStorage::UnlockForCursor(int32_t sessionId, bool exclusive) {
  Catalog->TableLockManager->UnlockTable(sessionId, LocksFile, exclusive ? 6 : 0);
}

// A record size at or above the page data size raises 10512 before anything changes. Counters of
// the wrong length are replaced by zeros. The rebuilt index's root must reach the metadata before
// the commit.
void TVexDiskTableStorage::Repair(int32_t sessionId) {
  if (RecordManager->StoredRecordSize >= Catalog->PageManager->PageDataSize)
    throw EVexException(10512,
                        "Cannot repair table pages index for larg records table. Table name: "
                        "\"%s\"",
                        {TableName});
  if (Counters.size() != size_t(Metadata.FieldDefs.Count()))
    Counters.assign(size_t(Metadata.FieldDefs.Count()), 0);
  RecordManager->RebuildPageIndex(sessionId);
  SaveMetadata(sessionId);
  SaveHeader(sessionId);
  Catalog->PageManager->Commit(sessionId);
  // Pages the damage cut off (an old index, pages of transactions that never committed) go
  // back to the map once nothing else in the file is found damaged.
  if (!Catalog->ReadOnly && !Catalog->MultiUser) FreeLeakedPages(*Catalog);
}

// A start page of -1 marks each file as closed; the exclusive-use destructor tests the locks file
// this way.
void TVexDiskTableStorage::Close() {
  FreeRecordManager();
  LocksFile.File.StartPageNo = -1;
  MetadataFile.StartPageNo = -1;
  HeaderFile.StartPageNo = -1;
  TableVersion = -1;
}

// BLOBs are deleted while the records that reference them still exist, then the record pages and
// their index, then the three files and the list entry, all in one commit of session -2.
void TVexDiskTableStorage::Delete() {
  TVexDiskPageManager& pm = *Catalog->PageManager;
  TVexTablesLock tablesLock(pm);
  try {
    if (!IsOpen()) Open(-2, false);
    BlobManager->DeleteAllBlobs(-2, *RecordManager);
    if (BlobManager->PageIndex.RootPageNo() >= 0) BlobManager->PageIndex.Delete(-2);
    RecordManager->DeleteAllRecords(-2);
    RecordManager->PageIndex.Delete(-2);
    LocksFile.Delete();
    MetadataFile.Delete(-2);
    HeaderFile.Delete(-2);
    Close();
    Catalog->TableList->DeleteTable(TableName);
    Catalog->TableList->Save(-2);
    pm.Commit(-2);
  } catch (...) {
    RollbackStructureChange();
    throw;
  }
  // The pages are free now: nothing here may name them any more.
  Metadata.RecordPageIndexRoot = -1;
  Metadata.BlobPageIndexRoot = -1;
}

// Unlike Create, Delete and Rename, this takes no tables lock and works in the caller's session.
// Counters return to their initial values, and the metadata is saved because the page index roots
// may have changed.
void TVexDiskTableStorage::Empty(int32_t sessionId) {
  if (!IsOpen()) Open(sessionId, false);
  BlobManager->DeleteAllBlobs(sessionId, *RecordManager);
  RecordManager->DeleteAllRecords(sessionId);
  for (int32_t i = 0; i < Metadata.FieldDefs.Count(); ++i)
    Counters[size_t(i)] = IsAutoIncDataType(Metadata.FieldDefs[i].DataType())
                              ? Metadata.FieldDefs[i].AutoIncInitial
                              : 0;
  SaveMetadata(sessionId);
  SaveHeader(sessionId);
  Catalog->PageManager->Commit(sessionId);
}

// Only the table list changes. The name in memory follows after the commit, so a failure leaves
// the old name both here and, after the rollback, in the list.
void TVexDiskTableStorage::Rename(const std::string& newName) {
  TVexDiskPageManager& pm = *Catalog->PageManager;
  TVexTablesLock tablesLock(pm);
  try {
    Catalog->TableList->RenameTable(TableName, newName);
    Catalog->TableList->Save(-2);
    pm.Commit(-2);
  } catch (...) {
    RollbackStructureChange();
    throw;
  }
  TableName = newName;
}
