// The shell's session: running statements and dot-commands and reading input.
#include "tools/vexsql/Shell.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "tools/vexsql/AnsiText.h"
#include "tools/vexsql/CreateSettings.h"
#include "tools/vexsql/LineReader.h"
#include "tools/vexsql/ParamBinding.h"
#include "tools/vexsql/ResultCells.h"
#include "tools/vexsql/StatementKind.h"

namespace {

constexpr int kPasswordTries = 3;
const char kPrompt[] = "vexsql> ";
const char kContinuationPrompt[] = "   ...> ";

// An engine message without the " - Native error: NNNNN" that the engine appends.
std::string PlainMessage(const std::string& message) {
  const size_t at = message.rfind(" - Native error: ");
  return at == std::string::npos ? message : message.substr(0, at);
}

bool IsDotCommand(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] == '.';
}

}  // namespace

std::string ErrorText(const std::exception& error) {
  char code[16];
  if (const auto* vex = dynamic_cast<const EVexException*>(&error)) {
    std::snprintf(code, sizeof code, "%05d", int(vex->NativeError()));
    return std::string("Error ") + code + ": " + AnsiToUtf8(PlainMessage(vex->Message()));
  }
  if (const auto* base = dynamic_cast<const Exception*>(&error))
    return "Error: " + AnsiToUtf8(base->Message());
  return std::string("Error: ") + error.what();
}

TShell::TShell(const TShellOptions& options, std::ostream& out, std::ostream& err)
    : Options_(options),
      Out_(out),
      Err_(err),
      Database_(std::string()),
      Query_(std::string()),
      Writer_(MakeResultWriter(options.Mode, out)) {
  // Unnamed components: their messages then carry no component name in front.
  Database_.SetDatabaseName(VexUniqueName("vexsql"));
  Database_.SetDatabaseFileName(options.Database);
  Database_.ReadOnly = true;
  // Nothing is ever repaired or converted from here: a file that asks for it is left as it is.
  Database_.SilentMode = true;
  if (options.Password) Database_.Password = Utf8ToAnsi(*options.Password);
  Database_.OnPassword = [this](TVexDatabase& database, bool& tryAgain) {
    tryAgain = false;
    if (Options_.Password || PasswordTries_ >= kPasswordTries) return;
    ++PasswordTries_;
    std::string entered;
    if (!ReadPasswordFromTerminal("Password: ", entered)) return;
    database.Password = Utf8ToAnsi(entered);
    tryAgain = true;
  };
  Query_.SetDatabaseName(Database_.DatabaseName());
  Query_.ReadOnly = true;
}

TShell::~TShell() = default;

void TShell::Open() {
  const TCreateSettings settings = CreateSettings(Options_);
  std::error_code ec;
  if (Options_.Create && !std::filesystem::exists(Options_.Database, ec)) {
    Database_.PageSize = settings.PageSize;
    Database_.ExtentSize = settings.ExtentSize;
    Database_.Password = Utf8ToAnsi(settings.Password);
    Database_.CryptoAlgorithm = settings.CipherId;
    Database_.CreateDatabase();
    // A new database is there to be written.
    Database_.ReadOnly = false;
    Query_.ReadOnly = false;
  }
  Database_.Open();
  DotCommands_ = std::make_unique<TDotCommands>(Database_, Out_, Err_, [this] { MakeWritable(); });
  DotCommands_->ReportCounts = Options_.Mode == TOutputMode::Table;
}

void TShell::MakeWritable() {
  if (!Database_.ReadOnly) return;
  Query_.Close();
  Query_.UnPrepare();
  Database_.Close();
  Database_.ReadOnly = false;
  try {
    Database_.Open();
  } catch (...) {
    Database_.ReadOnly = true;
    try {
      Database_.Open();
    } catch (const Exception&) {
      // The first error is the one to report; the shell then runs without a database.
    }
    throw;
  }
  Query_.ReadOnly = false;
}

void TShell::Report(const std::exception& error) {
  Out_.flush();
  Err_ << ErrorText(error) << '\n';
  Err_.flush();
  Failed_ = true;
}

void TShell::RunStatement(const TScriptStatement& statement) {
  try {
    std::string text;
    if (!Utf8ToAnsiExact(statement.Text, text))
      throw EShellError("the statement of line " + std::to_string(statement.Line) +
                        " holds a character that Windows-1252 cannot hold (or is not UTF-8)");
    if (StatementWrites(statement)) MakeWritable();
    Query_.SetSQLText(text);
    BindParams(Query_, Options_.Params);
    if (!StatementYieldsRows(statement)) {
      Query_.ExecSQL();
      // Counts go only where they cannot spoil a CSV or JSON result.
      if (StatementChangesRows(statement) && Options_.Mode == TOutputMode::Table) {
        const int32_t count = Query_.RowsAffected();
        Out_ << count << (count == 1 ? " row changed\n" : " rows changed\n");
      }
      return;
    }
    Query_.Open();
    struct TCloser {
      TVexQuery& Query;
      ~TCloser() {
        try {
          Query.Close();
        } catch (const Exception&) {
          // Closing releases only; the next statement starts from a closed query anyway.
        }
      }
    } closer{Query_};
    Writer_->BeginResult(ColumnNames(Query_));
    // A result broken off by an error still ends in its format (a closed JSON array, the
    // table's frame around the rows read), so that what was written stays readable.
    try {
      std::vector<TCell> cells;
      for (Query_.First(); !Query_.Eof(); Query_.Next()) {
        RowCells(Query_, cells);
        Writer_->Row(cells);
      }
    } catch (...) {
      Writer_->EndResult();
      throw;
    }
    Writer_->EndResult();
  } catch (const std::exception& e) {
    Report(e);
  }
}

void TShell::RunDotCommand(const std::string& line) {
  try {
    if (!DotCommands_) throw EShellError("the database is not open");
    if (!DotCommands_->Run(line)) Quit_ = true;
  } catch (const std::exception& e) {
    Report(e);
  }
}

void TShell::RunStatements(const std::vector<TScriptStatement>& statements) {
  for (const TScriptStatement& statement : statements) {
    if (Stopped()) return;
    RunStatement(statement);
  }
}

void TShell::RunText(const std::string& text) {
  if (IsDotCommand(text)) {
    RunDotCommand(text);
    return;
  }
  TScriptSplitter splitter;
  RunStatements(splitter.Feed(text));
  if (!Stopped()) RunStatements(splitter.Finish());
}

void TShell::RunScript(std::istream& in) {
  Splitter_.Reset();
  std::string line;
  while (!Stopped() && std::getline(in, line)) {
    if (!Splitter_.Pending() && IsDotCommand(line)) {
      RunDotCommand(line);
      continue;
    }
    RunStatements(Splitter_.Feed(line + "\n"));
  }
  if (!Stopped()) RunStatements(Splitter_.Finish());
}

void TShell::RunInteractive(ILineReader& reader) {
  Splitter_.Reset();
  std::string line, entry;
  while (!Quit_) {
    if (!reader.ReadLine(Splitter_.Pending() ? kContinuationPrompt : kPrompt, line)) break;
    if (!Splitter_.Pending() && IsDotCommand(line)) {
      reader.AddHistory(line);
      RunDotCommand(line);
      continue;
    }
    entry += (entry.empty() ? "" : "\n") + line;
    const std::vector<TScriptStatement> statements = Splitter_.Feed(line + "\n");
    if (!Splitter_.Pending()) {
      reader.AddHistory(entry);
      entry.clear();
    }
    for (const TScriptStatement& statement : statements) {
      if (Quit_) break;
      RunStatement(statement);
    }
  }
  if (!Quit_) RunStatements(Splitter_.Finish());
}
