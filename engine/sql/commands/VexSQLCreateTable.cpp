// CREATE TABLE: the definitions as written become a new table's fields, indexes and
// constraints.
#include "engine/sql/commands/VexSQLCreateTable.h"

#include "engine/base/core/VexExcept.h"

TVexDDLCreateTable::TVexDDLCreateTable(TVexLexer& lexer, TVexQueryLink* query)
    : TVexDDLTableManipulation(lexer, query) {
  Parse();
}

void TVexDDLCreateTable::Parse() {
  // The current token is TABLE. What follows it must exist.
  GetCurrentToken();
  if (!GetNextToken()) throw EVexException(30249, "Blank SQL command");
  // IF NOT EXISTS must be written as all three words. Each missing word has its own code.
  if (AtWord(rwIF)) {
    GetNextToken();
    if (!AtWord(rwNOT)) FailToken(30486, "NOT");
    GetNextToken();
    if (!AtWord(rwEXISTS)) FailToken(30487, "EXISTS");
    GetNextToken();
    IfNotExists = 1;
  }
  // The order is the table name, then the column and index definitions, then the base class's
  // parse of what remains.
  ParseTableName();
  ParseColumnDefinitions();
  TVexDDLTableManipulation::Parse();
}

void TVexDDLCreateTable::Execute() {
  TVexDDLService& service = Service();
  const TVexDDLTarget target = Target();
  bool exists = false;
  try {
    exists = service.TableExists(target);
  } catch (const Exception& e) {
    throw EVexException(30248, "Error creating table: '%s'", {e.Message()});
  }
  if (exists) {
    // With IF NOT EXISTS, an existing table is left untouched and no error is raised.
    if (IfNotExists) return;
    throw EVexException(30247, "Cannot create table. Table '%s' already exists", {TableName});
  }
  try {
    TVexFieldDefs fields;
    TVexIndexDefs indexes;
    TVexConstraintDefs constraints;
    // Fields follow the written order. ApplyFieldDef can add constraints, and the key constraints
    // are built from the finished indexes.
    for (int32_t i = 0; i < ColumnDefs.Count(); ++i)
      ApplyFieldDef(fields.AddFieldDef(), ColumnDefs.Items(i), constraints);
    BuildIndexDefs(indexes);
    BuildKeyConstraints(indexes, constraints);
    service.CreateTable(target, fields, indexes, constraints);
  } catch (const Exception& e) {
    throw EVexException(30248, "Error creating table: '%s'", {e.Message()});
  }
}
