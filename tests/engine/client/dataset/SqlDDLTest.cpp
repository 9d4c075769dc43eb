// Table and index statements run through a query on a fresh database per case: the
// definitions read back after the database is closed and opened again, the errors with their
// codes, and ALTER keeping rows (or, when it fails, the table as it was).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/client/session/VexSession.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DatabaseCheck.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// Each test works on its own database file, and the helpers turn results into text or codes so
// that cases compare plain strings: Exec runs a script, ErrorOf catches its native error code,
// Reopen forces definitions to be read back from the file, Describe renders a table's structure,
// and Rows renders a result set.
class SqlDDLTest : public ::testing::Test {
 protected:
  // Tests that loop over cases call FreshDatabase again for each case, so this first file can stay
  // unused.
  void SetUp() override { FreshDatabase(); }

  // A new empty database file behind the component.
  void FreshDatabase() {
    db_.Close();
    db_.SetDatabaseName("DdlDb");
    // The counter gives every call a new file name, ddl1.vex and then ddl2.vex, so no case sees
    // the tables of an earlier one.
    db_.SetDatabaseFileName(dir_.File("ddl" + std::to_string(++files_) + ".vex"));
    db_.CreateDatabase();
    db_.Open();
  }

  // Runs every statement of the script (separated by ";").
  void Exec(const std::string& sql) {
    // A new query component is made for each script, and errors leave as exceptions that ErrorOf
    // depends on.
    TVexQuery query;
    query.SetDatabaseName("DdlDb");
    query.SetSQLText(sql);
    query.ExecSQL();
  }

  // The native error code of running sql, or 0.
  int32_t ErrorOf(const std::string& sql) {
    // Only EVexException is caught here; any other exception leaves the helper and fails the test.
    try {
      Exec(sql);
    } catch (const EVexException& e) {
      return e.NativeError();
    }
    return 0;
  }

  // Closing and opening the same file drops what the component held in memory, so Describe and
  // Rows then read what was written.
  void Reopen() {
    db_.Close();
    db_.Open();
  }

  // The faults and leaked pages the database check finds in the file, read through a catalogue
  // of its own while the component keeps the database open (closing would hide what the open
  // database holds wrong in memory).
  std::vector<std::string> FileFaults() {
    // Opening with readOnly set to true gives the check a catalogue of its own on the same file.
    TVexDiskDatabaseCatalog catalog;
    TVexPassword password;
    bool multiUser = false, readOnly = true;
    catalog.Open(db_.DatabaseFileName(), password, multiUser, false, readOnly);
    catalog.ConnectSession(false);
    TVexDatabaseCheck check = CheckDatabase(catalog, 0);
    // Leaked pages are turned into fault texts, so a single comparison with an empty vector
    // catches both kinds of finding.
    for (int32_t page : check.LeakedPages)
      check.Faults.push_back("leaked page " + std::to_string(page));
    return check.Faults;
  }

  // The table's structure as text: "NAME TYPE(len) NOT NULL DEFAULT x, ... ; INDEX(cols) ...".
  std::string Describe(const std::string& tableName) {
    // For each field the output is its name and type name, its length in parentheses when nonzero,
    // then its constraints and default. For example, "name VARCHAR(40) NOT NULL" comes out as
    // "name STRING(40) NOT NULL".
    TVexTable table;
    table.SetDatabaseName("DdlDb");
    table.SetTableName(tableName);
    table.Open();
    std::string text;
    for (int32_t i = 0; i < table.FieldDefs.Count(); ++i) {
      const TVexFieldDef& f = table.FieldDefs[i];
      text += (i ? ", " : "") + f.Name + " " + DataTypeName(f.DataType());
      if (f.Length()) text += "(" + std::to_string(f.Length()) + ")";
      for (int32_t c = 0; c < table.ConstraintDefs.Count(); ++c) {
        const TVexConstraintDef& constraint = table.ConstraintDefs[c];
        // A constraint belongs to this field when its References[2] names the field; constraints
        // naming other fields are skipped.
        if (constraint.References[2].Name != f.Name) continue;
        if (constraint.ConstraintType() == vctNotNull) text += " NOT NULL";
        if (constraint.ConstraintType() == vctCheck) {
          const auto& check = static_cast<const TVexConstraintDefCheck&>(constraint);
          text += " CHECK[" + check.MinValue.AsString() + ".." + check.MaxValue.AsString() + "]";
        }
      }
      if (!f.DefaultValue.IsNull()) text += " DEFAULT " + f.DefaultValue.AsString();
      // Only the auto-increment types within the vdtAutoInc..vdtAutoIncCardinal range show STEP
      // and FROM, and only when they differ from step 1 from 0. So AUTOINC(INTEGER, INCREMENT 2,
      // INITIALVALUE 10) prints "STEP 2 FROM 10", while AUTOINC(SMALLINT) prints nothing extra.
      if (f.DataType() >= vdtAutoInc && f.DataType() <= vdtAutoIncCardinal &&
          (f.AutoIncStep != 1 || f.AutoIncInitial != 0))
        text +=
            " STEP " + std::to_string(f.AutoIncStep) + " FROM " + std::to_string(f.AutoIncInitial);
    }
    // The separator is always written, so a table with no indexes ends in " ;".
    text += " ;";
    for (int32_t i = 0; i < table.IndexDefs.Count(); ++i) {
      const TVexIndexDef& x = table.IndexDefs[i];
      // Temporary indexes are left out, so only the stored indexes appear in the text.
      if (x.Temporary) continue;
      text += " " + x.Name + "(";
      for (size_t c = 0; c < x.Columns.size(); ++c) {
        text += (c ? "," : "") + x.Columns[c].FieldName;
        if (x.Columns[c].Descending) text += " DESC";
        if (x.Columns[c].CaseInsensitive) text += " NOCASE";
      }
      text += ")";
      // Primary is tested first, so a primary key index shows only PRIMARY even when it is also
      // unique.
      if (x.Primary)
        text += " PRIMARY";
      else if (x.Unique)
        text += " UNIQUE";
    }
    return text;
  }

  // The rows of a SELECT as "a|b" texts.
  std::vector<std::string> Rows(const std::string& sql) {
    // Fields are joined with "|" and a null field shows as "<null>". For example, id 2 with no
    // name and extra 5 gives "2|<null>|5".
    TVexQuery query;
    query.SetDatabaseName("DdlDb");
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int32_t i = 0; i < query.FieldCount(); ++i) {
        TVexField& f = query.Fields(i);
        row += (i ? "|" : "") + (f.IsNull() ? std::string("<null>") : f.AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  // Rows written through a table component (the tests of the structure statements need some).
  void AddRows(const std::string& tableName, const std::vector<std::vector<const char*>>& rows) {
    // A null pointer in a row leaves that field unset, which gives a null or an automatically
    // assigned counter value. A row that breaks a key or constraint throws out of this helper, and
    // later tests expect that.
    TVexTable table;
    table.SetDatabaseName("DdlDb");
    table.SetTableName(tableName);
    table.Open();
    for (const auto& row : rows) {
      table.Insert();
      for (size_t i = 0; i < row.size(); ++i)
        if (row[i]) table.Fields(int32_t(i)).SetAsString(row[i]);
      table.Post();
    }
  }

  // dir_ is declared before db_, so db_ is destroyed first, before the directory that holds its
  // file.
  TempDir dir_;
  int files_ = 0;
  TVexDatabase db_{"DdlDbComponent"};
};

// Each script runs on a fresh file and is described only after a reopen, so the expected text is
// what the file holds, not what the component held in memory.
TEST_F(SqlDDLTest, StatementsLeaveTheseDefinitionsAfterReopening) {
  struct Case {
    const char* Script;
    const char* Table;
    const char* Expected;
  };
  const Case kCases[] = {
      {"CREATE TABLE t (id AUTOINC(INTEGER, INCREMENT 2, INITIALVALUE 10), name VARCHAR(40) "
       "NOT NULL, PRIMARY KEY (id))",
       "t", "id AUTOINC STEP 2 FROM 10, name STRING(40) NOT NULL ; C_PK$id(id) PRIMARY"},
      {"CREATE TABLE t (a INTEGER UNIQUE)", "t", "a INTEGER ; C_Unique$a(a) UNIQUE"},
      {"CREATE TABLE t (a AUTOINC(SMALLINT))", "t", "a AUTOINCSMALLINT ;"},
      {"CREATE TABLE t (a AUTOINC(LARGEINT, NOCYCLED))", "t", "a AUTOINCLARGEINT ;"},
      {"CREATE TABLE t (s CHAR(3) DEFAULT 'abc', d DATETIME DEFAULT NOW, n INTEGER DEFAULT 2+3, "
       "z INTEGER DEFAULT NULL)",
       "t", "s CHAR(3) DEFAULT \"abc\", d DATETIME DEFAULT NOW, n INTEGER DEFAULT 5, z INTEGER ;"},
      {"CREATE TABLE t (q INTEGER MINVALUE 1 MAXVALUE 9, w WIDESTRING(5) NULL, b BLOB "
       "BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6, g GUID, v VARBYTES(8))",
       "t", "q INTEGER CHECK[1..9], w WIDESTRING(5), b BLOB, g GUID(38), v VARBYTES(8) ;"},
      {"CREATE TABLE t (a INTEGER, b STRING(9), INDEX (b DESC, a NOCASE), UNIQUE INDEX ub (b))",
       "t", "a INTEGER, b STRING(9) ; i$b$a(b DESC,a NOCASE) ub(b) UNIQUE"},
      {"CREATE TABLE t (a INTEGER); CREATE TABLE IF NOT EXISTS t (b INTEGER)", "t", "a INTEGER ;"},
      {"CREATE TABLE t (a INTEGER, b STRING(4)); CREATE INDEX ix ON t (a DESC, b NOCASE)", "t",
       "a INTEGER, b STRING(4) ; ix(a DESC,b NOCASE)"},
      {"CREATE TABLE t (a INTEGER); CREATE UNIQUE INDEX ix ON t (a); DROP INDEX t.ix", "t",
       "a INTEGER ;"},
      {"CREATE TABLE t (a INTEGER); ALTER TABLE t ADD (IF NOT EXISTS c INTEGER NOT NULL "
       "DEFAULT 7); ALTER TABLE t ADD (IF NOT EXISTS c INTEGER)",
       "t", "a INTEGER, c INTEGER NOT NULL DEFAULT 7 ;"},
      {"CREATE TABLE t (a INTEGER, b INTEGER, c INTEGER, INDEX ib (b)); ALTER TABLE t DROP (a, b)",
       "t", "c INTEGER ;"},
      {"CREATE TABLE t (a INTEGER, b INTEGER); ALTER TABLE t RENAME a TO x", "t",
       "x INTEGER, b INTEGER ;"},
      {"CREATE TABLE t (a INTEGER); ALTER TABLE t RENAME TO u", "u", "a INTEGER ;"},
      {"CREATE TABLE t (a INTEGER); RENAME TABLE t TO u", "u", "a INTEGER ;"},
      {"CREATE TABLE t (a INTEGER, b STRING(5)); ALTER TABLE t MODIFY (b STRING(30) NOT NULL, "
       "a LARGEINT)",
       "t", "a LARGEINT, b STRING(30) NOT NULL ;"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Script);
    FreshDatabase();
    // ASSERT stops the loop at the first script that throws, because describing a table that was
    // never made would only add noise.
    ASSERT_NO_THROW(Exec(c.Script));
    Reopen();
    EXPECT_EQ(Describe(c.Table), c.Expected);
  }
}

// A table created again under the name of a dropped table with a BLOB column starts with no
// pages of its own: it once kept the old BLOB page index root, so the file named freed pages
// and the next DROP found a page of the wrong type.
TEST_F(SqlDDLTest, DropAfterDroppingABlobTable) {
  // An empty vector, to compare with the fault list.
  const std::vector<std::string> none;
  Exec(
      "CREATE TABLE t (q INTEGER MINVALUE 1 MAXVALUE 9, w WIDESTRING(5), b BLOB, g GUID, "
      "v VARBYTES(8))");
  EXPECT_EQ(FileFaults(), none);
  Reopen();
  Exec("DROP TABLE t");
  EXPECT_EQ(FileFaults(), none);
  // The same name is used again for a table with indexes. The DROP after the next reopen must then
  // succeed on pages that belong to this table alone.
  Exec("CREATE TABLE t (a INTEGER, b STRING(9), INDEX (b DESC, a NOCASE), UNIQUE INDEX ub (b))");
  EXPECT_EQ(FileFaults(), none);
  Reopen();
  EXPECT_NO_THROW(Exec("DROP TABLE t"));
  EXPECT_EQ(FileFaults(), none);
}

TEST_F(SqlDDLTest, BadStatementsRaiseTheirCodes) {
  struct Case {
    const char* Script;
    int32_t Code;
  };
  // All cases share one database in order, so the table x made in one case exists for the later
  // ALTER, RENAME and INDEX cases. For example, adding column a to x gives 30265 because x already
  // has a.
  const Case kCases[] = {
      {"CREATE TABLE t (a CHAR)", 30233},
      {"CREATE TABLE t (a STRING(x))", 30235},
      {"CREATE TABLE t (a STRING(4 x))", 30236},
      // Unbalanced parentheses are refused before the statement is parsed.
      {"CREATE TABLE t (a STRING(4)", 30059},
      {"CREATE TABLE t (a NOSUCHTYPE)", 30232},
      {"CREATE TABLE t a INTEGER", 30226},
      {"CREATE TABLE t (a INTEGER NOT 5)", 2011},
      {"CREATE TABLE t (a INTEGER DEFAULT 2 DEFAULT 1)", 30299},
      {"CREATE TABLE t (a INTEGER DEFAULT)", 30297},
      {"CREATE TABLE t (a AUTOINC(FLOAT))", 30295},
      {"CREATE TABLE t (a AUTOINC(INCREMENT 'x'))", 30292},
      {"CREATE TABLE t (a AUTOINC(BOGUS 1))", 30294},
      {"CREATE TABLE t (a AUTOINC(INCREMENT 1", 30059},
      {"CREATE TABLE t (a INTEGER) x", 30246},
      {"CREATE TABLE t (UNIQUE KEY (a))", 30268},
      {"CREATE TABLE IF EXISTS t (a INTEGER)", 30486},
      {"CREATE TABLE x (a INTEGER); CREATE TABLE x (a INTEGER)", 30247},
      {"CREATE TABLE y (a INTEGER, a INTEGER)", 30248},
      {"ALTER TABLE nosuch ADD (a INTEGER)", 30265},
      {"ALTER TABLE x ADD (a INTEGER)", 30265},
      {"ALTER TABLE x MODIFY (zz INTEGER)", 30265},
      {"ALTER TABLE x RENAME a TO", 30161},
      {"ALTER TABLE x RENAME a b", 30352},
      {"ALTER TABLE x ADDX", 30252},
      {"ALTER TABLE x SELECT", 30253},
      {"RENAME TABLE x u", 30355},
      {"CREATE INDEX ix x (a)", 30270},
      {"CREATE INDEX ix ON x a", 30273},
      {"CREATE UNIQUE ix ON x (a)", 30267},
      {"CREATE INDEX ix ON x (nosuch)", 0},
      {"CREATE INDEX iy ON x (a); CREATE INDEX iy ON x (a)", 20022},
      {"DROP INDEX x.nosuch", 20021},
      {"TRUNCATE TABLE nosuch", 30491},
      // Statements cut short, and values the engine cannot hold.
      {"CREATE TABLE", 30249},
      {"CREATE TABLE t", 30226},
      {"DROP TABLE", 30251},
      {"ALTER TABLE", 30261},
      {"ALTER TABLE x", 30252},
      {"DROP INDEX", 30278},
      {"DROP INDEX ix", 30498},
      {"TRUNCATE", 30490},
      {"RENAME TABLE", 30354},
      {"CREATE TABLE t (a INTEGER DEFAULT b)", 30297},
      {"CREATE TABLE t (a STRING(0))", 30235},
      {"CREATE TABLE t (a STRING(99999999999))", 30235},
      {"CREATE TABLE t (a INTEGER MINVALUE x)", 30291},
      {"CREATE TABLE t (b BLOB BLOBBLOCKSIZE -1)", 30291},
  };
  // A code of 0 in the table means any nonzero error is accepted, as for an index on a missing
  // column.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Script);
    const int32_t code = ErrorOf(c.Script);
    if (c.Code)
      EXPECT_EQ(code, c.Code);
    else
      EXPECT_NE(code, 0);
  }
}

TEST_F(SqlDDLTest, DropOfAMissingTableSucceedsAndDropRemovesTheTable) {
  // Dropping a missing table is not an error, with or without IF EXISTS.
  EXPECT_NO_THROW(Exec("DROP TABLE nosuch; DROP TABLE IF EXISTS nosuch"));
  Exec("CREATE TABLE t (a INTEGER)");
  AddRows("t", {{"1"}});
  EXPECT_EQ(Rows("SELECT a FROM t"), std::vector<std::string>{"1"});
  Exec("DROP TABLE t");
  Reopen();
  // After the reopen, the dropped table cannot be read.
  EXPECT_NE(ErrorOf("SELECT a FROM t"), 0);
  // The name is free again.
  EXPECT_NO_THROW(Exec("CREATE TABLE t (b INTEGER)"));
}

TEST_F(SqlDDLTest, AlterKeepsRowsAndAFailedAlterLeavesTheTableAsItWas) {
  Exec("CREATE TABLE t (id INTEGER, name STRING(10), INDEX ix (id))");
  AddRows("t", {{"1", "ann"}, {"2", nullptr}, {"3", "cy"}});
  // The default of the new column fills the rows already stored, so each of the three rows reads 5
  // in extra.
  Exec("ALTER TABLE t ADD (extra INTEGER DEFAULT 5)");
  Reopen();
  EXPECT_EQ(Rows("SELECT id, name, extra FROM t ORDER BY id"),
            (std::vector<std::string>{"1|ann|5", "2|<null>|5", "3|cy|5"}));
  Exec("ALTER TABLE t ADD (u INTEGER, INDEX iu (u))");
  // This is the structure after column u and index iu are added, kept to show that the refused
  // MODIFYs below change nothing.
  const std::string before = Describe("t");
  // Row 2 has no name and no row has a u: NOT NULL cannot hold, and nothing changes.
  EXPECT_EQ(ErrorOf("ALTER TABLE t MODIFY (name STRING(10) NOT NULL)"), 30265);
  EXPECT_EQ(ErrorOf("ALTER TABLE t MODIFY (u INTEGER NOT NULL)"), 30265);
  Reopen();
  EXPECT_EQ(Describe("t"), before);
  EXPECT_EQ(Rows("SELECT id, name FROM t ORDER BY id"),
            (std::vector<std::string>{"1|ann", "2|<null>", "3|cy"}));
  // Dropping the column keeps all three rows and keeps the index on id usable for the lookup
  // below.
  Exec("ALTER TABLE t DROP (name)");
  Reopen();
  EXPECT_EQ(Rows("SELECT * FROM t ORDER BY id").size(), 3u);
  EXPECT_EQ(Rows("SELECT id FROM t WHERE id = 2"), std::vector<std::string>{"2"});
}

TEST_F(SqlDDLTest, AlterKeepsAutoincrementValuesAndTheirCounter) {
  Exec("CREATE TABLE t (id AUTOINC, name STRING(10))");
  // Null ids let the counter assign 1, 2 and 3. After the ALTER and a reopen, the next row must
  // get 4, so the counter survived the rebuild.
  AddRows("t", {{nullptr, "a"}, {nullptr, "b"}, {nullptr, "c"}});
  Exec("ALTER TABLE t ADD (q INTEGER)");
  Reopen();
  AddRows("t", {{nullptr, "d"}});
  EXPECT_EQ(Rows("SELECT id, name FROM t ORDER BY id"),
            (std::vector<std::string>{"1|a", "2|b", "3|c", "4|d"}));
}

TEST_F(SqlDDLTest, KeysAndNotNullHoldBeforeAndAfterAlter) {
  Exec(
      "CREATE TABLE t (a INTEGER PRIMARY KEY, b INTEGER UNIQUE, c INTEGER NOT NULL, "
      "d INTEGER MINVALUE 0 MAXVALUE 9, f INTEGER); CREATE UNIQUE INDEX uf ON t (f)");
  AddRows("t", {{"1", "1", "1", "5", "1"}});
  // Each row breaks exactly one rule. The third row has no c, which is NOT NULL. The fourth row
  // has d = 10, above MAXVALUE 9. Short rows leave the remaining fields null.
  const std::vector<std::vector<const char*>> kRefused = {
      {"1", "2", "1", nullptr},  // a twice
      {"2", "1", "1", nullptr},  // b twice
      {"3", "3", nullptr, nullptr},  {"4", "4", "1", "10"},
      {"5", "5", "1", nullptr, "1"},  // f twice
  };
  // Round 0 checks the rules as created; round 1 checks them after the ALTER and a reopen, so a
  // rebuilt table must keep its keys and checks.
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : kRefused) EXPECT_ANY_THROW(AddRows("t", {row})) << row[0];
    if (round == 0) Exec("ALTER TABLE t ADD (e INTEGER)");
    Reopen();
  }
  // Only the first row got in, so every refused insert left nothing behind.
  EXPECT_EQ(Rows("SELECT a, b, c, d FROM t"), std::vector<std::string>{"1|1|1|5"});
}

TEST_F(SqlDDLTest, TruncateEmptiesAndInMemoryTablesLiveInMemory) {
  Exec("CREATE TABLE t (a INTEGER)");
  AddRows("t", {{"1"}, {"2"}});
  Exec("TRUNCATE TABLE t");
  EXPECT_TRUE(Rows("SELECT a FROM t").empty());
  Exec("CREATE TABLE MEMORY m (a INTEGER, INDEX (a))");
  // A memory table is named with MEMORY; the same name without it refers to a disk table that does
  // not exist, so that read fails.
  EXPECT_TRUE(Rows("SELECT a FROM MEMORY m").empty());
  EXPECT_NE(ErrorOf("SELECT a FROM m"), 0);
  Exec("DROP TABLE MEMORY m");
  EXPECT_NE(ErrorOf("SELECT a FROM MEMORY m"), 0);
}

TEST_F(SqlDDLTest, StructureChangesOfATableInUseAreRefused) {
  Exec("CREATE TABLE t (a INTEGER)");
  AddRows("t", {{"1"}});
  TVexTable open;
  open.SetDatabaseName("DdlDb");
  open.SetTableName("t");
  open.Open();
  // While the table component holds t open, DROP and ALTER are refused. The rows survive, as the
  // read after Close shows.
  EXPECT_EQ(ErrorOf("DROP TABLE t"), 30250);
  EXPECT_EQ(ErrorOf("ALTER TABLE t ADD (b INTEGER)"), 30265);
  open.Close();
  EXPECT_EQ(Rows("SELECT a FROM t"), std::vector<std::string>{"1"});
  db_.StartTransaction();
  // Inside a transaction, CREATE TABLE is refused with 30248. The rollback then ends the
  // transaction.
  EXPECT_EQ(ErrorOf("CREATE TABLE u (a INTEGER)"), 30248);
  db_.Rollback();
}

TEST_F(SqlDDLTest, SelectIntoWritesATableAndRefusesItsOwnSources) {
  Exec("CREATE TABLE t (id INTEGER, name STRING(10), INDEX ix (id)); CREATE TABLE u (id INTEGER)");
  AddRows("t", {{"1", "ann"}, {"2", nullptr}, {"3", "cy"}});
  AddRows("u", {{"3"}});
  struct Case {
    const char* Script;
    const char* Read;
    std::vector<std::string> Rows;
  };
  // The cases run in order on the same database and reopen after each. The third case writes into
  // c, which the first two already made, and only its one row remains.
  const Case kCases[] = {
      {"SELECT id, name INTO c FROM t WHERE id > 1",
       "SELECT * FROM c ORDER BY id",
       {"2|<null>", "3|cy"}},
      {"SELECT t.id * 10 AS x INTO c FROM t, u WHERE t.id = u.id", "SELECT x FROM c", {"30"}},
      // An existing target is replaced.
      {"SELECT name INTO c FROM t WHERE id = 1", "SELECT * FROM c", {"ann"}},
      {"SELECT id INTO MEMORY m FROM t WHERE id < 3",
       "SELECT id FROM MEMORY m ORDER BY id",
       {"1", "2"}},
      // IMMEDIATE: the memory table is filled while the statement runs, before any row of its
      // result is read (every INTO target is).
      {"SELECT id, name INTO MEMORY IMMEDIATE m FROM t WHERE id > 1",
       "SELECT id, name FROM MEMORY m ORDER BY id",
       {"2|<null>", "3|cy"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.Script);
    ASSERT_NO_THROW(Exec(c.Script));
    Reopen();
    EXPECT_EQ(Rows(c.Read), c.Rows);
  }
  // Each statement writes into a table it also reads, directly, through a join or through a
  // derived table. "T" is refused like "t", so the match ignores case.
  const char* kOwnSources[] = {
      "SELECT * INTO t FROM t",
      "SELECT * INTO T FROM u, t",
      "SELECT * INTO t FROM (SELECT id FROM t) d",
      "SELECT * INTO u FROM t JOIN u ON t.id = u.id",
  };
  for (const char* sql : kOwnSources) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(ErrorOf(sql), 30510);
  }
  Reopen();
  // The refused statements left both source tables with their rows.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM t"), std::vector<std::string>{"3"});
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM u"), std::vector<std::string>{"1"});
}

TEST_F(SqlDDLTest, ATableAnotherProcessHoldsExclusivelyIsNeitherDroppedNorAltered) {
  Exec("CREATE TABLE t (a INTEGER)");
  AddRows("t", {{"1"}});
  // The file is closed and reopened in multi-user mode so that the child process can open it at
  // the same time.
  db_.Close();
  db_.MultiUser = true;
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  const std::string file = db_.DatabaseFileName();
  const pid_t pid = fork();
  // The child opens the table exclusively through its own session and database components. It
  // writes one byte to say it holds the table, then blocks on a read until the parent is done.
  // Exit code 1 means a pipe failed and 2 means an exception was raised; _exit ends the forked
  // copy without running the parent's exit handlers.
  if (pid == 0) {
    int code = 0;
    try {
      TVexSession session("Holder");
      TVexDatabase db("HolderDb", "Holder");
      db.SetDatabaseName("Held");
      db.SetDatabaseFileName(file);
      db.MultiUser = true;
      db.Open();
      TVexTable table;
      table.SetSessionName("Holder");
      table.SetDatabaseName("Held");
      table.SetTableName("t");
      table.Exclusive = true;
      table.Open();
      char byte = 1;
      if (write(toParent[1], &byte, 1) != 1 || read(toChild[0], &byte, 1) != 1) code = 1;
    } catch (const Exception&) {
      code = 2;
    }
    _exit(code);
  }
  // The child's ends close here: a child that fails ends the reads below instead of leaving
  // them waiting.
  close(toParent[1]);
  // The parent keeps only its reading end of toParent and its writing end of toChild.
  close(toChild[0]);
  char byte = 0;
  // This blocks until the child holds the table. It returns short if the child exited early,
  // because the child's ends are the only other writers.
  ASSERT_EQ(read(toParent[0], &byte, 1), 1) << "the other process could not open the table";
  db_.Open();
  // While the other process holds the table, DROP and ALTER give the same codes as for a table
  // open in this process, and CREATE INDEX fails too.
  EXPECT_EQ(ErrorOf("DROP TABLE t"), 30250);
  EXPECT_EQ(ErrorOf("ALTER TABLE t ADD (b INTEGER)"), 30265);
  EXPECT_NE(ErrorOf("CREATE INDEX ix ON t (a)"), 0);
  // The byte releases the child, which then closes its table and exits with 0.
  ASSERT_EQ(write(toChild[1], &byte, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toChild[1], toParent[0]}) close(fd);
  // Once the child has exited, the table reads as before and can be dropped.
  EXPECT_EQ(Rows("SELECT a FROM t"), std::vector<std::string>{"1"});
  EXPECT_NO_THROW(Exec("DROP TABLE t"));
}

}  // namespace
