// The query's table operations for structure statements: each goes through a table component
// on the query's database (or the in-memory one, or a database named before the table). Restructuring builds the table anew under a
// fresh name, copies the rows, and swaps it in only once everything succeeded; SELECT ... INTO
// fills its table the same way.
#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/VexEngineError.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/base/table/VexSessionRollback.h"

namespace {

// The target under a name no table of its database has, made of its own name and a suffix;
// probe: a table component on the target's database.
TVexDDLTarget FreeTableName(TVexTable& probe, const TVexDDLTarget& target, const char* suffix) {
  TVexDDLTarget free = target;
  do {
    free.TableName = VexUniqueName(target.TableName + suffix);
    probe.SetTableName(free.TableName);
  } while (probe.Exists());
  return free;
}

// Deletes a table made for a statement unless the statement kept it (Keep): a statement that
// fails on the way leaves no table behind.
struct TDropUnlessKept {
  TVexQuery& Query;
  const TVexDDLTarget& Table;
  bool Kept = false;
  ~TDropUnlessKept() {
    if (Kept) return;
    try {
      Query.DeleteTable(Table);
    } catch (const Exception&) {
      // Left behind under its name; the statement's own error is the one to report.
    }
  }
};

// Gives the filled table the target's name: the earlier table moves aside first, so that it
// can come back if the new one cannot take its name, and is deleted once the new one has it.
void SwapIn(TVexQuery& query, TVexTable& probe, const TVexDDLTarget& target,
            const TVexDDLTarget& filled, TDropUnlessKept& dropFilled) {
  const TVexDDLTarget old = FreeTableName(probe, target, "$old");
  query.RenameTable(target, old.TableName);
  try {
    query.RenameTable(filled, target.TableName);
  } catch (const Exception&) {
    query.RenameTable(old, target.TableName);
    throw;
  }
  dropFilled.Kept = true;
  query.DeleteTable(old);
}

}  // namespace

std::unique_ptr<TVexTable> TVexQuery::DDLTable(const TVexDDLTarget& target) {
  auto table = std::make_unique<TVexTable>();
  table->SetSessionName(SessionName());
  if (target.InMemory || InMemory())
    table->SetDatabaseName("MEMORY");
  else if (!target.DatabaseFileName.empty())
    table->SetDatabaseName(
        ExternalDatabase(target.DatabaseFileName, target.Password, true).DatabaseName());
  else if (!target.DatabaseName.empty())
    table->SetDatabaseName(target.DatabaseName);
  else
    table->SetDatabaseName(DatabaseName());
  table->SetTableName(target.TableName);
  return table;
}

bool TVexQuery::TableExists(const TVexDDLTarget& target) {
  return DDLTable(target)->Exists();
}

void TVexQuery::ReadTableDefs(const TVexDDLTarget& target, TVexFieldDefs& fieldDefs,
                              TVexIndexDefs& indexDefs, TVexConstraintDefs& constraintDefs) {
  std::unique_ptr<TVexTable> table = DDLTable(target);
  table->Open();
  fieldDefs.AssignDefs(table->FieldDefs);
  indexDefs.AssignDefs(table->IndexDefs);
  constraintDefs.AssignDefs(table->ConstraintDefs);
  // Indexes made on the fly for searches are not part of the table's structure.
  for (int32_t i = indexDefs.Count() - 1; i >= 0; --i)
    if (indexDefs[i].Temporary != 0) indexDefs.DeleteDef(i);
  table->Close();
}

void TVexQuery::CreateTable(const TVexDDLTarget& target, const TVexFieldDefs& fieldDefs,
                            const TVexIndexDefs& indexDefs,
                            const TVexConstraintDefs& constraintDefs) {
  std::unique_ptr<TVexTable> table = DDLTable(target);
  table->FieldDefs.AssignDefs(fieldDefs);
  table->IndexDefs.AssignDefs(indexDefs);
  table->ConstraintDefs.AssignDefs(constraintDefs);
  table->CreateTable();
}

void TVexQuery::DeleteTable(const TVexDDLTarget& target) {
  DDLTable(target)->DeleteTable();
}

void TVexQuery::EmptyTable(const TVexDDLTarget& target) {
  DDLTable(target)->EmptyTable();
}

void TVexQuery::RenameTable(const TVexDDLTarget& target, const std::string& newName) {
  DDLTable(target)->RenameTable(newName);
}

void TVexQuery::RenameField(const TVexDDLTarget& target, const std::string& oldName,
                            const std::string& newName) {
  DDLTable(target)->RenameField(oldName, newName);
}

void TVexQuery::AddIndex(const TVexDDLTarget& target, const TVexIndexDef& indexDef) {
  DDLTable(target)->AddIndex(indexDef);
}

void TVexQuery::DeleteIndex(const TVexDDLTarget& target, const std::string& indexName) {
  DDLTable(target)->DeleteIndex(indexName);
}

void TVexQuery::RestructureTable(const TVexDDLTarget& target, const TVexFieldDefs& fieldDefs,
                                 const TVexIndexDefs& indexDefs,
                                 const TVexConstraintDefs& constraintDefs) {
  std::unique_ptr<TVexTable> source = DDLTable(target);
  const std::unique_ptr<TVexTable> probe = DDLTable(target);
  const TVexDDLTarget rebuilt = FreeTableName(*probe, target, "$new");
  CreateTable(rebuilt, fieldDefs, indexDefs, constraintDefs);
  // Until the swap, a failure deletes the new table and leaves the old one as it was.
  TDropUnlessKept dropRebuilt{*this, rebuilt};
  {
    std::unique_ptr<TVexTable> destination = DDLTable(rebuilt);
    source->Exclusive = true;
    source->Open();
    destination->Exclusive = true;
    destination->Open();
    source->CopyRowsByNameTo(*destination);
    destination->Close();
    source->Close();
  }
  SwapIn(*this, *probe, target, rebuilt, dropRebuilt);
}

void TVexQuery::CopyIntoTable(const TVexDDLTarget& target, TVexCursor& rows) {
  TVexFieldDefs fields;
  const TVexFieldDefs& visible = rows.VisibleFieldDefs ? *rows.VisibleFieldDefs : *rows.FieldDefs;
  for (int32_t i = 0; i < visible.Count(); ++i) {
    TVexFieldDef& field = fields.AddFieldDef();
    field.Name = visible[i].Name;
    field.SetDataType(visible[i].DataType(), visible[i].Length());
  }
  // The rows go into a table of their own, which takes the target's name only once every row
  // is in: a statement that fails on the way leaves no table behind and an earlier table of
  // that name as it was.
  const bool replacing = TableExists(target);
  const std::unique_ptr<TVexTable> probe = DDLTable(target);
  const TVexDDLTarget filled = replacing ? FreeTableName(*probe, target, "$into") : target;
  CreateTable(filled, fields, TVexIndexDefs(), TVexConstraintDefs());
  TDropUnlessKept dropFilled{*this, filled};
  {
    std::unique_ptr<TVexTable> table = DDLTable(filled);
    table->Exclusive = true;
    table->Open();
    TVexCursor& destination = *table->Cursor();
    destination.BeginSession();
    TVexSessionRollback rollback{destination};
    rows.First();
    while (rows.GetRecord(grmNext) == vgrOK) {
      uint8_t* row = destination.RecordBuffer.Data();
      destination.InitRecord(row, false);
      for (int32_t i = 0; i < visible.Count(); ++i) rows.CopyFieldValue(i, false, destination, i);
      if (destination.Post(true) != 0)
        throw EVexEngineError(destination.LastResult, destination.LastResultText);
    }
    destination.CommitSession();
    rollback.Done = true;
  }
  if (replacing)
    SwapIn(*this, *probe, target, filled, dropFilled);
  else
    dropFilled.Kept = true;
}
