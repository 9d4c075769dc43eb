// The command line of vexsql: vexsql [options] DATABASE [SQL]. Options are written with one
// or two dashes; "--" ends them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/vexsql/OutputFormat.h"

// A parameter given as -p NAME=VALUE (both UTF-8).
struct TShellParam {
  std::string Name;
  std::string Value;
};

struct TShellOptions {
  TOutputMode Mode = TOutputMode::Table;
  std::vector<TShellParam> Params;
  std::optional<std::string> Password;  // given on the command line
  bool Bail = false;                    // stop a script at its first error
  // A missing database file is created (else it is an error), with the settings below as
  // written on the command line; CreateSettings checks them.
  bool Create = false;
  std::optional<std::string> PageSize;
  std::optional<std::string> ExtentSize;
  std::optional<std::string> Cipher;
  bool Help = false;
  bool Version = false;
  std::string Database;
  std::optional<std::string> Sql;  // statements or a dot-command from the command line
};

// The usage text printed for -help and after a usage error.
extern const char kShellUsage[];

// Reads the arguments after the program name into options; false with a message in error for
// an unknown option, an option without its value, a parameter without "NAME=", a missing
// database or too many arguments. -help and -version need no database.
bool ParseShellOptions(const std::vector<std::string>& args, TShellOptions& options,
                       std::string& error);
