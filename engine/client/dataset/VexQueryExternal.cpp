// The databases a query's statements name by their file before a table name ("file.table" in
// FROM, INSERT, UPDATE, DELETE and the structure statements): each is opened once per query in
// the query's session, read-only until a statement changes one of its tables (then opened
// again for writing, which a table of it still open refuses), and closed with the query.
#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexDatabaseData.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexLocalSession.h"

namespace {
// A database that a statement would change is open read-only: the write would reach a file
// opened for reading, so it is refused before any row changes.
constexpr int32_t kReadOnlyDatabase = 30511;
constexpr const char* kReadOnlyWhileInUse =
    "Cannot change a table of database '%s': it was opened read-only for reading, and a "
    "table of it is still in use";
constexpr const char* kReadOnlyFile =
    "Cannot change a table of database '%s': the database is open read-only (the file cannot "
    "be written, or this process has it open for reading)";

// Whether a cursor of any session has a table of the database object open.
bool HasOpenTables(const TVexDatabase& database) {
  const TVexLocalSession* session = database.EngineSession();
  if (!session || !session->DatabaseData) return false;
  const auto& tables = session->DatabaseData->Tables;
  return std::any_of(tables.begin(), tables.end(),
                     [](const auto& table) { return table && !table->Cursors.empty(); });
}
}  // namespace

TVexDatabase& TVexQuery::ExternalDatabase(const std::string& fileName,
                                          const std::string& password, bool forChanges) {
  const std::string key = VexAnsiUpperCase(fileName);
  auto known = std::find_if(ExternalDatabases_.begin(), ExternalDatabases_.end(),
                            [&](const TExternalDatabase& e) { return e.FileName == key; });
  if (known != ExternalDatabases_.end()) {
    TVexDatabase& database = *known->Database;
    if (!forChanges || !database.ReadOnly) return database;
    // Opened for reading by an earlier statement: opened again for writing once nothing
    // reads it. While a table of it is open, the file cannot be: the process keeps one
    // database object per file, read-only since it was opened, and its open tables hold on to
    // it, so the write is refused with the reason.
    if (HasOpenTables(database))
      throw EVexException(kReadOnlyDatabase, kReadOnlyWhileInUse, {fileName});
    ExternalDatabases_.erase(known);
  }
  TVexDatabase* own = Database();
  const std::string name = VexUniqueName("ExternalDb");
  auto database = std::make_unique<TVexDatabase>(name, SessionName());
  database->SetDatabaseName(name);
  database->SetDatabaseFileName(fileName);
  database->Password = password;
  database->ReadOnly = !forChanges;
  database->SilentMode = true;
  if (own) {
    database->MultiUser = own->MultiUser;
    database->DisableTempFiles = own->DisableTempFiles;
  }
  database->Open();
  ExternalDatabases_.push_back({key, std::move(database)});
  return *ExternalDatabases_.back().Database;
}

std::unique_ptr<TVexCursor> TVexQuery::OpenExternalTable(const std::string& fileName,
                                                         const std::string& tableName,
                                                         bool inMemory,
                                                         const std::string& password,
                                                         bool forChanges) {
  // The in-memory tables are the process's, whatever file is named.
  if (inMemory) return OpenTable(std::string(), tableName, true, password);
  TVexDatabase& database = ExternalDatabase(fileName, password, forChanges);
  // The process keeps one database object per file: one that another query or component
  // opened for reading stays read-only for this query too.
  if (forChanges && database.ReadOnly)
    throw EVexException(kReadOnlyDatabase,
                        HasOpenTables(database) ? kReadOnlyWhileInUse : kReadOnlyFile, {fileName});
  TVexLocalSession* session = database.EngineSession();
  if (!session || !session->DatabaseData) throw EVexException(20001, "Error creating table handle");
  auto cursor = std::make_unique<TVexLocalCursor>(*session->DatabaseData, session);
  cursor->TableName = tableName;
  cursor->ReadOnly = !forChanges;
  cursor->NoTemporaryFiles = database.DisableTempFiles;
  cursor->OpenCursor();
  return cursor;
}
