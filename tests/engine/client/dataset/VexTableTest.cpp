// Table datasets on a disk database: navigation and fields, index order, key searches and
// ranges, record numbers, edits through the cursor with their result codes, row filters,
// read-only datasets, and the date formats handed to the platform.
#include <gtest/gtest.h>

#include "engine/client/VexEngineError.h"
#include "engine/client/dataset/VexQuery.h"
#include "platform/DatabaseError.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/client/ClientTestDb.h"

namespace {

// Fixture run before each test: it builds a fresh 50-row Items file in a temporary directory and
// opens it under the database name "Data". table_ is only pointed at Items, so each test can pick
// an index or a filter before opening it.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("items.vex");
    // In this data PRICE is ID × 0.25 and the first physical row is ID 50, so rows were inserted
    // from 50 down to 1.
    MakeItemsDb(file_, 50);
    // table_ finds this component through the name "Data", not through a pointer.
    db_.SetDatabaseName("Data");
    db_.SetDatabaseFileName(file_);
    db_.Open();
    table_.SetDatabaseName("Data");
    table_.SetTableName("Items");
  }
  TempDir dir_;
  std::string file_;
  TVexDatabase db_{"Db"};
  TVexTable table_{"Table"};
};

TEST_F(TableTest, NavigationAndFields) {
  // A closed dataset reports a RecordCount of 0 instead of throwing.
  EXPECT_EQ(table_.RecordCount(), 0);  // closed
  table_.Open();
  EXPECT_EQ(table_.RecordCount(), 50);
  EXPECT_TRUE(table_.Bof());
  EXPECT_EQ(table_.FieldByName("id").AsInteger(), 50);  // physical order: as inserted
  // Row ID 50 has a NULL NAME. IsNull is true while AsString gives "", so only IsNull tells NULL
  // apart from an empty string.
  EXPECT_EQ(table_.FieldByName("NAME").IsNull(), true);
  EXPECT_EQ(table_.FieldByName("NAME").AsString(), "");
  table_.Next();
  EXPECT_EQ(table_.FieldByName("NAME").AsString(), "item 49");
  // 49 × 0.25 = 12.25. AsString prints it as "12.25", with no trailing zeros.
  EXPECT_DOUBLE_EQ(table_.FieldByName("PRICE").AsFloat(), 12.25);
  EXPECT_EQ(table_.FieldByName("PRICE").AsString(), "12.25");
  // Field names match without regard to case: "id", "NAME" and "ID" all resolve.
  EXPECT_EQ(table_.FieldByName("ID").AsString(), "49");
  int rows = 0;
  // First goes back to the top, and Eof turns true only after Next steps past the last row, so the
  // loop counts all 50.
  for (table_.First(); !table_.Eof(); table_.Next()) ++rows;
  EXPECT_EQ(rows, 50);
  // After Last, Eof is already true while the cursor still sits on the last row, ID 1. Eof here
  // does not mean there is no current record.
  table_.Last();
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.FieldByName("ID").AsInteger(), 1);
  // One step back from the last physical row lands on ID 2.
  table_.Prior();
  EXPECT_EQ(table_.FieldByName("ID").AsInteger(), 2);
  // An unknown field name throws EDatabaseError rather than giving an empty field.
  EXPECT_THROW(table_.FieldByName("Missing"), EDatabaseError);
  table_.Close();
  EXPECT_FALSE(table_.Active());
}

TEST_F(TableTest, IndexOrderKeysRangesAndRecordNumbers) {
  // With IX_ID active the rows come in ascending ID order, so the first row is ID 1, not the
  // physical first, ID 50.
  table_.SetIndexName("IX_ID");
  table_.Open();
  EXPECT_EQ(table_.FieldByName("ID").AsInteger(), 1);
  EXPECT_EQ(ItemRows(table_).size(), 50u);
  TVexVariant key;
  key.SetAsInteger(37);
  // FindKey takes one value per index column and moves to the match. It returns false when there
  // is none, as with 1000 below.
  ASSERT_TRUE(table_.FindKey({key}));
  EXPECT_EQ(table_.FieldByName("NAME").AsString(), "item 37");
  // RecNo counts in the active index order: ID 37 is the 37th row under IX_ID.
  EXPECT_EQ(table_.RecNo(), 37);
  key.SetAsInteger(1000);
  EXPECT_FALSE(table_.FindKey({key}));
  // SetRecNo uses the same order, so record 5 is ID 5.
  table_.SetRecNo(5);
  EXPECT_EQ(table_.FieldByName("ID").AsInteger(), 5);
  TVexVariant low, high;
  low.SetAsInteger(10);
  high.SetAsInteger(14);
  // Both ends of the range are inclusive: 10..14 gives 5 rows, and RecordCount counts only those.
  table_.SetRange({low}, {high});
  EXPECT_EQ(table_.RecordCount(), 5);
  std::vector<int64_t> ids;
  for (table_.First(); !table_.Eof(); table_.Next())
    ids.push_back(table_.FieldByName("ID").AsInteger());
  EXPECT_EQ(ids, (std::vector<int64_t>{10, 11, 12, 13, 14}));
  // CancelRange brings back all 50 rows.
  table_.CancelRange();
  EXPECT_EQ(table_.RecordCount(), 50);
  // An index for fields (found by its columns).
  table_.SetIndexFieldNames("ID");
  // SetIndexFieldNames picks the existing index whose column list is "ID", so IndexName reads
  // IX_ID.
  EXPECT_EQ(table_.IndexName(), "IX_ID");
  // A search without an active index.
  table_.SetIndexName("");
  // With no index active, FindKey throws code 20258 instead of returning false.
  ExpectVexError([&] { table_.FindKey({key}); }, 20258);
  TVexVariant name;
  name.SetAsString("ITEM 7");
  // With no options Locate does not match "ITEM 7" to "item 7". With the third argument set to 1
  // the same search finds ID 7.
  EXPECT_FALSE(table_.Locate("NAME", {name}));
  ASSERT_TRUE(table_.Locate("NAME", {name}, 1));
  EXPECT_EQ(table_.FieldByName("ID").AsInteger(), 7);
}

TEST_F(TableTest, EditsAreStoredAndSeenAfterReopening) {
  table_.SetIndexName("IX_ID");
  table_.Open();
  TVexVariant key;
  key.SetAsInteger(20);
  ASSERT_TRUE(table_.FindKey({key}));
  // Edit on the row found for ID 20, then Post, stores the new NAME.
  table_.Edit();
  table_.FieldByName("NAME").SetAsString("changed");
  table_.Post();
  key.SetAsInteger(21);
  ASSERT_TRUE(table_.FindKey({key}));
  // Delete leaves the cursor on the next row in index order.
  table_.Delete();
  EXPECT_EQ(table_.FieldByName("ID").AsInteger(), 22);  // the next row
  // Insert followed by Post adds ID 100 with no PRICE. That PRICE reads back as 0.000000 after
  // reopening.
  table_.Insert();
  table_.FieldByName("ID").SetAsInteger(100);
  table_.FieldByName("NAME").SetAsString("new");
  table_.Post();
  table_.Insert();
  table_.FieldByName("ID").SetAsInteger(101);
  // Cancel drops the pending row 101, so the count stays 50 − 1 deleted + 1 inserted = 50.
  table_.Cancel();
  // After Cancel the dataset is back in browse state, so both the field write and Post throw.
  EXPECT_THROW(table_.FieldByName("ID").SetAsInteger(5), EDatabaseError);  // not editing
  EXPECT_THROW(table_.Post(), EDatabaseError);
  table_.Close();
  // Both are closed so that a second component, under another name, can open the same file.
  db_.Close();

  TVexDatabase reader("Reader");
  reader.SetDatabaseName("Again");
  reader.SetDatabaseFileName(file_);
  // ReadOnly is set before the open, so datasets reached through "Again" open read-only.
  reader.ReadOnly = true;
  TVexTable again;
  again.SetDatabaseName("Again");
  again.SetTableName("Items");
  again.SetIndexName("IX_ID");
  again.Open();
  // ItemRows gives "ID|NAME|PRICE" per row in index order. Index 19 is ID 20, and index 20 is ID
  // 22 because 21 was deleted.
  std::vector<std::string> rows = ItemRows(again);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[19], "20|changed|5.000000");
  EXPECT_EQ(rows[20], "22|item 22|5.500000");
  // The inserted row sorts last because 100 is the highest ID.
  EXPECT_EQ(rows.back(), "100|new|0.000000");
  // A read-only dataset ignores Edit and refuses the changes.
  again.Edit();
  // Edit does not throw and leaves the state at dsBrowse. Insert throws 10032 and Delete throws
  // 10069.
  EXPECT_EQ(again.State(), TVexDataSetState::dsBrowse);
  ExpectVexError([&] { again.Insert(); }, 10032);
  ExpectVexError([&] { again.Delete(); }, 10069);
}

TEST_F(TableTest, RowFilterAndEmptyResult) {
  // The handler runs with the dataset on the row being tested, and returning true keeps the row.
  // IDs 5, 10, …, 50 pass, which is 10 rows.
  table_.OnFilterRecord = [](TVexDataSet& d) { return d.FieldByName("ID").AsInteger() % 5 == 0; };
  table_.Open();
  // RecordCount counts only the rows the filter keeps.
  EXPECT_EQ(table_.RecordCount(), 10);
  for (table_.First(); !table_.Eof(); table_.Next())
    EXPECT_EQ(table_.FieldByName("ID").AsInteger() % 5, 0);
  table_.Close();
  // A filter that rejects every row leaves a dataset with Bof and Eof both true.
  table_.OnFilterRecord = [](TVexDataSet&) { return false; };
  table_.Open();
  EXPECT_TRUE(table_.Eof());
  EXPECT_TRUE(table_.Bof());
  // FieldByName still works without a current record; the field just reads as NULL.
  EXPECT_TRUE(table_.FieldByName("ID").IsNull());  // no current record
  table_.Close();
  table_.OnFilterRecord = nullptr;
}

TEST_F(TableTest, FilterTextIsAnSqlCondition) {
  // The text is applied only while Filtered is true. IDs above 45 with NAME 'item 4…' are 46 to
  // 49; ID 50 has a NULL NAME.
  table_.Filter = "ID > 45 AND NAME LIKE 'item 4%'";
  table_.Filtered = true;
  table_.Open();
  EXPECT_EQ(table_.RecordCount(), 4);
  std::vector<int32_t> ids;
  for (table_.First(); !table_.Eof(); table_.Next())
    ids.push_back(table_.FieldByName("ID").AsInteger());
  // Rows kept by the filter stay in physical order, so they come descending.
  EXPECT_EQ(ids, (std::vector<int32_t>{49, 48, 47, 46}));  // physical order: as inserted
  table_.Close();
  // A condition cut short fails at Open with EVexException, and the table stays closed.
  table_.Filter = "ID >";
  EXPECT_THROW(table_.Open(), EVexException);
  EXPECT_FALSE(table_.Active());
}

TEST_F(TableTest, MissingTablesAndNames) {
  // With no table name, or with no database name, Open throws EDatabaseError.
  TVexTable blank;
  blank.SetDatabaseName("Data");
  EXPECT_THROW(blank.Open(), EDatabaseError);
  TVexTable noDatabase;
  noDatabase.SetTableName("Items");
  EXPECT_THROW(noDatabase.Open(), EDatabaseError);
  TVexTable missing;
  missing.SetDatabaseName("Data");
  missing.SetTableName("Nothing");
  // A table the file does not hold throws EVexException instead. Exists reports false without
  // throwing.
  EXPECT_THROW(missing.Open(), EVexException);
  EXPECT_FALSE(missing.Exists());
  EXPECT_TRUE(table_.Exists());
  table_.Open();
  // The database name of an open table cannot be changed.
  EXPECT_THROW(table_.SetDatabaseName("Other"), EDatabaseError);
}

TEST(QueryTest, TextParametersAndStatementErrors) {
  TVexQuery query("VexQuery");
  // Only real parameters count. The ":" inside double quotes and ':X' inside a literal are
  // skipped, and :ID and :id are one name, so Count is 1. The CRLF gives 2 SQL lines.
  query.SetSQLText(
      "SELECT * FROM tLicense WHERE ID = :ID AND \":\" = 1 AND Name = ':X'\r\nOR ID = :id");
  ASSERT_EQ(query.Params().Count(), 1);
  EXPECT_EQ(query.Params()[0].Name, "ID");
  EXPECT_EQ(query.SQL().size(), 2u);
  // ParamByName also matches without case.
  query.ParamByName("id").SetAsInteger(7);
  query.SetSQLText("SELECT * FROM t WHERE ID = :ID AND K = :K");
  ASSERT_EQ(query.Params().Count(), 2);
  // New text keeps the value of a parameter whose name is still present. K is added with no value.
  EXPECT_EQ(query.ParamByName("ID").Value.AsLargeInt(), 7);  // kept
  EXPECT_THROW(query.ParamByName("Nope"), EDatabaseError);
  // SQLText ends each line with CRLF, so a single line comes back with a trailing "\r\n".
  EXPECT_EQ(query.SQLText(), "SELECT * FROM t WHERE ID = :ID AND K = :K\r\n");
  EXPECT_EQ(query.RecordCount(), 0);

  TempDir dir;
  MakeItemsDb(dir.File("q.vex"), 1);
  TVexDatabase db("Db");
  db.SetDatabaseName("Q");
  db.SetDatabaseFileName(dir.File("q.vex"));
  db.Open();
  query.SetDatabaseName("Q");
  // A table that is not there: the open fails with the table's own error inside.
  ExpectVexError([&] { query.Open(); }, 10303);
  // The failed open leaves the query neither active nor prepared, and SilentMode on the database
  // is back to false.
  EXPECT_FALSE(query.Active());
  EXPECT_FALSE(query.Prepared());
  EXPECT_FALSE(db.SilentMode);  // restored
  query.SetSQL({});
  // Empty SQL fails with 20034. Text that is not a statement fails with 30142, both for Open and
  // for ExecSQL.
  ExpectVexError([&] { query.Open(); }, 20034);
  query.SetSQLText("x");
  ExpectVexError([&] { query.Open(); }, 30142);
  ExpectVexError([&] { query.ExecSQL(); }, 30142);
}

TEST(PlatformDates, DayNumbersAndMilliseconds) {
  TDateTime jan1900 = 2;  // 1 January 1900
  EXPECT_EQ(PlatformDateDays(jan1900), 693596);
  // Half a day is 12 × 3600000 = 43200000 ms.
  EXPECT_EQ(PlatformTimeMs(0.5), 43200000);
  // A date-time in ms is its platform day count times 86400000, keeping the fraction of the day.
  EXPECT_DOUBLE_EQ(PlatformDateTimeMs(jan1900 + 0.5), (693596 + 0.5) * 86400000);
}

}  // namespace
