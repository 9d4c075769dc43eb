// vexsql: runs SQL statements and dot-commands on a .vex database (read-only until one writes),
// from the command line, a script on standard input, or an interactive prompt on a terminal.
// Exit status: 0 when everything ran, 1 after an error, 2 for a wrong command line.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/client/session/VexDatabase.h"
#include "tools/vexsql/LineReader.h"
#include "tools/vexsql/Shell.h"
#include "tools/vexsql/ShellOptions.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  const std::vector<std::string> args(argv + 1, argv + argc);
  TShellOptions options;
  std::string error;
  if (!ParseShellOptions(args, options, error)) {
    std::cerr << "Error: " << error << '\n' << kShellUsage;
    return 2;
  }
  if (options.Help) {
    std::cout << kShellUsage;
    return 0;
  }
  if (options.Version) {
    std::string version = kVexCurrentVersion;
    while (!version.empty() && version.back() == ' ') version.pop_back();
    std::cout << "vexsql " << version << '\n';
    return 0;
  }
  try {
    TShell shell(options, std::cout, std::cerr);
    try {
      shell.Open();
    } catch (const std::exception& e) {
      std::cerr << ErrorText(e) << '\n';
      return 1;
    }
    if (options.Sql) {
      shell.RunText(*options.Sql);
    } else if (isatty(STDIN_FILENO)) {
      std::cout << "vexsql: " << options.Database
                << (shell.Writable() ? " opened" : " opened read-only until a statement writes")
                << ". Enter \".help\" for help, \".quit\" to leave." << std::endl;
      TLineReader reader(DefaultHistoryFile());
      shell.RunInteractive(reader);
    } else {
      shell.RunScript(std::cin);
    }
    std::cout.flush();
    return shell.ExitCode();
  } catch (const std::exception& e) {
    std::cerr << ErrorText(e) << '\n';
    return 1;
  }
}
