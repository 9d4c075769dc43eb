// The shell's dot-commands, which work through the engine's database and table components:
// .tables, .schema [TABLE], .indexes [TABLE], .import FILE TABLE, .dump [TABLE], .help and
// .quit (.exit).
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Exception.h"

class TVexDatabase;

// A mistake in a shell command (unknown command, wrong arguments): no engine error code.
class EShellError : public Exception {
 public:
  using Exception::Exception;
};

// The words of a command line: blanks separate them; single or double quotes keep blanks in
// one word (a quote doubled inside stands for itself).
std::vector<std::string> SplitCommandWords(const std::string& line);

class TDotCommands {
 public:
  // database must be open; out receives UTF-8, err the warnings. makeWritable reopens the
  // database read-write before a command that writes.
  TDotCommands(TVexDatabase& database, std::ostream& out, std::ostream& err,
               std::function<void()> makeWritable)
      : Database_(database), Out_(out), Err_(err), MakeWritable_(std::move(makeWritable)) {}

  // Runs one line that starts with "."; false for .quit and .exit. Raises EShellError for an
  // unknown command or wrong arguments, and the engine's errors (a table that is not there).
  bool Run(const std::string& line);

  // "N rows imported" after .import goes to out only when set (the table output mode).
  bool ReportCounts = false;

  // The tables of the database, sorted without regard to letter case (ANSI names).
  std::vector<std::string> TableNames() const;

 private:
  void Schema(const std::vector<std::string>& tables);
  void Indexes(const std::vector<std::string>& tables);
  void Import(const std::string& fileName, const std::string& tableName);
  void Dump(const std::vector<std::string>& tables);

  TVexDatabase& Database_;
  std::ostream& Out_;
  std::ostream& Err_;
  std::function<void()> MakeWritable_;
};
