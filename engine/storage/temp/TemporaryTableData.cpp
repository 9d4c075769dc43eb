// TVexTemporaryTableData: the table slots of a TEMP table over its record manager, its
// temporary page manager (indexes) and its append-only BLOB store.
#include "engine/storage/temp/TemporaryTableData.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/base/streams/VexMemoryStream.h"
#include "engine/base/streams/VexTemporaryStream.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexConstraintManager.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/table/VexDatabaseData.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/storage/blob/BlobCopyOnWriteStream.h"
#include "engine/storage/btree/VexBTreeRecordIndex.h"
#include "engine/storage/memory/RecordBitmapUpkeep.h"
#include "engine/storage/temp/TemporaryBlobWindow.h"
#include "platform/LittleEndian.h"

namespace {
// The header is 20 bytes, all little-endian: the block count in bytes 0-3, the uncompressed size
// in bytes 4-11 and the stored size in bytes 12-19. The stored bytes follow it directly.
constexpr int32_t kBlobHeaderSize = 20;
// Stored bytes are copied in pieces of at most 64 KB, so copying from a source stream never needs
// a buffer larger than that.
constexpr int32_t kCopyChunk = 65536;
}  // namespace

// A table starts with a page manager that is not memory-only; CreateTable replaces it with one
// that matches the table's InMemory flag.
TVexTemporaryTableData::TVexTemporaryTableData(TVexDatabaseData* database, std::string tableName,
                                               int32_t writeBufferSize, int32_t growthStep)
    : TVexTableData(database, std::move(tableName)),
      WriteBufferSize(writeBufferSize),
      GrowthStep(growthStep),
      Pages(std::make_unique<TVexTemporaryPageManager>(false)) {
  // The base class reaches the pages through PageManager, so it must be pointed at the new object
  // whenever Pages is replaced.
  PageManager = Pages.get();
}

TVexTemporaryTableData::~TVexTemporaryTableData() {
  // The indexes release their pages into the page manager, which goes last.
  ConstraintManager.reset();
  IndexManager.reset();
  RecordManager.reset();
  FieldManager.reset();
}

TVexTemporaryRecordManager& TVexTemporaryTableData::Records() {
  // The static_cast relies on RecordManager having been made by CreateRecordManager, which only
  // ever makes a TVexTemporaryRecordManager.
  if (!RecordManager) throw EVexException(10133, "Nil pointer occured");
  return static_cast<TVexTemporaryRecordManager&>(*RecordManager);
}

std::unique_ptr<TVexBaseIndexManager> TVexTemporaryTableData::NewIndexManager() {
  // The B-tree index manager is given the same temporary page manager for both of its page
  // arguments.
  return std::make_unique<TVexBTreeIndexManager>(this, Pages.get(), Pages.get());
}

// Inside a session's transaction nothing is committed here. Without a cursor or a session, the
// commit is made as session -2.
void TVexTemporaryTableData::CommitFor(TVexCursor* cursor) {
  if (cursor && cursor->Session) {
    if (!cursor->Session->InTransaction) Pages->Commit(cursor->Session->SessionID);
  } else {
    Pages->Commit(-2);
  }
}

std::unique_ptr<TVexStream> TVexTemporaryTableData::NewBlobStore() const {
  // A memory-only table keeps its BLOB values in a memory stream that starts at
  // kMemoryBlobStoreCapacity bytes; other tables use a temporary stream.
  if (InMemory) return std::make_unique<TVexMemoryStream>(kMemoryBlobStoreCapacity);
  return std::make_unique<TVexTemporaryStream>(false);
}

// ---- Managers and structure

void TVexTemporaryTableData::CreateRecordManager() {
  // Without a field manager the size is 0, and the record manager's constructor then raises 10124.
  const int32_t size = FieldManager ? FieldManager->FieldDefs().RecordBufferSize() : 0;
  RecordManager = std::make_unique<TVexTemporaryRecordManager>(size, WriteBufferSize, GrowthStep,
                                                               InMemory != 0);
}

void TVexTemporaryTableData::CreateTable(TVexCursor& cursor, const TVexFieldDefs& fieldDefs,
                                         const TVexIndexDefs& indexDefs,
                                         const TVexConstraintDefs& constraintDefs) {
  // Every structural and row operation of this class holds the database's critical section for its
  // whole run.
  std::lock_guard guard(Database->CriticalSection);
  if (fieldDefs.Count() == 0)
    throw EVexException(10132, "Error creating table - no fields were specified");
  TableName = cursor.TableName;
  // InMemory has to be set before the page manager and the record manager are made, because both
  // take it when they are created.
  InMemory = cursor.NoTemporaryFiles || cursor.InMemory ? 1 : 0;
  // Managers that refer to the old pages go before the pages do.
  ConstraintManager.reset();
  IndexManager.reset();
  RecordManager.reset();
  // The old page manager is freed only here, after every manager that refers to its pages has been
  // reset.
  Pages = std::make_unique<TVexTemporaryPageManager>(InMemory != 0);
  PageManager = Pages.get();
  CreateFieldManager(fieldDefs);
  CreateIndexManager(indexDefs);
  CreateConstraintManager(constraintDefs);
  // The record manager comes after the field manager, because its record size is read from the
  // field definitions.
  CreateRecordManager();
  GetRecordLayout(cursor);
  // The store is reset first, so a table recreated without BLOB fields is left with no store at
  // all rather than the old one.
  BlobStore.reset();
  if (FieldManager->HasBlobFields()) BlobStore = NewBlobStore();
  TVexIndexDefs& defs = IndexManager->IndexDefs();
  for (int32_t i = 0; i < defs.Count(); ++i) {
    // RootPage is set to -1 before each rebuild, so no index keeps referring to a page of the page
    // manager that was just replaced.
    defs[i].RootPage = -1;
    IndexManager->GetIndex(defs[i].ObjectID).RebuildIndex(&cursor);
  }
  CommitFor(&cursor);
}

void TVexTemporaryTableData::OpenTable(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  // The base OpenTable may change InMemory, so the value is saved here and put back afterwards.
  const uint8_t inMemory = InMemory;
  TVexTableData::OpenTable(cursor);
  InMemory = inMemory;
}

void TVexTemporaryTableData::DeleteTable(TVexCursor* cursor, bool force) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::DeleteTable(cursor, force);
  // When forced with cursors still open, the object stays alive. Otherwise it is freed, and this
  // method must touch no member after the next line.
  if (force && !Cursors.empty()) return;
  // The object leaves the database's list and is freed: nothing of it is used afterwards.
  Database->FreeTableData(this);
}

void TVexTemporaryTableData::EmptyTable(TVexCursor* cursor) {
  std::lock_guard guard(Database->CriticalSection);
  // The store is append-only and cannot drop single values, so a fresh store throws away every
  // stored value at once.
  if (BlobStore) BlobStore = NewBlobStore();
  TVexTableData::EmptyTable(cursor);
  // Session -2 is used when there is no cursor, which matches CommitFor.
  if (RecordManager) RecordManager->DeleteAllRecords(cursor ? CursorSessionID(*cursor) : -2);
  // The pages are always committed as session -2; a given cursor then also commits for its own
  // session.
  Pages->Commit(-2);
  if (cursor) CommitFor(cursor);
}

void TVexTemporaryTableData::RenameTable(TVexCursor* cursor, const std::string& newName) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::RenameTable(cursor, newName);
}

void TVexTemporaryTableData::CreateIndex(const TVexIndexDef& indexDef, TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::CreateIndex(indexDef, cursor);
  CommitFor(&cursor);
}

void TVexTemporaryTableData::DropIndex(int32_t indexID, TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::DropIndex(indexID, cursor);
  CommitFor(&cursor);
}

// ---- Record numbers

int64_t TVexTemporaryTableData::GetRecordNumberLimit(int32_t) {
  // The limit is the row count, whatever the session.
  return Records().RecordCount;
}

int64_t TVexTemporaryTableData::RecordIdToNumber(const TVexRecordIDBytes& recordID) {
  // Record numbers here are 0-based indexes. GetPhysicalRecordNumber, by contrast, counts from 1.
  return TVexTemporaryRecordManager::IndexOf(recordID);
}

TVexRecordIDBytes TVexTemporaryTableData::NumberToRecordId(int64_t recordNumber) {
  return TVexTemporaryRecordManager::IndexToRecordId(recordNumber);
}

void TVexTemporaryTableData::GoToPhysicalRecordNumber(TVexCursor& cursor, int64_t recordNumber) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTemporaryRecordManager& records = Records();
  // Physical numbers count from 1: 5 becomes index 4, while 1, 0 and any negative number all
  // become index 0. On an empty table, index 0 is not below the count of 0, so the call returns.
  const int64_t index = recordNumber < 2 ? 0 : recordNumber - 1;
  if (index >= records.RecordCount) return;
  // ReadRow raises 10127 before the cursor is touched, so a failed read leaves the ID and the
  // Bof/Eof flags as they were.
  records.ReadRow(index, cursor.RecordBuffer.Data());
  cursor.CurrentRecordID = TVexTemporaryRecordManager::IndexToRecordId(index);
  cursor.Bof = cursor.Eof = false;
}

int64_t TVexTemporaryTableData::GetPhysicalRecordNumber(TVexCursor& cursor) {
  // This is the inverse of GoToPhysicalRecordNumber for numbers of 1 and above: index 4 gives 5.
  return TVexTemporaryRecordManager::IndexOf(cursor.CurrentRecordID) + 1;
}

int64_t TVexTemporaryTableData::GetRecordCount(TVexCursor&) {
  std::lock_guard guard(Database->CriticalSection);
  return Records().RecordCount;
}

// ---- Rows

int64_t TVexTemporaryTableData::GetNextAutoIncValue(TVexCursor& cursor, int32_t fieldNo) {
  std::lock_guard guard(Database->CriticalSection);
  if (!FieldManager) throw EVexException(10009, "Nil pointer occured");
  // The value comes from the field manager's counter through the cursor's session, not through the
  // base class.
  return FieldManager->NextSessionValue(cursor.Session, fieldNo);
}

void TVexTemporaryTableData::ReturnAutoIncValue(TVexCursor& cursor, int32_t fieldNo,
                                                int64_t value) {
  std::lock_guard guard(Database->CriticalSection);
  TVexTableData::ReturnAutoIncValue(cursor, fieldNo, value);
}

bool TVexTemporaryTableData::InsertRecord(TVexCursor& cursor) {
  std::lock_guard guard(Database->CriticalSection);
  if (!RecordManager) throw EVexException(10134, "Nil pointer occured");
  if (!cursor.RecordBuffer) throw EVexException(10135, "Nil pointer occured");
  TVexTemporaryRecordManager& records = Records();
  try {
    // The change counter is read before the row is added; KeepRecordBitmap is given both this
    // value and the new ID.
    const int32_t stampBefore = records.ChangeCounter;
    TVexRecordIDBytes id{};
    // When AddRecord refuses the row, the cursor's record ID is left unchanged.
    if (!records.AddRecord(CursorSessionID(cursor), cursor.RecordBuffer.Data(), id)) return false;
    // The cursor names the new row before its keys are inserted from it.
    cursor.CurrentRecordID = id;
    try {
      IndexManager->InsertKeys(cursor);
    } catch (...) {
      // The row goes again rather than staying in the table without all of its keys.
      try {
        // Errors from removing the keys are swallowed, so the exception that is rethrown is the
        // one from InsertKeys.
        IndexManager->DeleteKeys(cursor);
      } catch (const EVexException&) {
      }
      // Rows are append-only and the critical section is held, so the last row is the one that was
      // just added.
      records.DropLastRow();
      // The outer handlers turn an EVexException or a bad_alloc into false; any other exception
      // leaves this method.
      throw;
    }
    // A value given for an autoincrement field moves its counter, as in disk tables, once
    // the row is stored.
    if (FieldManager) FieldManager->MoveAutoIncCounters(cursor.Session, cursor.RecordBuffer.Data());
    KeepRecordBitmap(*this, cursor, id, stampBefore, true);
    cursor.Bof = cursor.Eof = false;
    // Only a fully stored row, with all of its keys, leads to a commit.
    CommitFor(&cursor);
    return true;
  } catch (const EVexException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TVexTemporaryTableData::DeleteRecord(TVexCursor&) {
  // Rows of a TEMP table are never removed, so this always returns false.
  return false;
}

bool TVexTemporaryTableData::UpdateRecord(TVexCursor&) {
  // Rows of a TEMP table are never changed, so this always returns false.
  return false;
}

// ---- BLOB store

void TVexTemporaryTableData::AppendBlob(uint8_t* recordBuffer, int32_t fieldNo, int32_t blockCount,
                                        int64_t uncompressedSize, TVexStream* source,
                                        const uint8_t* bytes, int64_t storedSize, int32_t nilCode,
                                        int32_t seekCode, int32_t writeCode) {
  // The caller passes the error codes, so each public BLOB method reports failures with its own
  // numbers.
  if (!BlobStore) throw EVexException(nilCode, "Nil pointer occured");
  if (!FieldManager || fieldNo < 0 || fieldNo >= FieldManager->FieldDefs().Count())
    throw EVexException(30402, "Field #%d not found", {fieldNo});
  uint8_t* slot = recordBuffer + FieldManager->FieldDefs()[fieldNo].RecordBufferOffset();
  // An empty value writes nothing to the store and leaves the slot's bytes untouched; only the
  // NULL bit is set.
  if (storedSize <= 0) {
    SetNullBit(recordBuffer, fieldNo, true);
    return;
  }
  // The value is appended at the end of the store. Its position is that of its header, and that
  // position is what the slot receives.
  const int64_t position = BlobStore->GetSize();
  BlobStore->SeekChecked(position, seekCode);
  uint8_t header[kBlobHeaderSize];
  WriteInt32LE(header, blockCount);
  WriteInt64LE(header + 4, uncompressedSize);
  WriteInt64LE(header + 12, storedSize);
  BlobStore->WriteChecked(header, kBlobHeaderSize, writeCode);
  // Bytes given in memory are written straight from there. Otherwise the source stream is read
  // from its start.
  if (bytes) {
    for (int64_t done = 0; done < storedSize;) {
      const int32_t n = int32_t(std::min<int64_t>(kCopyChunk, storedSize - done));
      BlobStore->WriteChecked(bytes + done, n, writeCode);
      done += n;
    }
  } else {
    // The guard puts the source back at the position it had before the copy.
    TVexStreamPositionGuard keep(*source);
    source->SetPosition(0);
    // The buffer is no larger than the value: a stored size of 100 gives a 100-byte buffer, and
    // one of 1 MB gives a 64 KB buffer.
    std::vector<uint8_t> chunk(size_t(std::min<int64_t>(kCopyChunk, storedSize)));
    for (int64_t done = 0; done < storedSize;) {
      const int32_t n = int32_t(std::min<int64_t>(int64_t(chunk.size()), storedSize - done));
      // Read failures on the source are reported with the write code.
      source->ReadChecked(chunk.data(), n, writeCode);
      BlobStore->WriteChecked(chunk.data(), n, writeCode);
      done += n;
    }
  }
  // The slot and the NULL bit change only after the whole value is in the store. A failed write
  // leaves the record buffer as it was, with the partly written bytes left unreferenced in the
  // store.
  WriteInt64LE(slot, position);
  SetNullBit(recordBuffer, fieldNo, false);
}

void TVexTemporaryTableData::SetBlobFromStream(uint8_t* recordBuffer, int32_t fieldNo,
                                               TVexStream& blobStream) {
  std::lock_guard guard(Database->CriticalSection);
  // For a compressed stream, the stored bytes are those of its base stream and its own size is the
  // uncompressed size. A plain stream is stored as it is, with block count 0 and a stored size
  // equal to its size.
  auto* compressed = dynamic_cast<TVexCompressedBLOBStream*>(&blobStream);
  TVexStream& base = compressed ? compressed->BaseStream() : blobStream;
  const int64_t uncompressed = compressed ? compressed->GetSize() : blobStream.GetSize();
  // A value whose uncompressed size is 0 is given a stored size of 0, which AppendBlob turns into
  // NULL.
  const int64_t stored = uncompressed == 0 ? 0 : base.GetSize();
  const int32_t blocks = compressed ? int32_t(compressed->Descriptor().BlockCount) : 0;
  AppendBlob(recordBuffer, fieldNo, blocks, uncompressed, &base, nullptr, stored, 10144, 10422,
             10145);
}

void TVexTemporaryTableData::WriteBlobValue(uint8_t* recordBuffer, int32_t fieldNo,
                                            TVexBlobValue& value) {
  std::lock_guard guard(Database->CriticalSection);
  // A value that claims more stored bytes than its data holds is refused before anything is
  // written to the store.
  if (value.StoredSize > 0 && (!value.Data || value.Data.Size() < value.StoredSize))
    throw EVexException(10506, "Nil pointer occured");
  AppendBlob(recordBuffer, fieldNo, value.BlockCount, value.UncompressedSize, nullptr,
             value.Data.Data(), value.StoredSize, 10506, 10507, 10508);
}

namespace {
struct TStoredBlob {
  int32_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StoredSize = 0;
};

// Reads the header at position (restoring the store's position); a header that does not fit
// the store raises the read code.
TStoredBlob ReadBlobHeader(TVexStream& store, int64_t position, int32_t seekCode,
                           int32_t readCode) {
  // The header is read at the slot's position. The callers restore the store's position with a
  // guard.
  store.SeekChecked(position, seekCode);
  uint8_t header[kBlobHeaderSize];
  store.ReadChecked(header, kBlobHeaderSize, readCode);
  TStoredBlob blob{ReadInt32LE(header), ReadInt64LE(header + 4), ReadInt64LE(header + 12)};
  // Remaining is measured after the header, so the stored bytes must lie wholly inside the store.
  // The INT32_MAX limit lets ReadBlobValue size its buffer as int32_t.
  if (blob.StoredSize < 0 || blob.StoredSize > store.Remaining() || blob.StoredSize > INT32_MAX ||
      blob.UncompressedSize < 0 || blob.BlockCount < 0)
    RaiseStreamReadError(readCode, position, store.GetSize(), kBlobHeaderSize, 0);
  return blob;
}
}  // namespace

TVexOwned<TVexStream> TVexTemporaryTableData::OpenBlobStream(TVexCursor& cursor, int32_t fieldNo,
                                                             uint8_t mode) {
  std::lock_guard guard(Database->CriticalSection);
  // A table without BLOB fields has no store, so 10140 is raised here.
  if (!BlobStore) throw EVexException(10140, "Nil pointer occured");
  if (!FieldManager || fieldNo < 0 || fieldNo >= FieldManager->FieldDefs().Count())
    throw EVexException(30402, "Field #%d not found", {fieldNo});
  const TVexFieldDef& field = FieldManager->FieldDefs()[fieldNo];
  TVexBLOBDescriptor descriptor;
  descriptor.BlockSize = field.BlobBlockSize;
  descriptor.CompressionAlgorithm = field.BlobCompressionAlgorithm;
  descriptor.CompressionMode = field.BlobCompressionMode;
  // A new value is written to memory (it goes to the store when the stream is written back);
  // a stored one is read in place, and copied only when it is changed.
  std::unique_ptr<TVexStream> base = std::make_unique<TVexMemoryStream>();
  const uint8_t* buffer = cursor.RecordBuffer.Data();
  // Mode 0, a missing record buffer and a NULL field all start an empty new value; no header is
  // read for them.
  const bool isNew = mode == 0 || !buffer || GetNullBit(buffer, fieldNo);
  bool empty = isNew;
  if (!isNew) {
    // The guard returns the store to its earlier position after the header has been read.
    TVexStreamPositionGuard keep(*BlobStore);
    const int64_t position = ReadInt64LE(buffer + field.RecordBufferOffset());
    const TStoredBlob blob = ReadBlobHeader(*BlobStore, position, 10141, 10142);
    descriptor.BlockCount = blob.BlockCount;
    descriptor.UncompressedSize = blob.UncompressedSize;
    // A stored value with either size 0 opens as empty, over a memory stream.
    empty = blob.UncompressedSize == 0 || blob.StoredSize == 0;
    if (!empty) {
      // The window covers only the stored bytes after the header, and it holds the database's
      // critical section while it reads the shared store.
      base = std::make_unique<TVexTemporaryBlobWindow>(BlobStore, position + kBlobHeaderSize,
                                                      blob.StoredSize, Database->CriticalSection);
      // Only mode 2 wraps the window.
      if (mode == 2) base = std::make_unique<TVexBlobCopyOnWriteStream>(std::move(base));
    }
  }
  auto stream = std::make_unique<TVexCompressedBLOBStream>(std::move(base), false, empty,
                                                           descriptor);
  return MakeOwned<TVexStream>(std::move(stream));
}

void TVexTemporaryTableData::ReadBlobValue(int32_t, const uint8_t* recordBuffer, int32_t fieldNo,
                                           TVexBlobValue& value) {
  std::lock_guard guard(Database->CriticalSection);
  // The value is cleared first, so a NULL field returns an empty value.
  value = TVexBlobValue();
  if (!FieldManager || fieldNo < 0 || fieldNo >= FieldManager->FieldDefs().Count())
    throw EVexException(30402, "Field #%d not found", {fieldNo});
  // The NULL check comes before the store check, so reading a NULL field needs no store.
  if (GetNullBit(recordBuffer, fieldNo)) return;
  if (!BlobStore) throw EVexException(10506, "Nil pointer occured");
  const TVexFieldDef& field = FieldManager->FieldDefs()[fieldNo];
  TVexStreamPositionGuard keep(*BlobStore);
  const int64_t position = ReadInt64LE(recordBuffer + field.RecordBufferOffset());
  const TStoredBlob blob = ReadBlobHeader(*BlobStore, position, 10509, 10510);
  value.BlockCount = blob.BlockCount;
  value.UncompressedSize = blob.UncompressedSize;
  value.StoredSize = blob.StoredSize;
  // The bytes follow the header, where ReadBlobHeader left the position. The cast fits because the
  // header check refused sizes above INT32_MAX.
  if (blob.StoredSize > 0) {
    value.Data = TVexMemoryBlock(int32_t(blob.StoredSize));
    BlobStore->ReadChecked(value.Data.Data(), int32_t(blob.StoredSize), 10510);
  }
}

void TVexTemporaryTableData::ReleaseBlobValue(TVexBlobValue& value) {
  value.Data.Reset();
}
