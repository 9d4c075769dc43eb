// The interactive session of the shell with a scripted terminal: prompts and continuation
// prompts, history entries, dot-commands only between statements, errors that do not end the
// session, .quit, and a statement left open at the end of input.
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

#include "tests/tools/vexsql/ShellTestDb.h"
#include "tools/vexsql/LineReader.h"
#include "tools/vexsql/Shell.h"

namespace {

class TScriptedReader : public ILineReader {
 public:
  bool ReadLine(const std::string& prompt, std::string& line) override {
    Prompts.push_back(prompt);
    if (Lines.empty()) return false;
    line = Lines.front();
    Lines.pop_front();
    return true;
  }
  void AddHistory(const std::string& entry) override { History.push_back(entry); }

  std::deque<std::string> Lines;
  std::vector<std::string> Prompts;
  std::vector<std::string> History;
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeShellTestDb(dir_.Path + "/shell.vex"); }
  // Runs the lines in an interactive session with CSV output.
  void RunSession(std::deque<std::string> lines) {
    TShellOptions options;
    options.Database = dir_.Path + "/shell.vex";
    options.Mode = TOutputMode::Csv;
    TShell shell(options, out_, err_);
    shell.Open();
    reader_.Lines = std::move(lines);
    shell.RunInteractive(reader_);
    exitCode_ = shell.ExitCode();
    quit_ = shell.QuitRequested();
  }

  TShellTempDir dir_;
  TScriptedReader reader_;
  std::ostringstream out_, err_;
  int exitCode_ = -1;
  bool quit_ = false;
};

TEST_F(ShellTest, PromptsHistoryAndQuit) {
  RunSession(
      {".tables", "SELECT ID FROM Notes", "WHERE ID = 1;", "SELECT :Missing;", ".quit", ".tables"});
  EXPECT_EQ(reader_.Prompts,
            (std::vector<std::string>{"vexsql> ", "vexsql> ", "   ...> ", "vexsql> ", "vexsql> "}));
  EXPECT_EQ(reader_.History,
            (std::vector<std::string>{".tables", "SELECT ID FROM Notes\nWHERE ID = 1;",
                                      "SELECT :Missing;", ".quit"}));
  EXPECT_EQ(out_.str(), "Notes\nOrder Lines\nID\r\n1\r\n");
  EXPECT_EQ(err_.str(), "Error 30358: Value for parameter 'Missing' not found\n");
  EXPECT_EQ(exitCode_, 1);
  EXPECT_TRUE(quit_);
}

TEST_F(ShellTest, DotLinesInsideAStatementAreSqlAndTheEndRunsWhatIsOpen) {
  // A line starting with "." inside a quoted text is part of the statement; at the end of
  // input the open statement runs.
  RunSession({"SELECT ID FROM Notes WHERE NAME = 'x", ".tables' OR ID = 2"});
  EXPECT_EQ(reader_.Prompts, (std::vector<std::string>{"vexsql> ", "   ...> ", "   ...> "}));
  EXPECT_EQ(out_.str(), "ID\r\n2\r\n");
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(exitCode_, 0);
  EXPECT_FALSE(quit_);
}

}  // namespace
