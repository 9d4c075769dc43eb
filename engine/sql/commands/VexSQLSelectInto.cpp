// SELECT ... INTO: the target table may not be one the statement reads (it is replaced before
// the rows are written), and the executed result's rows are written into it.
#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/sql/commands/VexDDLService.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/commands/VexSQLSelect.h"
#include "engine/sql/commands/VexSQLUnion.h"
#include "engine/sql/commands/VexTableReference.h"
#include "engine/sql/operators/VexAO.h"

namespace {
bool SameName(const std::string& a, const std::string& b) {
  return VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
}

bool References(const TVexTableReference& ref, const std::string& tableName, bool inMemory,
                bool queryInMemory) {
  switch (ref.Kind) {
    case trkTable:
      return SameName(ref.TableName, tableName) && (ref.InMemory || queryInMemory) == inMemory;
    case trkJoin:
      return (ref.Left && References(*ref.Left, tableName, inMemory, queryInMemory)) ||
             (ref.Right && References(*ref.Right, tableName, inMemory, queryInMemory));
    default:
      return ref.Subquery && ref.Subquery->ReadsTable(tableName, inMemory);
  }
}

bool NodeReads(const TVexQueryExprNode& node, const std::string& tableName, bool inMemory) {
  if (node.Select && node.Select->ReadsTable(tableName, inMemory)) return true;
  return (node.Left && NodeReads(*node.Left, tableName, inMemory)) ||
         (node.Right && NodeReads(*node.Right, tableName, inMemory));
}
}  // namespace

bool TVexSQLSelect::ReadsTable(const std::string& tableName, bool inMemory) const {
  const bool queryInMemory = Query && Query->GetInMemory();
  for (const auto& ref : TableReferences)
    if (ref && References(*ref, tableName, inMemory, queryInMemory)) return true;
  return false;
}

bool TVexSQLUnion::ReadsTable(const std::string& tableName, bool inMemory) const {
  return Tree && NodeReads(*Tree, tableName, inMemory);
}

void TVexSQLCursorCommand::CheckIntoTarget() const {
  const bool inMemory = IntoMemory || (Query && Query->GetInMemory());
  // A table of another database is not one of the query's own tables of that name.
  if (!inMemory && !IntoDatabaseName.empty() &&
      !(Query && SameName(IntoDatabaseName, Query->GetDatabaseName())))
    return;
  if (ReadsTable(IntoTableName, inMemory))
    throw EVexException(30510, "Cannot select into table '%s': the statement reads it",
                        {IntoTableName});
}

void TVexSQLCursorCommand::WriteInto(TVexAO& root) {
  TVexDDLService* service = Query ? Query->GetDDLService() : nullptr;
  if (!service) throw EVexException(30036, "Not implemented yet");
  TVexCursor* rows = root.Cursor();
  if (!rows) throw EVexException(20001, "Error creating table handle");
  const bool inMemory = IntoMemory || (Query && Query->GetInMemory());
  service->CopyIntoTable({std::string(), IntoTableName, std::string(), inMemory, IntoDatabaseName},
                         *rows);
  // The result is read again from its start.
  rows->First();
}
