// SELECT ... INTO: the rows go into a table of their own that takes the target's name only once
// all of them are in, so a statement that fails half way leaves no table behind (in the
// query's database, in TEMP and in MEMORY), an earlier table of that name as it was, and an
// open transaction usable.
#include "tests/engine/client/dataset/SqlQueryTestDb.h"

#include "engine/base/core/VexExcept.h"
#include "tests/engine/base/TestCursor.h"

namespace {

// A result of one INTEGER column N whose rows are 1 .. Count; reading the row after FailAfter
// raises a conversion error, as a value computed for a later row can.
class TResultRows : public TTestCursor {
 public:
  TResultRows(int count, int failAfter) : Count(count), FailAfter(failAfter) {
    Field("N", vdtInteger);
    InitFieldDefs();
  }
  void First() override { Row = 0; }
  int32_t GetRecord(TVexGetRecordMode mode) override {
    if (mode != grmNext) return vgrOK;
    if (Row >= Count) return vgrEOF;
    if (++Row > FailAfter) throw EVexException(30051, "Cannot cast from 'STRING' to 'INTEGER'");
    return vgrOK;
  }
  void CopyFieldValue(int32_t, bool, TVexCursor& destination, int32_t destinationFieldNo) override {
    TVexVariant value;
    value.SetAsInteger(Row);
    destination.SetFieldValue(value, destinationFieldNo, nullptr, true);
  }

 private:
  int Count, FailAfter;
  int Row = 0;
};

class SqlSelectInto : public SqlQueryTest {
 protected:
  void Exec(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("SqlDb");
    query.SetSQLText(sql);
    query.ExecSQL();
  }
  // The rows of a table read through a table component, "N" values joined by ",", or
  // "missing" when the table does not exist.
  std::string Rows(const std::string& databaseName, const std::string& tableName) {
    TVexTable table;
    table.SetDatabaseName(databaseName);
    table.SetTableName(tableName);
    if (!table.Exists()) return "missing";
    table.Open();
    std::string rows;
    for (table.First(); !table.Eof(); table.Next())
      rows += (rows.empty() ? "" : ",") + table.Fields(0).AsString();
    return rows;
  }
};

struct TIntoTarget {
  const char* Name;
  TVexDDLTarget Target;
  const char* DatabaseName;  // where the table is read from
};

const TIntoTarget kTargets[] = {
    {"disk", {"", "X", "", false, ""}, "SqlDb"},
    {"TEMP", {"", "X", "", false, "TEMP"}, "TEMP"},
    {"MEMORY", {"", "X", "", true, ""}, "MEMORY"},
};

TEST_F(SqlSelectInto, AFailureHalfWayLeavesNoTableAndAnEarlierTableAsItWas) {
  struct TStep {
    int Count, FailAfter;
    const char* After;  // the table's rows afterwards
  };
  const TStep kSteps[] = {
      {5, 2, "missing"},  // a new table: gone after the failure
      {2, 9, "1,2"},      // every row in
      {5, 3, "1,2"},      // the earlier table is kept when its replacement fails
      {3, 9, "1,2,3"},    // and replaced when every row is in
  };
  for (const TIntoTarget& t : kTargets) {
    SCOPED_TRACE(t.Name);
    TVexQuery query;
    query.SetDatabaseName("SqlDb");
    for (const TStep& step : kSteps) {
      SCOPED_TRACE(step.After);
      TResultRows rows(step.Count, step.FailAfter);
      if (step.FailAfter < step.Count)
        EXPECT_THROW(query.CopyIntoTable(t.Target, rows), EVexException);
      else
        query.CopyIntoTable(t.Target, rows);
      EXPECT_EQ(Rows(t.DatabaseName, "X"), step.After);
    }
    TVexTable drop;
    drop.SetDatabaseName(t.DatabaseName);
    drop.SetTableName("X");
    drop.DeleteTable();
  }
}

// Through SQL inside a transaction: the failed SELECT ... INTO leaves no table, and the
// transaction goes on and commits its other statements.
TEST_F(SqlSelectInto, AFailedSelectIntoInATransactionLeavesItUsable) {
  Exec("START TRANSACTION; INSERT INTO E VALUES (1, 'a')");
  EXPECT_THROW(Exec("SELECT ID, 10 / (ID - 4) AS Q INTO MEMORY X FROM T ORDER BY ID"),
               EVexException);
  EXPECT_EQ(Rows("MEMORY", "X"), "missing");
  Exec("INSERT INTO E VALUES (2, 'b'); COMMIT");
  EXPECT_EQ(Run("SELECT ID, NAME FROM E ORDER BY ID"),
            (std::vector<std::string>{"ID|NAME", "1|a", "2|b"}));
}

}  // namespace
