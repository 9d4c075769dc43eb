// SELECT statements run through a query on a small database: the rows and column names they
// answer, and the errors of statements that cannot run.
#include "tests/engine/client/dataset/SqlQueryTestDb.h"

#include "engine/base/core/VexExcept.h"

namespace {

// The tests read tables T, U, E, L, tLicense and tLicenseTitles without creating them, so those
// come with the SqlQueryTest database; only the integer table N and table R are made here.
class SqlSelect : public SqlQueryTest {};

// Without ORDER BY, rows come in T's stored order 3, 1, 2, 5, 4. TOP 2 takes 3 and 1, and TOP 2, 3
// takes two rows from the third one, so 2 and 5. A repeated column name gets the suffix _1.
TEST_F(SqlSelect, SingleTable) {
  // Each case pairs a statement with its expected answer: a header of column names joined by "|",
  // then one string per row, with NULL written as "<null>".
  ExpectRows(
             {
                 {"SELECT ID FROM T", {"ID", "3", "1", "2", "5", "4"}},
                 {"SELECT * FROM T WHERE ID = 2", {"ID|NAME|GRP", "2|bob|2"}},
                 {"SELECT NAME, ID FROM T WHERE ID > 3", {"NAME|ID", "<null>|5", "dan|4"}},
                 {"SELECT ID AS K, ID * 2 AS D FROM T WHERE ID < 3", {"K|D", "1|2", "2|4"}},
                 {"SELECT ID FROM T ORDER BY ID", {"ID", "1", "2", "3", "4", "5"}},
                 {"SELECT ID FROM T ORDER BY 1 DESC", {"ID", "5", "4", "3", "2", "1"}},
                 {"SELECT ID AS K FROM T ORDER BY K", {"K", "1", "2", "3", "4", "5"}},
                 {"SELECT TOP 2 ID FROM T", {"ID", "3", "1"}},
                 {"SELECT TOP 2 ID FROM T ORDER BY ID DESC", {"ID", "5", "4"}},
                 {"SELECT TOP 2, 3 ID FROM T", {"ID", "2", "5"}},
                 {"SELECT TOP 2 ID FROM T WHERE ID > 1", {"ID", "3", "2"}},
                 {"SELECT ID, ID FROM T WHERE ID = 1", {"ID|ID_1", "1|1"}},
                 {"SELECT T.*, T.* FROM T WHERE ID = 1", {"ID|NAME|GRP|ID_1|NAME_1|GRP_1", "1|ann|1|1|ann|1"}},
                 {"SELECT TOP 1 T.*, T.* FROM T WHERE ID = 1", {"ID|NAME|GRP|ID_1|NAME_1|GRP_1", "1|ann|1|1|ann|1"}},
                 {"SELECT ID FROM E", {"ID"}},
                 {"SELECT DISTINCT GRP FROM T", {"GRP", "1", "2", "<null>"}},
                 {"SELECT DISTINCT GRP FROM T ORDER BY GRP DESC", {"GRP", "2", "1", "<null>"}},
                 {"SELECT DISTINCT TOP 2 GRP FROM T", {"GRP", "1", "2"}},
                 {"SELECT GRP FROM T WHERE GRP IS NULL OR NAME = 'cy'", {"GRP", "1", "<null>"}},
                 {"SELECT NAME, ID FROM T WHERE NAME <> 'bob' ORDER BY ID",
                  {"NAME|ID", "ann|1", "cy|3", "dan|4", "<null>|5"}},
             });
}

// U's stored order is OID 14, 10, 11, 12, 13, as the RIGHT JOIN shows. TIDs 1, 1 and 3 match T,
// while OID 13 and 14 match no row of T. So LEFT and FULL joins pad with NULLs, and the FULL join
// puts U's unmatched rows last.
TEST_F(SqlSelect, Joins) {
  ExpectRows(
      {
          {"SELECT T.ID, U.ITEM FROM T INNER JOIN U ON T.ID = U.TID",
           {"ID|ITEM", "1|pen", "1|ink", "3|cup"}},
          {"SELECT T.ID, U.ITEM FROM T JOIN U ON U.TID = T.ID WHERE T.ID = 1",
           {"ID|ITEM", "1|pen", "1|ink"}},
          {"SELECT T.ID, U.ITEM FROM T, U WHERE T.ID = U.TID AND U.ITEM <> 'ink'",
           {"ID|ITEM", "1|pen", "3|cup"}},
          {"SELECT T.ID, U.ITEM FROM T LEFT JOIN U ON T.ID = U.TID",
           {"ID|ITEM", "1|pen", "1|ink", "2|<null>", "3|cup", "4|<null>", "5|<null>"}},
          {"SELECT U.OID, T.NAME FROM T RIGHT OUTER JOIN U ON T.ID = U.TID",
           {"OID|NAME", "14|<null>", "10|ann", "11|ann", "12|cy", "13|<null>"}},
          {"SELECT T.ID, U.OID FROM T FULL JOIN U ON T.ID = U.TID",
           {"ID|OID", "1|10", "1|11", "2|<null>", "3|12", "4|<null>", "5|<null>", "<null>|14",
            "<null>|13"}},
          {"SELECT COUNT(*) AS N FROM T CROSS JOIN U", {"N", "25"}},
          {"SELECT T.ID FROM T LEFT JOIN U ON T.ID = U.TID WHERE U.OID IS NULL",
           {"ID", "2", "4", "5"}},
          {"SELECT T.ID, E.NAME FROM T JOIN E ON T.ID = E.ID", {"ID|NAME"}},
          {"SELECT * FROM T A JOIN T B ON A.ID = B.ID WHERE A.ID = 2",
           {"ID|NAME|GRP|ID_1|NAME_1|GRP_1", "2|bob|2|2|bob|2"}},
          {"SELECT U.*, T.NAME FROM T JOIN U ON T.ID = U.TID WHERE T.ID = 3",
           {"OID|TID|ITEM|NAME", "12|3|cup|cy"}},
          // Three equally named columns: name, name_1, name_12.
          {"SELECT * FROM T A JOIN T B ON A.ID = B.ID JOIN T C ON B.ID = C.ID WHERE A.ID = 1",
           {"ID|NAME|GRP|ID_1|NAME_1|GRP_1|ID_12|NAME_12|GRP_12", "1|ann|1|1|ann|1|1|ann|1"}},
          // The smaller input is read as the inner side; the columns keep the written order.
          {"SELECT U.OID, T.NAME FROM U JOIN T ON U.TID = T.ID WHERE T.ID = 1",
           {"OID|NAME", "10|ann", "11|ann"}},
          // A join on UPPER() is a condition, not a pair of bare columns.
          {"SELECT A.ID, B.ID FROM T A JOIN T B ON UPPER(A.NAME) = UPPER(B.NAME) WHERE A.ID < 3",
           {"ID|ID_1", "1|1", "2|2"}},
          {"SELECT A.ID, B.ITEM FROM T A JOIN U B ON A.ID = B.TID AND B.ITEM <> 'pen'",
           {"ID|ITEM", "1|ink", "3|cup"}},
          {"SELECT T.ID, U.OID FROM T LEFT JOIN U ON T.ID = U.TID AND U.ITEM = 'ink'",
           {"ID|OID", "1|11", "2|<null>", "3|<null>", "4|<null>", "5|<null>"}},
      });
}

// GROUP BY answers groups by key with NULL first. HAVING keeps only GRP 2: its IDs 2 + 5 = 7,
// while GRP 1 has 3 + 1 = 4, not above 4. INTERSECT and EXCEPT keep T's stored order: 3, 1, 2, 5,
// 4 without 1 and 3 leaves 2, 5, 4.
TEST_F(SqlSelect, GroupingAndSetOperations) {
  ExpectRows(
      {
          {"SELECT GRP, COUNT(*) AS N FROM T GROUP BY GRP", {"GRP|N", "<null>|1", "1|2", "2|2"}},
          {"SELECT GRP, SUM(ID) AS S FROM T GROUP BY GRP HAVING SUM(ID) > 4",
           {"GRP|S", "2|7"}},
          {"SELECT COUNT(*) AS N, MAX(ID) AS M FROM T", {"N|M", "5|5"}},
          {"SELECT GRP FROM T GROUP BY GRP ORDER BY GRP DESC", {"GRP", "2", "1", "<null>"}},
          {"SELECT T.ID, COUNT(U.OID) AS N FROM T LEFT JOIN U ON T.ID = U.TID GROUP BY T.ID",
           {"ID|N", "1|2", "2|0", "3|1", "4|0", "5|0"}},
          {"SELECT GRP * 10 AS G, COUNT(*) AS N FROM T GROUP BY G",
           {"G|N", "<null>|1", "10|2", "20|2"}},
          {"SELECT COUNT(*) AS N, SUM(ID) AS S FROM E", {"N|S", "0|<null>"}},
          {"SELECT COUNT(NAME) AS N FROM T WHERE ID > 3", {"N", "1"}},
          {"SELECT ID FROM T WHERE ID < 3 UNION SELECT TID FROM U",
           {"ID", "1", "2", "3", "9", "<null>"}},
          {"SELECT ID FROM T WHERE ID < 3 UNION ALL SELECT TID FROM U WHERE TID < 3",
           {"ID", "1", "2", "1", "1"}},
          {"SELECT ID FROM T INTERSECT SELECT TID FROM U", {"ID", "3", "1"}},
          {"SELECT ID FROM T EXCEPT SELECT TID FROM U", {"ID", "2", "5", "4"}},
          {"(SELECT ID FROM T UNION SELECT OID FROM U) ORDER BY 1 DESC",
           {"ID", "14", "13", "12", "11", "10", "5", "4", "3", "2", "1"}},
          {"SELECT X.ID FROM (SELECT TOP 2 ID FROM T) X WHERE X.ID > 1", {"ID", "3"}},
          {"SELECT X.ID FROM (SELECT ID FROM T WHERE ID < 3 UNION SELECT TID FROM U WHERE TID < 3) X "
           "ORDER BY 1",
           {"ID", "1", "2"}},
          {"SELECT N FROM (SELECT GRP, COUNT(*) AS N FROM T GROUP BY GRP) G WHERE G.GRP = 2",
           {"N", "2"}},
      });
}

// Several sums pass the range of their column type. In group 1, S32 gives 2000000000 × 3 =
// 6000000000 and S8 gives −100 − 100 + 1 = −199. Group 2 starts with a row of NULLs that the sums
// skip.
TEST_F(SqlSelect, IntegerSumsOfEveryWidthPerGroup) {
  // Each integer width summed in 64 bits, NULLs passed over, a group whose first value is NULL.
  MakeSqlTable("SqlDb", "N",
               {{"G", vdtInteger, 0},
                {"S8", vdtShortInt, 0},
                {"S16", vdtSmallInt, 0},
                {"S32", vdtInteger, 0},
                {"S64", vdtLargeInt, 0},
                {"U8", vdtByte, 0},
                {"U16", vdtWord, 0},
                {"U32", vdtCardinal, 0}},
               nullptr,
               {{"1", "-100", "-30000", "2000000000", "9000000000000", "200", "60000", "4000000000"},
                {"2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                {"1", "-100", "-30000", "2000000000", "-1", "200", "60000", "4000000000"},
                {"2", "7", "7", "-7", "7", "7", "7", "7"},
                {"1", "1", "1", "2000000000", "1", "1", "1", "1"}});
  // The COUNT cases also skip NULL rows. For example, S64 <> 7 is checked over 9000000000000,
  // NULL, −1, 7 and 1, and counts 3.
  ExpectRows({
      {"SELECT G, SUM(S8) AS A, SUM(S16) AS B, SUM(S32) AS C, SUM(S64) AS D, SUM(U8) AS E, "
       "SUM(U16) AS F, SUM(U32) AS H, COUNT(*) AS N FROM N GROUP BY G",
       {"G|A|B|C|D|E|F|H|N", "1|-199|-59999|6000000000|9000000000000|401|120001|8000000001|3",
        "2|7|7|-7|7|7|7|7|2"}},
      // A column compared with an integer constant, decided from the row's bytes: every width
      // and comparison, the constant on either side, NULL columns never counted.
      {"SELECT COUNT(*) AS N FROM N WHERE S8 < 0", {"N", "2"}},
      {"SELECT COUNT(*) AS N FROM N WHERE S16 >= -30000", {"N", "4"}},
      {"SELECT COUNT(*) AS N FROM N WHERE U32 > 3999999999", {"N", "2"}},
      {"SELECT COUNT(*) AS N FROM N WHERE S64 <> 7", {"N", "3"}},
      {"SELECT COUNT(*) AS N FROM N WHERE 0 > S64", {"N", "1"}},
      {"SELECT COUNT(*) AS N FROM N WHERE U16 <= 7", {"N", "2"}},
      {"SELECT COUNT(*) AS N FROM N WHERE S32 = -7", {"N", "1"}},
      {"SELECT COUNT(*) AS N FROM N WHERE U8 = 200", {"N", "2"}},
  });
}

// ORDER BY 0, a position past the select list, and a column that is not selected all give 30195. A
// scalar subquery with no row gives 20249, while several rows give 20247 in the Subqueries test.
TEST_F(SqlSelect, Errors) {
  ExpectErrorCodes({
      {"SELECT ID FROM T ORDER BY 0", 30195},
      {"SELECT * FROM T JOIN U ON T.ID = U.TID AND NOPE = 1", 20270},
      {"SELECT ID FROM T WHERE ID = (SELECT TID FROM U WHERE TID = 99)", 20249},
      {"SELECT ID FROM T ORDER BY 2", 30195},
      {"SELECT ID FROM T ORDER BY NAME", 30195},
      {"SELECT NOPE FROM T", 10305},
      {"SELECT ID FROM NOPE", 10303},
      {"SELECT ID FROM T WHERE NOPE = 1", 30144},
      {"SELECT NAME, COUNT(*) FROM T GROUP BY GRP", 10342},
      {"SELECT ID FROM T UNION SELECT ID, NAME FROM T", 10338},
      {"SELECT A.ID FROM T A JOIN T B ON ID = B.ID", 10404},
  });
}

}  // namespace

namespace {

// The import tool's two statements, exactly as it runs them.
TEST_F(SqlSelect, LicenceStatementsOfTheImportTool) {
  // The statements end with ";" exactly as the tool sends them, so a trailing semicolon must be
  // accepted.
  EXPECT_EQ(Run("SELECT fLicenseID FROM tLicense;"),
            (std::vector<std::string>{"fLicenseID", "1", "2", "3", "4"}));
  // :ID is bound from Params, which each case below sets.
  const char* join =
      "SELECT * FROM tLicense JOIN tLicenseTitles ON tLicense.fLicenseID = "
      "tLicenseTitles.fLicenseID WHERE tLicense.fLicenseID = :ID;";
  // Both tables have fLicenseID, so the second copy in SELECT * is named fLicenseID_1.
  const std::string header = "fLicenseID|fLicenseDesc|fLicenseQty|fLicenseID_1|fTitleString";
  struct TCase {
    int64_t Id;
    std::vector<std::string> Rows;
  };
  // The descriptions hold bytes above 0x7F, and these must come back unchanged. Cases 2 and 99
  // both answer only the header: one licence has no titles, the other does not exist.
  const TCase cases[] = {
      {4, {header, "4|Z\xFCrich Payroll|2|4|Seat 1", "4|Z\xFCrich Payroll|2|4|Seat 2",
           "4|Z\xFCrich Payroll|2|4|Seat 3"}},
      {1, {header, "1|Caf\xE9 Ledger|3|1|Seat A", "1|Caf\xE9 Ledger|3|1|Seat B"}},
      {2, {header}},   // a licence without titles
      {99, {header}},  // no such licence
  };
  for (const TCase& c : cases) {
    // Params is replaced on each pass, so no binding from an earlier case stays behind.
    Params = {{"ID", c.Id}};
    EXPECT_EQ(Run(join), c.Rows) << c.Id;
  }
}

}  // namespace

namespace {

// Texts longer than a temporary index's key prefix still order and group by the whole value.
TEST_F(SqlSelect, LongTextsOrderAndGroupByTheWholeValue) {
  // All the texts share a 26-character prefix and differ only after "-". DISTINCT answers first
  // appearances in the table's order: ID 1 holds the -2 text.
  ExpectRows({
      {"SELECT TXT, ID FROM L ORDER BY TXT, ID",
       {"TXT|ID", "abcdefghijklmnopqrstuvwxyz-1|2", "abcdefghijklmnopqrstuvwxyz-1|4",
        "abcdefghijklmnopqrstuvwxyz-2|1", "abcdefghijklmnopqrstuvwxyz-2|3",
        "abcdefghijklmnopqrstuvwxyz-3|5"}},
      {"SELECT TXT, COUNT(*) AS N FROM L GROUP BY TXT",
       {"TXT|N", "abcdefghijklmnopqrstuvwxyz-1|2", "abcdefghijklmnopqrstuvwxyz-2|2",
        "abcdefghijklmnopqrstuvwxyz-3|1"}},
      {"SELECT DISTINCT TXT FROM L",
       {"TXT", "abcdefghijklmnopqrstuvwxyz-2", "abcdefghijklmnopqrstuvwxyz-1",
        "abcdefghijklmnopqrstuvwxyz-3"}},
  });
}

}  // namespace

namespace {

// Subqueries as values: IN, EXISTS, scalar operands and quantified comparisons.
TEST_F(SqlSelect, Subqueries) {
  // Among U's TIDs, 1, 1 and 3 are below 4. So > ALL keeps 4 and 5, and < ANY keeps the IDs below
  // 3, which are 1 and 2.
  ExpectRows({
      {"SELECT ID FROM T WHERE ID IN (SELECT TID FROM U) ORDER BY ID", {"ID", "1", "3"}},
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT OID FROM U) AND ID < 3 ORDER BY ID",
       {"ID", "1", "2"}},
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM U WHERE ITEM = 'cup') AND ID = 2",
       {"ID", "2"}},
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM E)", {"ID"}},
      // A NULL row of the subquery never matches: NOT IN holds for values not among the rows.
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT TID FROM U) ORDER BY ID", {"ID", "2", "4", "5"}},
      {"SELECT ID FROM T WHERE ID > ALL (SELECT ID FROM E)", {"ID"}},
      {"SELECT ID FROM T WHERE ID = (SELECT MAX(TID) FROM U WHERE TID < 5)", {"ID", "3"}},
      // Correlated: the outer row's columns, qualified by the outer table's name or alias.
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM U WHERE U.TID = T.ID) ORDER BY ID",
       {"ID", "1", "3"}},
      {"SELECT A.ID, (SELECT COUNT(*) FROM U WHERE U.TID = A.ID) AS N FROM T A ORDER BY 1",
       {"ID|N", "1|2", "2|0", "3|1", "4|0", "5|0"}},
      {"SELECT T.ID, U.OID FROM T JOIN U ON T.ID = U.TID WHERE EXISTS (SELECT * FROM T Z WHERE "
       "Z.ID = U.OID - 10)",
       {"ID|OID", "1|11", "3|12"}},
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM T X WHERE X.GRP = T.ID) ORDER BY ID",
       {"ID", "1", "2"}},
      {"SELECT ID FROM T X WHERE NOT EXISTS (SELECT * FROM U WHERE TID = X.ID) ORDER BY ID",
       {"ID", "2", "4", "5"}},
      {"SELECT ID FROM T WHERE ID > ALL (SELECT TID FROM U WHERE TID < 4) ORDER BY ID",
       {"ID", "4", "5"}},
      {"SELECT ID FROM T WHERE ID < ANY (SELECT TID FROM U WHERE TID < 4) ORDER BY ID",
       {"ID", "1", "2"}},
  });
  // A scalar subquery over all of U yields several rows, so the statement must raise an error
  // rather than answer.
  try {
    Run("SELECT ID FROM T WHERE ID = (SELECT TID FROM U)");
    ADD_FAILURE() << "a scalar subquery of several rows passed";
  } catch (const EVexException& e) {
    // Code 20247 is the several-rows case, distinct from the 20249 raised for a subquery with no
    // row.
    EXPECT_EQ(e.NativeError(), 20247) << e.what();
  }
}

}  // namespace

namespace {

// Tables that queries leave loaded never stand in the way of table components: an exclusive
// open succeeds, and rows added through a table are seen by the next query.
TEST_F(SqlSelect, TablesKeptLoadedYieldToTableComponents) {
  // This first query leaves T loaded by the query engine before the table component opens it.
  EXPECT_EQ(Run("SELECT COUNT(*) AS N FROM T"), (std::vector<std::string>{"N", "5"}));
  {
    TVexTable table;
    table.SetDatabaseName("SqlDb");
    table.SetTableName("T");
    // An exclusive open must succeed even though the query above left T loaded.
    table.Exclusive = true;
    table.Open();
    table.Insert();
    table.FieldByName("ID").SetAsInteger(6);
    // The table is closed at the end of the block, so the next query reads a file the component
    // has released.
    table.Post();
  }
  // The count moves from 5 to 6, so the query sees the row posted through the table and does not
  // reuse the earlier read.
  EXPECT_EQ(Run("SELECT COUNT(*) AS N FROM T"), (std::vector<std::string>{"N", "6"}));
  EXPECT_EQ(Run("SELECT ID FROM T WHERE ID = 6"), (std::vector<std::string>{"ID", "6"}));
}

// A range of an index that is not the table's order gives its rows in the table's own order,
// whether they lie close together, far apart, or in runs separated by long gaps.
TEST_F(SqlSelect, IndexRangesInTheTablesOrder) {
  std::vector<std::string> ids;
  // 7919 shares no factor with 6000, so (i × 7919) % 6000 hits each of 0..5999 exactly once, in
  // scattered order. For example, i = 1 gives 1919 and i = 2 gives 3838.
  for (int i = 0; i < 6000; ++i) ids.push_back(std::to_string((i * 7919) % 6000));
  {
    std::vector<std::vector<const char*>> rows;
    // TAG depends on the number of digits, not the value: "5" is odd and "10" is even.
    for (const std::string& id : ids) rows.push_back({id.c_str(), id.size() % 2 ? "odd" : "even"});
    MakeSqlTable("SqlDb", "R", {{"ID", vdtInteger, 0}, {"TAG", vdtString, 8}}, "ID", rows);
  }
  struct TRange {
    int Low, High;
  };
  // Each range is half open. 10..20 lies close together, 100..5900 and 0..6000 cover most or all
  // of the table, and 2990..3010 is a narrow middle range whose rows lie far apart.
  for (const TRange r : {TRange{10, 20}, TRange{100, 5900}, TRange{0, 6000}, TRange{2990, 3010}}) {
    std::vector<std::string> expected{"ID"};
    // The expected IDs are collected in insertion order, which is the table's order the query must
    // keep.
    for (const std::string& id : ids)
      if (std::stoi(id) >= r.Low && std::stoi(id) < r.High) expected.push_back(id);
    const std::string sql = "SELECT ID FROM R WHERE ID >= " + std::to_string(r.Low) +
                            " AND ID < " + std::to_string(r.High);
    EXPECT_EQ(Run(sql), expected) << sql;
  }
  // 5900 − 100 = 5800 IDs, each present once.
  EXPECT_EQ(Run("SELECT COUNT(*) AS N FROM R WHERE ID >= 100 AND ID < 5900"),
            (std::vector<std::string>{"N", "5800"}));
  // Rows of a narrow key range far apart in the table, beside a condition on another column.
  std::vector<std::string> expected{"ID"};
  // IDs below 40 with two digits are 10 through 39, so 30 rows, listed in the table's order.
  for (const std::string& id : ids)
    if (std::stoi(id) < 40 && id.size() % 2 == 0) expected.push_back(id);
  EXPECT_EQ(Run("SELECT ID FROM R WHERE ID < 40 AND TAG = 'even'"), expected);
}

}  // namespace
