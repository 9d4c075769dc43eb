// The vexsql program run end to end on a small database: dot-commands, scripts on standard
// input, errors and exit status, results in the three formats, and the file left unchanged.
#include <gtest/gtest.h>

#include "tests/tools/vexsql/ShellTestDb.h"
#include "tests/tools/vexsql/VexsqlRun.h"

namespace {

// The databases are built once for the whole suite, not once per test, so every test in this
// fixture runs against the same files. This is why FileIsLeftUnchanged matters: the tests only
// pass if none of them changes shell.vex.
class VexsqlProgramTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder has to exist before anything else, because Db() and the second database path are
    // both built from dir_.
    dir_ = new TShellTempDir;
    // MakeShellTestDb's result is kept in memoWritten_, and MemoValues skips itself when it is
    // false.
    memoWritten_ = MakeShellTestDb(Db());
    // locked.vex is made with the password "secret". ErrorsAndExitStatus opens it three ways: with
    // no password, with a wrong one and with the right one.
    MakeShellTestDb(dir_->Path + "/locked.vex", "secret");
  }
  static void TearDownTestSuite() {
    // The folder object is freed after the last test and dir_ is set back to null, as it was
    // before the suite.
    delete dir_;
    dir_ = nullptr;
  }
  // The path is rebuilt from dir_ on every call, so it is valid only between SetUpTestSuite and
  // TearDownTestSuite.
  static std::string Db() { return dir_->Path + "/shell.vex"; }

  // Runs the program with args and the text on standard input (never a terminal).
  static TVexsqlRun Exec(const std::vector<std::string>& args, const std::string& input = {}) {
    // RunVexsql keeps its run-in, run-out and run-err files in this one folder, so each call
    // overwrites what the previous call captured.
    return RunVexsql(dir_->Path, args, input);
  }

  // Skips a test that needs SELECT results while the engine cannot run statements yet.
  static bool SelectUnavailable() {
    // rfind with position 0 matches only at the start, so this is true only when standard error
    // begins with "Error 30499:". Any other error, or success, lets the test go on. Each call runs
    // the program once more.
    return Exec({Db(), "SELECT ID FROM Notes"}).Err.rfind("Error 30499:", 0) == 0;
  }

  static TShellTempDir* dir_;
  static bool memoWritten_;
};

TShellTempDir* VexsqlProgramTest::dir_ = nullptr;
bool VexsqlProgramTest::memoWritten_ = false;

// This is the exact text .schema prints for Notes. The full .schema case expects it followed
// directly by kLinesSchema, which is the order the tables are listed.
const char kNotesSchema[] =
    "CREATE TABLE Notes (\n"
    "  ID INTEGER,\n"
    "  NAME STRING(40),\n"
    "  BODY MEMO,\n"
    "  PRICE FLOAT,\n"
    "  PRIMARY KEY PK_Notes (ID)\n"
    ");\n"
    "CREATE INDEX IX_Name ON Notes (NAME DESC NOCASE);\n";
// A table name containing a space comes back in brackets from .schema but bare from .tables.
const char kLinesSchema[] = "CREATE TABLE [Order Lines] (\n  Qty SMALLINT\n);\n";

TEST_F(VexsqlProgramTest, DotCommands) {
  // Each case pairs the arguments that follow the database path with the whole of standard output.
  // ".indexes   Notes  " shows that spaces around the argument are ignored, and ".schema 'Order
  // Lines'" shows that a quoted name may contain a space.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{".tables"}, "Notes\nOrder Lines\n"},
      {{".schema"}, std::string(kNotesSchema) + kLinesSchema},
      {{".schema 'Order Lines'"}, kLinesSchema},
      {{".indexes"}, "PK_Notes\nIX_Name\n"},
      {{".indexes   Notes  "}, "PK_Notes\nIX_Name\n"},
      {{".quit"}, ""},
  };
  for (const auto& [args, expected] : cases) {
    // The database path always comes first, ahead of the command.
    std::vector<std::string> full{Db()};
    full.insert(full.end(), args.begin(), args.end());
    const TVexsqlRun run = Exec(full);
    EXPECT_EQ(run.Out, expected) << args[0];
    EXPECT_EQ(run.Err, "") << args[0];
    EXPECT_EQ(run.Status, 0) << args[0];
  }
}

TEST_F(VexsqlProgramTest, ScriptOnStandardInput) {
  // Dot-commands stand on lines of their own between statements; comments and blank
  // statements produce nothing; .quit ends the script.
  const TVexsqlRun run = Exec({Db()},
                              "-- the tables\n.tables\n;;\n/* a comment; */\n"
                              "SELECT NAME FROM Notes\n WHERE ID = :Missing;\n"
                              ".indexes Notes\n.quit\n.tables\n");
  // Only the .tables and .indexes output appears. The SELECT fails before it prints anything, and
  // the .tables after .quit never runs, so "Notes" appears just once.
  EXPECT_EQ(run.Out, "Notes\nOrder Lines\nPK_Notes\nIX_Name\n");
  EXPECT_EQ(run.Err, "Error 30358: Value for parameter 'Missing' not found\n");
  // The earlier failed statement sets exit status 1 even though the script carried on to .indexes.
  EXPECT_EQ(run.Status, 1);
}

TEST_F(VexsqlProgramTest, ErrorsAndExitStatus) {
  struct Case {
    std::vector<std::string> Args;
    std::string Input;
    std::string Err;  // the whole of standard error, or its start when it ends with "..."
    int Status;
  };
  // Unknown options exit with 2, while every other failure here exits with 1. Both locked.vex
  // cases check only the "Error " start of standard error.
  const Case cases[] = {
      {{Db(), "SELECT * FROM Notes WHERE ID = :X"},
       "",
       "Error 30358: Value for parameter 'X' not found\n",
       1},
      {{Db(), ".schema Missing"}, "", "Error 30396: Table 'Missing' not exists.\n", 1},
      {{Db(), ".bogus"},
       "",
       "Error: unknown command or invalid arguments: \"bogus\". Enter \".help\" for help\n",
       1},
      {{Db(), ".tables extra"}, "", "Error: Usage: .tables\n", 1},
      {{dir_->Path + "/none.vex", ".tables"},
       "",
       "Error: Database file '" + dir_->Path + "/none.vex' does not exist\n",
       1},
      {{dir_->Path + "/locked.vex", ".tables"}, "", "Error ...", 1},
      {{"--password", "wrong", dir_->Path + "/locked.vex", ".tables"}, "", "Error ...", 1},
      // Without -bail a script goes on after an error; with it, it stops there.
      {{Db()},
       "SELECT :A;\nSELECT :B;\n",
       "Error 30358: Value for parameter 'A' not found\n"
       "Error 30358: Value for parameter 'B' not found\n",
       1},
      {{"-bail", Db()},
       "SELECT :A;\nSELECT :B;\n",
       "Error 30358: Value for parameter 'A' not found\n",
       1},
      {{"-nosuch", Db()}, "", "Error: unknown option: -nosuch\nUsage: ...", 2},
  };
  for (const Case& c : cases) {
    const TVexsqlRun run = Exec(c.Args, c.Input);
    // Args.back() is the command or SQL, or the database path when the script comes on standard
    // input, so the input is added to the label to tell cases apart.
    const std::string label = c.Args.back() + " | " + c.Input;
    // A trailing "..." switches to a prefix match. For "Error ..." (9 characters), the first 6
    // characters of each side, "Error ", are compared.
    if (c.Err.size() > 3 && c.Err.compare(c.Err.size() - 3, 3, "...") == 0)
      EXPECT_EQ(run.Err.substr(0, c.Err.size() - 3), c.Err.substr(0, c.Err.size() - 3)) << label;
    else
      EXPECT_EQ(run.Err, c.Err) << label;
    EXPECT_EQ(run.Status, c.Status) << label;
  }
  // The encrypted file opens with its password.
  const TVexsqlRun open = Exec({"--password=secret", dir_->Path + "/locked.vex", ".tables"});
  // "--password=secret" shows the joined option=value form, where the other cases pass the value
  // as a separate argument.
  EXPECT_EQ(open.Out, "Notes\nOrder Lines\n");
  EXPECT_EQ(open.Status, 0) << open.Err;
}

TEST_F(VexsqlProgramTest, ResultsInEveryFormat) {
  if (SelectUnavailable()) GTEST_SKIP() << "this engine build runs no SELECT yet";
  // ORDER BY ID fixes the row order that each expected text depends on.
  const std::string sql = "SELECT ID, NAME, PRICE FROM Notes ORDER BY ID";
  // In CSV, lines end in CR LF and inner quotes are doubled. JSON puts one row per line. In table
  // mode numbers are right-aligned and text left-aligned, and each column is as wide as its widest
  // value plus a space on each side. For NAME, "say "hi", 'x'" is 13 characters, giving 15 dashes.
  const std::pair<std::string, std::string> cases[] = {
      {"-csv",
       "ID,NAME,PRICE\r\n"
       "1,Crème brûlée,2.5\r\n"
       "2,,\r\n"
       "3,,-1.25\r\n"  // the engine stores the empty text as NULL
       "4,\"say \"\"hi\"\", 'x'\",1e+20\r\n"},
      {"-json",
       "[{\"ID\":1,\"NAME\":\"Crème brûlée\",\"PRICE\":2.5},\n"
       "{\"ID\":2,\"NAME\":null,\"PRICE\":null},\n"
       "{\"ID\":3,\"NAME\":null,\"PRICE\":-1.25},\n"
       "{\"ID\":4,\"NAME\":\"say \\\"hi\\\", 'x'\",\"PRICE\":1e+20}]\n"},
      {"-table",
       "+----+---------------+-------+\n"
       "| ID | NAME          | PRICE |\n"
       "+----+---------------+-------+\n"
       "|  1 | Crème brûlée  |   2.5 |\n"
       "|  2 |               |       |\n"
       "|  3 |               | -1.25 |\n"
       "|  4 | say \"hi\", 'x' | 1e+20 |\n"
       "+----+---------------+-------+\n"},
  };
  for (const auto& [mode, expected] : cases) {
    const TVexsqlRun run = Exec({mode, Db(), sql});
    EXPECT_EQ(run.Out, expected) << mode;
    EXPECT_EQ(run.Err, "") << mode;
    EXPECT_EQ(run.Status, 0) << mode;
  }
}

TEST_F(VexsqlProgramTest, MemoValues) {
  if (SelectUnavailable()) GTEST_SKIP() << "this engine build runs no SELECT yet";
  if (!memoWritten_) GTEST_SKIP() << "this engine build writes no MEMO values yet";
  const std::string sql = "SELECT ID, BODY FROM Notes WHERE ID <> 3 ORDER BY ID";
  // The WHERE drops row 3. A value containing a line feed stays raw inside quotes in CSV, becomes
  // \n in JSON, and in table mode continues on a second line with an empty ID cell.
  const std::pair<std::string, std::string> cases[] = {
      {"-csv", "ID,BODY\r\n1,\"first line\nsecond line\"\r\n2,\r\n4,\"a,b\"\r\n"},
      {"-json",
       "[{\"ID\":1,\"BODY\":\"first line\\nsecond line\"},\n{\"ID\":2,\"BODY\":null},\n"
       "{\"ID\":4,\"BODY\":\"a,b\"}]\n"},
      {"-table",
       "+----+-------------+\n| ID | BODY        |\n+----+-------------+\n"
       "|  1 | first line  |\n|    | second line |\n|  2 |             |\n"
       "|  4 | a,b         |\n+----+-------------+\n"},
  };
  for (const auto& [mode, expected] : cases) {
    const TVexsqlRun run = Exec({mode, Db(), sql});
    EXPECT_EQ(run.Out, expected) << mode;
    EXPECT_EQ(run.Status, 0) << mode << run.Err;
  }
}

TEST_F(VexsqlProgramTest, ParametersAndSeveralStatements) {
  if (SelectUnavailable()) GTEST_SKIP() << "this engine build runs no SELECT yet";
  const TVexsqlRun run =
      Exec({"-json", "-p", "ID=1", "-p", "name=say \"hi\", 'x'", Db(),
            "SELECT ID FROM Notes WHERE NAME = :Name; "
            "SELECT NAME FROM Notes WHERE ID = :ID;SELECT ID FROM Notes WHERE ID = 99"});
  // Each statement prints its own JSON array, and the query that finds nothing prints [].
  EXPECT_EQ(run.Out, "[{\"ID\":4}]\n[{\"NAME\":\"Crème brûlée\"}]\n[]\n");
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Status, 0);
}

TEST_F(VexsqlProgramTest, FileIsLeftUnchanged) {
  // The file is read byte for byte before a script that reads, lists and fails. The script's
  // output is deliberately not checked.
  const std::string before = ReadWholeFile(Db());
  Exec({Db()},
       ".tables\n.schema\n.indexes\nSELECT * FROM Notes;\nSELECT * FROM Notes WHERE ID = :X;\n");
  // Comparing the result as a bool keeps a failure message from printing both whole files.
  EXPECT_EQ(ReadWholeFile(Db()) == before, true);
}

}  // namespace
