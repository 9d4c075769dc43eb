// What the table and index statements ask of the query component that runs them: the table
// operations of a table component (create, delete, empty, rename, restructure, indexes) on a
// table named by database file, table name, in-memory flag and password. The SQL layer
// declares it; the client layer's query implements it.
#pragma once

#include <string>

#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"

class TVexCursor;

// The table a statement names.
struct TVexDDLTarget {
  std::string DatabaseFileName;  // empty: the query's database
  std::string TableName;
  std::string Password;
  bool InMemory = false;
  std::string DatabaseName;  // a database by its name (SELECT ... INTO db.table), else empty
};

class TVexDDLService {
 public:
  virtual ~TVexDDLService() = default;
  virtual bool TableExists(const TVexDDLTarget& target) = 0;
  // The table's stored definitions (the lists are cleared first).
  virtual void ReadTableDefs(const TVexDDLTarget& target, TVexFieldDefs& fieldDefs,
                             TVexIndexDefs& indexDefs, TVexConstraintDefs& constraintDefs) = 0;
  virtual void CreateTable(const TVexDDLTarget& target, const TVexFieldDefs& fieldDefs,
                           const TVexIndexDefs& indexDefs,
                           const TVexConstraintDefs& constraintDefs) = 0;
  virtual void DeleteTable(const TVexDDLTarget& target) = 0;
  virtual void EmptyTable(const TVexDDLTarget& target) = 0;
  virtual void RenameTable(const TVexDDLTarget& target, const std::string& newName) = 0;
  virtual void RenameField(const TVexDDLTarget& target, const std::string& oldName,
                           const std::string& newName) = 0;
  virtual void AddIndex(const TVexDDLTarget& target, const TVexIndexDef& indexDef) = 0;
  virtual void DeleteIndex(const TVexDDLTarget& target, const std::string& indexName) = 0;
  // Gives the table new definitions and copies its rows into them, field by field by name
  // (fields absent before start with their defaults). Any failure leaves the table as it was.
  virtual void RestructureTable(const TVexDDLTarget& target, const TVexFieldDefs& fieldDefs,
                                const TVexIndexDefs& indexDefs,
                                const TVexConstraintDefs& constraintDefs) = 0;
  // The target of SELECT ... INTO: replaces the table by one with rows' visible fields (names,
  // types and sizes) and copies every row of rows into it, field by field. A failure on the
  // way leaves no new table and an earlier table of that name as it was.
  virtual void CopyIntoTable(const TVexDDLTarget& target, TVexCursor& rows) = 0;
};
