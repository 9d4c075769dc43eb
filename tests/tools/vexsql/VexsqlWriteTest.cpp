// The vexsql program writing: statements that write reopen the database read-write and print
// their changed-row counts in table mode only; --create with its settings; .import of CSV
// files all or nothing; and .dump piped into a new database making an equal copy.
#include <gtest/gtest.h>

#include "tests/tools/vexsql/ShellTestDb.h"
#include "tests/tools/vexsql/VexsqlRun.h"

namespace {

class VexsqlWriteTest : public ::testing::Test {
 protected:
  TVexsqlRun Run(const std::vector<std::string>& args, const std::string& input = {}) {
    return RunVexsql(dir_.Path, args, input);
  }
  // The rows of a query as JSON, the run asserted clean.
  std::string Rows(const std::string& db, const std::string& sql) {
    const TVexsqlRun run = Run({"-json", db, sql});
    EXPECT_EQ(run.Err, "") << sql;
    EXPECT_EQ(run.Status, 0) << sql;
    return run.Out;
  }
  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_.Path + "/" + name, std::ios::binary) << text;
  }

  TShellTempDir dir_;
};

TEST_F(VexsqlWriteTest, WritesAndTheirCounts) {
  const std::string script =
      "SELECT COUNT(*) AS N FROM Notes;\n"
      "INSERT INTO Notes (ID, NAME) VALUES (5, 'five');\n"
      "UPDATE Notes SET PRICE = 7 WHERE ID >= 4;\n"
      "DELETE FROM Notes WHERE ID = 99;\n"
      "CREATE TABLE Extra (A INTEGER);\n"
      "SELECT ID, PRICE FROM Notes WHERE ID >= 4 ORDER BY ID;\n";
  const std::pair<std::string, std::string> cases[] = {
      {"-table",
       "+---+\n| N |\n+---+\n| 4 |\n+---+\n"
       "1 row changed\n2 rows changed\n0 rows changed\n"
       "+----+-------+\n| ID | PRICE |\n+----+-------+\n|  4 |     7 |\n|  5 |     7 |\n"
       "+----+-------+\n"},
      {"-csv", "N\r\n4\r\nID,PRICE\r\n4,7\r\n5,7\r\n"},
      {"-json", "[{\"N\":4}]\n[{\"ID\":4,\"PRICE\":7},\n{\"ID\":5,\"PRICE\":7}]\n"},
  };
  int n = 0;
  for (const auto& [mode, expected] : cases) {
    const std::string db = dir_.Path + "/w" + std::to_string(++n) + ".vex";
    MakeShellTestDb(db);
    const TVexsqlRun run = Run({mode, db}, script);
    EXPECT_EQ(run.Out, expected) << mode;
    EXPECT_EQ(run.Err, "") << mode;
    EXPECT_EQ(run.Status, 0) << mode;
    // The writes are in the file.
    EXPECT_EQ(Rows(db, "SELECT COUNT(*) AS N FROM Extra"), "[{\"N\":0}]\n") << mode;
  }
}

TEST_F(VexsqlWriteTest, TransactionsAndTextOutsideWindows1252) {
  const std::string db = dir_.Path + "/t.vex";
  MakeShellTestDb(db);
  const TVexsqlRun run = Run({"-csv", db},
                             "START TRANSACTION;\nDELETE FROM Notes;\nROLLBACK;\n"
                             "START TRANSACTION;\nUPDATE Notes SET NAME = 'Gdańsk' WHERE ID = 1;\n"
                             "UPDATE Notes SET NAME = 'Zoë' WHERE ID = 2;\nCOMMIT;\n");
  EXPECT_EQ(run.Err,
            "Error: the statement of line 5 holds a character that Windows-1252 cannot hold (or "
            "is not UTF-8)\n");
  EXPECT_EQ(run.Status, 1);
  // The rows deleted then rolled back are there; the text Windows-1252 cannot hold, in a
  // statement or a parameter, is refused, never written with a stand-in character.
  EXPECT_EQ(Rows(db, "SELECT ID, NAME FROM Notes WHERE ID <= 2 ORDER BY ID"),
            "[{\"ID\":1,\"NAME\":\"Crème brûlée\"},\n{\"ID\":2,\"NAME\":\"Zoë\"}]\n");
  const TVexsqlRun param = Run({"-p", "N=Łódź", db, "UPDATE Notes SET NAME = :N WHERE ID = 3"});
  EXPECT_EQ(param.Err,
            "Error: the value of parameter N holds a character that Windows-1252 cannot hold (or "
            "is not UTF-8)\n");
  EXPECT_EQ(param.Status, 1);
  // A transaction left open, or broken off under -bail, is rolled back when the program ends.
  EXPECT_EQ(Run({db, "START TRANSACTION; DELETE FROM Notes"}).Status, 0);
  EXPECT_EQ(Run({"-bail", db},
                "START TRANSACTION;\nDELETE FROM Notes;\nSELECT :Missing;\n"
                "COMMIT;\n")
                .Status,
            1);
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) AS N FROM Notes"), "[{\"N\":4}]\n");
}

TEST_F(VexsqlWriteTest, CreateWithSettings) {
  // Page size and extent size are the header's 16-bit values at bytes 26 and 28.
  const TVexsqlRun made = Run({"--create", "--page-size", "1024", "--extent-size", "16", "p.vex",
                               "CREATE TABLE A (X INTEGER); INSERT INTO A (X) VALUES (1)"});
  EXPECT_EQ(made.Err, "");
  EXPECT_EQ(made.Status, 0);
  const std::string header = ReadWholeFile(dir_.Path + "/p.vex");
  ASSERT_GT(header.size(), 30u);
  EXPECT_EQ(uint8_t(header[26]) | uint8_t(header[27]) << 8, 1024);
  EXPECT_EQ(uint8_t(header[28]) | uint8_t(header[29]) << 8, 16);
  EXPECT_EQ(Rows("p.vex", "SELECT X FROM A"), "[{\"X\":1}]\n");

  // An encrypted database opens with its password only.
  EXPECT_EQ(Run({"--create", "--cipher", "Blowfish", "--password", "pw", "e.vex",
                 "CREATE TABLE A (X INTEGER)"})
                .Status,
            0);
  EXPECT_EQ(Run({"--password", "pw", "e.vex", ".tables"}).Out, "A\n");
  // Reopened read-write for a write, with the same password.
  EXPECT_EQ(Run({"--password", "pw", "e.vex", "SELECT * FROM A; INSERT INTO A (X) VALUES (5)"}).Err,
            "");
  EXPECT_EQ(Run({"-csv", "--password", "pw", "e.vex", "SELECT X FROM A"}).Out, "X\r\n5\r\n");
  EXPECT_EQ(Run({"--password", "no", "e.vex", ".tables"}).Err.substr(0, 11), "Error 30445");
  // --create on a file that is there opens it.
  EXPECT_EQ(Run({"--create", "p.vex", ".tables"}).Out, "A\n");

  // Bad settings and a missing file without --create: exit status 1 and no file made.
  const std::pair<std::vector<std::string>, std::string> refused[] = {
      {{"--create", "--page-size", "3000", "bad.vex", ".tables"},
       "Error: --page-size \"3000\" is not a power of two from 512 to 32768\n"},
      {{"--create", "--cipher", "Square", "bad.vex", ".tables"},
       "Error: --cipher needs --password: a database without password is not encrypted\n"},
      {{"bad.vex", "CREATE TABLE A (X INTEGER)"},
       "Error: Database file 'bad.vex' does not exist\n"},
  };
  for (const auto& [args, err] : refused) {
    const TVexsqlRun run = Run(args);
    EXPECT_EQ(run.Err, err);
    EXPECT_EQ(run.Status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir_.Path + "/bad.vex"));
  }
}

TEST_F(VexsqlWriteTest, ImportCsv) {
  const std::string db = "i.vex";
  ASSERT_EQ(Run({"--create", db, "CREATE TABLE Nums (ID INTEGER, S STRING(10))"}).Status, 0);
  WriteFile("people.csv",
            "Name,Note\r\n\"Crème, brûlée\",\"say \"\"hi\"\"\nline 2\"\r\nplain,\r\n");
  WriteFile("nums.csv", "id,s\n1,one\n2,\n");
  WriteFile("more.csv", "3,three\n");
  const TVexsqlRun run =
      Run({db}, ".import people.csv People\n.import nums.csv Nums\n.import more.csv Nums\n");
  EXPECT_EQ(run.Out, "2 rows imported\n2 rows imported\n1 row imported\n");
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(run.Status, 0);
  EXPECT_EQ(Rows(db, "SELECT * FROM People"),
            "[{\"Name\":\"Crème, brûlée\",\"Note\":\"say \\\"hi\\\"\\nline 2\"},\n"
            "{\"Name\":\"plain\",\"Note\":null}]\n");
  EXPECT_EQ(Run({db, ".schema People"}).Out,
            "CREATE TABLE People (\n  Name STRING(13),\n  Note STRING(15)\n);\n");
  EXPECT_EQ(Rows(db, "SELECT * FROM Nums ORDER BY ID"),
            "[{\"ID\":1,\"S\":\"one\"},\n{\"ID\":2,\"S\":null},\n{\"ID\":3,\"S\":\"three\"}]\n");

  // A bad line leaves nothing: no rows, and no table made for the file.
  WriteFile("badint.csv", "4,four\nfive,5\n");
  WriteFile("badchar.csv", "A,B\nok,1\nŁódź,2\n");
  WriteFile("short.csv", "4,four\n5\n");
  WriteFile("quote.csv", "A\n\"open\n");
  const std::pair<std::string, std::string> refused[] = {
      {".import badint.csv Nums",
       "Error: badint.csv line 2: Cannot cast from 'STRING' to 'INTEGER'\n"},
      {".import badchar.csv Fresh",
       "Error: badchar.csv line 3: value 1 holds a character that Windows-1252 cannot hold (or "
       "is not UTF-8)\n"},
      {".import short.csv Nums", "Error: short.csv line 2: 2 values expected, 1 found\n"},
      {".import quote.csv Fresh", "Error: quote.csv line 2: a quoted field is not closed\n"},
      {".import missing.csv Nums", "Error: cannot open \"missing.csv\"\n"},
      {".import nums.csv", "Error: Usage: .import FILE TABLE\n"},
  };
  for (const auto& [command, err] : refused) {
    const TVexsqlRun bad = Run({db, command});
    EXPECT_EQ(bad.Err, err) << command;
    EXPECT_EQ(bad.Status, 1) << command;
  }
  // The import's transaction is its own: one left open by the script is not taken over.
  const TVexsqlRun inTransaction =
      Run({db}, "START TRANSACTION;\n.import more.csv Nums\nROLLBACK;\n");
  EXPECT_EQ(inTransaction.Err,
            "Error: .import runs in a transaction of its own: end the open one first\n");
  EXPECT_EQ(Rows(db, "SELECT COUNT(*) AS N FROM Nums"), "[{\"N\":3}]\n");
  EXPECT_EQ(Run({db, ".tables"}).Out, "Nums\nPeople\n");
}

TEST_F(VexsqlWriteTest, DumpCopiesTablesWrittenThroughTheTableComponents) {
  // The MEMO values hold bare line feeds, which a quoted text would turn into CR LF.
  ASSERT_TRUE(MakeShellTestDb(dir_.Path + "/n.vex"));
  const TVexsqlRun dump = Run({"n.vex", ".dump"});
  EXPECT_EQ(dump.Err, "");
  EXPECT_NE(dump.Out.find("MIMETOBIN('"), std::string::npos);
  const TVexsqlRun copy = Run({"-bail", "-csv", "--create", "m.vex"}, dump.Out);
  EXPECT_EQ(copy.Err, "");
  EXPECT_EQ(copy.Status, 0);
  const std::string sql = "SELECT * FROM Notes";
  EXPECT_EQ(Rows("m.vex", sql), Rows("n.vex", sql));
  EXPECT_EQ(Run({"m.vex", ".dump"}).Out, dump.Out);
}

TEST_F(VexsqlWriteTest, DumpKeepsACounterOnlyWhereAStandInRowCanGoIn) {
  // A row holding only the counter's value cannot go into a table whose primary key is another
  // column, nor into one with a NOT NULL column without default: the dump says so.
  const TVexsqlRun made =
      Run({"-csv", "--create", "k.vex"},
          "CREATE TABLE ByCode (ID AUTOINC, Code INTEGER, PRIMARY KEY PK (Code));\n"
          "CREATE TABLE Named (ID AUTOINC, Name STRING(5) NOT NULL);\n"
          "INSERT INTO ByCode (Code) VALUES (1);\nINSERT INTO ByCode (Code) VALUES (2);\n"
          "INSERT INTO Named (Name) VALUES ('a');\nINSERT INTO Named (Name) VALUES ('b');\n"
          "DELETE FROM ByCode WHERE Code = 2;\nDELETE FROM Named WHERE Name = 'b';\n");
  ASSERT_EQ(made.Err, "");
  const TVexsqlRun dump = Run({"k.vex", ".dump"});
  EXPECT_EQ(dump.Status, 0);
  EXPECT_EQ(dump.Err,
            "Warning: table ByCode: the counter of ID (2) is not kept: other columns need values\n"
            "Warning: table Named: the counter of ID (2) is not kept: other columns need values\n");
  const TVexsqlRun copy = Run({"-bail", "-csv", "--create", "k2.vex"}, dump.Out);
  EXPECT_EQ(copy.Err, "");
  EXPECT_EQ(Rows("k2.vex", "SELECT * FROM Named"), Rows("k.vex", "SELECT * FROM Named"));
}

// A database with every kind of column the SQL text can give back.
const char kSourceScript[] =
    "CREATE TABLE Items (\n"
    "  ID AUTOINC,\n"
    "  Name STRING(30) NOT NULL DEFAULT 'none',\n"
    "  Wide WIDESTRING(20),\n"
    "  Body MEMO,\n"
    "  Qty SMALLINT,\n"
    "  Big LARGEINT,\n"
    "  Price FLOAT,\n"
    "  Ratio SINGLE,\n"
    "  Cost CURRENCY,\n"
    "  Done LOGICAL,\n"
    "  Day DATE,\n"
    "  At TIME,\n"
    "  Stamp TIMESTAMP,\n"
    "  Data BLOB\n"
    ");\n"
    "CREATE INDEX IX_Name ON Items (Name DESC NOCASE);\n"
    "CREATE TABLE [Order Lines] (ItemID INTEGER, Qty INTEGER, PRIMARY KEY PK (ItemID));\n"
    "INSERT INTO Items (Name, Wide, Body, Qty, Big, Price, Ratio, Cost, Done, Day, At, Stamp, "
    "Data) VALUES ('Crème brûlée', 'Señor', 'line one\nit''s \"two\"', -7, "
    "9007199254740993, 0.1, 0.1, 12.3456, TRUE, DATE '1899-12-29', TIME '23:59:59', "
    "TIMESTAMP '2024-02-29 13:14:15.25', MIMETOBIN('AAEC/w=='));\n"
    "INSERT INTO Items (Name, Price, Done, Data) VALUES ('O''Brien; [x]', 1e300, FALSE, "
    "MIMETOBIN(''));\n"
    // Before day zero the day numbers are negative and the time of day counts upwards.
    "INSERT INTO Items (Name, Price, Day, Stamp) VALUES ('third', -2.5e-300, DATE '1600-03-01', "
    "TIMESTAMP '1850-06-01 06:30:00');\n"
    "INSERT INTO Items (Name) VALUES ('fourth');\n"
    "INSERT INTO Items (Name) VALUES ('fifth');\n"
    "DELETE FROM Items WHERE ID >= 4;\n"  // the counter stays at 5
    "INSERT INTO [Order Lines] (ItemID, Qty) VALUES (1, 2);\n"
    "CREATE TABLE Kinds (C CHAR(4), WC WIDECHAR(3), WM WIDEMEMO, FM FORMATTEDMEMO, G GRAPHIC,\n"
    "  SH SHORTINT, BY BYTE, WO WORD, CA CARDINAL, DT DATETIME, EX EXTENDED,\n"
    "  AI AUTOINCLARGEINT(INCREMENT 10, INITIALVALUE 1000), BT BYTES(4), VB VARBYTES(6),\n"
    "  TM TIME);\n"
    "INSERT INTO Kinds (C, WC, WM, FM, G, SH, BY, WO, CA, DT, EX, BT, VB, TM) VALUES ('ab', 'é',\n"
    "  'Wide\nmemo ''q''', '{\\rtf1 x}', MIMETOBIN('R0lGODlh'), -128, 255, 65535, 4294967295,\n"
    "  TIMESTAMP '2000-01-01 00:00:00.001', 1.5e-5, MIMETOBIN('AAEC/w=='), MIMETOBIN('YWJj'),\n"
    "  TIME '12:00:00.999');\n"
    "INSERT INTO Kinds (C) VALUES ('x');\n";

TEST_F(VexsqlWriteTest, DumpPipedIntoANewDatabaseCopiesIt) {
  const TVexsqlRun made = Run({"-csv", "--create", "a.vex"}, kSourceScript);
  ASSERT_EQ(made.Err, "");
  const TVexsqlRun dump = Run({"a.vex", ".dump"});
  EXPECT_EQ(dump.Err, "");
  EXPECT_EQ(dump.Status, 0);
  const TVexsqlRun copy = Run({"-csv", "--create", "b.vex"}, dump.Out);
  EXPECT_EQ(copy.Err, "");
  EXPECT_EQ(copy.Status, 0);
  for (const char* table : {"Items", "[Order Lines]", "Kinds"}) {
    const std::string sql = std::string("SELECT * FROM ") + table;
    EXPECT_EQ(Rows("b.vex", sql), Rows("a.vex", sql)) << table;
  }
  EXPECT_EQ(Run({"b.vex", ".schema"}).Out, Run({"a.vex", ".schema"}).Out);
  // The copy's dump is the original's: nothing was lost or changed on the way.
  EXPECT_EQ(Run({"b.vex", ".dump"}).Out, dump.Out);
  // The counters came along: the next rows get 6 and 1030 in both.
  for (const char* db : {"a.vex", "b.vex"}) {
    EXPECT_EQ(Run({db, "INSERT INTO Items (Name) VALUES ('next')"}).Status, 0);
    EXPECT_EQ(Rows(db, "SELECT ID FROM Items WHERE Name = 'next'"), "[{\"ID\":6}]\n") << db;
    EXPECT_EQ(Run({db, "INSERT INTO Kinds (C) VALUES ('nx')"}).Status, 0);
    EXPECT_EQ(Rows(db, "SELECT AI FROM Kinds WHERE C = 'nx'"), "[{\"AI\":1030}]\n") << db;
  }
  // One table alone.
  const TVexsqlRun lines = Run({"a.vex", ".dump 'Order Lines'"});
  EXPECT_EQ(lines.Out,
            "CREATE TABLE [Order Lines] (\n  ItemID INTEGER,\n  Qty INTEGER,\n"
            "  PRIMARY KEY PK (ItemID)\n);\n"
            "START TRANSACTION;\n"
            "INSERT INTO [Order Lines] (ItemID, Qty) VALUES (1, 2);\n"
            "COMMIT;\n");
}

}  // namespace
