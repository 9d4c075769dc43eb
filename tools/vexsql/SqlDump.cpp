// Writing tables as SQL statements.
#include "tools/vexsql/SqlDump.h"

#include <algorithm>

#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "tools/vexsql/DotCommands.h"
#include "tools/vexsql/SchemaText.h"
#include "tools/vexsql/SqlLiteral.h"

namespace {

// Whether a row that gives only this column a value can go in: no other column is NOT NULL
// without a default, and the primary key (if any) has this column.
bool OthersMayStayEmpty(const TVexTable& table, const std::string& column) {
  // The column must be in every primary index; a table without one passes this test.
  for (int32_t i = 0; i < table.IndexDefs.Count(); ++i) {
    const TVexIndexDef& index = table.IndexDefs[i];
    if (!index.Primary) continue;
    bool hasColumn = false;
    for (const TVexIndexColumn& c : index.Columns) hasColumn |= SameDefName(c.FieldName, column);
    if (!hasColumn) return false;
  }
  // The NOT NULL constraint's column is read from References[2]; a name not found among the field
  // definitions, or a field with a default, does not stop the row.
  for (int32_t i = 0; i < table.ConstraintDefs.Count(); ++i) {
    const TVexConstraintDef& c = table.ConstraintDefs[i];
    if (c.ConstraintType() != vctNotNull) continue;
    const std::string& name = c.References[2].Name;
    if (SameDefName(name, column)) continue;
    const TVexFieldDef* field = table.FieldDefs.FindByName(name);
    if (field && field->DefaultValue.IsNull()) return false;
  }
  return true;
}

// The counter of an autoincrement field: the last value the table handed out.
int64_t AutoIncCounter(const TVexTable& table, const std::string& column) {
  // Without a local cursor with table data and a field manager the counter reads as 0, and the
  // loop below then writes no counter row unless the highest value is below 0.
  const auto* cursor = dynamic_cast<const TVexLocalCursor*>(table.Cursor());
  if (!cursor || !cursor->TableData || !cursor->TableData->FieldManager) return 0;
  // The visible field definitions come first, since the field number passed to the field manager
  // is taken from the definition found here.
  const TVexFieldDefs* defs =
      cursor->VisibleFieldDefs ? cursor->VisibleFieldDefs.get() : cursor->FieldDefs.get();
  const TVexFieldDef* field = defs ? defs->FindByName(column) : nullptr;
  return field ? cursor->TableData->FieldManager->Counter(field->FieldNo) : 0;
}

// Index is the field's position in table.Fields, used again after the rows are read.
struct TAutoIncColumn {
  int32_t Index;
  int64_t Highest;  // the highest value in the rows, or the initial value
};

void DumpTable(TVexDatabase& database, const std::string& name, std::string& schema,
               std::string& rows, std::vector<std::string>& warnings) {
  TVexTable table;
  table.SetDatabaseName(database.DatabaseName());
  table.SetTableName(name);
  table.ReadOnly = true;
  table.Open();
  schema += AnsiToUtf8(
      SchemaText(table.TableName(), table.FieldDefs, table.IndexDefs, table.ConstraintDefs));
  const std::string tableName = AnsiToUtf8(SqlName(table.TableName()));
  std::string columns;
  std::vector<TAutoIncColumn> autoIncs;
  // Every field is listed in field order, so each INSERT names all columns and its values follow
  // the same order.
  for (int32_t i = 0; i < table.FieldCount(); ++i) {
    const TVexField& field = table.Fields(i);
    columns += (i ? ", " : "") + AnsiToUtf8(SqlName(field.FieldName()));
    if (IsAutoIncDataType(field.DataType())) {
      const TVexFieldDef* def = table.FieldDefs.FindByName(field.FieldName());
      // Highest starts at the initial value: with initial 100 and rows 1 to 5 it stays 100, and a
      // counter of 100 adds no row.
      autoIncs.push_back({i, def ? def->AutoIncInitial : 0});
    }
  }
  const std::string insert = "INSERT INTO " + tableName + " (" + columns + ") VALUES (";
  TLiteralNotes notes;
  int64_t rowNo = 0;
  for (table.First(); !table.Eof(); table.Next()) {
    ++rowNo;
    std::string values;
    for (int32_t i = 0; i < table.FieldCount(); ++i) {
      try {
        // A literal error is rethrown with the table and the row number, counted from 1; engine
        // errors pass unchanged.
        values += (i ? ", " : "") + SqlLiteral(table.Fields(i), notes);
      } catch (const EShellError& e) {
        throw EShellError("table " + table.TableName() + ", row " + std::to_string(rowNo) + ": " +
                          e.Message());
      }
    }
    rows += insert + values + ");\n";
    // Null values do not count toward the highest value.
    for (TAutoIncColumn& column : autoIncs)
      if (!table.Fields(column.Index).IsNull())
        column.Highest = std::max(column.Highest, table.Fields(column.Index).AsInteger());
  }
  if (notes.LineBreaksChanged)
    warnings.push_back("table " + AnsiToUtf8(table.TableName()) +
                       ": line breaks other than CR LF in texts outside MEMO will read back as "
                       "CR LF");
  // With values 1, 2, 3 and a counter of 7, the dump adds "INSERT ... VALUES (7);" and "DELETE ...
  // WHERE ID = 7;", so the copy's counter also reaches 7 while the row is gone.
  for (const TAutoIncColumn& column : autoIncs) {
    const std::string fieldName = table.Fields(column.Index).FieldName();
    const int64_t counter = AutoIncCounter(table, fieldName);
    if (counter <= column.Highest) continue;
    // An INSERT that gives only this column a value would fail here, so a warning is given
    // instead.
    if (!OthersMayStayEmpty(table, fieldName)) {
      warnings.push_back("table " + AnsiToUtf8(table.TableName()) + ": the counter of " +
                         AnsiToUtf8(fieldName) + " (" + std::to_string(counter) +
                         ") is not kept: other columns need values");
      continue;
    }
    const std::string sqlColumn = AnsiToUtf8(SqlName(fieldName));
    const std::string value = std::to_string(counter);
    rows += "INSERT INTO " + tableName + " (" + sqlColumn + ") VALUES (" + value + ");\n";
    rows += "DELETE FROM " + tableName + " WHERE " + sqlColumn + " = " + value + ";\n";
  }
}

}  // namespace

TSqlDump DumpTables(TVexDatabase& database, const std::vector<std::string>& tables) {
  TSqlDump dump;
  std::string schema, rows;
  // Tables go in the order given; an error in any table throws out of this loop, and no dump is
  // returned.
  for (const std::string& name : tables) DumpTable(database, name, schema, rows, dump.Warnings);
  // Tables and indexes cannot be made inside a transaction: they come first.
  dump.Sql = schema + "START TRANSACTION;\n" + rows + "COMMIT;\n";
  return dump;
}
