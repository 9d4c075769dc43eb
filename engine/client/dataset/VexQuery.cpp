// TVexQuery: SQL text, parameters and the checks before the statement would run.
#include "engine/client/dataset/VexQuery.h"

#include "engine/base/core/VexExcept.h"
#include "engine/client/session/VexDatabase.h"

namespace {
[[noreturn]] void ProcessorNotAvailable() {
  throw EVexException(30499,
                      "SQL statements cannot be run: the SQL processor is not available in this "
                      "build of the engine");
}
}  // namespace

TVexQuery::TVexQuery(std::string name) : TVexDataSet(std::move(name)) {}

TVexQuery::~TVexQuery() {
  try {
    Close();
    UnPrepare();
  } catch (const Exception&) {
    // See ~TVexDataSet.
  }
}

std::string TVexQuery::SQLText() const {
  std::string text;
  for (const std::string& line : SQL_) text += line + "\r\n";
  return text;
}

void TVexQuery::SetSQLText(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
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
  Close();
  UnPrepare();
  SQL_ = lines;
  if (!ParamCheck) return;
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
  if (Prepared_) return;
  if (Active()) throw EVexException(30141, "Cannot perform this operation on an open dataset");
  RowsAffected_ = -1;
  CheckStatement();
  ProcessorNotAvailable();
}

void TVexQuery::UnPrepare() {
  Prepared_ = false;
}

std::unique_ptr<TVexCursor> TVexQuery::CreateCursor() {
  // Opening through a query never shows a dialog.
  TVexDatabase* database = Database();
  const bool silent = database ? database->SilentMode : true;
  if (database) database->SilentMode = true;
  struct TRestore {
    TVexDatabase* Database;
    bool Silent;
    ~TRestore() {
      if (Database) Database->SilentMode = Silent;
    }
  } restore{database, silent};
  CheckStatement();
  Prepare();
  return nullptr;
}

void TVexQuery::ExecSQL() {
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
}
