// TVexTable: the local cursor on a table by name, its index, searches and ranges, table
// operations and the row copy.
#include "engine/client/dataset/VexTable.h"

#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/client/VexEngineError.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexLocalSession.h"
#include "engine/base/table/VexSessionRollback.h"
#include "platform/Format.h"

namespace {
// Splits on ';' and drops empty pieces, so "A;;B;" gives {"A", "B"} and an empty string gives
// none. The loop runs while start <= size so that a piece after a trailing ';' is still looked at
// (it is empty and skipped), and it stops once find reports no further ';'.
std::vector<std::string> SplitNames(const std::string& names) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= names.size()) {
    const size_t semi = names.find(';', start);
    const std::string name = names.substr(start, semi == std::string::npos ? semi : semi - start);
    if (!name.empty()) out.push_back(name);
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  return out;
}

// The pointers point into the caller's vector, so they stay valid only while that vector lives and
// is not resized; each caller here uses them within one call.
std::vector<const TVexVariant*> Pointers(const std::vector<TVexVariant>& values) {
  std::vector<const TVexVariant*> out;
  for (const TVexVariant& v : values) out.push_back(&v);
  return out;
}

// Whether two cursors' rows have one record-buffer layout (a row copies as bytes).
bool SameLayout(const TVexCursor& a, const TVexCursor& b) {
  // Layouts match only when the data sizes, the field counts and, field by field, the storage
  // type, buffer offset and buffer size all agree; names are not compared.
  if (a.DataSize != b.DataSize || a.FieldDefs->Count() != b.FieldDefs->Count()) return false;
  for (int32_t i = 0; i < a.FieldDefs->Count(); ++i) {
    const TVexFieldDef& x = (*a.FieldDefs)[i];
    const TVexFieldDef& y = (*b.FieldDefs)[i];
    if (x.StorageType() != y.StorageType() || x.RecordBufferOffset() != y.RecordBufferOffset() ||
        x.RecordBufferSize() != y.RecordBufferSize())
      return false;
  }
  return true;
}
}  // namespace

TVexTable::TVexTable(std::string name) : TVexDataSet(std::move(name)) {}

// Close can throw, and a destructor must not let it escape.
TVexTable::~TVexTable() {
  try {
    Close();
  } catch (const Exception&) {
    // See ~TVexDataSet.
  }
}

// The name can change only while the dataset is closed.
void TVexTable::SetTableName(const std::string& name) {
  CheckInactive();
  TableName_ = name;
}

// Clearing the flag leaves the database name as it is; only setting it switches to "TEMP".
void TVexTable::SetTemporary(bool temporary) {
  Temporary_ = temporary;
  if (temporary) SetDatabaseName("TEMP");
}

// The two index properties exclude each other: naming an index clears the field list, and setting
// a field list clears the name. On an open dataset the new order applies at once and the cursor
// moves to the first row.
void TVexTable::SetIndexName(const std::string& name) {
  IndexName_ = name;
  IndexFieldNames_.clear();
  if (Active()) {
    ApplyIndex();
    First();
  }
}

void TVexTable::SetIndexFieldNames(const std::string& names) {
  IndexFieldNames_ = names;
  IndexName_.clear();
  // An empty field list clears both properties but leaves the open cursor on the index it already
  // has.
  if (names.empty()) return;
  if (Active()) {
    ApplyIndex();
    First();
  }
}

void TVexTable::ApplyIndex() {
  auto& cursor = static_cast<TVexLocalCursor&>(*Cursor_);
  // A field list wins over an index name. Each field gets an empty entry in both of the other
  // lists, which are as long as the field list, and the name the cursor then reports is stored as
  // IndexName_.
  if (!IndexFieldNames_.empty()) {
    const std::vector<std::string> names = SplitNames(IndexFieldNames_);
    cursor.SetIndex(names, std::vector<std::string>(names.size()),
                    std::vector<std::string>(names.size()), 0);
    IndexName_ = cursor.IndexName;
    return;
  }
  // Index definitions are loaded before the lookup so that FindByName sees the table's indexes. An
  // empty name skips the check.
  cursor.GetIndexDefs();
  if (!IndexName_.empty() && !cursor.IndexDefs->FindByName(IndexName_))
    DatabaseError(Format("Index '%s' not found", {IndexName_}));
  cursor.SetIndexName(IndexName_);
  // After the index changes, no key fields are set and the record bitmap is reset.
  cursor.KeyFieldCount = 0;
  cursor.ResetRecordBitmap();
}

std::unique_ptr<TVexLocalCursor> TVexTable::NewCursor() {
  TVexDatabase* database = Database();
  TVexLocalSession* session = database ? database->EngineSession() : nullptr;
  // A table with no database, or a database without a connected engine session, cannot get a
  // cursor.
  if (!session || !session->DatabaseData) throw EVexException(20001, "Error creating table handle");
  // Table components may open tables exclusively or change them: the tables that queries
  // kept loaded are let go first.
  database->CloseIdleTableCursors();
  auto cursor = std::make_unique<TVexLocalCursor>(*session->DatabaseData, session);
  cursor->TableName = TableName_;
  cursor->Exclusive = Exclusive;
  // Each flag is either the table's own or forced on by the database; a read-only database makes
  // every cursor read-only.
  cursor->ReadOnly = ReadOnly || database->ReadOnly;
  cursor->InMemory = InMemory();
  cursor->Temporary = Temporary_;
  // In-memory tables never use temporary files. Otherwise a table in a temporary database follows
  // its own DisableTempFiles, and any other table follows the database's flag.
  cursor->NoTemporaryFiles =
      InMemory() || (database->Temporary ? DisableTempFiles : database->DisableTempFiles);
  cursor->Verify = Verify;
  return cursor;
}

std::unique_ptr<TVexCursor> TVexTable::CreateCursor() {
  if (TableName_.empty()) DatabaseError("Missing TableName property");
  std::unique_ptr<TVexLocalCursor> cursor = NewCursor();
  cursor->OpenCursor();
  // ReadOnly only ever turns on here: a cursor that opened read-only makes the dataset read-only.
  ReadOnly = ReadOnly || cursor->ReadOnly;
  // The definitions are replaced by those of the opened table, so any definitions set for
  // CreateTable are overwritten by opening.
  FieldDefs.AssignDefs(*cursor->FieldDefs);
  IndexDefs.AssignDefs(cursor->GetIndexDefs());
  if (cursor->ConstraintDefs) ConstraintDefs.AssignDefs(*cursor->ConstraintDefs);
  return cursor;
}

void TVexTable::AfterCursorOpened() {
  ApplyIndex();
}

bool TVexTable::Exists() {
  if (Active()) return true;
  // An open dataset answers true without asking the session.
  TDBFlagScope flag(*this, 4);
  TVexLocalSession* session = Database()->EngineSession();
  return session && session->TableExists(TableName_);
}

void TVexTable::CreateTable() {
  CheckInactive();
  if (TableName_.empty()) DatabaseError("Missing TableName property");
  TDBFlagScope flag(*this, 3);
  if (Database()->InTransaction())
    throw EVexException(20182, "Cannot perform '%s' operation on a database in transaction",
                        {std::string("CreateTable")});
  std::unique_ptr<TVexLocalCursor> cursor = NewCursor();
  // Creating needs a writable, exclusive cursor whatever the table's own ReadOnly and Exclusive
  // say.
  cursor->ReadOnly = false;
  cursor->Exclusive = true;
  cursor->CreateTable(FieldDefs, IndexDefs, ConstraintDefs);
}

void TVexTable::DeleteTable() {
  // The dataset is closed first, so its own cursor does not hold the table that is being deleted.
  Close();
  if (TableName_.empty()) DatabaseError("Missing TableName property");
  TDBFlagScope flag(*this, 3);
  if (Database()->InTransaction())
    throw EVexException(20183, "Cannot perform '%s' operation on a database in transaction",
                        {std::string("DeleteTable")});
  NewCursor()->DeleteTable();
}

void TVexTable::EmptyTable() {
  Close();
  TDBFlagScope flag(*this, 3);
  // The cursor is a temporary one: it is created, empties the table and is destroyed within this
  // statement.
  NewCursor()->EmptyTable();
}

// ---- Keys and ranges

bool TVexTable::FindKey(const std::vector<TVexVariant>& keyValues) {
  CheckActive();
  const bool found = Cursor_->FindKey(Pointers(keyValues));
  // The record is marked only on success; after a miss the position is whatever the cursor left it
  // at.
  if (found) MarkOnRecord();
  return found;
}

TVexMemoryBlock TVexTable::KeyBuffer(const std::vector<TVexVariant>& values, int32_t& count) {
  // count receives the number of key fields the values filled in; SetRange uses it to tell whether
  // a bound was given.
  return static_cast<TVexLocalCursor&>(*Cursor_).BuildKey(Pointers(values), count);
}

void TVexTable::SetRange(const std::vector<TVexVariant>& startValues,
                         const std::vector<TVexVariant>& endValues) {
  CheckActive();
  int32_t startCount = 0, endCount = 0;
  TVexMemoryBlock start = KeyBuffer(startValues, startCount);
  TVexMemoryBlock end = KeyBuffer(endValues, endCount);
  // A side that filled no key fields (count 0) passes a null buffer instead of its block. The
  // blocks only need to live until this call returns.
  Cursor_->SetRangeBuffers(startCount ? start.Data() : nullptr, endCount ? end.Data() : nullptr,
                           false, false, endCount, startCount);
  First();
}

void TVexTable::CancelRange() {
  CheckActive();
  // Dropping the range also moves to the first row, as SetRange does.
  Cursor_->ClearRange();
  First();
}

// ---- Copy

bool TVexTable::CopyRowsTo(TVexTable& destination, const std::function<bool(int64_t)>& progress) {
  CheckActive();
  destination.CheckActive();
  TVexCursor& source = *Cursor_;
  TVexCursor& target = *destination.Cursor_;
  // With the same layout a row is copied as raw bytes. Otherwise it is copied field by field over
  // the leading fields both tables share, so trailing fields that only the target has are left as
  // InitRecord set them.
  const bool bytes = SameLayout(source, target);
  const int32_t fieldCount = std::min(source.FieldDefs->Count(), target.FieldDefs->Count());
  std::vector<int32_t> blobFields;
  for (int32_t i = 0; i < fieldCount; ++i)
    if (IsBlobStorageType((*source.FieldDefs)[i].StorageType())) blobFields.push_back(i);
  target.BeginSession();
  // The guard's Done flag is set only after the commit, so an error thrown by Post, or a stop
  // requested by progress, leaves it false.
  TVexSessionRollback rollback{target};
  int64_t done = 0;
  for (First(); !Eof(); Next()) {
    uint8_t* row = target.RecordBuffer.Data();
    target.InitRecord(row, false);
    if (bytes) {
      // SameLayout has already checked that both DataSizes are equal, so this copies exactly one
      // full row.
      std::memcpy(row, source.RecordBuffer.Data(), size_t(source.DataSize));
      // A BLOB slot names the value in its own table's storage: the value itself is copied.
      for (int32_t i : blobFields) {
        const TVexFieldDef& def = (*target.FieldDefs)[i];
        // The copied slot is cleared and marked null before the value is copied, so no reference
        // into the source table's storage is left in the target row.
        std::memset(row + def.RecordBufferOffset(), 0, size_t(def.RecordBufferSize()));
        SetNullBit(row, i, true);
        source.CopyFieldValue(i, true, target, i);
      }
    } else {
      for (int32_t i = 0; i < fieldCount; ++i) source.CopyFieldValue(i, true, target, i);
    }
    if (target.Post(true) != 0) throw EVexEngineError(target.LastResult, target.LastResultText);
    ++done;
    // progress is asked every 1024 rows; for 2500 rows it is asked at 1024 and 2048. A false
    // answer returns before CommitSession, so nothing appended so far is committed.
    if (progress && done % 1024 == 0 && !progress(done)) return false;
  }
  target.CommitSession();
  rollback.Done = true;
  // The destination is moved to its first row only after a completed copy.
  destination.First();
  return true;
}
