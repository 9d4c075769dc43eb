// The in-memory stand-ins of the table layer used by the table tests.
#include "tests/engine/base/MemoryTableDoubles.h"

#include <algorithm>
#include <cstring>

#include "engine/base/table/VexAccessPath.h"
#include "engine/base/table/VexConstraintManager.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/table/VexScanSearchCondition.h"
#include "engine/base/values/VexVariant.h"

// A record ID carries the row number in its first 4 bytes in host byte order; the remaining bytes
// stay zero from value-initialisation.
TVexRecordIDBytes MemRecordID(int32_t row) {
  TVexRecordIDBytes id{};
  std::memcpy(id.data(), &row, 4);
  return id;
}

int32_t MemRowOf(const TVexRecordIDBytes& recordID) {
  int32_t row;
  std::memcpy(&row, recordID.data(), 4);
  return row;
}

// ---- Record manager.

void TMemRecordManager::DeleteAllRecords(int32_t) {
  // NextRow is not reset, so row numbers handed out before the clear are never given out again.
  Rows.clear();
  RecordCount = 0;
  ++ChangeCounter;
}

bool TMemRecordManager::AddRecord(int32_t, const uint8_t* recordBuffer,
                                  TVexRecordIDBytes& recordID) {
  // Row numbers come from NextRow and rise with each add, so map order is insertion order. RowSize
  // bytes are copied from the buffer, and the add always succeeds.
  const int32_t row = NextRow++;
  Rows[row].assign(recordBuffer, recordBuffer + RowSize);
  recordID = MemRecordID(row);
  ++RecordCount;
  ++ChangeCounter;
  return true;
}

bool TMemRecordManager::ModifyRecord(int32_t, const uint8_t* recordBuffer,
                                     const TVexRecordIDBytes& recordID) {
  // Returns false for a row that has been removed; RecordCount is unchanged either way.
  auto it = Rows.find(MemRowOf(recordID));
  if (it == Rows.end()) return false;
  it->second.assign(recordBuffer, recordBuffer + RowSize);
  ++ChangeCounter;
  return true;
}

bool TMemRecordManager::RemoveRecord(int32_t, const TVexRecordIDBytes& recordID) {
  if (Rows.erase(MemRowOf(recordID)) == 0) return false;
  --RecordCount;
  ++ChangeCounter;
  return true;
}

// Rows is ordered by row number. grmCurrent reads the row named by the ID. grmNext takes the first
// row number above the ID, or the first row from Bof. Any other mode takes the last row below the
// ID, or the last row from Eof. Example: with rows 1, 3 and 4, next from 3 gives 4 and prior from
// 3 gives 1. Next from a removed 2 still gives 3.
void TMemRecordManager::NavigateRecord(int32_t, TVexNavigationRequest& request) {
  // vnrEOF stays the result for every mode when the map is empty, and when grmNext runs past the
  // last row.
  request.Result = vnrEOF;
  if (Rows.empty()) return;
  auto found = Rows.end();
  const int32_t row = MemRowOf(request.RecordID);
  if (request.Mode == grmCurrent) {
    found = request.Bof || request.Eof ? Rows.end() : Rows.find(row);
    if (found == Rows.end()) {
      request.Result = vnrNotFound;
      return;
    }
  } else if (request.Mode == grmNext) {
    if (request.Eof) return;
    found = request.Bof ? Rows.begin() : Rows.upper_bound(row);
    if (found == Rows.end()) return;
  } else {
    request.Result = vnrBOF;
    if (request.Bof) return;
    auto it = request.Eof ? Rows.end() : Rows.lower_bound(row);
    if (it == Rows.begin()) return;
    found = std::prev(it);
  }
  // On a hit the ID is replaced, the bytes are copied only when a buffer is given, and Bof/Eof are
  // cleared.
  request.RecordID = MemRecordID(found->first);
  if (request.RecordBuffer)
    std::memcpy(request.RecordBuffer, found->second.data(), size_t(RowSize));
  request.Bof = request.Eof = false;
  request.Result = vnrFound;
}

// IDs compare by row number, which matches the order in which rows were added.
int32_t TMemRecordManager::CompareRecordIds(const TVexRecordIDBytes& a,
                                            const TVexRecordIDBytes& b) {
  const int32_t x = MemRowOf(a), y = MemRowOf(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Gives the 1-based position in row-number order, or -1 for a missing row. Example: with rows 2, 5
// and 9, the ID of row 5 gives 2.
int64_t TMemRecordManager::EstimateRecordNumber(int32_t, const TVexRecordIDBytes& recordID) {
  auto it = Rows.find(MemRowOf(recordID));
  if (it == Rows.end()) return -1;
  return std::distance(Rows.begin(), it) + 1;
}

// Returns a pointer into the stored bytes, or nullptr when the row no longer exists.
const uint8_t* TMemRecordManager::Row(const TVexRecordIDBytes& recordID) const {
  auto it = Rows.find(MemRowOf(recordID));
  return it == Rows.end() ? nullptr : it->second.data();
}

// ---- Index.

TMemRecordManager& TMemIndex::Records() const {
  // The cast relies on the table's record manager being a TMemRecordManager, as
  // TMemTable::CreateRecordManager makes it.
  return static_cast<TMemRecordManager&>(*IndexManager->Table->RecordManager);
}

// The base class sets up the definition; Build then fills the entries from the rows already
// stored.
void TMemIndex::CreateIndex(TVexCursor* cursor, const TVexIndexDef& indexDef) {
  TVexIndex::CreateIndex(cursor, indexDef);
  Build();
}

void TMemIndex::OpenIndex(const TVexIndexDef& indexDef) {
  // Like a stored index, an opened one starts from its keys; this one keeps none across opens.
  TVexIndex::OpenIndex(indexDef);
}

void TMemIndex::RebuildIndex(TVexCursor*) {
  Build();
}

// Rebuilds the entries from scratch by inserting every stored row in turn. Without a record
// manager the index stays empty.
void TMemIndex::Build() {
  Entries.clear();
  if (!IndexManager->Table->RecordManager) return;
  for (const auto& [row, bytes] : Records().Rows) Insert(bytes.data(), MemRecordID(row));
}

// Compares the first min(keyFieldCount, column count) index columns, and the first column that
// differs decides. A null sorts before any value. Compare returning 1 counts as a before b, any
// other nonzero result as after. Descending columns flip the sign.
int32_t TMemIndex::CompareRecordKeys(const uint8_t* a, const uint8_t* b, int32_t keyFieldCount) {
  const TVexFieldDefs& fields = IndexManager->Table->FieldManager->FieldDefs();
  const int32_t count = std::min(keyFieldCount, IndexDef()->ColumnCount());
  for (int32_t i = 0; i < count; ++i) {
    const TVexIndexColumn& column = IndexDef()->Columns[size_t(i)];
    const int32_t fieldNo = fields.IndexOfName(column.FieldName);
    if (fieldNo < 0) throw EVexException(20043, "Cannot find index field '%s'", {column.FieldName});
    const TVexFieldDef& field = fields[fieldNo];
    const bool nullA = GetNullBit(a, fieldNo), nullB = GetNullBit(b, fieldNo);
    int32_t c = 0;
    if (nullA || nullB) {
      c = nullA == nullB ? 0 : nullA ? -1 : 1;
    } else {
      TVexVariant va, vb;
      va.SetFromBuffer(a + field.RecordBufferOffset(), field.RecordBufferSize(), false,
                       field.StorageType());
      vb.SetFromBuffer(b + field.RecordBufferOffset(), field.RecordBufferSize(), false,
                       field.StorageType());
      const int r = va.Compare(vb, false, false, column.CaseInsensitive != 0);
      c = r == 0 ? 0 : r == 1 ? -1 : 1;
    }
    if (column.Descending) c = -c;
    if (c != 0) return c;
  }
  return 0;
}

// Equal keys are ordered by row number, so the order is total and equal keys keep insertion order.
bool TMemIndex::Before(const uint8_t* rowA, const TVexRecordIDBytes& a, const uint8_t* rowB,
                       const TVexRecordIDBytes& b) {
  const int32_t c = CompareRecordKeys(rowA, rowB, IndexDef()->ColumnCount());
  return c != 0 ? c < 0 : MemRowOf(a) < MemRowOf(b);
}

// Linear search for the first entry the new row sorts before. Example: keys 1, 3, 3 in rows 1, 2,
// 4, plus a key 3 in row 5, lands after row 4.
void TMemIndex::Insert(const uint8_t* row, const TVexRecordIDBytes& recordID) {
  auto it = std::find_if(Entries.begin(), Entries.end(), [&](const TVexRecordIDBytes& e) {
    return Before(row, recordID, Records().Row(e), e);
  });
  Entries.insert(it, recordID);
}

void TMemIndex::Remove(const TVexRecordIDBytes& recordID) {
  auto it = std::find(Entries.begin(), Entries.end(), recordID);
  if (it == Entries.end())
    throw EVexException(20027, "Index error: cannot delete entry. Entry not found");
  Entries.erase(it);
}

// Works out a position in Entries: 0 for next from Bof, size-1 for prior from Eof, otherwise a
// neighbour of the ID's slot. Past either end the result is EOF for next and BOF for prior;
// inside, the row is read through the record manager.
void TMemIndex::GetRecord(int32_t sessionID, TVexNavigationRequest& request,
                          TVexIndexPositionCache*) {
  if (request.Mode == grmCurrent)
    throw EVexException(20053, "Invalid get record mode for index: grmCurrent");
  const bool next = request.Mode == grmNext;
  int64_t position;
  if (request.Bof)
    position = next ? 0 : -1;
  else if (request.Eof)
    position = next ? int64_t(Entries.size()) : int64_t(Entries.size()) - 1;
  else {
    auto it = std::find(Entries.begin(), Entries.end(), request.RecordID);
    // An ID that is missing from the index gives NotFound, unlike the record manager, which can
    // step on from a removed row.
    if (it == Entries.end()) {
      request.Result = vnrNotFound;
      return;
    }
    position = (it - Entries.begin()) + (next ? 1 : -1);
  }
  if (position < 0 || position >= int64_t(Entries.size())) {
    request.Result = next ? vnrEOF : vnrBOF;
    return;
  }
  TVexNavigationRequest read;
  read.Mode = grmCurrent;
  read.RecordID = Entries[size_t(position)];
  read.RecordBuffer = request.RecordBuffer;
  Records().NavigateRecord(sessionID, read);
  request.RecordID = read.RecordID;
  request.Result = read.Result;
  request.Bof = request.Eof = false;
}

void TMemIndex::FindNearest(int32_t, TVexNavigationRequest&) {
  throw EVexException(30036, "Not implemented yet");
}

bool TMemIndex::FindRecord(int32_t, const TVexRecordIDBytes& recordID, TVexKeyPath&,
                           const uint8_t*) {
  return std::find(Entries.begin(), Entries.end(), recordID) != Entries.end();
}

int64_t TMemIndex::GetRecordNumber(int32_t, const TVexRecordIDBytes& recordID, const uint8_t*) {
  auto it = std::find(Entries.begin(), Entries.end(), recordID);
  return it == Entries.end() ? -1 : (it - Entries.begin()) + 1;
}

// recordNumber is 1-based; 1 gives the first entry in key order.
void TMemIndex::GoToRecordNumber(int32_t, TVexRecordIDBytes& recordID, int64_t recordNumber) {
  if (Entries.empty()) throw EVexException(20074, "Cannot retreive record from empty index");
  if (recordNumber < 1 || recordNumber > int64_t(Entries.size()))
    throw EVexException(20075, "Cannot set RecNo greater than RecordCount");
  recordID = Entries[size_t(recordNumber - 1)];
}

void TMemIndex::FilterBitmap(int32_t, TVexRecordBitmap&, int32_t) {
  throw EVexException(30036, "Not implemented yet");
}

namespace {
// Holds the index into Entries reached by the last ScanNext; before the first step it is -1 going
// up or size going down.
struct TMemScanState : TVexScanState {
  int64_t Position = 0;
};
}  // namespace

TVexOwned<TVexScanState> TMemIndex::CreateScanState() {
  return MakeOwned<TVexScanState>(std::make_unique<TMemScanState>());
}

bool TMemIndex::Satisfies(const uint8_t* row, const TVexScanSearchCondition* condition) {
  return !condition || KeyConditionHolds(*this, row, *condition);
}

// Each call moves one entry in the chosen direction until it finds a row inside both bounds. A
// null bound always holds. A row is read into recordBuffer only when one is given.
bool TMemIndex::ScanNext(int32_t sessionID, bool firstCall, TVexScanState& state,
                         TVexRecordIDBytes& recordID, uint8_t* recordBuffer,
                         const TVexScanSearchCondition* low, const TVexScanSearchCondition* high,
                         bool ascending) {
  auto& scan = static_cast<TMemScanState&>(state);
  const int64_t size = int64_t(Entries.size());
  if (firstCall) scan.Position = ascending ? -1 : size;
  for (;;) {
    scan.Position += ascending ? 1 : -1;
    if (scan.Position < 0 || scan.Position >= size) return false;
    const TVexRecordIDBytes& id = Entries[size_t(scan.Position)];
    const uint8_t* row = Records().Row(id);
    const bool aboveLow = Satisfies(row, low), belowHigh = Satisfies(row, high);
    // Past the end of the range: beyond the far bound while within the near one (rows before
    // an equality fail both and are skipped).
    if (ascending ? aboveLow && !belowHigh : belowHigh && !aboveLow) return false;
    if (!aboveLow || !belowHigh) continue;
    recordID = id;
    if (!recordBuffer) return true;
    TVexNavigationRequest read;
    read.Mode = grmCurrent;
    read.RecordID = id;
    read.RecordBuffer = recordBuffer;
    Records().NavigateRecord(sessionID, read);
    return true;
  }
}

// The count is exact: every entry is tested against both conditions, and the last argument is not
// used.
int64_t TMemIndex::EstimateRange(int32_t, const TVexScanSearchCondition* a,
                                 const TVexScanSearchCondition* b, int64_t) {
  int64_t count = 0;
  for (const TVexRecordIDBytes& id : Entries)
    if (Satisfies(Records().Row(id), a) && Satisfies(Records().Row(id), b)) ++count;
  return count;
}

// Any existing entry with an equal key fails the check, the row's own entry included. That is why
// CheckUniqueOnUpdate passes unchanged keys before calling here.
bool TMemIndex::CheckUnique(int32_t, const uint8_t* recordBuffer) {
  if (!IndexDef()->IsUnique()) return true;
  for (const TVexRecordIDBytes& id : Entries)
    if (CompareRecordKeys(recordBuffer, Records().Row(id), IndexDef()->ColumnCount()) == 0)
      return false;
  return true;
}

bool TMemIndex::CheckUniqueOnUpdate(int32_t sessionID, const uint8_t* oldRecord,
                                    const uint8_t* newRecord) {
  if (CompareRecordKeys(oldRecord, newRecord, IndexDef()->ColumnCount()) == 0) return true;
  return CheckUnique(sessionID, newRecord);
}

void TMemIndex::InsertKey(TVexCursor& cursor) {
  Insert(cursor.RecordBuffer.Data(), cursor.CurrentRecordID);
}

void TMemIndex::DeleteKey(TVexCursor& cursor) {
  Remove(cursor.CurrentRecordID);
}

// TMemTable::UpdateRecord calls the delete phase before ModifyRecord and the insert phase after
// it, so the entry is placed again by the row's new values.
void TMemIndex::UpdateKey(TVexCursor& cursor, bool deletePhase) {
  if (deletePhase)
    Remove(cursor.CurrentRecordID);
  else
    Insert(cursor.RecordBuffer.Data(), cursor.CurrentRecordID);
}

// ---- Table and database.

void TMemTable::CreateRecordManager() {
  // Row size and stored size come from the field definitions, so the field manager must already
  // exist.
  RecordManager = std::make_unique<TMemRecordManager>(FieldManager->FieldDefs().RecordBufferSize());
  RecordManager->StoredRecordSize = FieldManager->FieldDefs().StoredRecordSize();
}

// Order matters: the record manager sizes rows from the field manager, and the indexes build from
// the record manager's rows.
void TMemTable::CreateTable(TVexCursor&, const TVexFieldDefs& fieldDefs,
                            const TVexIndexDefs& indexDefs,
                            const TVexConstraintDefs& constraintDefs) {
  CreateFieldManager(fieldDefs);
  CreateRecordManager();
  CreateIndexManager(indexDefs);
  CreateConstraintManager(constraintDefs);
}

// Returns the next row number to be handed out, which lies above every row number in use.
int64_t TMemTable::GetRecordNumberLimit(int32_t) {
  return Records().NextRow;
}

// Auto-increments are applied and constraints checked before the add, so a failing check stores
// nothing. Keys are inserted once the new ID is known.
bool TMemTable::InsertRecord(TVexCursor& cursor) {
  uint8_t* buffer = cursor.RecordBuffer.Data();
  FieldManager->ApplyAutoIncs(cursor.Session, buffer);
  ConstraintManager->CheckRecord(CursorSessionID(cursor), buffer, true, cursor.CurrentRecordID,
                                 true);
  TVexRecordIDBytes id{};
  if (!RecordManager->AddRecord(CursorSessionID(cursor), buffer, id)) return false;
  cursor.CurrentRecordID = id;
  IndexManager->InsertKeys(cursor);
  cursor.Bof = cursor.Eof = false;
  return true;
}

// The position to stand on after the delete is found while the row and its keys still exist. The
// keys are removed before the row.
bool TMemTable::DeleteRecord(TVexCursor& cursor) {
  TVexRecordIDBytes after{};
  const bool hasAfter = FindPositionAfterDelete(cursor, after);
  IndexManager->DeleteKeys(cursor);
  if (!RecordManager->RemoveRecord(CursorSessionID(cursor), cursor.CurrentRecordID)) return false;
  StandAfterDelete(cursor, hasAfter ? &after : nullptr);
  return true;
}

// Constraints are checked first. Keys leave before the row is rewritten and come back after, so
// each index sorts the row by its new values.
bool TMemTable::UpdateRecord(TVexCursor& cursor) {
  ConstraintManager->CheckRecord(CursorSessionID(cursor), cursor.RecordBuffer.Data(), false,
                                 cursor.CurrentRecordID, true);
  IndexManager->UpdateKeys(cursor, true);
  const bool done = RecordManager->ModifyRecord(CursorSessionID(cursor), cursor.RecordBuffer.Data(),
                                                cursor.CurrentRecordID);
  IndexManager->UpdateKeys(cursor, false);
  return done;
}

// recordNumber is a 1-based position in row-number order. Example: with rows 2, 5 and 9, number 3
// gives row 9 and copies its bytes into the cursor.
void TMemTable::GoToPhysicalRecordNumber(TVexCursor& cursor, int64_t recordNumber) {
  auto& rows = Records().Rows;
  if (recordNumber < 1 || recordNumber > int64_t(rows.size()))
    throw EVexException(20113, "Cannot set RecNo greater than RecordCount");
  auto it = std::next(rows.begin(), recordNumber - 1);
  cursor.CurrentRecordID = MemRecordID(it->first);
  std::memcpy(cursor.RecordBuffer.Data(), it->second.data(), it->second.size());
  cursor.Bof = cursor.Eof = false;
}

int64_t TMemTable::GetPhysicalRecordNumber(TVexCursor& cursor) {
  return RecordManager->EstimateRecordNumber(CursorSessionID(cursor), cursor.CurrentRecordID);
}

// The count is kept by AddRecord, RemoveRecord and DeleteAllRecords.
int64_t TMemTable::GetRecordCount(TVexCursor&) {
  return RecordManager->RecordCount;
}

// Each table opened through this database is backed by a new TMemTable named after the cursor's
// table.
TVexTableData& TMemDatabase::CreateTableData(TVexCursor& cursor) {
  return AddTableData(std::make_unique<TMemTable>(this, cursor.TableName));
}
