// What the relational operators ask of the component that runs them: cursors on the tables a
// statement names, and result tables in the engine's temporary database. The SQL layer
// declares it; the client layer's query implements it.
#pragma once

#include <memory>
#include <string>

#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexCursor.h"
#include "engine/sql/expressions/VexExprNodeSystem.h"

class TVexTableService {
 public:
  virtual ~TVexTableService() = default;
  // An open cursor on a table named by a FROM item (empty databaseFileName: the query's
  // database). Failures pass on with their own error.
  virtual std::unique_ptr<TVexCursor> OpenTable(const std::string& databaseFileName,
                                                const std::string& tableName, bool inMemory,
                                                const std::string& password) = 0;
  // As OpenTable, for a statement that changes the table's rows: a database named by its file
  // is opened for writing.
  virtual std::unique_ptr<TVexCursor> OpenTableForChanges(const std::string& databaseFileName,
                                                          const std::string& tableName,
                                                          bool inMemory,
                                                          const std::string& password) {
    return OpenTable(databaseFileName, tableName, inMemory, password);
  }
  // Takes back a cursor that OpenTable gave once its rows have been read; it may stay open for
  // the next statement on the table. Never throws.
  virtual void ReleaseTable(std::unique_ptr<TVexCursor> cursor) noexcept { cursor.reset(); }
  // Creates a table of the temporary database under a fresh name made from baseName and opens
  // it; the name comes back in tableName.
  virtual std::unique_ptr<TVexCursor> CreateTemporaryTable(const std::string& baseName,
                                                           const TVexFieldDefs& fieldDefs,
                                                           const TVexIndexDefs& indexDefs,
                                                           bool disableTempFiles,
                                                           std::string& tableName) = 0;
  // Deletes a temporary table made above; its cursors are closed first. Never throws.
  virtual void DeleteTemporaryTable(const std::string& tableName) noexcept = 0;
  // Raises the error of a record operation (insert, edit, post, delete) that answered a
  // negative result; text goes with a constraint failure (-8).
  [[noreturn]] virtual void RaiseRecordResult(int32_t result, const std::string& text) {
    throw EVexException(result, text.empty() ? std::string("Record operation failed") : text);
  }
  // A table of the query's database (or the in-memory one) opened read-only for LASTAUTOINC;
  // null when the component has no tables of its own (the registered opener is used then).
  virtual std::unique_ptr<TVexAutoIncTable> OpenAutoIncTable(const std::string& tableName,
                                                             bool inMemory) {
    (void)tableName;
    (void)inMemory;
    return nullptr;
  }
};
