// The shell's dot-commands over the database's catalogue.
#include "tools/vexsql/DotCommands.h"

#include <algorithm>
#include <cctype>

#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexLocalSession.h"
#include "tools/vexsql/CsvImport.h"
#include "tools/vexsql/SchemaText.h"
#include "tools/vexsql/SqlDump.h"

namespace {

const char kDotHelp[] =
    ".tables            the names of the tables\n"
    ".schema [TABLE]    CREATE statements of every table, or of TABLE\n"
    ".indexes [TABLE]   the names of the indexes of every table, or of TABLE\n"
    ".import FILE TABLE loads the CSV file into TABLE (made from the header line when new)\n"
    ".dump [TABLE]      SQL that recreates the database, or TABLE: schema and rows\n"
    ".help              this text\n"
    ".quit, .exit       leave the shell\n";

// A table of the database opened read-only, to read its definitions.
class TOpenTable {
 public:
  // The table is opened read-only in the constructor and stays open as long as the object lives.
  TOpenTable(TVexDatabase& database, const std::string& name) {
    Table.SetDatabaseName(database.DatabaseName());
    Table.SetTableName(name);
    Table.ReadOnly = true;
    Table.Open();
  }
  TVexTable Table;
};

}  // namespace

// Words are split on white space. A word starting with ' or " runs to the matching quote, and a
// doubled quote stands for one: 'it''s' gives it's. An unclosed quote takes the rest of the line,
// and text right after a closing quote starts a new word.
std::vector<std::string> SplitCommandWords(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '\'' || line[i] == '"') {
      const char quote = line[i++];
      while (i < line.size()) {
        if (line[i] == quote) {
          if (i + 1 < line.size() && line[i + 1] == quote) {
            word += quote;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += line[i++];
      }
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
        word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string> TDotCommands::TableNames() const {
  TVexLocalSession* session = Database_.EngineSession();
  if (!session) throw EShellError("the database is not open");
  std::vector<std::string> names;
  session->GetTableNames(names);
  // Names sort ignoring case, and names equal but for case fall back to byte order, so the output
  // order is fixed.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const std::string ua = VexAnsiUpperCase(a), ub = VexAnsiUpperCase(b);
    return ua != ub ? ua < ub : a < b;
  });
  return names;
}

bool TDotCommands::Run(const std::string& line) {
  const std::vector<std::string> words = SplitCommandWords(line);
  // An empty line becomes "." and ends as an unknown command.
  const std::string command = words.empty() ? "." : words[0];
  std::vector<std::string> args;
  // args hold the ANSI form of each word, while words keep UTF-8. .import uses words[1] as the
  // file path and args[1] as the table name.
  for (size_t i = 1; i < words.size(); ++i) args.push_back(Utf8ToAnsi(words[i]));
  const auto expectAtMost = [&](size_t count, const char* usage) {
    if (args.size() > count) throw EShellError(std::string("Usage: ") + usage);
  };
  if (command == ".quit" || command == ".exit") {
    expectAtMost(0, command == ".quit" ? ".quit" : ".exit");
    // false is the only result that asks the shell to leave.
    return false;
  }
  if (command == ".help") {
    // .help ignores any words after it.
    Out_ << kDotHelp;
  } else if (command == ".tables") {
    expectAtMost(0, ".tables");
    for (const std::string& name : TableNames()) Out_ << AnsiToUtf8(name) << '\n';
  } else if (command == ".schema") {
    expectAtMost(1, ".schema [TABLE]");
    Schema(args.empty() ? TableNames() : args);
  } else if (command == ".indexes" || command == ".indices") {
    expectAtMost(1, ".indexes [TABLE]");
    Indexes(args.empty() ? TableNames() : args);
  } else if (command == ".import") {
    // Exactly a file and a table, so args[1] exists.
    if (words.size() != 3) throw EShellError("Usage: .import FILE TABLE");
    Import(words[1], args[1]);
  } else if (command == ".dump") {
    expectAtMost(1, ".dump [TABLE]");
    Dump(args.empty() ? TableNames() : args);
  } else {
    throw EShellError("unknown command or invalid arguments: \"" + command.substr(1) +
                      "\". Enter \".help\" for help");
  }
  // Output is flushed after every command.
  Out_.flush();
  return true;
}

void TDotCommands::Schema(const std::vector<std::string>& tables) {
  for (const std::string& name : tables) {
    TOpenTable open(Database_, name);
    const TVexTable& t = open.Table;
    Out_ << AnsiToUtf8(SchemaText(t.TableName(), t.FieldDefs, t.IndexDefs, t.ConstraintDefs));
  }
}

void TDotCommands::Indexes(const std::vector<std::string>& tables) {
  for (const std::string& name : tables) {
    TOpenTable open(Database_, name);
    const TVexIndexDefs& indexes = open.Table.IndexDefs;
    for (int32_t i = 0; i < indexes.Count(); ++i)
      if (!indexes[i].Temporary) Out_ << AnsiToUtf8(indexes[i].Name) << '\n';
  }
}

void TDotCommands::Import(const std::string& fileName, const std::string& tableName) {
  // The hook runs before the import, since the import writes to the database.
  if (MakeWritable_) MakeWritable_();
  const int64_t rows = ImportCsv(Database_, fileName, tableName);
  if (ReportCounts) Out_ << rows << (rows == 1 ? " row imported\n" : " rows imported\n");
}

void TDotCommands::Dump(const std::vector<std::string>& tables) {
  const TSqlDump dump = DumpTables(Database_, tables);
  Out_ << dump.Sql;
  // Warnings go to the error stream after all of the SQL.
  for (const std::string& warning : dump.Warnings) Err_ << "Warning: " << warning << '\n';
}
