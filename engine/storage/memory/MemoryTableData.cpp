// TVexMemoryTableData: the table slots of a MEMORY table over its record manager, its memory
// page manager (indexes) and its BLOB blocks. Row operations run under the database lock.
#include "engine/storage/memory/MemoryTableData.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/base/streams/VexTemporaryStream.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexConstraintManager.h"
#include "engine/base/table/VexDatabaseData.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/storage/btree/VexBTreeRecordIndex.h"
#include "engine/storage/blob/BlobCopyOnWriteStream.h"
#include "engine/storage/memory/MemoryBlobStore.h"
#include "engine/storage/memory/MemoryBlobStream.h"
#include "engine/storage/memory/RecordBitmapUpkeep.h"
#include "platform/LittleEndian.h"

TVexMemoryTableData::TVexMemoryTableData(TVexDatabaseData* database, std::string tableName,
                                         int32_t growthStep)
    : TVexTableData(database, std::move(tableName)),
      Pages(std::make_unique<TVexMemoryPageManager>()),
      GrowthStep(growthStep),
      Blobs_(std::make_unique<TVexMemoryBlobStore>()) {
  // PageManager points at the owned memory page manager, so the base table's page operations use
  // it.
  InMemory = 1;
  PageManager = Pages.get();
}

TVexMemoryTableData::~TVexMemoryTableData() {
  // The indexes release their pages into the page manager, which goes last.
  ConstraintManager.reset();
  IndexManager.reset();
  RecordManager.reset();
  FieldManager.reset();
}

TVexMemoryRecordManager& TVexMemoryTableData::Records() {
  // The cast relies on CreateRecordManager having made the record manager as a
  // TVexMemoryRecordManager.
  if (!RecordManager) throw EVexException(10009, "Nil pointer occured");
  return static_cast<TVexMemoryRecordManager&>(*RecordManager);
}

std::unique_ptr<TVexBaseIndexManager> TVexMemoryTableData::NewIndexManager() {
  // The memory page manager serves as both page sources of the B-tree index manager.
  return std::make_unique<TVexBTreeIndexManager>(this, Pages.get(), Pages.get());
}

void TVexMemoryTableData::CommitFor(TVexCursor* cursor) {
  if (cursor && cursor->Session) {
    // A session's pages are committed only outside a transaction; without a cursor or session the
    // commit uses ID -2.
    if (!cursor->Session->InTransaction) Pages->Commit(cursor->Session->SessionID);
  } else {
    Pages->Commit(-2);
  }
}

// ---- Managers and structure

void TVexMemoryTableData::CreateRecordManager() {
  // Without a field manager the size is 0, which the record manager refuses with 10011.
  const int32_t size = FieldManager ? FieldManager->FieldDefs().RecordBufferSize() : 0;
  RecordManager = std::make_unique<TVexMemoryRecordManager>(size, GrowthStep);
}

void TVexMemoryTableData::CreateConstraintManager(const TVexConstraintDefs& constraintDefs) {
  for (int32_t i = 0; i < constraintDefs.Count(); ++i) {
    const TVexConstraintType kind = constraintDefs[i].ConstraintType();
    // Unsupported constraint kinds are refused before the base class builds anything.
    if (kind != vctPrimaryKey && kind != vctUnique && kind != vctNotNull && kind != vctCheck)
      throw EVexException(30040, "Not implemented yet");
  }
  TVexTableData::CreateConstraintManager(constraintDefs);
}

void TVexMemoryTableData::CreateTable(TVexCursor& cursor, const TVexFieldDefs& fieldDefs,
                                      const TVexIndexDefs& indexDefs,
                                      const TVexConstraintDefs& constraintDefs) {
  std::lock_guard guard(Database->CriticalSection);
  // A table with no fields is allowed only for a per-operation open; it then gets field, index and
  // constraint managers but no record manager.
  if (fieldDefs.Count() == 0 && !cursor.PerOperationOpen)
    throw EVexException(10025, "Error creating table - no fields were specified");
  TableName = cursor.TableName;
  CreateFieldManager(fieldDefs);
  CreateIndexManager(indexDefs);
  CreateConstraintManager(constraintDefs);
  if (fieldDefs.Count() == 0) return;
  CreateRecordManager();
  GetRecordLayout(cursor);
  // Every index gets its empty tree now.
  TVexIndexDefs& defs = IndexManager->IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    // Root page -1 means no tree yet, so the rebuild starts each index empty.
    defs[i].RootPage = -1;
    IndexManager->GetIndex(defs[i].ObjectID).RebuildIndex(&cursor);
  }
  CommitFor(&cursor);
}

void TVexMemoryTableData::DeleteTable(TVexCursor* cursor, bool force) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::DeleteTable(cursor, force);
  // A forced delete with open cursors keeps this object alive for them; otherwise it is freed
  // below.
  if (force && !Cursors.empty()) return;
  // The object leaves the database's list and is freed: nothing of it is used afterwards.
  Database->FreeTableData(this);
}

void TVexMemoryTableData::EmptyTable(TVexCursor* cursor) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::EmptyTable(cursor);
  // Emptied for good: no statement's rows can come back.
  Undo_.clear();
  LoggedBlobs_.clear();
  DeferredFrees_.clear();
  // The undo log, logged handles and deferred frees are cleared first, so none of them names a
  // handle the emptied store no longer has.
  Blobs_->Clear();
  // Without a cursor the session ID -2 is used.
  if (RecordManager) RecordManager->DeleteAllRecords(cursor ? CursorSessionID(*cursor) : -2);
  Pages->Commit(-2);
  if (cursor) CommitFor(cursor);
}

void TVexMemoryTableData::RenameTable(TVexCursor* cursor, const std::string& newName) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::RenameTable(cursor, newName);
}

void TVexMemoryTableData::CreateIndex(const TVexIndexDef& indexDef, TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::CreateIndex(indexDef, cursor);
  CommitFor(&cursor);
}

void TVexMemoryTableData::DropIndex(int32_t indexID, TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::DropIndex(indexID, cursor);
  CommitFor(&cursor);
}

// ---- Record numbers

int64_t TVexMemoryTableData::GetRecordNumberLimit(int32_t) {
  TVexMemoryRecordManager& records = Records();
  // Record numbers here are slots, so the limit is one past the highest: a highest slot of 9 gives
  // 10.
  return records.RecordCount == 0 ? 0 : int64_t(records.Highest()) + 1;
}

int64_t TVexMemoryTableData::RecordIdToNumber(const TVexRecordIDBytes& recordID) {
  // The number is the slot itself, not the 1-based physical record number.
  return TVexMemoryRecordManager::SlotOf(recordID);
}

TVexRecordIDBytes TVexMemoryTableData::NumberToRecordId(int64_t recordNumber) {
  return TVexMemoryRecordManager::SlotToRecordId(int32_t(recordNumber));
}

void TVexMemoryTableData::GoToPhysicalRecordNumber(TVexCursor& cursor, int64_t recordNumber) {
  std::lock_guard guard(Database->CriticalSection);
  TVexMemoryRecordManager& records = Records();
  const int32_t slot = records.SlotOfRecordNumber(recordNumber);
  // A number outside 1..RecordCount leaves the cursor where it was.
  if (slot < 0) return;
  std::memcpy(cursor.RecordBuffer.Data(), records.RowOf(slot), size_t(records.StoredRecordSize));
  cursor.CurrentRecordID = TVexMemoryRecordManager::SlotToRecordId(slot);
  cursor.Bof = cursor.Eof = false;
}

int64_t TVexMemoryTableData::GetPhysicalRecordNumber(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  // A slot beyond the storage answers -1.
  return Records().PhysicalRecordNumber(TVexMemoryRecordManager::SlotOf(cursor.CurrentRecordID));
}

int64_t TVexMemoryTableData::GetRecordCount(TVexCursor&) {
  std::lock_guard guard(Database->CriticalSection);
  return Records().RecordCount;
}

int64_t TVexMemoryTableData::GetNextAutoIncValue(TVexCursor& cursor, int32_t fieldNo) {
  std::lock_guard guard(Database->CriticalSection);
  if (!FieldManager) throw EVexException(10009, "Nil pointer occured");
  return FieldManager->NextSessionValue(cursor.Session, fieldNo);
}

void TVexMemoryTableData::ReturnAutoIncValue(TVexCursor& cursor, int32_t fieldNo, int64_t value) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::ReturnAutoIncValue(cursor, fieldNo, value);
}

// ---- Rows

bool TVexMemoryTableData::InsertRecord(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  if (!RecordManager) throw EVexException(10010, "Nil pointer occured");
  if (!cursor.RecordBuffer) throw EVexException(10018, "Nil pointer occured");
  // NULL autoincrement fields get the next values; a given value above a counter moves it.
  if (FieldManager) FieldManager->ApplyAutoIncs(cursor.Session, cursor.RecordBuffer.Data());
  // The counter is sampled before the add so KeepRecordBitmap can tell whether the row set
  // changed.
  const int32_t stampBefore = RecordManager->ChangeCounter;
  TVexRecordIDBytes id = cursor.CurrentRecordID;
  id[4] = id[5] = 0;
  if (!RecordManager->AddRecord(CursorSessionID(cursor), cursor.RecordBuffer.Data(), id))
    return false;
  cursor.CurrentRecordID = id;
  KeepRecordBitmap(*this, cursor, id, stampBefore, true);
  try {
    // If indexing throws, the row's keys and the row itself are taken out again before the
    // exception goes on, so no row stays half indexed.
    IndexManager->InsertKeys(cursor);
  } catch (...) {
    // A row whose keys could not all be stored does not stay half indexed.
    try {
      // An error while deleting the keys is swallowed so the original exception is the one
      // rethrown.
      IndexManager->DeleteKeys(cursor);
    } catch (const EVexException&) {
    }
    RecordManager->RemoveRecord(CursorSessionID(cursor), id);
    throw;
  }
  // Logging comes after indexing succeeded, so an undone insert always refers to a fully indexed
  // row; an inserted row needs no before image.
  if (Logging()) LogBefore(TUndoStep::TKind::Inserted, TVexMemoryRecordManager::SlotOf(id), nullptr);
  cursor.Bof = cursor.Eof = false;
  CommitFor(&cursor);
  return true;
}

bool TVexMemoryTableData::DeleteRecord(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  if (!RecordManager) throw EVexException(10013, "Nil pointer occured");
  TVexMemoryRecordManager& records = Records();
  const TVexRecordIDBytes deleted = cursor.CurrentRecordID;
  const int32_t slot = TVexMemoryRecordManager::SlotOf(deleted);
  // A row that is not live is not deleted and nothing changes.
  if (!records.IsLive(slot)) return false;
  // Where the cursor stands afterwards: the next row in its order, else the prior one. The
  // search moves the cursor; its position and buffer are put back before the keys go.
  const int32_t size = cursor.RecordBuffer.Size();
  TVexMemoryBlock saved(size);
  std::memcpy(saved.Data(), cursor.RecordBuffer.Data(), size_t(size));
  const bool bof = cursor.Bof, eof = cursor.Eof;
  // GetRecord moves the cursor, so the found neighbour's ID is kept before the cursor is restored.
  bool found = GetRecord(cursor, grmNext) == vgrOK;
  TVexRecordIDBytes after = cursor.CurrentRecordID;
  auto restore = [&] {
    std::memcpy(cursor.RecordBuffer.Data(), saved.Data(), size_t(size));
    cursor.CurrentRecordID = deleted;
    cursor.Bof = bof;
    cursor.Eof = eof;
  };
  // The cursor is restored before the prior search so that search also starts from the deleted
  // row.
  restore();
  if (!found) {
    found = GetRecord(cursor, grmPrior) == vgrOK;
    after = cursor.CurrentRecordID;
    restore();
  }
  // The stored row still names its BLOB values; they go once the row is gone.
  TVexMemoryBlock row(records.StoredRecordSize);
  // The copy outlives the freed slot: it serves as the undo image and as the list of BLOB handles
  // to free.
  std::memcpy(row.Data(), records.RowOf(slot), size_t(records.StoredRecordSize));
  const int32_t stampBefore = RecordManager->ChangeCounter;
  IndexManager->DeleteKeys(cursor);
  // If the row cannot be removed its keys are put back so the indexes still match the rows.
  if (!RecordManager->RemoveRecord(CursorSessionID(cursor), deleted)) {
    IndexManager->InsertKeys(cursor);
    return false;
  }
  if (Logging()) LogBefore(TUndoStep::TKind::Deleted, slot, row.Data());
  // Logging comes first: LogBefore records the row's handles as logged, so FreeBlob defers their
  // freeing while a rollback may still bring the row back.
  FreeRowBlobs(row.Data());
  KeepRecordBitmap(*this, cursor, deleted, stampBefore, false);
  cursor.Bof = cursor.Eof = false;
  if (found) {
    TVexNavigationRequest request;
    request.Mode = grmCurrent;
    request.RecordID = after;
    request.RecordBuffer = cursor.RecordBuffer.Data();
    // The neighbour is read into the cursor's buffer through the record manager, since the
    // cursor's earlier copy of it was replaced by restore.
    RecordManager->NavigateRecord(CursorSessionID(cursor), request);
    cursor.CurrentRecordID = after;
  } else {
    // With no neighbour either way the cursor is left at BOF.
    cursor.Bof = true;
  }
  CommitFor(&cursor);
  return true;
}

bool TVexMemoryTableData::UpdateRecord(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  if (!RecordManager) throw EVexException(10014, "Nil pointer occured");
  if (!cursor.RecordBuffer) throw EVexException(10017, "Nil pointer occured");
  const int32_t stampBefore = RecordManager->ChangeCounter;
  const int32_t slot = TVexMemoryRecordManager::SlotOf(cursor.CurrentRecordID);
  // The undo log size is kept so a failed modify can drop the step logged for it.
  const size_t logged = Undo_.size();
  // A before image is logged only when the slot holds a live row.
  if (Logging() && Records().RowOf(slot))
    LogBefore(TUndoStep::TKind::Updated, slot, Records().RowOf(slot));
  IndexManager->UpdateKeys(cursor, true);
  const bool done = RecordManager->ModifyRecord(CursorSessionID(cursor),
                                                cursor.RecordBuffer.Data(), cursor.CurrentRecordID);
  IndexManager->UpdateKeys(cursor, false);
  // The undo step of a failed update is dropped so a rollback does not write it back.
  if (!done) Undo_.resize(logged);
  if (done) KeepRecordBitmap(*this, cursor, cursor.CurrentRecordID, stampBefore, true);
  CommitFor(&cursor);
  return done;
}

// ---- BLOB values

namespace {
const TVexFieldDef& BlobField(TVexTableData& table, int32_t fieldNo) {
  if (!table.FieldManager) throw EVexException(10009, "Nil pointer occured");
  const TVexFieldDefs& fields = table.FieldManager->FieldDefs();
  if (fieldNo < 0 || fieldNo >= fields.Count())
    throw EVexException(30402, "Field #%d not found", {fieldNo});
  return fields[fieldNo];
}
}  // namespace

void TVexMemoryTableData::FreeRowBlobs(uint8_t* row) {
  if (!FieldManager || !FieldManager->HasBlobFields()) return;
  const TVexFieldDefs& fields = FieldManager->FieldDefs();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    // Non-BLOB fields and NULL values are skipped; FreeBlob defers handles still named by the undo
    // log.
    if (!IsBlobStorageType(fields[i].StorageType()) || GetNullBit(row, i)) continue;
    FreeBlob(TVexMemoryBlobStore::HandleIn(row + fields[i].RecordBufferOffset()));
  }
}

void TVexMemoryTableData::FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo) {
  std::lock_guard guard(Database->CriticalSection);
  const TVexFieldDef& field = BlobField(*this, fieldNo);
  if (GetNullBit(recordBuffer, fieldNo)) return;
  uint8_t* slot = recordBuffer + field.RecordBufferOffset();
  const int64_t handle = TVexMemoryBlobStore::HandleIn(slot);
  // A NULL bit set means no value; a handle of 0 or one the store does not know raises 10118.
  if (handle == 0 || !FreeBlob(handle)) throw EVexException(10118, "Nil pointer occured");
  TVexMemoryBlobStore::SetHandleIn(slot, 0);
  // The slot and NULL bit are cleared together so the buffer no longer names the freed value.
  SetNullBit(recordBuffer, fieldNo, true);
}

void TVexMemoryTableData::WriteBlobValue(uint8_t* recordBuffer, int32_t fieldNo,
                                         TVexBlobValue& value) {
  std::lock_guard guard(Database->CriticalSection);
  const TVexFieldDef& field = BlobField(*this, fieldNo);
  uint8_t* slot = recordBuffer + field.RecordBufferOffset();
  // The previous value, if any, is released before the new one is stored.
  if (!GetNullBit(recordBuffer, fieldNo)) FreeBlob(TVexMemoryBlobStore::HandleIn(slot));
  // A stored size of 0 or less is written as NULL with handle 0.
  if (value.StoredSize <= 0) {
    TVexMemoryBlobStore::SetHandleIn(slot, 0);
    SetNullBit(recordBuffer, fieldNo, true);
    return;
  }
  // The data must hold at least StoredSize bytes, since Add copies that many.
  if (!value.Data || value.Data.Size() < value.StoredSize)
    throw EVexException(10511, "Nil pointer occured");
  TVexMemoryBlobStore::SetHandleIn(
      slot, Blobs_->Add(value.BlockCount, value.UncompressedSize, value.Data.Data(),
                        value.StoredSize));
  SetNullBit(recordBuffer, fieldNo, false);
}

void TVexMemoryTableData::SetBlobFromStream(uint8_t* recordBuffer, int32_t fieldNo,
                                            TVexStream& blobStream) {
  std::lock_guard guard(Database->CriticalSection);
  auto* compressed = dynamic_cast<TVexCompressedBLOBStream*>(&blobStream);
  TVexBlobValue value;
  // For a compressed stream the stored bytes come from its base stream, already compressed.
  TVexStream& base = compressed ? compressed->BaseStream() : blobStream;
  const int64_t stored = base.GetSize();
  // This mirrors the bound in Add, so the value is refused before its bytes are read.
  if (stored > INT32_MAX - TVexMemoryBlobStore::kHeaderSize)
    throw EVexException(10117, "Invalid BLOB size");
  // A compressed stream with an uncompressed size of 0 is stored as NULL.
  value.StoredSize = compressed && compressed->GetSize() == 0 ? 0 : stored;
  value.UncompressedSize = compressed ? compressed->GetSize() : stored;
  // A plain stream stores no block count.
  value.BlockCount = compressed ? int32_t(compressed->Descriptor().BlockCount) : 0;
  if (value.StoredSize > 0) {
    value.Data = TVexMemoryBlock(int32_t(value.StoredSize));
    // The guard puts the base stream's position back after the read from its start.
    TVexStreamPositionGuard keep(base);
    base.SetPosition(0);
    base.ReadChecked(value.Data.Data(), int32_t(value.StoredSize), 10117);
  }
  WriteBlobValue(recordBuffer, fieldNo, value);
}

TVexOwned<TVexStream> TVexMemoryTableData::OpenBlobStream(TVexCursor& cursor, int32_t fieldNo,
                                                          uint8_t mode) {
  std::lock_guard guard(Database->CriticalSection);
  const TVexFieldDef& field = BlobField(*this, fieldNo);
  if (field.BlobBlockSize <= 0)
    throw EVexException(10420, "Stream block size = 0 is not allowed");
  TVexBLOBDescriptor descriptor;
  descriptor.BlockSize = field.BlobBlockSize;
  descriptor.CompressionAlgorithm = field.BlobCompressionAlgorithm;
  descriptor.CompressionMode = field.BlobCompressionMode;
  const uint8_t* buffer = cursor.RecordBuffer.Data();
  const bool isNull = !buffer || GetNullBit(buffer, fieldNo);
  // Mode 0 or a NULL value opens an empty temporary stream to be written afresh.
  const bool isNew = mode == 0 || isNull;
  // A stored value is read in place from its shared block; a change copies it first.
  std::unique_ptr<TVexStream> base;
  if (isNew) {
    base = std::make_unique<TVexTemporaryStream>(true);
  } else {
    std::shared_ptr<const TVexMemoryBlock> block =
        Blobs_->Share(TVexMemoryBlobStore::HandleIn(buffer + field.RecordBufferOffset()));
    if (!block) throw EVexException(10112, "Nil pointer occured");
    // The descriptor takes block count and uncompressed size from the block header.
    descriptor.BlockCount = ReadInt32LE(block->Data());
    descriptor.UncompressedSize = ReadInt64LE(block->Data() + 4);
    // Reads come straight from the shared block; the copy-on-write layer copies it before a
    // change.
    base = std::make_unique<TVexBlobCopyOnWriteStream>(std::make_unique<TVexMemoryBlobStream>(
        std::move(block), TVexMemoryBlobStore::kHeaderSize));
  }
  auto stream = std::make_unique<TVexCompressedBLOBStream>(std::move(base), false, isNew,
                                                           descriptor);
  return MakeOwned<TVexStream>(std::move(stream));
}

void TVexMemoryTableData::ReadBlobValue(int32_t, const uint8_t* recordBuffer, int32_t fieldNo,
                                        TVexBlobValue& value) {
  std::lock_guard guard(Database->CriticalSection);
  const TVexFieldDef& field = BlobField(*this, fieldNo);
  // The value is reset first, so a NULL field answers an empty value.
  value = TVexBlobValue();
  if (GetNullBit(recordBuffer, fieldNo)) return;
  const TVexMemoryBlock* block =
      Blobs_->Find(TVexMemoryBlobStore::HandleIn(recordBuffer + field.RecordBufferOffset()));
  if (!block) throw EVexException(10511, "Nil pointer occured");
  value.BlockCount = ReadInt32LE(block->Data());
  value.UncompressedSize = ReadInt64LE(block->Data() + 4);
  // The stored size is the block size minus the header: a 112-byte block gives 100.
  value.StoredSize = block->Size() - TVexMemoryBlobStore::kHeaderSize;
  if (value.StoredSize > 0) {
    // The bytes are copied, so the value does not depend on the block staying in the store.
    value.Data = TVexMemoryBlock(int32_t(value.StoredSize));
    std::memcpy(value.Data.Data(), block->Data() + TVexMemoryBlobStore::kHeaderSize,
                size_t(value.StoredSize));
  }
}

void TVexMemoryTableData::ReleaseBlobValue(TVexBlobValue& value) {
  value.Data.Reset();
}

// ---- Statement undo log

void TVexMemoryTableData::LogBefore(TUndoStep::TKind kind, int32_t slot, const uint8_t* row) {
  // New rows mostly take the slot after the last one: a long INSERT logs a few ranges.
  if (kind == TUndoStep::TKind::Inserted && Undo_.size() > SavepointMarks_.back()) {
    // Only steps of the current statement are merged, so a savepoint mark never falls inside a
    // merged run.
    TUndoStep& last = Undo_.back();
    // A run of Count inserted slots from Slot grows by one when the new slot follows it: a run at
    // slot 10 with Count 3 covers 10-12, and slot 13 makes it 4.
    if (last.Kind == kind && int64_t(last.Slot) + last.Count == slot && last.Count < INT32_MAX) {
      ++last.Count;
      return;
    }
  }
  TUndoStep step{kind, slot, TVexMemoryBlock()};
  if (row) {
    const int32_t size = Records().StoredRecordSize;
    step.Before = TVexMemoryBlock(size, false);
    std::memcpy(step.Before.Data(), row, size_t(size));
    // The handles the before image names are recorded, so freeing them is deferred while the log
    // can bring the row back.
    CollectRowBlobs(row, LoggedBlobs_);
  }
  Undo_.push_back(std::move(step));
}

bool TVexMemoryTableData::FreeBlob(int64_t handle) {
  // A logged handle stays in the store and is only queued; true still reports that the value
  // existed.
  if (Logging() && LoggedBlobs_.count(handle) != 0) {
    if (!Blobs_->Find(handle)) return false;
    DeferredFrees_.push_back(handle);
    return true;
  }
  return Blobs_->Free(handle);
}

void TVexMemoryTableData::CollectRowBlobs(const uint8_t* row,
                                          std::unordered_set<int64_t>& handles) const {
  if (!FieldManager || !FieldManager->HasBlobFields()) return;
  const TVexFieldDefs& fields = FieldManager->FieldDefs();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (!IsBlobStorageType(fields[i].StorageType()) || GetNullBit(row, i)) continue;
    const int64_t handle = TVexMemoryBlobStore::HandleIn(row + fields[i].RecordBufferOffset());
    // Handle 0 is left out as it names no value.
    if (handle != 0) handles.insert(handle);
  }
}

void TVexMemoryTableData::LoadRow(TVexCursor& cursor, int32_t slot, const uint8_t* row) const {
  const int32_t size = static_cast<const TVexMemoryRecordManager&>(*RecordManager).StoredRecordSize;
  std::memcpy(cursor.RecordBuffer.Data(), row, size_t(size));
  cursor.CurrentRecordID = TVexMemoryRecordManager::SlotToRecordId(slot);
}

void TVexMemoryTableData::SetStatementSavepoint(TVexCursor&) {
  std::lock_guard guard(Database->CriticalSection);
  // The mark is the undo log length when the statement starts; a rollback undoes the steps after
  // it.
  SavepointMarks_.push_back(Undo_.size());
}

void TVexMemoryTableData::ReleaseStatementSavepoint(TVexCursor&) {
  std::lock_guard guard(Database->CriticalSection);
  if (!Logging()) return;
  SavepointMarks_.pop_back();
  if (Logging()) return;  // an enclosing statement may still take the changes back
  // Only when no statement is logging any more are the log cleared and the deferred values freed.
  Undo_.clear();
  LoggedBlobs_.clear();
  std::vector<int64_t> frees;
  // The queue is swapped out first so it is empty while its handles are freed.
  frees.swap(DeferredFrees_);
  for (int64_t handle : frees) Blobs_->Free(handle);
}

void TVexMemoryTableData::RollbackToStatementSavepoint(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  if (!Logging()) return;
  // The mark is clamped because EmptyTable can clear the log below an open statement's mark.
  const size_t mark = std::min(SavepointMarks_.back(), Undo_.size());
  SavepointMarks_.pop_back();
  TVexMemoryRecordManager& records = Records();
  const int32_t sessionID = CursorSessionID(cursor);
  // The cursor carries each row to the index manager; its own row and position come back.
  const int32_t bufferSize = cursor.RecordBuffer.Size();
  // The cursor is used to carry rows to the index manager, so its buffer, ID and flags are saved
  // to put back at the end.
  TVexMemoryBlock saved(bufferSize, false);
  std::memcpy(saved.Data(), cursor.RecordBuffer.Data(), size_t(bufferSize));
  const TVexRecordIDBytes savedID = cursor.CurrentRecordID;
  const bool bof = cursor.Bof, eof = cursor.Eof;
  // Values the undone rows named: freed at the end unless a row names them again.
  std::unordered_set<int64_t> dropped(DeferredFrees_.begin(), DeferredFrees_.end());
  std::vector<int32_t> slots;
  TVexMemoryBlock current(records.StoredRecordSize, false);
  // Steps are undone newest first, so a row changed twice gets its oldest before image last.
  for (size_t i = Undo_.size(); i-- > mark;) {
    TUndoStep& step = Undo_[i];
    if (step.Kind == TUndoStep::TKind::Inserted) {
      // Within a merged run the highest slot goes first, the reverse of insertion.
      for (int32_t k = step.Count - 1; k >= 0; --k) {
        const int32_t slot = step.Slot + k;
        const uint8_t* row = records.RowOf(slot);
        // A slot already freed has nothing to undo.
        if (!row) continue;
        std::memcpy(current.Data(), row, size_t(records.StoredRecordSize));
        // The handles the inserted row names become candidates for freeing once the undo is done.
        CollectRowBlobs(current.Data(), dropped);
        LoadRow(cursor, slot, current.Data());
        IndexManager->DeleteKeys(cursor);
        records.RemoveRecord(sessionID, cursor.CurrentRecordID);
      }
      continue;
    }
    const uint8_t* row = records.RowOf(step.Slot);
    // The slot is kept to find the handles its restored row names.
    slots.push_back(step.Slot);
    // An update is undone by taking out the current row's keys and writing the before image back;
    // its current handles become candidates.
    if (step.Kind == TUndoStep::TKind::Updated && row) {
      std::memcpy(current.Data(), row, size_t(records.StoredRecordSize));
      CollectRowBlobs(current.Data(), dropped);
      LoadRow(cursor, step.Slot, current.Data());
      IndexManager->DeleteKeys(cursor);
      records.ModifyRecord(sessionID, step.Before.Data(), cursor.CurrentRecordID);
    } else if (step.Kind == TUndoStep::TKind::Deleted) {
      // A deleted row comes back only if its slot is still free.
      if (!records.RestoreRecord(step.Slot, step.Before.Data())) continue;
    } else {
      // An update of a row no longer live needs no work.
      continue;
    }
    LoadRow(cursor, step.Slot, step.Before.Data());
    // The restored row's keys go back into every index.
    IndexManager->InsertKeys(cursor);
  }
  // The undone steps leave the log; steps of enclosing statements remain.
  Undo_.resize(mark);
  // What stays: the values the rows name again, and those an enclosing statement's log keeps.
  std::unordered_set<int64_t> named;
  for (int32_t slot : slots)
    if (const uint8_t* row = records.RowOf(slot)) CollectRowBlobs(row, named);
  LoggedBlobs_.clear();
  // The logged set is rebuilt from the remaining steps so enclosing statements still defer their
  // values.
  for (const TUndoStep& step : Undo_)
    if (step.Before) CollectRowBlobs(step.Before.Data(), LoggedBlobs_);
  DeferredFrees_.clear();
  // Each candidate is kept if a row names it, queued if the remaining log still names it, and
  // freed otherwise.
  for (int64_t handle : dropped) {
    if (named.count(handle) != 0) continue;
    if (LoggedBlobs_.count(handle) != 0)
      DeferredFrees_.push_back(handle);
    else
      Blobs_->Free(handle);
  }
  std::memcpy(cursor.RecordBuffer.Data(), saved.Data(), size_t(bufferSize));
  cursor.CurrentRecordID = savedID;
  cursor.Bof = bof;
  cursor.Eof = eof;
  // The record bitmap is reset because the undo changed the row set behind the cursor.
  cursor.ResetRecordBitmap();
  // The undone changes are committed like any other row change.
  CommitFor(&cursor);
}
