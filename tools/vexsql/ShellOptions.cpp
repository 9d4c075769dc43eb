// Parsing vexsql's command line.
#include "tools/vexsql/ShellOptions.h"

// The text names options with one dash, but the parser strips one or two dashes from any name, so
// "--csv" and "-password" are taken just as "-csv" and "--password" are.
const char kShellUsage[] =
    "Usage: vexsql [OPTIONS] DATABASE [SQL]\n"
    "Runs SQL statements on a .vex database: the statements of SQL, or of standard input (an\n"
    "interactive prompt on a terminal). Statements end with \";\". The database is opened\n"
    "read-only, and read-write from the first statement or dot-command that writes.\n"
    "In table mode INSERT, UPDATE and DELETE print \"N rows changed\" on standard output;\n"
    "-csv and -json print no counts.\n"
    "Options:\n"
    "  -table             output as an aligned table (the default)\n"
    "  -csv               output as CSV, a header line first\n"
    "  -json              output as one JSON array of objects per statement\n"
    "  -p NAME=VALUE      binds the parameter :NAME (a number binds as a number)\n"
    "  --password TEXT    password of an encrypted database (else asked on the terminal)\n"
    "  -bail              stop at the first error\n"
    "  --create           create DATABASE when the file does not exist\n"
    "  --page-size N      page size of a new database: 512, 1024, ... 32768 (default 4096)\n"
    "  --extent-size N    pages per extent of a new database: 1 to 1024 (default 8)\n"
    "  --cipher NAME|ID   cipher of a new database with --password (default Rijndael_128):\n"
    "                     0 Rijndael_128, 1 Rijndael_256, 2 DES_Single, 3 DES_Triple,\n"
    "                     4 Blowfish, 5 Twofish_128, 6 Twofish_256, 7 Square\n"
    "  -help, -version\n"
    "Dot-commands: .tables, .schema [TABLE], .indexes [TABLE], .import FILE TABLE,\n"
    "  .dump [TABLE], .help, .quit\n";

namespace {

// The option's name without its dashes and a value written as --name=value.
bool SplitOption(const std::string& arg, std::string& name, std::optional<std::string>& value) {
  // A lone "-" and any text not starting with "-" are not options.
  if (arg.size() < 2 || arg[0] != '-') return false;
  // Only the first one or two dashes are dropped: "---x" gives the name "-x", which then counts as
  // unknown.
  name = arg.substr(arg[1] == '-' ? 2 : 1);
  // Only the first "=" splits, so "--param=a=b" gives the name "param" and the value "a=b", and
  // ParseShellOptions splits "a=b" again.
  if (const size_t eq = name.find('='); eq != std::string::npos) {
    value = name.substr(eq + 1);
    name.resize(eq);
  }
  return true;
}

}  // namespace

bool ParseShellOptions(const std::vector<std::string>& args, TShellOptions& options,
                       std::string& error) {
  // Reset first, so nothing from an earlier parse into the same object survives.
  options = TShellOptions();
  std::vector<std::string> positional;
  // Set by "--": every later argument is positional, even one that starts with a dash.
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name;
    std::optional<std::string> value;
    if (optionsEnded || arg == "-" || !SplitOption(arg, name, value)) {
      positional.push_back(arg);
      continue;
    }
    if (name.empty()) {  // "--"
      optionsEnded = true;
      continue;
    }
    // The value of an option that takes one: after "=" or the next argument.
    const auto take = [&]() -> bool {
      if (value) return true;
      if (i + 1 >= args.size()) {
        error = "option -" + name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    // These options take no value, so "-csv=1" is an error and not a mode.
    const bool flag = name == "table" || name == "csv" || name == "json" || name == "bail" ||
                      name == "help" || name == "h" || name == "version" || name == "create";
    if (flag && value) {
      error = "option -" + name + " takes no value";
      return false;
    }
    // The last of -table, -csv and -json wins: "-csv -json" gives JSON.
    if (name == "table") {
      options.Mode = TOutputMode::Table;
    } else if (name == "csv") {
      options.Mode = TOutputMode::Csv;
    } else if (name == "json") {
      options.Mode = TOutputMode::Json;
    } else if (name == "bail") {
      options.Bail = true;
    } else if (name == "help" || name == "h") {
      options.Help = true;
    } else if (name == "version") {
      options.Version = true;
    } else if (name == "p" || name == "param") {
      if (!take()) return false;
      // The split is at the first "=": "-p :id=a=b" binds "id" to "a=b". "=5" is refused because
      // the name before "=" would be empty.
      const size_t eq = value->find('=');
      if (eq == std::string::npos || eq == 0) {
        error = "parameter \"" + *value + "\" is not NAME=VALUE";
        return false;
      }
      std::string paramName = value->substr(0, eq);
      if (paramName[0] == ':') paramName.erase(0, 1);
      options.Params.push_back({paramName, value->substr(eq + 1)});
    } else if (name == "create") {
      options.Create = true;
    } else if (name == "page-size") {
      if (!take()) return false;
      options.PageSize = *value;
    } else if (name == "extent-size") {
      if (!take()) return false;
      options.ExtentSize = *value;
    } else if (name == "cipher") {
      if (!take()) return false;
      options.Cipher = *value;
    } else if (name == "password") {
      if (!take()) return false;
      options.Password = *value;
    } else {
      error = "unknown option: " + arg;
      return false;
    }
  }
  // The loop has already run, so an unknown option still fails even with -help, while no database
  // is needed.
  if (options.Help || options.Version) return true;
  if (positional.empty()) {
    error = "no database given";
    return false;
  }
  // The SQL must be one argument: "vexsql db.vex select 1" holds three positionals and names "1"
  // in the error.
  if (positional.size() > 2) {
    error = "too many arguments: \"" + positional[2] + "\" (quote the SQL as one argument)";
    return false;
  }
  options.Database = positional[0];
  if (positional.size() == 2) options.Sql = positional[1];
  return true;
}
