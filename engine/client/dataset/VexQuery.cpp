// TVexQuery: SQL text and parameters, running them through the SQL processor, and the tables
// the processor's operators read (the query's database) and write (the TEMP database).
#include "engine/client/dataset/VexQuery.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexDatabaseData.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/VexEngineError.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexLocalSession.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/parser/VexSQLProcessor.h"
#include "engine/storage/BuiltInDatabases.h"

namespace {
// The built-in database of that name ("TEMP" or "MEMORY").
TVexDatabaseData& BuiltInDatabase(const std::string& name) {
  // Registration comes before the lookup so that TEMP and MEMORY can be found; a name still
  // missing raises 20021.
  RegisterBuiltInDatabases();
  TVexDatabaseData* data = TVexDatabaseDataList::Instance().FindByFileName(name);
  if (!data) throw EVexException(20021, "Database '%s' not found", {name});
  return *data;
}

// A table opened read-only for LASTAUTOINC: its fields' types and the counters of the table
// every cursor of the process shares.
class TQueryAutoIncTable : public TVexAutoIncTable {
 public:
  explicit TQueryAutoIncTable(std::unique_ptr<TVexLocalCursor> cursor)
      : Cursor_(std::move(cursor)) {}
  TVexDataType FieldType(const std::string& fieldName) override {
    const TVexFieldDef* field = Find(fieldName);
    return field ? field->DataType() : vdtUnknown;
  }
  int64_t LastAutoInc(const std::string& fieldName) override {
    const TVexFieldDef* field = Find(fieldName);
    if (!field) throw EVexException(30337, "Field '%s' not found", {fieldName});
    // For a field that exists, a cursor without table data or a field manager answers 0 rather
    // than raising.
    if (!Cursor_->TableData || !Cursor_->TableData->FieldManager) return 0;
    return Cursor_->TableData->FieldManager->Counter(field->FieldNo);
  }

 private:
  const TVexFieldDef* Find(const std::string& fieldName) const {
    // Visible field definitions are preferred over FieldDefs. With neither, every lookup is null,
    // so FieldType answers vdtUnknown and LastAutoInc raises 30337.
    const TVexFieldDefs* defs =
        Cursor_->VisibleFieldDefs ? Cursor_->VisibleFieldDefs.get() : Cursor_->FieldDefs.get();
    return defs ? defs->FindByName(fieldName) : nullptr;
  }
  std::unique_ptr<TVexLocalCursor> Cursor_;
};

// A read-only cursor of the session on a table of its database, or of the MEMORY database.
std::unique_ptr<TVexLocalCursor> OpenReadOnlyCursor(TVexDatabase& database,
                                                    TVexLocalSession& session,
                                                    const std::string& tableName, bool inMemory) {
  TVexDatabaseData& data = inMemory ? BuiltInDatabase("MEMORY") : *session.DatabaseData;
  auto cursor = std::make_unique<TVexLocalCursor>(data, &session);
  cursor->TableName = tableName;
  cursor->ReadOnly = true;
  // A cursor on the session's own database also counts as in memory when that database's file name
  // is "MEMORY".
  cursor->InMemory = inMemory || data.FileName == "MEMORY";
  cursor->NoTemporaryFiles = cursor->InMemory || database.DisableTempFiles;
  cursor->OpenCursor();
  return cursor;
}

}  // namespace

TVexQuery::TVexQuery(std::string name) : TVexDataSet(std::move(name)) {}

TVexQuery::~TVexQuery() {
  // Exceptions from Close or UnPrepare are swallowed so that destruction never throws.
  try {
    Close();
    UnPrepare();
  } catch (const Exception&) {
    // See ~TVexDataSet.
  }
}

std::string TVexQuery::SQLText() const {
  std::string text;
  // Every line, the last included, gets "\r\n": {"SELECT 1", "FROM t"} gives "SELECT 1\r\nFROM
  // t\r\n", and no lines give an empty string.
  for (const std::string& line : SQL_) text += line + "\r\n";
  return text;
}

void TVexQuery::SetSQLText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    // Each of "\r", "\n" and "\r\n" ends a line. "a\n\nb" gives {"a", "", "b"}, while a trailing
    // terminator adds no empty line, so "a\r\n" gives {"a"}.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
      ++end;
    start = end + 1;
  }
  SetSQL(lines);
}

void TVexQuery::SetSQL(const std::vector<std::string>& lines) {
  // The processor parsed the old text, so it goes, and the kept processor is dropped too. The next
  // Prepare therefore always parses a new text.
  Close();
  UnPrepare();
  KeptProcessor_.reset();
  SQL_ = lines;
  // With ParamCheck off, Params_ stays as it was, whatever the new text names.
  if (!ParamCheck) return;
  // Names kept across the change (compared case-insensitively) keep their type, value and bound
  // flag; new names start NULL and unbound. Params_ ends in the order of first appearance in the
  // new text.
  TVexParams fresh;
  for (const std::string& name : ParseParamNames(SQLText())) fresh.Add(name);
  fresh.AssignValues(Params_);
  Params_.Clear();
  for (int32_t i = 0; i < fresh.Count(); ++i) {
    TVexParam& p = Params_.Add(fresh[i].Name);
    p.DataType = fresh[i].DataType;
    p.Value.Assign(fresh[i].Value, true);
    p.Bound = fresh[i].Bound;
  }
}

void TVexQuery::CheckStatement() const {
  if (SQL_.empty()) throw EVexException(20034, "No SQL statement available");
  size_t length = 0;
  for (const std::string& line : SQL_) length += line.size();
  if (length < 2) throw EVexException(30142, "No SQL statement available");
}

void TVexQuery::Prepare() {
  // Prepare does nothing when already prepared; preparing an open dataset raises 30141.
  if (Prepared_) return;
  if (Active()) throw EVexException(30141, "Cannot perform this operation on an open dataset");
  RowsAffected_ = -1;
  CheckStatement();
  // SetSQL resets KeptProcessor_, so one present here always belongs to the current text and is
  // reused without parsing.
  if (KeptProcessor_) {
    // Kept from the last ExecSQL of this very text.
    Processor_ = std::move(KeptProcessor_);
  } else {
    Processor_ = std::make_unique<TVexSQLProcessor>(this);
    Processor_->SetSQL(SQLText());
  }
  // RequestLive is copied at every Prepare, a kept processor included, so a change takes effect at
  // the next prepare.
  Processor_->RequestLive = RequestLive;
  Prepared_ = true;
}

void TVexQuery::UnPrepare() {
  // The count is read before the processor goes, so RowsAffected still answers after UnPrepare.
  if (Processor_) RowsAffected_ = int32_t(Processor_->RowsAffected);
  // The operator tree and its result tables go with the processor.
  Processor_.reset();
  Prepared_ = false;
}

std::unique_ptr<TVexCursor> TVexQuery::Run() {
  TVexSQLParams& params = Processor_->Params;
  // The same list as at the last run (a statement kept parsed) takes the new values in place.
  bool sameNames = params.Count() == Params_.Count();
  for (int32_t i = 0; i < Params_.Count() && sameNames; ++i)
    sameNames = params.Items(i).Name == Params_[i].Name;
  if (!sameNames) {
    params.Clear();
    for (int32_t i = 0; i < Params_.Count(); ++i) params.AddParam().Name = Params_[i].Name;
  }
  // Values are assigned by position, whatever the parameter's DataType; a parameter never set
  // passes NULL.
  for (int32_t i = 0; i < Params_.Count(); ++i) params.Items(i).Assign(Params_[i].Value, true);
  TVexAO* root = Processor_->ExecuteScript(*this);
  RowsAffected_ = int32_t(Processor_->RowsAffected);
  // A script whose last statement makes no result answers null: ExecSQL ignores that, and
  // CreateCursor raises 20001.
  if (!root) return nullptr;
  std::unique_ptr<TVexCursor> cursor = root->ReleaseCursor();
  if (cursor) {
    // The result is read from its start; the reader's own record buffer follows.
    cursor->SetConditionExpression(nullptr);
    cursor->First();
  }
  return cursor;
}

std::unique_ptr<TVexCursor> TVexQuery::OpenTable(const std::string& databaseFileName,
                                                 const std::string& tableName, bool inMemory,
                                                 const std::string& password) {
  // A database file name sends the open to that external database, read-only here.
  if (!databaseFileName.empty())
    return OpenExternalTable(databaseFileName, tableName, inMemory, password, false);
  TVexDatabase* database = Database();
  TVexLocalSession* session = database ? database->EngineSession() : nullptr;
  if (!session || !session->DatabaseData)
    throw EVexException(20001, "Error creating table handle");
  // In-memory tables never come from the idle list. A cursor that ReleaseTable kept for this table
  // is reused with its filter, range, key count, index and record bitmap reset and its position at
  // the first record.
  if (!inMemory)
    if (std::unique_ptr<TVexCursor> idle = database->TakeIdleTableCursor(tableName)) {
      // A table a finished statement left loaded: back to its plain state.
      idle->SetConditionExpression(nullptr);
      idle->ClearRange();
      idle->KeyFieldCount = 0;
      idle->SetIndexName(std::string());
      idle->ResetRecordBitmap();
      idle->First();
      return idle;
    }
  return OpenReadOnlyCursor(*database, *session, tableName, inMemory);
}

std::unique_ptr<TVexCursor> TVexQuery::OpenTableForChanges(const std::string& databaseFileName,
                                                           const std::string& tableName,
                                                           bool inMemory,
                                                           const std::string& password) {
  if (!databaseFileName.empty())
    return OpenExternalTable(databaseFileName, tableName, inMemory, password, true);
  // Without a file name, a table for changes opens exactly as one for reading.
  return OpenTable(databaseFileName, tableName, inMemory, password);
}

std::unique_ptr<TVexAutoIncTable> TVexQuery::OpenAutoIncTable(const std::string& tableName,
                                                             bool inMemory) {
  TVexDatabase* database = Database();
  TVexLocalSession* session = database ? database->EngineSession() : nullptr;
  if (!session || !session->DatabaseData)
    throw EVexException(20001, "Error creating table handle");
  // The auto-increment table holds a fresh read-only cursor of its own, never one from the idle
  // list.
  return std::make_unique<TQueryAutoIncTable>(
      OpenReadOnlyCursor(*database, *session, tableName, inMemory));
}

std::unique_ptr<TVexCursor> TVexQuery::CreateTemporaryTable(const std::string& baseName,
                                                            const TVexFieldDefs& fieldDefs,
                                                            const TVexIndexDefs& indexDefs,
                                                            bool disableTempFiles,
                                                            std::string& tableName) {
  TVexDatabaseData& temp = BuiltInDatabase("TEMP");
  TVexDatabase* database = Database();
  TVexLocalSession* session = database ? database->EngineSession() : nullptr;
  // New names are drawn until TEMP has no table of that name; tableName returns the one used.
  // session is null when the query has no database.
  do {
    tableName = VexUniqueName(baseName);
  } while (temp.TableExists(tableName));
  auto cursor = std::make_unique<TVexLocalCursor>(temp, session);
  cursor->TableName = tableName;
  cursor->Temporary = true;
  cursor->NoTemporaryFiles = disableTempFiles;
  // Exclusive is set only around CreateTable and is cleared before the cursor opens.
  cursor->Exclusive = true;
  cursor->CreateTable(fieldDefs, indexDefs, TVexConstraintDefs());
  cursor->Exclusive = false;
  cursor->OpenCursor();
  return cursor;
}

void TVexQuery::ReleaseTable(std::unique_ptr<TVexCursor> cursor) noexcept {
  TVexDatabase* database = Database();
  // Null cursors, a query without a database and in-memory cursors are just dropped, which closes
  // them.
  if (!cursor || !database || cursor->InMemory) return;
  // Only tables of the query's own database wait for its next statement.
  const TVexLocalSession* session = database->EngineSession();
  // Only local cursors on the session's own database are kept, so a cursor on an external
  // database's table closes here.
  const auto* local = dynamic_cast<const TVexLocalCursor*>(cursor.get());
  if (!session || !local || local->Database != session->DatabaseData) return;
  try {
    cursor->SetConditionExpression(nullptr);
    cursor->ResetRecordBitmap();
    database->KeepIdleTableCursor(std::move(cursor));
  } catch (const Exception&) {
    // Not kept: the cursor closes.
  }
}

void TVexQuery::DeleteTemporaryTable(const std::string& tableName) noexcept {
  try {
    TVexDatabaseData& temp = BuiltInDatabase("TEMP");
    // A table that TEMP no longer has is skipped without error.
    if (!temp.TableExists(tableName)) return;
    TVexDatabase* database = Database();
    TVexLocalCursor cursor(temp, database ? database->EngineSession() : nullptr);
    cursor.TableName = tableName;
    cursor.Temporary = true;
    cursor.DeleteTable();
  } catch (const Exception&) {
    // A result table that cannot be deleted dies with the process's TEMP database.
  }
}

void TVexQuery::RaiseRecordResult(int32_t result, const std::string& text) {
  throw EVexEngineError(result, text);
}

// The transaction statements act on the query's database component.
TVexDatabase& TVexQuery::TransactionDatabase() const {
  TVexDatabase* database = Database();
  // Without a database component, the transaction statements raise 20001.
  if (!database) throw EVexException(20001, "Error creating table handle");
  return *database;
}

void TVexQuery::StartTransaction() { TransactionDatabase().StartTransaction(); }
void TVexQuery::Commit(bool flush) { TransactionDatabase().Commit(flush); }
void TVexQuery::Rollback() { TransactionDatabase().Rollback(); }

void TVexQuery::DestroyCursor() {
  // The base class's cursor goes first, then the processor, whose row count UnPrepare records.
  TVexDataSet::DestroyCursor();
  UnPrepare();
}

std::unique_ptr<TVexCursor> TVexQuery::CreateCursor() {
  // Opening through a query never shows a dialog.
  TVexDatabase* database = Database();
  // The previous SilentMode is saved (true without a database), and TRestore puts it back on every
  // exit, normal or throwing.
  const bool silent = database ? database->SilentMode : true;
  if (database) database->SilentMode = true;
  struct TRestore {
    TVexDatabase* Database;
    bool Silent;
    ~TRestore() {
      if (Database) Database->SilentMode = Silent;
    }
  } restore{database, silent};
  // CheckStatement runs before Prepare because Prepare returns early when already prepared, so an
  // empty text still raises.
  CheckStatement();
  Prepare();
  try {
    std::unique_ptr<TVexCursor> cursor = Run();
    if (!cursor) throw EVexException(20001, "Error creating table handle");
    // A dataset opened by a query is marked read-only, whatever RequestLive was.
    ReadOnly = true;
    return cursor;
  } catch (...) {
    // On any failure the processor goes, so the next open parses again.
    UnPrepare();
    throw;
  }
}

void TVexQuery::ExecSQL() {
  // An open dataset is refused. TOff clears flag 2 on every exit and swallows an error while
  // clearing, so that error cannot replace the statement's own.
  CheckInactive();
  SetDBFlag(2, true);
  struct TOff {
    TVexQuery* Self;
    ~TOff() {
      try {
        Self->SetDBFlag(2, false);
      } catch (const Exception&) {
      }
    }
  } off{this};
  CheckStatement();
  Prepare();
  // Destructors run in reverse order, so TUnprepare runs before TOff.
  struct TUnprepare {
    TVexQuery* Self;
    ~TUnprepare() {
      // A statement that can run again with new parameter values stays parsed.
      std::unique_ptr<TVexSQLProcessor> keep;
      // Only a processor that CanRunAgain is kept. Its count is read first because UnPrepare,
      // finding no processor, then leaves RowsAffected_ untouched.
      if (Self->Processor_ && Self->Processor_->CanRunAgain()) {
        Self->RowsAffected_ = int32_t(Self->Processor_->RowsAffected);
        keep = std::move(Self->Processor_);
      }
      Self->UnPrepare();
      if (keep) Self->KeptProcessor_ = std::move(keep);
    }
  } unprepare{this};
  // Any result cursor is discarded, so ExecSQL keeps no result set.
  Run();
}
