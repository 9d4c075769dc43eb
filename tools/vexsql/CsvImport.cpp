// Importing CSV files.
#include "tools/vexsql/CsvImport.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexLocalSession.h"
#include "tools/vexsql/AnsiText.h"
#include "tools/vexsql/CsvReader.h"
#include "tools/vexsql/DotCommands.h"
#include "tools/vexsql/SchemaText.h"

namespace {

// A column whose longest value exceeds this many characters becomes MEMO rather than STRING.
constexpr size_t kLongestString = 1000;

// An engine message without the " - Native error: NNNNN" that the engine appends (ANSI, as
// every message of an exception).
std::string EngineMessage(const Exception& error) {
  const std::string& message = error.Message();
  // rfind takes the last occurrence, so an earlier match inside the message text itself stays.
  const size_t at = message.rfind(" - Native error: ");
  return at == std::string::npos ? message : message.substr(0, at);
}

// One import run. Run reads and converts the whole file, fixes Columns_, checks every row's width,
// and only then creates the table and inserts. CreateTable and Insert both rely on Columns_ having
// been set first.
class TImport {
 public:
  TImport(TVexDatabase& database, const std::string& fileName, const std::string& tableName)
      : Database_(database), FileName_(fileName), TableName_(tableName) {}

  int64_t Run() {
    // Insert starts and ends a transaction of its own, so an open one is refused.
    if (Database_.InTransaction())
      throw EShellError(".import runs in a transaction of its own: end the open one first");
    // The file is read and converted before the database is touched, so a bad character fails with
    // nothing changed.
    std::vector<TCsvRecord> records = ReadFile();
    TVexLocalSession* session = Database_.EngineSession();
    if (!session) throw EShellError("the database is not open");
    const bool exists = session->TableExists(TableName_);
    size_t first = 0;
    if (exists) {
      Columns_ = TableColumns();
      // The first line is skipped only when it has as many names as the table has columns and each
      // matches in order, ignoring case. Otherwise it is imported as data.
      if (!records.empty() && SameNames(records[0].Fields)) first = 1;
    } else {
      if (records.empty()) Fail(1, "no header line to make the table from");
      Columns_ = HeaderColumns(records[0]);
      first = 1;
    }
    // Every data row is checked for width before anything is created, so a short row leaves no
    // table behind.
    for (size_t r = first; r < records.size(); ++r)
      if (records[r].Fields.size() != Columns_.size())
        Fail(records[r].Line, std::to_string(Columns_.size()) + " values expected, " +
                                  std::to_string(records[r].Fields.size()) + " found");
    if (!exists) CreateTable(records, first);
    try {
      Insert(records, first);
    } catch (...) {
      // Only a table made by this import is dropped. An existing table keeps its rows, because
      // Insert rolls back its transaction.
      if (!exists) DropTable();
      throw;
    }
    // The header line, when skipped, is not counted.
    return int64_t(records.size() - first);
  }

 private:
  [[noreturn]] void Fail(int32_t line, const std::string& what) const {
    throw EShellError(Utf8ToAnsi(FileName_) + " line " + std::to_string(line) + ": " + what);
  }

  std::vector<TCsvRecord> ReadFile() const {
    std::ifstream in(FileName_, std::ios::binary);
    if (!in) throw EShellError("cannot open \"" + Utf8ToAnsi(FileName_) + "\"");
    std::stringstream text;
    // The file is read whole in binary mode, so CR LF pairs reach ReadCsv unchanged.
    text << in.rdbuf();
    std::vector<TCsvRecord> records;
    try {
      records = ReadCsv(text.str());
    } catch (const EShellError& e) {
      // The reader's "line N: ..." message gains the file name in front.
      throw EShellError(Utf8ToAnsi(FileName_) + " " + e.Message());
    }
    for (TCsvRecord& record : records)
      for (size_t i = 0; i < record.Fields.size(); ++i) {
        std::string ansi;
        // The value number in the message counts from 1.
        if (!Utf8ToAnsiExact(record.Fields[i], ansi))
          Fail(record.Line, "value " + std::to_string(i + 1) +
                                " holds a character that Windows-1252 cannot hold (or is not "
                                "UTF-8)");
        record.Fields[i] = std::move(ansi);
      }
    return records;
  }

  std::vector<std::string> TableColumns() const {
    TVexTable table;
    table.SetDatabaseName(Database_.DatabaseName());
    table.SetTableName(TableName_);
    table.ReadOnly = true;
    table.Open();
    std::vector<std::string> columns;
    for (int32_t i = 0; i < table.FieldDefs.Count(); ++i)
      columns.push_back(table.FieldDefs[i].Name);
    return columns;
  }

  bool SameNames(const std::vector<std::string>& fields) const {
    if (fields.size() != Columns_.size()) return false;
    for (size_t i = 0; i < fields.size(); ++i)
      if (VexAnsiUpperCase(fields[i]) != VexAnsiUpperCase(Columns_[i])) return false;
    return true;
  }

  std::vector<std::string> HeaderColumns(const TCsvRecord& header) const {
    std::vector<std::string> columns;
    for (const std::string& name : header.Fields) {
      if (name.empty()) Fail(header.Line, "a column without a name in the header");
      for (const std::string& other : columns)
        if (VexAnsiUpperCase(other) == VexAnsiUpperCase(name))
          Fail(header.Line, "the column " + name + " is named twice");
      columns.push_back(name);
    }
    return columns;
  }

  void Exec(const std::string& sql) const {
    TVexQuery query;
    query.SetDatabaseName(Database_.DatabaseName());
    query.SetSQLText(sql);
    query.ExecSQL();
  }

  void CreateTable(const std::vector<TCsvRecord>& records, size_t first) const {
    std::string sql = "CREATE TABLE " + SqlName(TableName_) + " (";
    for (size_t c = 0; c < Columns_.size(); ++c) {
      // longest starts at 1, so a column of only empty values gets STRING(1). Lengths are those of
      // the converted Windows-1252 text: values "ab" and "abcd" give STRING(4), and a
      // 1001-character value gives MEMO.
      size_t longest = 1;
      for (size_t r = first; r < records.size(); ++r)
        longest = std::max(longest, records[r].Fields[c].size());
      sql += (c ? ", " : "") + SqlName(Columns_[c]) + " " +
             (longest > kLongestString ? "MEMO" : "STRING(" + std::to_string(longest) + ")");
    }
    Exec(sql + ")");
  }

  // Called while another exception is on its way, so no failure may escape.
  void DropTable() const noexcept {
    try {
      Exec("DROP TABLE " + SqlName(TableName_));
    } catch (const Exception&) {
      // The import's own error is the one to report.
    }
  }

  void Insert(const std::vector<TCsvRecord>& records, size_t first) const {
    std::string names, markers;
    for (size_t c = 0; c < Columns_.size(); ++c) {
      names += (c ? ", " : "") + SqlName(Columns_[c]);
      // Three columns give the markers ":V0, :V1, :V2", matched by the names ParamByName uses
      // below.
      markers += (c ? ", :V" : ":V") + std::to_string(c);
    }
    TVexQuery insert;
    insert.SetDatabaseName(Database_.DatabaseName());
    insert.SetSQLText("INSERT INTO " + SqlName(TableName_) + " (" + names + ") VALUES (" + markers +
                      ")");
    Database_.StartTransaction();
    size_t r = first;
    try {
      for (; r < records.size(); ++r) {
        for (size_t c = 0; c < Columns_.size(); ++c) {
          TVexParam& param = insert.ParamByName("V" + std::to_string(c));
          const std::string& value = records[r].Fields[c];
          // An empty CSV field becomes NULL.
          if (value.empty())
            param.Clear();
          else
            param.SetAsString(value);
        }
        insert.ExecSQL();
      }
      Database_.Commit();
    } catch (const Exception& e) {
      Rollback();
      // r below the record count means a row failed, so its line is reported with the engine's
      // message. r at the end means Commit failed, and that error is rethrown as it is.
      if (r < records.size()) Fail(records[r].Line, EngineMessage(e));
      throw;
    } catch (...) {
      Rollback();
      throw;
    }
  }

  // InTransaction is checked first, so this does nothing when the transaction has already ended.
  void Rollback() const noexcept {
    try {
      if (Database_.InTransaction()) Database_.Rollback();
    } catch (const Exception&) {
      // Closing the database drops what the transaction wrote.
    }
  }

  TVexDatabase& Database_;
  const std::string FileName_;
  const std::string TableName_;
  std::vector<std::string> Columns_;
};

}  // namespace

int64_t ImportCsv(TVexDatabase& database, const std::string& fileName,
                  const std::string& tableName) {
  return TImport(database, fileName, tableName).Run();
}
