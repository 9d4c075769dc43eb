// Running the built vexsql program with arguments and a text on standard input (never a
// terminal), for the end-to-end tests. VEXSQL_PROGRAM is the program's path.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct TVexsqlRun {
  std::string Out, Err;
  int Status = -1;
};

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the program in folder dir (which keeps its input and output files).
inline TVexsqlRun RunVexsql(const std::string& dir, const std::vector<std::string>& args,
                            const std::string& input = {}) {
  const std::string in = dir + "/run-in.txt", out = dir + "/run-out.txt",
                    err = dir + "/run-err.txt";
  std::ofstream(in, std::ios::binary) << input;
  const auto quote = [](const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  };
  std::string command = std::string("cd ") + quote(dir) + " && " + quote(VEXSQL_PROGRAM);
  for (const std::string& arg : args) command += " " + quote(arg);
  command += " <" + quote(in) + " >" + quote(out) + " 2>" + quote(err);
  const int status = std::system(command.c_str());
  TVexsqlRun run;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Out = ReadWholeFile(out);
  run.Err = ReadWholeFile(err);
  return run;
}
