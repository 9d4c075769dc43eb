// The base table object: creation of its managers, structure changes, sessions, BLOB checks
// and autoincrement values. Navigation is in VexTableNavigation.cpp.
#include "engine/base/table/VexTableData.h"

#include <algorithm>

#include "engine/base/table/VexBasePageManager.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/table/VexConstraintManager.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/table/VexDatabaseData.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/base/values/VexTypesRoutines.h"

int32_t CursorSessionID(const TVexCursor& cursor) {
  // -2 stands for a cursor without a session. It is passed as the session when indexes are emptied
  // or dropped.
  return cursor.Session ? cursor.Session->SessionID : -2;
}

TVexTableData::TVexTableData(TVexDatabaseData* database, std::string tableName)
    : Database(database), TableName(std::move(tableName)) {
  // Without a database the page manager is not set here.
  if (Database) PageManager = Database->PageManager;
}

TVexTableData::~TVexTableData() {
  // Indexes and constraints refer to the fields and the records; they go first.
  ConstraintManager.reset();
  IndexManager.reset();
  RecordManager.reset();
  FieldManager.reset();
}

void TVexTableData::Lock() {
  if (Database) Database->Lock();
}

void TVexTableData::Unlock() {
  if (Database) Database->Unlock();
}

int32_t TVexTableData::ChangeCounter() const {
  // 0 when there is no record manager yet, so bitmaps stamped before that see a counter of 0.
  return RecordManager ? RecordManager->ChangeCounter : 0;
}

std::unique_ptr<TVexBaseFieldManager> TVexTableData::NewFieldManager() {
  return std::make_unique<TVexBaseFieldManager>(this);
}

std::unique_ptr<TVexBaseConstraintManager> TVexTableData::NewConstraintManager() {
  return std::make_unique<TVexBaseConstraintManager>(this);
}

void TVexTableData::CreateFieldManager(const TVexFieldDefs& fieldDefs) {
  // Replaces any previous field manager. Fields are numbered by position and given fresh object
  // IDs (only with a database) before the layout is calculated, and the autoincrement counters
  // start over.
  FieldManager = NewFieldManager();
  TVexFieldDefs& fields = FieldManager->FieldDefs();
  fields.AssignDefs(fieldDefs);
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (Database) fields[i].ObjectID = Database->GetNextObjectId();
    fields[i].FieldNo = i;
  }
  fields.CalculateLayout();
  FieldManager->ResetCounters();
}

void TVexTableData::CreateIndexManager(const TVexIndexDefs& indexDefs) {
  IndexManager = NewIndexManager();
  // The caller's definitions are copied, and the copies receive new object IDs before the index
  // manager takes them, so the manager only ever sees the final IDs.
  TVexIndexDefs copy;
  copy.AssignDefs(indexDefs);
  for (int32_t i = 0; i < copy.Count(); ++i)
    if (Database) copy[i].ObjectID = Database->GetNextObjectId();
  IndexManager->AssignDefs(copy);
}

void TVexTableData::CreateConstraintManager(const TVexConstraintDefs& constraintDefs) {
  ConstraintManager = NewConstraintManager();
  TVexConstraintDefs copy;
  copy.AssignDefs(constraintDefs);
  for (int32_t i = 0; i < copy.Count(); ++i) {
    TVexConstraintDef& constraint = copy[i];
    // Only primary key, unique, not-null and check constraints are accepted. Any other type raises
    // 30058.
    switch (constraint.ConstraintType()) {
      case vctPrimaryKey:
      case vctUnique:
      case vctNotNull:
      case vctCheck:
        break;
      default:
        throw EVexException(30058, "Not implemented yet");
    }
    if (Database) constraint.ObjectID = Database->GetNextObjectId();
    // The constraint is pointed at this table by name. ResolveIds runs before GenerateNames.
    constraint.References[1].Name = TableName;
  }
  ConstraintManager->AssignDefs(copy);
  ConstraintManager->ResolveIds();
  ConstraintManager->GenerateNames();
}

void TVexTableData::GetRecordLayout(TVexCursor& cursor) {
  const int32_t fieldCount = FieldManager ? FieldManager->FieldDefs().Count() : 0;
  if (fieldCount == 0) {
    // A table without fields is an error, except for a per-operation open, which returns with the
    // cursor's sizes untouched.
    if (!cursor.PerOperationOpen)
      throw EVexException(10131, "Error creating table - no fields were specified");
    return;
  }
  const TVexFieldDefs& fields = FieldManager->FieldDefs();
  // The cursor's buffers: the table's record buffer, then the record ID and the status byte.
  cursor.FirstFieldOffset = fields[0].RecordBufferOffset();
  cursor.DataSize = fields.RecordBufferSize();
  cursor.PositionOffset = cursor.DataSize;
  cursor.RecordSizeWithPosition = cursor.DataSize + kVexRecordIDSize;
  cursor.RecordBufferSize = cursor.DataSize + kVexRecordIDSize + 1;
}

void TVexTableData::CommitSession(TVexBaseSession& session, bool inTransaction) {
  // Inside a transaction nothing is committed or rolled back here.
  if (!inTransaction && PageManager) PageManager->Commit(session.SessionID);
}

void TVexTableData::RollbackSession(TVexBaseSession& session, bool inTransaction) {
  if (!inTransaction && PageManager) PageManager->Rollback(session.SessionID);
}

// The base table keeps no statement savepoints: all three are no-ops.
void TVexTableData::SetStatementSavepoint(TVexCursor&) {}
void TVexTableData::ReleaseStatementSavepoint(TVexCursor&) {}
void TVexTableData::RollbackToStatementSavepoint(TVexCursor&) {}

namespace {
// Whether a cursor other than `except` has the table open.
bool OpenByOtherCursor(const std::vector<TVexCursor*>& cursors, const TVexCursor* except) {
  // Every registered cursor other than except counts. With except null, any open cursor counts.
  return std::any_of(cursors.begin(), cursors.end(),
                     [&](const TVexCursor* c) { return c != except; });
}
}  // namespace

void TVexTableData::DeleteTable(TVexCursor* cursor, bool force) {
  // The base table only checks that no other cursor has it open; force skips even that.
  if (!force && OpenByOtherCursor(Cursors, cursor))
    throw EVexException(20017, "Cannot delete table '%s'. Table is open by another dataset",
                        {TableName});
}

void TVexTableData::EmptyTable(TVexCursor* cursor) {
  // Autoincrement counters restart and every index is emptied. A call without a cursor uses
  // session -2. Rows are not touched here.
  if (FieldManager) FieldManager->ResetCounters();
  if (IndexManager) IndexManager->EmptyIndexes(cursor ? CursorSessionID(*cursor) : -2);
}

void TVexTableData::RenameTable(TVexCursor* cursor, const std::string& newName) {
  // Unlike DeleteTable there is no force: any other open cursor blocks the rename.
  if (OpenByOtherCursor(Cursors, cursor))
    throw EVexException(10150, "Cannot rename table '%s'. Table is open by another dataset",
                        {TableName});
  TableName = newName;
}

void TVexTableData::OpenTable(TVexCursor& cursor) {
  // A cursor is registered once. InMemory follows the last cursor opened.
  if (std::find(Cursors.begin(), Cursors.end(), &cursor) == Cursors.end())
    Cursors.push_back(&cursor);
  InMemory = cursor.InMemory ? 1 : 0;
}

void TVexTableData::CloseTable(TVexCursor& cursor) {
  // Removes every entry for the cursor. A cursor that was never registered is a no-op.
  Cursors.erase(std::remove(Cursors.begin(), Cursors.end(), &cursor), Cursors.end());
}

void TVexTableData::RenameField(const std::string& oldName, const std::string& newName) {
  if (!FieldManager) throw EVexException(30343, "Field '%s' not found", {oldName});
  TVexFieldDefs& fields = FieldManager->FieldDefs();
  const int32_t position = fields.IndexOfName(oldName);
  if (position < 0) throw EVexException(30343, "Field '%s' not found", {oldName});
  const int32_t existing = fields.IndexOfName(newName);
  // Renaming a field to its own name passes, because existing equals position then.
  if (existing >= 0 && existing != position)
    throw EVexException(30344, "Cannot rename field '%s'. Field '%s' already exists",
                        {oldName, newName});
  fields[position].Name = newName;
  if (IndexManager) IndexManager->RenameFieldInIndexes(oldName, newName);
}

void TVexTableData::CreateIndex(const TVexIndexDef& indexDef, TVexCursor& cursor) {
  if (!IndexManager) throw EVexException(10380, "Nil pointer occured");
  // Building the index reads the table; the cursor keeps its place.
  const TVexRecordIDBytes recordID = cursor.CurrentRecordID;
  const bool bof = cursor.Bof, eof = cursor.Eof;
  const int32_t indexID = IndexManager->CreateIndex(&cursor, indexDef);
  cursor.CurrentRecordID = recordID;
  cursor.Bof = bof;
  cursor.Eof = eof;

  // Only a permanent unique index gets a derived constraint, and only when the cursor does not
  // suppress defaults. A primary index yields a primary key, any other unique index a unique
  // constraint.
  const TVexIndexDef* def = IndexManager->IndexDefs().FindByObjectID(indexID);
  if (!def || def->Temporary != 0 || !def->IsUnique() || cursor.SuppressDefaults ||
      !ConstraintManager)
    return;
  TVexConstraintDefs& constraints = ConstraintManager->ConstraintDefs();
  TVexConstraintDefUnique& derived =
      def->Primary ? static_cast<TVexConstraintDefUnique&>(constraints.AddPrimary())
                   : constraints.AddUnique();
  derived.Name = def->Name;
  if (Database) derived.ObjectID = Database->GetNextObjectId();
  derived.References[1].Name = TableName;
  // References[2] ties the constraint to the index by name and object ID. DropIndex finds it by
  // that ID. Column IDs start at -1 until ResolveIds fills them.
  derived.References[2] = {def->Name, def->ObjectID};
  for (const TVexIndexColumn& column : def->Columns)
    derived.Columns.push_back({column.FieldName, -1});
  ConstraintManager->ResolveIds();
}

void TVexTableData::DropIndex(int32_t indexID, TVexCursor& cursor) {
  if (!IndexManager) throw EVexException(10380, "Nil pointer occured");
  const TVexIndexDef* def = IndexManager->IndexDefs().FindByObjectID(indexID);
  if (def && def->Temporary == 0 && ConstraintManager) {
    TVexConstraintDefs& constraints = ConstraintManager->ConstraintDefs();
    // Walking backwards keeps DeleteDef from shifting constraints not yet visited. Only primary
    // key and unique constraints tied to this index are removed; a temporary index has none.
    for (int32_t i = constraints.Count() - 1; i >= 0; --i) {
      const TVexConstraintDef& constraint = constraints[i];
      if ((constraint.ConstraintType() == vctPrimaryKey ||
           constraint.ConstraintType() == vctUnique) &&
          constraint.References[2].ID == indexID)
        constraints.DeleteDef(i);
    }
  }
  IndexManager->DropIndex(CursorSessionID(cursor), indexID);
}

// The base table keeps no BLOB caches, so both frees do nothing.
void TVexTableData::FreeBlobCaches(uint8_t* /*recordBuffer*/) {}

void TVexTableData::FreeBlobCache(uint8_t* /*recordBuffer*/, int32_t /*fieldNo*/) {}

void TVexTableData::CheckBlobFields(uint8_t* recordBuffer) {
  if (!FieldManager || !FieldManager->HasBlobFields()) return;
  const TVexFieldDefs& fields = FieldManager->FieldDefs();
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (!IsBlobStorageType(fields[i].StorageType())) continue;
    // Fields are checked in order, and the first BLOB field with a block size of 0 or less raises
    // 10421. FreeBlobCache has already run for the BLOB fields before it.
    if (fields[i].BlobBlockSize <= 0)
      throw EVexException(10421, "BLOB block size should be > 0 for field %s", {fields[i].Name});
    FreeBlobCache(recordBuffer, i);
  }
}

int64_t TVexTableData::GetNextAutoIncValue(TVexCursor& /*cursor*/, int32_t /*fieldNo*/) {
  // The base table hands out 0.
  return 0;
}

void TVexTableData::ReturnAutoIncValue(TVexCursor& /*cursor*/, int32_t fieldNo, int64_t value) {
  if (!FieldManager || fieldNo < 0 || fieldNo >= FieldManager->FieldDefs().Count()) return;
  const TVexFieldDef& field = FieldManager->FieldDefs()[fieldNo];
  // A value is taken back only when it is the last one handed out, i.e. it still equals the
  // counter. Example: counter 10 with step 5, returning 10 sets the counter to 5, while returning
  // 7 changes nothing.
  if (FieldManager->Counter(fieldNo) != value) return;
  // A cycled field at its minimum is not stepped back below it.
  if (field.AutoIncCycled && value == field.AutoIncMin) return;
  const int64_t step = field.AutoIncStep == 0 ? 1 : field.AutoIncStep;
  int64_t previous;
  // A step of 0 counts as 1. If value minus step overflows, the counter is left unchanged.
  if (__builtin_sub_overflow(value, step, &previous)) return;
  FieldManager->SetCounter(fieldNo, previous);
}

void TVexTableData::RefreshSession(TVexBaseSession& session) {
  if (!IndexManager || !RecordManager) return;
  TVexIndexDefs& defs = IndexManager->IndexDefs();
  // The loop runs over a copy of Cursors, so cursors opened or closed during a rebuild do not
  // disturb it.
  for (TVexCursor* cursor : std::vector<TVexCursor*>(Cursors)) {
    if (cursor->Session != &session) continue;
    for (int32_t i = 0; i < defs.Count(); ++i) {
      TVexIndexDef& def = defs[i];
      // Only the session's own temporary indexes are rebuilt, and only those whose stamp differs
      // from the table's change counter. Each is stamped after its rebuild.
      if (def.Temporary == 0 || def.OwnerSessionID != session.SessionID ||
          def.ChangeCounter == RecordManager->ChangeCounter)
        continue;
      IndexManager->GetIndex(def.ObjectID).RebuildIndex(cursor);
      def.ChangeCounter = RecordManager->ChangeCounter;
    }
  }
}
