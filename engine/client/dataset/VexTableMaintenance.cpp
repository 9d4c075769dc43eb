// Structure changes of a table component: renaming the table or a field, adding and deleting
// indexes, and the row copy by field name that rebuilding a table with new definitions uses.
#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/VexEngineError.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/base/table/VexSessionRollback.h"

namespace {
// Raises native error 20182 with the operation's name when the database is in a transaction; every
// structure change below calls it before making its cursor.
void RefuseInTransaction(TVexDatabase& database, const char* operation) {
  if (database.InTransaction())
    throw EVexException(20182, "Cannot perform '%s' operation on a database in transaction",
                        {std::string(operation)});
}
}  // namespace

void TVexTable::RenameTable(const std::string& newName) {
  // Each structure change first closes this dataset, so that its own cursor does not stand in the
  // way of the exclusive cursor made below.
  Close();
  if (TableName_.empty()) DatabaseError("Missing TableName property");
  TDBFlagScope flag(*this, 3);
  RefuseInTransaction(*Database(), "RenameTable");
  std::unique_ptr<TVexLocalCursor> cursor = NewCursor();
  cursor->Exclusive = true;
  // The cursor is not opened before the rename; TableName_ takes the new name only if RenameTable
  // returns without throwing.
  cursor->RenameTable(newName);
  TableName_ = newName;
}

void TVexTable::RenameField(const std::string& oldName, const std::string& newName) {
  Close();
  if (TableName_.empty()) DatabaseError("Missing TableName property");
  TDBFlagScope flag(*this, 3);
  RefuseInTransaction(*Database(), "RenameField");
  std::unique_ptr<TVexLocalCursor> cursor = NewCursor();
  cursor->Exclusive = true;
  // Unlike RenameTable, this cursor is forced writable and is opened before the change is made.
  cursor->ReadOnly = false;
  cursor->OpenCursor();
  cursor->RenameField(oldName, newName);
}

void TVexTable::AddIndex(const TVexIndexDef& indexDef) {
  Close();
  if (TableName_.empty()) DatabaseError("Missing TableName property");
  TDBFlagScope flag(*this, 3);
  RefuseInTransaction(*Database(), "AddIndex");
  std::unique_ptr<TVexLocalCursor> cursor = NewCursor();
  cursor->Exclusive = true;
  cursor->ReadOnly = false;
  cursor->OpenCursor();
  // The exclusive, writable cursor is destroyed when this function returns, so the table is let go
  // again.
  cursor->CreateIndex(indexDef);
}

void TVexTable::DeleteIndex(const std::string& indexName) {
  Close();
  if (TableName_.empty()) DatabaseError("Missing TableName property");
  TDBFlagScope flag(*this, 3);
  RefuseInTransaction(*Database(), "DeleteIndex");
  std::unique_ptr<TVexLocalCursor> cursor = NewCursor();
  cursor->Exclusive = true;
  cursor->ReadOnly = false;
  cursor->OpenCursor();
  // Same steps as AddIndex; the engine reports an index name that does not exist.
  cursor->DropIndex(indexName);
}

void TVexTable::CopyRowsByNameTo(TVexTable& destination) {
  CheckActive();
  destination.CheckActive();
  TVexCursor& source = *Cursor_;
  TVexCursor& target = *destination.Cursor_;
  // Physical field of the source for each physical field of the target, or -1.
  std::vector<int32_t> from(size_t(target.FieldDefs->Count()), -1);
  for (int32_t i = 0; i < target.FieldDefs->Count(); ++i) {
    const std::string name = VexAnsiUpperCase((*target.FieldDefs)[i].Name);
    for (int32_t j = 0; j < source.FieldDefs->Count(); ++j)
      if (VexAnsiUpperCase((*source.FieldDefs)[j].Name) == name) from[size_t(i)] = j;
  }
  target.BeginSession();
  TVexSessionRollback rollback{target};
  for (First(); !Eof(); Next()) {
    uint8_t* row = target.RecordBuffer.Data();
    // Target fields left at -1 keep what InitRecord put there.
    target.InitRecord(row, true);
    for (size_t i = 0; i < from.size(); ++i)
      if (from[i] >= 0) source.CopyFieldValue(from[i], true, target, int32_t(i));
    // A refused row throws before CommitSession, with the guard's Done still false.
    if (target.Post(true) != 0) throw EVexEngineError(target.LastResult, target.LastResultText);
  }
  target.CommitSession();
  rollback.Done = true;
}
