// TVexLocalCursor: opening, navigation, edits and table maintenance on the table objects of
// a database object, with the lock rules of multi-user mode.
#include "engine/client/cursor/VexLocalCursor.h"

#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/base/streams/VexMemoryStream.h"
#include "engine/client/cursor/VexBlobText.h"
#include "engine/client/cursor/VexLocalBLOBStream.h"
#include "engine/storage/memory/MemoryTableData.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexMetaObjectDef.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexConstraintManager.h"
#include "engine/base/table/VexDatabaseData.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/table/VexScanSearchCondition.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/storage/table/DiskDatabaseData.h"
#include "engine/storage/table/DiskRecordManager.h"
#include "engine/storage/table/DiskTableData.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/expressions/VexSqlExpressionHooks.h"

namespace {

// Table operations of local cursors this thread has begun: a change step sees by it whether
// its callback reached into a table.
thread_local uint64_t tTableOperations = 0;

// Holds the database object's critical section for one table operation.
class TDataLock {
 public:
  // The counter goes up after the section is entered and never comes down. ChangeRecord compares
  // it before and after a callback to see whether any table operation began on this thread.
  explicit TDataLock(TVexDatabaseData& database) : Database_(database) {
    Database_.Lock();
    ++tTableOperations;
  }
  // This only leaves the section; tTableOperations keeps its count.
  ~TDataLock() { Database_.Unlock(); }
  TDataLock(const TDataLock&) = delete;
  TDataLock& operator=(const TDataLock&) = delete;

 private:
  TVexDatabaseData& Database_;
};

// These are lock types for the table lock manager. Edits and deletes take kEditLock outside a
// transaction. Inside one, TakeWriteLock takes kTransactionLock instead. Post and the delete
// commit take kPostLock.
constexpr uint8_t kEditLock = 2;
constexpr uint8_t kTransactionLock = 3;
constexpr uint8_t kPostLock = 4;

TVexLocalBLOBStream& AsLocal(const std::unique_ptr<TVexStream>& stream) {
  // OpenBlob is the only way into the list.
  return static_cast<TVexLocalBLOBStream&>(*stream);
}

// Ownership moves out of TVexOwned into a unique_ptr with the default deleter, which BlobStreams
// and the stream wrapper hold.
std::unique_ptr<TVexStream> Adopt(TVexOwned<TVexStream> stream) {
  return std::unique_ptr<TVexStream>(stream.release());
}

// The descriptor a new value of the field is written with.
TVexBLOBDescriptor FieldDescriptor(const TVexFieldDef& def) {
  // BlockCount and UncompressedSize are left at their defaults here. OpenBlobReader fills them
  // from the stored value.
  TVexBLOBDescriptor descriptor;
  descriptor.BlockSize = def.BlobBlockSize;
  descriptor.CompressionAlgorithm = def.BlobCompressionAlgorithm;
  descriptor.CompressionMode = def.BlobCompressionMode;
  return descriptor;
}

// Whether stored bytes of one field read back right under the other's settings.
bool SameStoredForm(const TVexFieldDef& a, const TVexFieldDef& b) {
  // With algorithm 0 on both fields, mode and block size are not compared. For example, algorithms
  // 0/0 with block sizes 4096/8192 count as the same form, while algorithms 1/1 with those block
  // sizes do not.
  if (a.BlobCompressionAlgorithm != b.BlobCompressionAlgorithm) return false;
  return a.BlobCompressionAlgorithm == 0 ||
         (a.BlobCompressionMode == b.BlobCompressionMode && a.BlobBlockSize == b.BlobBlockSize);
}


}  // namespace

TVexLocalCursor::TVexLocalCursor(TVexDatabaseData& database, TVexBaseSession* session)
    : Database(&database) {
  Session = session;
}

// Closing releases streams, blob caches, process locks and the table object. Only errors derived
// from Exception are caught here.
TVexLocalCursor::~TVexLocalCursor() {
  try {
    CloseCursor();
  } catch (const Exception&) {
    // Closing only releases; a failure here leaves nothing that a caller could repair.
  }
}

// This returns nullptr when no table is open or the table object is not a disk table (for example
// a MEMORY table).
TVexDiskTableData* TVexLocalCursor::DiskTable() const {
  return dynamic_cast<TVexDiskTableData*>(TableData);
}

bool TVexLocalCursor::MultiUserDisk() const {
  // Asked on every post: the cheap test first.
  return Database && Database->MultiUser && DiskTable() != nullptr;
}

int32_t TVexLocalCursor::SessionId() const {
  return CursorSessionID(*this);
}

// Both tests are needed: OpenCursor sets TableData before Opened and clears it again on failure.
void TVexLocalCursor::CheckOpen() const {
  if (!Opened || !TableData)
    throw EVexException(10114, "Cursor is not opened, table name = %s", {TableName});
}

// ---- Table maintenance

void TVexLocalCursor::CreateTable(const TVexFieldDefs& fieldDefs, const TVexIndexDefs& indexDefs,
                                  const TVexConstraintDefs& constraintDefs) {
  // The whole create runs in one critical section. DeleteTable below enters the section again on
  // the same thread, so the database lock must allow re-entry. The closeAfter guard leaves the
  // cursor closed on success and on failure alike.
  TDataLock lock(*Database);
  CloseCursor();
  struct TCloseAfter {
    TVexLocalCursor* Self;
    ~TCloseAfter() {
      try {
        Self->CloseCursor();
      } catch (const Exception&) {
      }
    }
  } closeAfter{this};
  // An existing table of this name is deleted first, which also removes the session's named
  // objects for its auto-increment fields.
  if (Database->TableExists(TableName)) DeleteTable();
  TVexTableData& table = Database->GetTableData(*this);
  try {
    table.CreateTable(*this, fieldDefs, indexDefs, constraintDefs);
  } catch (...) {
    // A table object that failed to create is freed only when no cursor uses it.
    if (table.Cursors.empty()) Database->FreeTableData(&table);
    throw;
  }
}

// The cursor is closed first, so it never refers to the table object being deleted.
void TVexLocalCursor::DeleteTable() {
  TDataLock lock(*Database);
  CloseCursor();
  if (!Database->TableExists(TableName))
    throw EVexException(20132, "Table '%s' not found", {TableName});
  TVexTableData& table = Database->GetTableData(*this);
  // The session's named object for each auto-increment field goes, keyed by the field's ObjectID,
  // before the table itself is deleted.
  if (Session && table.FieldManager) {
    const TVexFieldDefs& fields = table.FieldManager->FieldDefs();
    for (int32_t i = 0; i < fields.Count(); ++i)
      if (IsAutoIncDataType(fields[i].DataType())) Session->RemoveNamedObject(fields[i].ObjectID);
  }
  // A MEMORY or TEMP table object leaves its database's list and frees itself once its table
  // is deleted: it is not looked at afterwards.
  const bool disk = dynamic_cast<TVexDiskTableData*>(&table) != nullptr;
  TVexTableData* freed = &table;
  table.DeleteTable(this, false);
  if (!disk) Database->FreeTableData(freed);
}

void TVexLocalCursor::EmptyTable() {
  TDataLock lock(*Database);
  CloseCursor();
  if (!Database->TableExists(TableName))
    throw EVexException(20133, "Table '%s' not found", {TableName});
  Database->GetTableData(*this).EmptyTable(this);
}

// Unlike EmptyTable, this keeps the cursor open. Open streams and the written-BLOB list refer to
// rows that are gone, so they are dropped. The bitmap and position cache are reset, and First()
// makes the next read start at the top.
void TVexLocalCursor::RemoveAllRows() {
  TDataLock lock(*Database);
  if (!TableData) throw EVexException(20133, "Table '%s' not found", {TableName});
  BlobStreams.clear();
  WrittenBlobFields_.clear();
  TableData->EmptyTable(this);
  ResetRecordBitmap();
  IndexPositionCache.reset();
  First();
}

// The checks run in this order: the table exists (20134), the name is not the table's own (30452),
// and no table has the new name (30451).
void TVexLocalCursor::RenameTable(const std::string& newName) {
  TDataLock lock(*Database);
  CloseCursor();
  if (!Database->TableExists(TableName))
    throw EVexException(20134, "Table '%s' not found", {TableName});
  if (SameDefName(newName, TableName))
    throw EVexException(30452, "Cannot rename table '%s' into itself", {TableName});
  if (Database->TableExists(newName))
    throw EVexException(30451, "Table %s already exists", {newName});
  Database->GetTableData(*this).RenameTable(this, newName);
  // TableName changes only after the table object was renamed, so a failed rename leaves the old
  // name.
  TableName = newName;
}

// TableData is tested before the section is entered, so a closed cursor fails with 10114 without
// locking. A table object without managers gives 10027.
void TVexLocalCursor::InitFieldDefs() {
  if (!TableData) throw EVexException(10114, "Cursor is not opened, table name = %s", {TableName});
  TDataLock lock(*Database);
  if (!TableData->FieldManager || !TableData->ConstraintManager)
    throw EVexException(10027, "Table not found, table name = %s", {TableName});
  SetupFieldDefs(TableData->FieldManager->FieldDefs(),
                 TableData->ConstraintManager->ConstraintDefs());
}

// ---- Opening and closing

void TVexLocalCursor::OpenCursor() {
  // Calling this on an open cursor does nothing. Opened is set only as the last step, after every
  // part of the setup has succeeded.
  if (Opened) return;
  TDataLock lock(*Database);
  TVexTableData* table = Database->FindTableData(*this);
  // Only a disk database makes a table object for a name it has not registered; for other
  // databases the name must already be there, or 10028 is raised.
  const bool disk = dynamic_cast<TVexDiskDatabaseData*>(Database) != nullptr;
  if (!table) {
    if (!disk) throw EVexException(10028, "Table not found, table name = %s", {TableName});
    table = &Database->CreateTableData(*this);
  }
  // Verify is handed to the disk table before OpenTable, which reads it.
  if (auto* diskTable = dynamic_cast<TVexDiskTableData*>(table)) diskTable->Verify = Verify;
  try {
    table->OpenTable(*this);
  } catch (...) {
    // The free happens only for a disk database: there OpenCursor made the table object itself.
    if (table->Cursors.empty() && disk) Database->FreeTableData(table);
    throw;
  }
  TableData = table;
  // Clearing KindOf_ makes DropWrittenBlobs work out again whether this table object is a MEMORY
  // table, even if a new object has the old address.
  KindOf_ = nullptr;
  try {
    InitFieldDefs();
    table->GetRecordLayout(*this);
    RecordBuffer = AllocRecordBuffer();
    OldRecordBuffer = AllocRecordBuffer();
    IndexDefs = std::make_unique<TVexIndexDefs>();
    if (table->IndexManager) IndexDefs->AssignDefs(table->IndexManager->IndexDefs());
    // An index name set before opening is applied now that the index definitions are loaded.
    if (!IndexName.empty()) SetIndexName(IndexName);
    ResetRecordBitmap();
    Bof = true;
    Eof = false;
    Opened = true;
  } catch (...) {
    table->CloseTable(*this);
    TableData = nullptr;
    throw;
  }
}

// Locks are released while TableData is still set, because ReleaseRecordLock and UnlockTable find
// the disk table through it. Streams go before the blob caches of the record buffer are freed.
void TVexLocalCursor::CloseCursor() {
  if (!TableData) {
    Opened = false;
    return;
  }
  TDataLock lock(*Database);
  BlobStreams.clear();
  WrittenBlobFields_.clear();
  if (DiskTable() && RecordBuffer) TableData->FreeBlobCaches(RecordBuffer.Data());
  if (RecordLockHeld_) ReleaseRecordLock();
  if (TableLockHeld_) UnlockTable(HeldTableLockType_);
  // TableData is cleared before CloseTable, so a failure in CloseTable still leaves the cursor
  // closed.
  TVexTableData* table = TableData;
  TableData = nullptr;
  Opened = false;
  ResetRecordBitmap();
  FilterExpression.reset();
  IndexPositionCache.reset();
  ClearRange();
  table->CloseTable(*this);
  // A per-operation temporary table is deleted and freed only when its last cursor closes.
  if (Temporary && PerOperationOpen && table->Cursors.empty()) {
    table->DeleteTable(nullptr, true);
    Database->FreeTableData(table);
  }
}

// Like TDataLock this counts a table operation, but UnlockData does not undo the count. Every
// LockData needs one UnlockData.
void TVexLocalCursor::LockData() {
  Database->Lock();
  ++tTableOperations;
}

void TVexLocalCursor::UnlockData() {
  Database->Unlock();
}

// ---- Locks between processes

bool TVexLocalCursor::Retry(const std::function<bool()>& attempt, TLockRetry bounds) const {
  using Clock = std::chrono::steady_clock;
  // The retry time is Tries × PauseMs, cut to LockDeadline. The attempt always runs at least once,
  // even when that product is 0. Pauses double from 1 ms up to PauseMs, each capped at the time
  // left plus 1 ms. For example, Tries 5 and PauseMs 20 give 100 ms with pauses 1, 2, 4, 8, 16,
  // 20…
  const auto bound = std::chrono::milliseconds(int64_t(bounds.Tries) * bounds.PauseMs);
  const auto deadline = std::min(LockDeadline, Clock::now() + bound);
  int32_t pause = 1;
  for (;;) {
    if (attempt()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(pause), left + std::chrono::milliseconds(1)));
    // A PauseMs of 0 or less still leaves a 1 ms pause, so the loop never spins without sleeping.
    pause = std::min(pause * 2, std::max(1, bounds.PauseMs));
  }
}

// Without a disk table or multi-user mode there is nothing to lock, and the result is always true.
// A retryCount below 1 counts as 1 and a negative delay as 0. With a delay of 0 this makes one
// attempt.
bool TVexLocalCursor::LockTable(int32_t lockType, int32_t retryCount, int32_t delayMs) {
  TVexDiskTableData* disk = DiskTable();
  if (!disk || !Database->MultiUser) return true;
  auto& catalog = disk->DiskDatabase->Catalog;
  const int32_t sessionId = SessionId();
  return Retry(
      [&] {
        // The section is held only for each single attempt, so other threads of this process can
        // work during the pauses.
        TDataLock lock(*Database);
        return catalog.TableLockManager->LockTable(sessionId, disk->Storage->LocksFile,
                                                   uint8_t(lockType), 1, 0);
      },
      {std::max(1, retryCount), std::max(0, delayMs)});
}

// The lock manager is called only for a multi-user disk table. The held flag is cleared in every
// mode, but only when lockType is the type recorded as held.
void TVexLocalCursor::UnlockTable(int32_t lockType) {
  TVexDiskTableData* disk = DiskTable();
  if (disk && Database->MultiUser) {
    TDataLock lock(*Database);
    disk->DiskDatabase->Catalog.TableLockManager->UnlockTable(SessionId(), disk->Storage->LocksFile,
                                                              uint8_t(lockType));
  }
  // Unlocking a different type leaves the record of the held lock unchanged.
  if (TableLockHeld_ && HeldTableLockType_ == lockType) TableLockHeld_ = false;
}

bool TVexLocalCursor::TakeTableLock(uint8_t lockType, TLockRetry bounds) {
  if (!LockTable(lockType, bounds.Tries, bounds.PauseMs)) return false;
  TableLockHeld_ = true;
  HeldTableLockType_ = lockType;
  return true;
}

// This needs a disk table: disk is used without a test, and both callers here reach it only after
// MultiUserDisk(). The page and slot come from CurrentRecordID, and waiting is bounded by
// RecordLock.
bool TVexLocalCursor::TakeRecordLock() {
  TVexDiskTableData* disk = DiskTable();
  const TVexDiskRecordId id = ToDiskRecordId(CurrentRecordID);
  const int32_t sessionId = SessionId();
  const bool taken = Retry(
      [&] {
        TDataLock lock(*Database);
        return disk->DiskDatabase->Catalog.TableLockManager->LockRecord(
            sessionId, disk->Storage->LocksFile, id.PageNo, id.Slot);
      },
      RecordLock);
  RecordLockHeld_ = taken;
  return taken;
}

void TVexLocalCursor::ReleaseRecordLock() {
  // The flag is cleared before the unlock call, so a failing unlock does not leave it set for the
  // release guards to try again.
  RecordLockHeld_ = false;
  if (TVexDiskTableData* disk = DiskTable()) {
    TDataLock lock(*Database);
    disk->DiskDatabase->Catalog.TableLockManager->UnlockRecord(SessionId(),
                                                               disk->Storage->LocksFile);
  }
}

// Outside a transaction, the requested type is taken and recorded in TableLockHeld_. Inside one,
// each table gets one kTransactionLock per session, kept by the database rather than by this
// cursor, so the edit and post release guards never let it go.
bool TVexLocalCursor::TakeWriteLock(uint8_t lockType, TLockRetry bounds) {
  if (!Session || !Session->InTransaction) return TakeTableLock(lockType, bounds);
  TVexDiskTableData* disk = DiskTable();
  TVexDiskDatabaseData& database = *disk->DiskDatabase;
  const int32_t sessionId = SessionId();
  // A transaction lock the session already holds on this table counts as taken, with no new lock
  // request.
  if (database.HoldsTransactionLock(sessionId, disk)) return true;
  if (!LockTable(kTransactionLock, bounds.Tries, bounds.PauseMs)) return false;
  TDataLock lock(*Database);
  database.KeepTransactionLock(sessionId, disk);
  return true;
}

// ---- Indexes

TVexIndexDefs& TVexLocalCursor::GetIndexDefs() {
  // The definitions are reloaded from the table first, so the result shows indexes other cursors
  // made or dropped.
  RefreshIndexDefs();
  return TVexCursor::GetIndexDefs();
}

void TVexLocalCursor::RefreshIndexDefs() {
  if (!TableData || !TableData->IndexManager) return;
  TDataLock lock(*Database);
  if (!IndexDefs) IndexDefs = std::make_unique<TVexIndexDefs>();
  IndexDefs->AssignDefs(TableData->IndexManager->IndexDefs());
  // Setting the same name again finds the active index among the reloaded definitions.
  const std::string name = IndexName;
  SetIndexName(name);
  if (TableData->ConstraintManager) {
    ConstraintDefs = std::make_unique<TVexConstraintDefs>();
    ConstraintDefs->AssignDefs(TableData->ConstraintManager->ConstraintDefs());
  }
}

void TVexLocalCursor::RenameField(const std::string& oldName, const std::string& newName) {
  CheckOpen();
  TDataLock lock(*Database);
  TableData->RenameField(oldName, newName);
  InitFieldDefs();
}

void TVexLocalCursor::CreateIndex(const TVexIndexDef& indexDef) {
  CheckOpen();
  TDataLock lock(*Database);
  // The duplicate test uses the table's current definitions, not this cursor's copy, which may be
  // stale.
  if (TableData->IndexManager->IndexDefs().FindByName(indexDef.Name))
    throw EVexException(20022, "Index '%s' already exists", {indexDef.Name});
  TableData->CreateIndex(indexDef, *this);
  RefreshIndexDefs();
}

void TVexLocalCursor::DropIndex(const std::string& indexName) {
  CheckOpen();
  TDataLock lock(*Database);
  const TVexIndexDef* def = TableData->IndexManager->IndexDefs().FindByName(indexName);
  if (!def) throw EVexException(20021, "Index '%s' not found", {indexName});
  TableData->DropIndex(def->ObjectID, *this);
  RefreshIndexDefs();
}

void TVexLocalCursor::DropAllIndexes() {
  CheckOpen();
  TDataLock lock(*Database);
  for (;;) {
    TVexIndexDefs& defs = TableData->IndexManager->IndexDefs();
    if (defs.Count() == 0) break;
    // The last index is dropped each time, and the definitions are re-read on every pass because
    // DropIndex changes the list.
    TableData->DropIndex(defs[defs.Count() - 1].ObjectID, *this);
  }
  RefreshIndexDefs();
}

bool TVexLocalCursor::PrepareIndexForFields(const std::vector<std::string>& fieldNames,
                                            const std::vector<std::string>& directions,
                                            const std::vector<std::string>& caseModes,
                                            std::string& indexName) {
  CheckOpen();
  TDataLock lock(*Database);
  // created tells whether a new index had to be made. An existing matching index leaves it false.
  bool created = false;
  const int32_t id = TableData->IndexManager->PrepareIndexForFields(*this, fieldNames, directions,
                                                                    caseModes, created);
  RefreshIndexDefs();
  const TVexIndexDef* def = IndexDefs->FindByObjectID(id);
  // An id missing from the reloaded definitions gives an empty name.
  indexName = def ? def->Name : std::string();
  return created;
}

bool TVexLocalCursor::IndexExistsForFields(const std::vector<std::string>& fieldNames,
                                           const std::vector<std::string>& directions,
                                           const std::vector<std::string>& caseModes,
                                           std::string& indexName) {
  CheckOpen();
  TDataLock lock(*Database);
  const int32_t id =
      TableData->IndexManager->FindIndexForFields(fieldNames, directions, caseModes, SessionId());
  // A negative id means no index matches the fields, directions and case modes.
  if (id < 0) return false;
  const TVexIndexDef* def = TableData->IndexManager->IndexDefs().FindByObjectID(id);
  indexName = def ? def->Name : std::string();
  return true;
}

// ---- Values and buffers

void TVexLocalCursor::CopyFieldValue(int32_t fieldNo, bool physical, TVexCursor& destination,
                                     int32_t destinationFieldNo) {
  // With physical set, fieldNo indexes FieldDefs; otherwise it indexes VisibleFieldDefs and is
  // mapped through FieldNo. The destination number is always checked against the destination's
  // physical FieldDefs.
  const TVexFieldDefs& source = physical ? *FieldDefs : *VisibleFieldDefs;
  if (fieldNo < 0 || fieldNo >= source.Count())
    throw EVexException(10501, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, source.Count()});
  if (destinationFieldNo < 0 || destinationFieldNo >= destination.FieldDefs->Count())
    throw EVexException(10502, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {destinationFieldNo, destination.FieldDefs->Count()});
  const int32_t physicalNo = physical ? fieldNo : source[fieldNo].FieldNo;
  auto* target = dynamic_cast<TVexLocalCursor*>(&destination);
  const bool fromBlob = IsBlobField(physicalNo);
  const bool toBlob = target && target->IsBlobField(destinationFieldNo);
  // BLOB contents are copied directly only when the destination is also a local cursor. Any other
  // destination goes through a variant.
  if (target && (fromBlob || toBlob)) {
    CopyBlobValue(physicalNo, *target, destinationFieldNo);
    return;
  }
  TVexVariant value;
  GetFieldValue(value, fieldNo, physical);
  // On that variant path a non-NULL BLOB value is refused with 30040. A NULL one is copied.
  if (value.IsBlob() && !value.IsNull()) throw EVexException(30040, "Not implemented yet");
  destination.SetFieldValue(value, destinationFieldNo, nullptr, true);
}

// A NULL source gives the target a NULL of the target field's type. A BLOB of the same type and
// stored form is copied as stored bytes, with no decompress or recompress. Everything else goes
// through a variant.
void TVexLocalCursor::CopyBlobValue(int32_t fieldNo, TVexLocalCursor& target,
                                    int32_t targetFieldNo) {
  CheckOpen();
  target.CheckOpen();
  const TVexFieldDef& from = (*FieldDefs)[fieldNo];
  const TVexFieldDef& to = (*target.FieldDefs)[targetFieldNo];
  uint8_t* targetBuffer = target.RecordBuffer.Data();
  if (GetNullBit(RecordBuffer.Data(), fieldNo)) {
    TVexVariant none;
    none.Clear(to.StorageType());
    target.SetFieldValue(none, targetFieldNo, targetBuffer, true);
    return;
  }
  // Both fields must be BLOB fields of one storage type whose bytes read back the same; see
  // SameStoredForm.
  if (IsBlobField(fieldNo) && target.IsBlobField(targetFieldNo) &&
      from.StorageType() == to.StorageType() && SameStoredForm(from, to)) {
    // The stored bytes, as they are: they read back the same under the target's settings.
    TVexBlobValue value;
    {
      TDataLock lock(*Database);
      TableData->ReadBlobValue(SessionId(), RecordBuffer.Data(), fieldNo, value);
    }
    // The guard is declared before the target's lock, so ReleaseBlobValue runs after that lock is
    // released. It also runs when the write fails.
    struct TRelease {
      TVexTableData& Table;
      TVexBlobValue& Value;
      ~TRelease() { Table.ReleaseBlobValue(Value); }
    } release{*TableData, value};
    // The source's section was released before this one is entered; the two cursors may belong to
    // different databases.
    TDataLock lock(*target.Database);
    target.KeepStoredBlob(targetBuffer, targetFieldNo);
    target.TableData->WriteBlobValue(targetBuffer, targetFieldNo, value);
    target.NoteWrittenBlob(targetFieldNo);
    return;
  }
  // Different types or stored forms: through the value.
  TVexVariant value;
  // A BLOB source is read as a whole and turned into a variant by its own type, such as MEMO text
  // or WIDEMEMO UTF-16.
  if (IsBlobField(fieldNo)) {
    std::unique_ptr<TVexStream> reader = OpenBlobReader(fieldNo, RecordBuffer.Data());
    value = BlobBytesToVariant(from.StorageType(), ReadWholeBlob(*reader));
  } else {
    GetFieldValue(value, fieldNo, true);
  }
  if (target.IsBlobField(targetFieldNo)) {
    const std::string bytes = VariantToBlobBytes(to.StorageType(), value);
    target.StoreBlob(targetFieldNo, bytes.data(), int64_t(bytes.size()));
  } else {
    target.SetFieldValue(value, targetFieldNo, targetBuffer, true);
  }
}

// A field is listed once, however often it is written during one edit.
void TVexLocalCursor::NoteWrittenBlob(int32_t fieldNo) {
  if (std::find(WrittenBlobFields_.begin(), WrittenBlobFields_.end(), fieldNo) ==
      WrittenBlobFields_.end())
    WrittenBlobFields_.push_back(fieldNo);
}

void TVexLocalCursor::InitRecord(uint8_t* buffer, bool applyDefaults) {
  // The base runs without defaults; the table's field manager applies them under the section.
  // SuppressDefaults turns this off.
  TVexCursor::InitRecord(buffer, false);
  if (applyDefaults && !SuppressDefaults && TableData && TableData->FieldManager) {
    TDataLock lock(*Database);
    TableData->FieldManager->ApplyDefaults(Session, buffer);
  }
}

// Blob caches attached to this buffer are freed before its memory goes.
void TVexLocalCursor::FreeRecordBuffer(TVexMemoryBlock& buffer) {
  if (TableData && buffer) TableData->FreeBlobCaches(buffer.Data());
  TVexCursor::FreeRecordBuffer(buffer);
}

// ---- Navigation

int32_t TVexLocalCursor::GetRecordCount() {
  // Counts above INT32_MAX are clamped. For example, 3,000,000,000 rows report 2147483647.
  CheckOpen();
  TDataLock lock(*Database);
  return int32_t(std::min<int64_t>(INT32_MAX, TableData->GetCursorRecordCount(*this)));
}

int32_t TVexLocalCursor::GetRecord(TVexGetRecordMode mode) {
  CheckOpen();
  TDataLock lock(*Database);
  return TableData->GetRecord(*this, mode);
}

// The fast path works only from the start of the table (Bof set, Eof clear). Any other position
// steps through the base class. Each run of rows is read under the section, but rows are visited
// without it, so visit may use other cursors.
void TVexLocalCursor::ScanForward(const std::function<bool()>& visit) {
  CheckOpen();
  if (!Bof || Eof) {
    TVexCursor::ScanForward(visit);
    return;
  }
  TVexRowRun run;
  for (;;) {
    int32_t read;
    {
      TDataLock lock(*Database);
      read = TableData->ReadRowRun(*this, run);
    }
    if (read < 0) {
      // An index order or range: from the last row handed over, step by step.
      TVexCursor::ScanForward(visit);
      return;
    }
    if (!RecordBuffer) RecordBuffer = AllocRecordBuffer();
    // Each row is copied up to the smaller of the run's row size and this cursor's buffer size.
    const size_t rowSize = size_t(std::min(run.RowSize, RecordBufferSize));
    for (size_t i = 0; i < run.Ids.size(); ++i) {
      std::memcpy(RecordBuffer.Data(), run.Rows.data() + i * size_t(run.RowSize), rowSize);
      CurrentRecordID = run.Ids[i];
      // The record ID is written into the row only when the buffer has a position slot large
      // enough for it.
      if (PositionOffset > 0 && RecordBufferSize >= PositionOffset + kVexRecordIDSize)
        SetRecordID(RecordBuffer.Data(), CurrentRecordID);
      Bof = Eof = false;
      if (!visit()) return;
    }
    // A count of 0 marks the last run: after its rows the cursor is at Eof. A positive count reads
    // the next run.
    if (read == 0) {
      Eof = true;
      Bof = false;
      return;
    }
  }
}

void TVexLocalCursor::SetRecNo(int32_t recNo) {
  CheckOpen();
  TDataLock lock(*Database);
  TableData->GoToRecordNumber(*this, recNo);
}

int32_t TVexLocalCursor::GetRecNo() {
  CheckOpen();
  TDataLock lock(*Database);
  return int32_t(std::min<int64_t>(INT32_MAX, TableData->GetRecordNumber(*this)));
}

// First and Last only set the flags. The next GetRecord with grmNext or grmPrior reads from that
// end.
void TVexLocalCursor::First() {
  Bof = true;
  Eof = false;
}

void TVexLocalCursor::Last() {
  Eof = true;
  Bof = false;
}

// ---- Edits

bool TVexLocalCursor::ReReadCurrent() {
  // The stored row at CurrentRecordID overwrites RecordBuffer, so callers save the buffer first
  // when they need it. Every caller here holds the section.
  return TableData->GetRecord(*this, grmCurrent) == vgrOK;
}

bool TVexLocalCursor::SameRow(const uint8_t* a, const uint8_t* b) const {
  // Compared once per changed row: the copies reuse the thread's scratch rows.
  thread_local std::vector<uint8_t> x, y;
  // The rows are compared as copies, so CanonicalizeRecord changes neither a nor b. Only DataSize
  // bytes are compared, not the whole record buffer.
  x.assign(a, a + DataSize);
  y.assign(b, b + DataSize);
  CanonicalizeRecord(x.data());
  CanonicalizeRecord(y.data());
  return std::memcmp(x.data(), y.data(), size_t(DataSize)) == 0;
}

// Result codes: −9 temporary table, −13 table lock not taken, −12 record lock not taken, −6 row
// gone, −4 row changed since it was shown. On success in multi-user mode, the locks stay held
// until Post or CancelEdit.
int32_t TVexLocalCursor::BeginEdit() {
  CheckOpen();
  LastResult = 0;
  // Temporary tables refuse edits before any lock is taken.
  if (Temporary) return LastResult = -9;
  if (MultiUserDisk()) {
    if (!TakeWriteLock(kEditLock, EditTableLock)) return LastResult = -13;
    if (!TakeRecordLock()) {
      if (!Session || !Session->InTransaction) UnlockTable(HeldTableLockType_);
      return LastResult = -12;
    }
    TDataLock lock(*Database);
    TVexMemoryBlock shown(RecordBufferSize, false);
    std::memcpy(shown.Data(), RecordBuffer.Data(), size_t(RecordBufferSize));
    int32_t result = 0;
    // The stored row is read again under the locks. If it differs from what the user saw, the edit
    // is refused and the new row is left in the buffer.
    if (!ReReadCurrent())
      result = -6;
    else if (!SameRow(RecordBuffer.Data(), shown.Data()))
      result = -4;
    if (result != 0) {
      // Gone: the row stays as shown; changed: the stored row is shown now.
      if (result == -6) std::memcpy(RecordBuffer.Data(), shown.Data(), size_t(RecordBufferSize));
      ReleaseRecordLock();
      if (!Session || !Session->InTransaction) UnlockTable(HeldTableLockType_);
      return LastResult = result;
    }
  }
  // OldRecordBuffer keeps the row as the edit starts. Post compares the stored row with it, and
  // KeepStoredBlob and DropWrittenBlobs use it to see the row's own BLOB values.
  std::memcpy(OldRecordBuffer.Data(), RecordBuffer.Data(), size_t(RecordBufferSize));
  return LastResult;
}

void TVexLocalCursor::CancelEdit(bool cancelInsert) {
  // Only write streams close; read streams opened during the edit stay open.
  CloseBlobs(true);
  if (!TableData) {
    WrittenBlobFields_.clear();
    return;
  }
  // For a cancelled insert the written-field list is simply cleared: there is no stored row whose
  // values could need keeping.
  if (cancelInsert) {
    WrittenBlobFields_.clear();
    TDataLock lock(*Database);
    TableData->CheckBlobFields(RecordBuffer.Data());
    return;
  }
  // Values assigned during the edit are dropped; the row keeps its stored ones.
  DropWrittenBlobs(false);
  if (DiskTable()) {
    TDataLock lock(*Database);
    TableData->FreeBlobCaches(RecordBuffer.Data());
  }
  if (MultiUserDisk()) {
    if (RecordLockHeld_) ReleaseRecordLock();
    if (TableLockHeld_ && (!Session || !Session->InTransaction)) UnlockTable(HeldTableLockType_);
  }
}

int32_t TVexLocalCursor::Post(bool insert) {
  CheckOpen();
  LastResult = 0;
  LastResultText.clear();
  const bool inTransaction = Session && Session->InTransaction;
  // Every lock this post took goes at the end; the table lock stays inside a transaction.
  struct TRelease {
    // Locals are destroyed in reverse order. Auto-increment values are returned while the section
    // is still held, the section is released next, and this guard releases the process locks last.
    // The commit in CommitUnderLocks therefore happens before any lock goes.
    TVexLocalCursor* Self;
    bool InTransaction;
    uint8_t EditLock = 0;  // the edit's table lock, held until the post lock is taken
    ~TRelease() {
      try {
        if (Self->RecordLockHeld_) Self->ReleaseRecordLock();
        if (Self->TableLockHeld_ && !InTransaction) Self->UnlockTable(Self->HeldTableLockType_);
        if (EditLock != 0) Self->UnlockTable(EditLock);
      } catch (const Exception&) {
      }
    }
  } release{this, inTransaction};
  // Result codes: −13 post lock not taken, −8 constraint failed (its message is in
  // LastResultText), −1 insert failed, −6 row gone, −4 row changed since BeginEdit, −2 update
  // failed.
  if (MultiUserDisk()) {
    // The edit's table lock stays while the post lock is awaited: without it another process
    // could lock the table for its transaction in between and then wait for this edit's
    // record lock while this post waits for that transaction.
    if (TableLockHeld_ && !inTransaction) {
      // A post lock left from an earlier post is released here and taken again below;
      // TakeWriteLock records only one held type.
      if (HeldTableLockType_ == kPostLock) {
        UnlockTable(HeldTableLockType_);
      } else {
        release.EditLock = HeldTableLockType_;
        TableLockHeld_ = false;
      }
    }
    // Inside a transaction this succeeds at once when the session already holds the table's
    // transaction lock.
    if (!TakeWriteLock(kPostLock, PostTableLock)) return LastResult = -13;
  }
  TDataLock lock(*Database);
  if (insert) {
    // Values handed out for a row that is not stored go back, and the fields are NULL again.
    struct TTakenAutoIncs {
      // The values go back last-taken first. Each field becomes NULL again, so a retried post
      // draws new values.
      TVexLocalCursor* Self;
      std::vector<std::pair<int32_t, int64_t>> Values;
      bool Stored = false;
      ~TTakenAutoIncs() {
        if (Stored) return;
        for (auto it = Values.rbegin(); it != Values.rend(); ++it) {
          try {
            Self->TableData->ReturnAutoIncValue(*Self, it->first, it->second);
          } catch (const std::exception&) {
            // Runs while the post's own error may be on its way out: the value stays used (a
            // gap in the sequence, never a value handed out twice) and that error is reported.
          }
          SetNullBit(Self->RecordBuffer.Data(), it->first, true);
        }
      }
    } taken{this, {}};
    // Only auto-increment fields that are NULL get values, so values set by the caller stay as
    // they are.
    FillAutoIncs(taken.Values);
    try {
      TableData->ConstraintManager->CheckRecord(SessionId(), RecordBuffer.Data(), true,
                                                CurrentRecordID, true);
    } catch (const EVexException& e) {
      LastResultText = e.Message();
      return LastResult = -8;
    }
    // Write streams are closed before the insert. The written-field list is cleared because a new
    // row has no earlier values to free.
    CloseBlobs(true);
    WrittenBlobFields_.clear();
    if (!TableData->InsertRecord(*this)) return LastResult = -1;
    taken.Stored = true;
    // This commit runs only in multi-user disk mode outside a transaction; otherwise it does
    // nothing.
    CommitUnderLocks();
    SetRecordID(RecordBuffer.Data(), CurrentRecordID);
    SetRecordStatus(RecordBuffer.Data(), 3);
    ResetRecordBitmap();
    return LastResult;
  }
  // RowAsRead_ is set only by ChangeRecord and DeleteRecordAt, which read the row under a section
  // they still hold. Only then is the check skipped.
  if (!RowAsRead_) {
    const std::vector<uint8_t> edited(RecordBuffer.Data(),
                                      RecordBuffer.Data() + RecordBufferSize);
    const TVexRecordIDBytes recordID = CurrentRecordID;
    const bool present = ReReadCurrent();
    const bool unchanged = present && SameRow(RecordBuffer.Data(), OldRecordBuffer.Data());
    // The re-read overwrote the buffer and the current ID, so both are put back whatever the
    // outcome. The caller keeps its edits even after −6 or −4.
    std::memcpy(RecordBuffer.Data(), edited.data(), size_t(RecordBufferSize));
    CurrentRecordID = recordID;
    if (!present) return LastResult = -6;
    if (!unchanged) return LastResult = -4;
  }
  try {
    TableData->ConstraintManager->CheckRecord(SessionId(), RecordBuffer.Data(), false,
                                              CurrentRecordID, true);
  } catch (const EVexException& e) {
    LastResultText = e.Message();
    return LastResult = -8;
  }
  if (!TableData->UpdateRecord(*this)) return LastResult = -2;
  // Once the update is stored, a MEMORY table's values that the row no longer names are freed.
  DropWrittenBlobs(true);
  CommitUnderLocks();
  ResetRecordBitmap();
  return LastResult;
}

// Result codes: −10 temporary table, −13 table lock not taken, −12 record lock not taken, −7 row
// gone, −5 row changed since shown, −3 delete failed. Inside a transaction, the transaction lock
// stands in for both table locks.
int32_t TVexLocalCursor::DeleteRecord() {
  CheckOpen();
  LastResult = 0;
  if (Temporary) return LastResult = -10;
  const bool inTransaction = Session && Session->InTransaction;
  struct TRelease {
    TVexLocalCursor* Self;
    bool InTransaction;
    uint8_t EditLock = 0;  // the delete's table lock, held until the post lock is taken
    ~TRelease() {
      try {
        if (Self->RecordLockHeld_) Self->ReleaseRecordLock();
        if (Self->TableLockHeld_ && !InTransaction) Self->UnlockTable(Self->HeldTableLockType_);
        if (EditLock != 0) Self->UnlockTable(EditLock);
      } catch (const Exception&) {
      }
    }
  } release{this, inTransaction};
  // When the record lock is not taken, the release guard still releases the edit table lock
  // outside a transaction.
  if (MultiUserDisk()) {
    if (!TakeWriteLock(kEditLock, EditTableLock)) return LastResult = -13;
    if (!TakeRecordLock()) return LastResult = -12;
    // The delete is committed at once: like a post, it writes the file under the post lock,
    // which keeps readers of the table out while the pages change. The edit lock stays until
    // the post lock is held, for the same reason as in Post.
    if (!inTransaction) {
      release.EditLock = HeldTableLockType_;
      TableLockHeld_ = false;
      if (!TakeWriteLock(kPostLock, PostTableLock)) return LastResult = -13;
    }
  }
  TDataLock lock(*Database);
  // The comparison is with the row as shown in the buffer, not with OldRecordBuffer: a delete
  // needs no BeginEdit.
  if (!RowAsRead_) {
    TVexMemoryBlock shown(RecordBufferSize, false);
    std::memcpy(shown.Data(), RecordBuffer.Data(), size_t(RecordBufferSize));
    const TVexRecordIDBytes recordID = CurrentRecordID;
    const bool present = ReReadCurrent();
    const bool same = present && SameRow(RecordBuffer.Data(), shown.Data());
    // Only the ID is put back. After a refusal the buffer shows the stored row.
    CurrentRecordID = recordID;
    if (!present) return LastResult = -7;
    if (!same) return LastResult = -5;
  }
  if (!TableData->DeleteRecord(*this)) return LastResult = -3;
  CommitUnderLocks();
  ResetRecordBitmap();
  return LastResult;
}

// The row at recordID is read into RecordBuffer. The result is false when no row is stored there.
bool TVexLocalCursor::ReadRowAt(const TVexRecordIDBytes& recordID) {
  Bof = Eof = false;
  CurrentRecordID = recordID;
  return TableData->GetRecord(*this, grmCurrent) == vgrOK;
}

namespace {
// Sets a flag for one step and clears it again however the step ends.
class TFlagScope {
 public:
  // On exit the flag is set to false, not to its earlier value.
  explicit TFlagScope(bool& flag) : Flag_(flag) { Flag_ = true; }
  ~TFlagScope() { Flag_ = false; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& Flag_;
};
}  // namespace

int32_t TVexLocalCursor::ChangeRecord(const TVexRecordIDBytes& recordID,
                                      const std::function<void()>& change) {
  CheckOpen();
  // Temporary tables and multi-user disk tables use the base class sequence with its locks. The
  // path below needs one process and a non-temporary table.
  if (Temporary || MultiUserDisk()) return TVexCursor::ChangeRecord(recordID, change);
  // One section covers the read, the change and the post, so no other thread of this process can
  // change the row in between.
  TDataLock lock(*Database);
  if (!ReadRowAt(recordID)) return kRecordGone;
  int32_t result = BeginEdit();
  if (result < 0) return result;
  // A change that began any table operation on this thread, even one on another table, loses the
  // as-read shortcut.
  const uint64_t operationsBefore = tTableOperations;
  try {
    change();
  } catch (...) {
    CancelEdit(false);
    throw;
  }
  if (tTableOperations != operationsBefore) {
    // The change reached into a table (a cursor of this thread may have changed the row):
    // the post compares with the stored row.
    result = Post(false);
  } else {
    // BeginEdit copied the row as read into OldRecordBuffer, the section has been held since
    // the read, and the change only assigned values.
    const TFlagScope asRead(RowAsRead_);
    result = Post(false);
  }
  // A refused post cancels the edit, so values written during the change are freed and the locks
  // are released.
  if (result < 0) CancelEdit(false);
  return result;
}

int32_t TVexLocalCursor::DeleteRecordAt(const TVexRecordIDBytes& recordID) {
  CheckOpen();
  if (Temporary || MultiUserDisk()) return TVexCursor::DeleteRecordAt(recordID);
  TDataLock lock(*Database);
  if (!ReadRowAt(recordID)) return kRecordGone;
  // The row was just read under this section, so DeleteRecord skips comparing it again.
  const TFlagScope asRead(RowAsRead_);
  return DeleteRecord();
}

// ---- Index, filter and searches

void TVexLocalCursor::SetIndex(const std::vector<std::string>& fieldNames,
                               const std::vector<std::string>& directions,
                               const std::vector<std::string>& caseModes, int32_t keyFieldCount) {
  // A matching index is made if none exists, and the cursor switches to it.
  std::string name;
  PrepareIndexForFields(fieldNames, directions, caseModes, name);
  SetIndexName(name);
  // KeyFieldCount is set after the index, so the index change does not replace it.
  KeyFieldCount = keyFieldCount;
  ResetRecordBitmap();
}

void TVexLocalCursor::SetFilter(const std::string& filterText, uint32_t options) {
  // The SQL expression hooks are registered before parsing, which needs them.
  RegisterSqlExpressionHooks();
  // options: bit 0 compares texts without regard to case, bit 1 turns off partial ('*') compares.
  auto expression = std::make_unique<TVexExpression>();
  // The last argument enables partial compares when bit 1 is clear. For example, options 3 give a
  // case-insensitive compare without partial matches. Locate reads bit 1 the other way round.
  expression->ParseFilter(this, filterText, (options & 1) != 0, (options & 2) == 0);
  FilterExpression = MakeOwned<TVexExpression>(std::move(expression));
  ResetRecordBitmap();
}

void TVexLocalCursor::ResetFilterCache() {
  FilterExpression.reset();
  ResetRecordBitmap();
}

bool TVexLocalCursor::Locate(const std::vector<std::string>& fieldNames,
                             std::span<const TVexVariant* const> values, uint32_t options) {
  CheckOpen();
  if (fieldNames.size() != values.size())
    throw EVexException(10119, "Locate needs one value per field - fields = %d, values = %d",
                        {int32_t(fieldNames.size()), int32_t(values.size())});
  std::vector<int32_t> fieldNos;
  for (const std::string& name : fieldNames) {
    const int32_t no = VisibleFieldDefs->IndexOfName(name);
    if (no < 0) throw EVexException(30027, "Field '%s' not found", {name});
    fieldNos.push_back(no);
  }
  // Bit 0 makes the compare case-insensitive; bit 1 turns partial compares on.
  const bool caseInsensitive = options & 1, partial = options & 2;
  TDataLock lock(*Database);
  const TVexMemoryBlock saved = SavePosition();
  TVexMemoryBlock shown(RecordBufferSize, false);
  std::memcpy(shown.Data(), RecordBuffer.Data(), size_t(RecordBufferSize));
  First();
  TVexVariant value;
  // This is a linear scan from the first row in cursor order. Fields are looked up by visible
  // number.
  while (TableData->GetRecord(*this, grmNext) == vgrOK) {
    bool match = true;
    for (size_t i = 0; i < fieldNos.size() && match; ++i) {
      GetFieldValue(value, fieldNos[i], false);
      // NULL matches only NULL, and a nullptr value counts as NULL. For example, fields A,B with
      // values 1,nullptr match a row where A=1 and B is NULL.
      if (value.IsNull() || values[i] == nullptr || values[i]->IsNull())
        match = value.IsNull() && (values[i] == nullptr || values[i]->IsNull());
      else
        match = value.Compare(*values[i], false, partial, caseInsensitive) == 0;
    }
    if (match) return true;
  }
  // With no match, the position and the buffer are restored. After a match, the cursor stays on
  // the found row.
  RestorePosition(saved);
  std::memcpy(RecordBuffer.Data(), shown.Data(), size_t(RecordBufferSize));
  return false;
}

// Lookup is Locate with options 0, so it also moves the cursor to the found row.
bool TVexLocalCursor::Lookup(const std::vector<std::string>& fieldNames,
                             std::span<const TVexVariant* const> values) {
  return Locate(fieldNames, values, 0);
}

TVexMemoryBlock TVexLocalCursor::BuildKey(std::span<const TVexVariant* const> values,
                                          int32_t& count) {
  const TVexIndexDef* def = IndexDefs ? IndexDefs->FindByObjectID(ActiveIndexID) : nullptr;
  if (!def)
    throw EVexException(20258,
                        "No active index is set for Key search. Set Table.IndexName to the index "
                        "on search fields.");
  // Extra values are ignored. For example, 3 values on a 2-column index give count 2.
  count = std::min<int32_t>(int32_t(values.size()), def->ColumnCount());
  TVexMemoryBlock key = AllocKeyBuffer();
  TVexCursor::InitRecord(key.Data(), false);
  for (int32_t i = 0; i < count; ++i) {
    const std::string& name = def->Columns[size_t(i)].FieldName;
    const int32_t fieldNo = FieldDefs->IndexOfName(name);
    if (fieldNo < 0) throw EVexException(30027, "Field '%s' not found", {name});
    // A nullptr value leaves that column as InitRecord set it.
    if (values[size_t(i)]) SetFieldValue(*values[size_t(i)], fieldNo, key.Data(), true);
  }
  return key;
}

bool TVexLocalCursor::FindKey(std::span<const TVexVariant* const> keyValues) {
  CheckOpen();
  int32_t count = 0;
  TVexMemoryBlock key = BuildKey(keyValues, count);
  // The search compares count columns of the active index for equality, starting from First and
  // reading forward.
  auto condition = TVexScanSearchCondition::MakeKey(ActiveIndexID, vscEqual, key.Data(),
                                                    RecordSizeWithPosition, count);
  TDataLock lock(*Database);
  First();
  return TableData->FindByKey(*this, *condition, grmNext);
}

// ---- BLOBs


bool TVexLocalCursor::IsBlobField(int32_t fieldNo) const {
  // This is false for an out-of-range number and while field definitions are absent, so callers
  // use it to check numbers too.
  return FieldDefs && fieldNo >= 0 && fieldNo < FieldDefs->Count() &&
         IsBlobStorageType((*FieldDefs)[fieldNo].StorageType());
}

// At most one writable stream may be open per field; read streams are not limited. The cursor owns
// each stream in BlobStreams, and the returned pointer stays valid until CloseBlob, CloseBlobs,
// WriteBlob or CloseCursor removes it.
TVexStream* TVexLocalCursor::OpenBlob(int32_t fieldNo, uint8_t mode, bool insert, bool edit,
                                      bool browse) {
  CheckOpen();
  if (fieldNo < 0 || fieldNo >= FieldDefs->Count())
    throw EVexException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, FieldDefs->Count()});
  if (mode > TVexLocalBLOBStream::kReadWrite)
    throw EVexException(10111, "Invalid BLOB open mode = %d", {int32_t(mode)});
  const bool writing = mode != TVexLocalBLOBStream::kRead;
  if (writing)
    for (const auto& open : BlobStreams)
      if (AsLocal(open).FieldNo() == fieldNo && AsLocal(open).Writable())
        throw EVexException(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                            {fieldNo, (*FieldDefs)[fieldNo].Name});
  // In multi-user mode the value is read under a shared table lock, and a record shown in
  // browse state is read again first, so that the value is the stored one.
  const bool locked = MultiUserDisk();
  // A multi-user table lock of type 1 is held only while the stream is opened. The TUnlock guard
  // releases it on every return. When it cannot be taken, the result is nullptr.
  if (locked && !LockTable(1, PostTableLock.Tries, PostTableLock.PauseMs)) return nullptr;
  struct TUnlock {
    TVexLocalCursor* Self;
    bool Locked;
    ~TUnlock() {
      try {
        if (Locked) Self->UnlockTable(1);
      } catch (const Exception&) {
      }
    }
  } unlock{this, locked};
  TDataLock lock(*Database);
  // Only a browse read that opens the first stream reads the row again. If the row is gone, the
  // result is nullptr.
  if (locked && browse && !insert && !edit && !writing && BlobStreams.empty() &&
      !ReReadCurrent())
    return nullptr;
  // The wrapper keeps this cursor's record buffer, which WriteBlob later uses to store the written
  // value.
  auto stream = std::make_unique<TVexLocalBLOBStream>(
      Adopt(TableData->OpenBlobStream(*this, fieldNo, mode)), mode, fieldNo, RecordBuffer.Data());
  BlobStreams.push_back(std::move(stream));
  return BlobStreams.back().get();
}

// The caller owns the returned stream. It is not put in BlobStreams, so WriteBlob and CloseBlobs
// never see it.
std::unique_ptr<TVexStream> TVexLocalCursor::OpenBlobReader(int32_t fieldNo,
                                                           const uint8_t* recordBuffer) {
  CheckOpen();
  if (!IsBlobField(fieldNo))
    throw EVexException(10110, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, FieldDefs->Count()});
  TDataLock lock(*Database);
  // A null buffer means the current row, as in ReadBlobFieldValue.
  if (!recordBuffer || recordBuffer == RecordBuffer.Data())
    return std::make_unique<TVexLocalBLOBStream>(
        Adopt(TableData->OpenBlobStream(*this, fieldNo, TVexLocalBLOBStream::kRead)),
        TVexLocalBLOBStream::kRead, fieldNo, RecordBuffer.Data());
  // Another buffer of this cursor (a row under a record filter): its stored bytes.
  TVexBlobValue value;
  TableData->ReadBlobValue(SessionId(), recordBuffer, fieldNo, value);
  // The field's descriptor gets the stored block count and uncompressed size, so the compressed
  // stream can decode the stored bytes.
  TVexBLOBDescriptor descriptor = FieldDescriptor((*FieldDefs)[fieldNo]);
  descriptor.BlockCount = value.BlockCount;
  descriptor.UncompressedSize = value.UncompressedSize;
  // A stored size of 0 or less gives an empty memory stream and tells the compressed stream the
  // value is empty.
  const bool empty = value.StoredSize <= 0;
  auto stored = empty ? std::make_unique<TVexMemoryStream>()
                      : std::make_unique<TVexMemoryStream>(std::move(value.Data));
  if (!empty) stored->SetSize(value.StoredSize);
  return std::make_unique<TVexLocalBLOBStream>(
      std::make_unique<TVexCompressedBLOBStream>(std::move(stored), false, empty, descriptor),
      TVexLocalBLOBStream::kRead, fieldNo, nullptr);
}

void TVexLocalCursor::ReadBlobFieldValue(int32_t fieldNo, const uint8_t* recordBuffer,
                                         TVexVariant& value) {
  CheckOpen();
  if (!IsBlobField(fieldNo)) throw EVexException(20171, "Cannot find blob field");
  const TVexStorageType type = (*FieldDefs)[fieldNo].StorageType();
  // A NULL field gives a typed NULL without opening any stream.
  if (!recordBuffer) recordBuffer = RecordBuffer.Data();
  if (GetNullBit(recordBuffer, fieldNo)) {
    value.Clear(type);
    return;
  }
  std::unique_ptr<TVexStream> reader = OpenBlobReader(fieldNo, recordBuffer);
  value = BlobBytesToVariant(type, ReadWholeBlob(*reader));
}

void TVexLocalCursor::StoreBlob(int32_t fieldNo, const void* data, int64_t size) {
  CheckOpen();
  if (!IsBlobField(fieldNo))
    throw EVexException(10118, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, FieldDefs->Count()});
  // The stream is opened in write mode as an edit. A nullptr result, which comes from an untaken
  // multi-user lock, raises 10117.
  TVexStream* stream = OpenBlob(fieldNo, TVexLocalBLOBStream::kWrite, false, true, false);
  if (!stream) throw EVexException(10117, "Cannot open BLOB field %s", {(*FieldDefs)[fieldNo].Name});
  try {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Data is written in pieces of at most 2^30 bytes, because WriteChecked takes an int32 count.
    // After a failure the stream is closed and nothing is stored.
    for (int64_t done = 0; done < size;) {
      const int32_t n = int32_t(std::min<int64_t>(size - done, int64_t(1) << 30));
      stream->WriteChecked(bytes + done, n, 10147);
      done += n;
    }
  } catch (...) {
    CloseBlob(stream);
    throw;
  }
  WriteBlob(fieldNo);
}

void TVexLocalCursor::WriteBlob(int32_t fieldNo) {
  if (!FieldDefs || fieldNo < 0 || fieldNo >= FieldDefs->Count())
    throw EVexException(10118, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, FieldDefs ? FieldDefs->Count() : 0});
  // The streams of the field leave the list whatever happens while their values are stored.
  std::vector<std::unique_ptr<TVexStream>> streams;
  // Every stream of the field leaves the list, read streams too. The moved streams are destroyed
  // when this function returns, after their values are stored.
  for (auto it = BlobStreams.begin(); it != BlobStreams.end();) {
    if (AsLocal(*it).FieldNo() == fieldNo) {
      streams.push_back(std::move(*it));
      it = BlobStreams.erase(it);
    } else {
      ++it;
    }
  }
  // Without an open table, the streams are only dropped.
  if (!TableData) return;
  TDataLock lock(*Database);
  for (const auto& stream : streams) {
    TVexLocalBLOBStream& local = AsLocal(stream);
    // Read streams, and streams with no record buffer such as those from OpenBlobReader, store
    // nothing.
    if (!local.Writable() || !local.RecordBuffer()) continue;
    KeepStoredBlob(local.RecordBuffer(), fieldNo);
    TableData->SetBlobFromStream(local.RecordBuffer(), fieldNo, local.Inner());
    // Only values written into the cursor's own buffer are listed for DropWrittenBlobs.
    if (local.RecordBuffer() == RecordBuffer.Data()) NoteWrittenBlob(fieldNo);
  }
}

void TVexLocalCursor::KeepStoredBlob(uint8_t* recordBuffer, int32_t fieldNo) {
  // A MEMORY table's record buffer names the stored row's own value; assigning a new one
  // would free it at once and leave the row without its value when the edit is cancelled or
  // refused. The buffer lets go of it instead; a successful update frees it.
  if (!dynamic_cast<TVexMemoryTableData*>(TableData) || GetNullBit(recordBuffer, fieldNo)) return;
  // The test applies only to MEMORY tables and to fields whose current value is not NULL.
  const TVexFieldDef& def = (*FieldDefs)[fieldNo];
  uint8_t* slot = recordBuffer + def.RecordBufferOffset();
  const uint8_t* old = OldRecordBuffer ? OldRecordBuffer.Data() + def.RecordBufferOffset() : nullptr;
  // The value counts as the row's own only when the slot bytes equal the OldRecordBuffer slot and
  // that field was not NULL there.
  const bool stored = old && !GetNullBit(OldRecordBuffer.Data(), fieldNo) &&
                      std::memcmp(slot, old, size_t(kVexBlobSlotSize)) == 0;
  if (!stored) return;
  // After the slot is cleared and marked NULL, the following write finds no earlier value to free.
  std::memset(slot, 0, size_t(kVexBlobSlotSize));
  SetNullBit(recordBuffer, fieldNo, true);
}

void TVexLocalCursor::DropWrittenBlobs(bool posted) {
  if (!TableData) {
    WrittenBlobFields_.clear();
    return;
  }
  // Asked on every post: the answer is kept for the table object it was found for.
  if (KindOf_ != TableData) {
    KindOf_ = TableData;
    MemoryTable_ = dynamic_cast<TVexMemoryTableData*>(TableData) != nullptr;
  }
  // Only MEMORY tables free values here; for other tables the list is simply cleared.
  if (!MemoryTable_) {
    WrittenBlobFields_.clear();
    return;
  }
  // The list is taken out first, so it is empty afterwards whatever happens below.
  std::vector<int32_t> fields;
  fields.swap(WrittenBlobFields_);
  if (posted) {
    // Every value the row had before and names no longer goes: one replaced by a written
    // value, and one the edit set to NULL (no stream wrote it).
    fields.clear();
    if (OldRecordBuffer)
      for (int32_t i = 0; i < FieldDefs->Count(); ++i)
        if (IsBlobStorageType((*FieldDefs)[i].StorageType())) fields.push_back(i);
  }
  if (fields.empty()) return;
  TDataLock lock(*Database);
  // Posted: the values the row had before; cancelled: the values assigned since.
  uint8_t* buffer = posted ? OldRecordBuffer.Data() : RecordBuffer.Data();
  // After a post, each BLOB field's old value is freed unless the new row still names it. For
  // example, old slot X and new slot Y: X is freed. New slot X: X is kept. New value NULL: X is
  // freed.
  for (int32_t fieldNo : fields) {
    if (posted && !GetNullBit(RecordBuffer.Data(), fieldNo)) {
      const int32_t offset = (*FieldDefs)[fieldNo].RecordBufferOffset();
      if (std::memcmp(RecordBuffer.Data() + offset, buffer + offset, size_t(kVexBlobSlotSize)) ==
          0)
        continue;  // still the row's value
    }
    try {
      // A value that is already freed raises EVexException, which is ignored so the remaining
      // fields are still handled.
      TableData->FreeBlobCache(buffer, fieldNo);
    } catch (const EVexException&) {
      // Already gone: nothing is left to free.
    }
  }
}

// A pointer not in the list is ignored. Destroying the unique_ptr destroys the stream.
void TVexLocalCursor::CloseBlob(TVexStream* stream) {
  auto it = std::find_if(BlobStreams.begin(), BlobStreams.end(),
                         [&](const std::unique_ptr<TVexStream>& s) { return s.get() == stream; });
  if (it != BlobStreams.end()) BlobStreams.erase(it);
}

// With onlyWritable set, read streams stay open.
void TVexLocalCursor::CloseBlobs(bool onlyWritable) {
  if (!onlyWritable) {
    BlobStreams.clear();
    return;
  }
  std::erase_if(BlobStreams,
                [](const std::unique_ptr<TVexStream>& s) { return AsLocal(s).Writable(); });
}

void TVexLocalCursor::FillAutoIncs(std::vector<std::pair<int32_t, int64_t>>& taken) {
  // A result table copies its rows: a NULL there (an outer join's) stays NULL.
  TVexBaseFieldManager* fields = TableData->FieldManager.get();
  // A temporary table gets no auto-increment values at all.
  if (!fields || Temporary) return;
  uint8_t* buffer = RecordBuffer.Data();
  for (int32_t i = 0; i < fields->FieldDefs().Count(); ++i) {
    // Only auto-increment fields that are NULL get values; a value already set is kept.
    if (!IsAutoIncDataType(fields->FieldDefs()[i].DataType()) || !GetNullBit(buffer, i)) continue;
    const int64_t value = TableData->GetNextAutoIncValue(*this, i);
    taken.emplace_back(i, value);
    // Each (field, value) pair is recorded in order, so Post's guard can hand the values back
    // last-taken first.
    fields->StoreAutoIncValue(buffer, i, value);
  }
}

int64_t TVexLocalCursor::GetNextAutoIncValue(int32_t fieldNo) {
  CheckOpen();
  TDataLock lock(*Database);
  return TableData->GetNextAutoIncValue(*this, fieldNo);
}

// ---- Changes outside transactions

void TVexLocalCursor::BeginSession() {
  // Changes are marked uncommitted only outside a transaction; inside one, the transaction commits
  // them.
  if (!Session || !Session->InTransaction) UncommittedChanges = true;
}

// This does nothing without a session, inside a transaction, with no uncommitted changes or with
// the cursor closed.
void TVexLocalCursor::CommitSession() {
  if (!Session || Session->InTransaction || !UncommittedChanges || !TableData) return;
  TDataLock lock(*Database);
  TableData->CommitSession(*Session, false);
  UncommittedChanges = false;
}

// Unlike CommitSession, this commits even when UncommittedChanges is false.
void TVexLocalCursor::CommitUnderLocks() {
  // Another process may take the row or the table as soon as this post or delete lets go of
  // them, and reads the file then: the change must be there already, or its edit starts from
  // the row as it was and overwrites this one. Every change is committed so, also one made
  // after a session's first change was committed here.
  if (!MultiUserDisk() || !Session || Session->InTransaction || !TableData) return;
  TDataLock lock(*Database);
  TableData->CommitSession(*Session, false);
  UncommittedChanges = false;
}

// The conditions match CommitSession: only changes made outside a transaction are rolled back.
void TVexLocalCursor::RollbackSession() {
  if (!Session || Session->InTransaction || !UncommittedChanges || !TableData) return;
  TDataLock lock(*Database);
  TableData->RollbackSession(*Session, false);
  UncommittedChanges = false;
}

bool TVexLocalCursor::KeepsStatementSavepoint() const {
  // Outside a transaction a disk table's statement is undone by its session bracket; tables
  // of the other engines write at once and keep the savepoint in every case.
  if (!TableData) return false;
  // For example, a disk table outside a transaction keeps none, while a MEMORY table keeps one
  // both inside and outside.
  return !DiskTable() || (Session && Session->InTransaction);
}

// Like the release and rollback below, this does nothing where no savepoint is kept.
void TVexLocalCursor::SetStatementSavepoint() {
  if (!KeepsStatementSavepoint()) return;
  TDataLock lock(*Database);
  TableData->SetStatementSavepoint(*this);
}

void TVexLocalCursor::ReleaseStatementSavepoint() {
  if (!KeepsStatementSavepoint()) return;
  TDataLock lock(*Database);
  TableData->ReleaseStatementSavepoint(*this);
}

void TVexLocalCursor::RollbackToStatementSavepoint() {
  if (!KeepsStatementSavepoint()) return;
  TDataLock lock(*Database);
  TableData->RollbackToStatementSavepoint(*this);
}

// The current buffer is checked as an update of CurrentRecordID. Unlike Post, a failure here is
// raised as an exception rather than returned as −8.
void TVexLocalCursor::CheckConstraints() {
  CheckOpen();
  TDataLock lock(*Database);
  TableData->ConstraintManager->CheckRecord(SessionId(), RecordBuffer.Data(), false,
                                            CurrentRecordID, true);
}
