// The shell's dot-commands, which read the catalogue through the engine's database and table
// components: .tables, .schema [TABLE], .indexes [TABLE], .help and .quit (.exit).
#pragma once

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
  // database must be open; out receives UTF-8.
  TDotCommands(TVexDatabase& database, std::ostream& out) : Database_(database), Out_(out) {}

  // Runs one line that starts with "."; false for .quit and .exit. Raises EShellError for an
  // unknown command or wrong arguments, and the engine's errors (a table that is not there).
  bool Run(const std::string& line);

  // The tables of the database, sorted without regard to letter case (ANSI names).
  std::vector<std::string> TableNames() const;

 private:
  void Schema(const std::vector<std::string>& tables);
  void Indexes(const std::vector<std::string>& tables);

  TVexDatabase& Database_;
  std::ostream& Out_;
};
