// Correlated subqueries run through a query: the subquery is built once and run again for each
// new set of outer values, so every run must start from a clean state (aggregates, DISTINCT,
// TOP, nested subqueries' fixed values) and read the current outer row's values, NULLs and
// texts included. Each case's rows are those of the subquery evaluated afresh per outer row.
#include "tests/engine/client/dataset/SqlQueryTestDb.h"

namespace {

class SqlCorrelatedSubquery : public SqlQueryTest {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    // Outer rows whose key is a text: digits, a NULL, a value no row has.
    MakeSqlTable("SqlDb", "V", {{"K", vdtString, 10}, {"N", vdtInteger, 0}}, nullptr,
                 {{"1", "1"}, {"3", "2"}, {nullptr, "3"}, {"7", "4"}, {"1", "5"}});
  }
};

TEST_F(SqlCorrelatedSubquery, EachRunStartsClean) {
  ExpectRows({
      // Scalar aggregates in the select list: every run counts and sums its own rows.
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.TID = T.ID) AS N, (SELECT SUM(OID) FROM U "
       "WHERE U.TID = T.ID) AS S FROM T ORDER BY ID",
       {"ID|N|S", "1|2|21", "2|0|<null>", "3|1|12", "4|0|<null>", "5|0|<null>"}},
      // Keys that are not equalities: the runs' rows overlap.
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.TID <= T.ID) AS N, (SELECT MAX(OID) FROM U "
       "WHERE U.TID < T.ID) AS M FROM T ORDER BY ID",
       {"ID|N|M", "1|2|<null>", "2|2|11", "3|3|11", "4|3|12", "5|3|12"}},
      // DISTINCT inside: a value kept by one run is kept again by the next.
      {"SELECT ID, (SELECT DISTINCT T2.GRP FROM T AS T2 WHERE T2.ID = T.ID) AS G FROM T ORDER "
       "BY ID",
       {"ID|G", "1|1", "2|2", "3|1", "4|<null>", "5|2"}},
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.TID IN (SELECT DISTINCT T2.GRP FROM T AS T2 "
       "WHERE T2.ID <= T.ID)) AS N FROM T ORDER BY ID",
       {"ID|N", "1|2", "2|2", "3|2", "4|2", "5|2"}},
      // TOP inside: every run keeps its first row only (an operand of several rows fails).
      {"SELECT ID FROM T WHERE 1 = (SELECT TOP 1 U.TID FROM U WHERE U.TID <= T.ID) ORDER BY ID",
       {"ID", "1", "2", "3", "4", "5"}},
      // ORDER BY inside: the result is emptied and filled again under its order.
      {"SELECT ID, (SELECT TOP 1 U.OID FROM U WHERE U.TID <= T.ID ORDER BY U.OID DESC) AS O FROM "
       "T ORDER BY ID",
       {"ID|O", "1|11", "2|11", "3|12", "4|12", "5|12"}},
      // A join and a UNION inside: every input runs again.
      {"SELECT ID, (SELECT COUNT(*) FROM U, L WHERE L.ID = U.TID AND U.TID = T.ID) AS N FROM T "
       "ORDER BY ID",
       {"ID|N", "1|2", "2|0", "3|1", "4|0", "5|0"}},
      {"SELECT ID FROM T WHERE ID IN (SELECT TID FROM U WHERE U.TID = T.GRP UNION SELECT ID FROM "
       "L WHERE L.ID = T.GRP) ORDER BY ID",
       {"ID", "1", "2"}},
      // GROUP BY inside, one group per run.
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.TID = T.ID GROUP BY U.TID) AS N FROM T WHERE "
       "ID IN (1, 3) ORDER BY ID",
       {"ID|N", "1|2", "3|1"}},
  });
}

TEST_F(SqlCorrelatedSubquery, Predicates) {
  ExpectRows({
      // EXISTS and NOT EXISTS in WHERE, through the inner table's index.
      {"SELECT OID FROM U WHERE EXISTS (SELECT * FROM T WHERE T.ID = U.TID AND T.GRP = 1) "
       "ORDER BY OID",
       {"OID", "10", "11", "12"}},
      {"SELECT OID FROM U WHERE NOT EXISTS (SELECT * FROM T WHERE T.ID = U.TID) ORDER BY OID",
       {"OID", "13", "14"}},
      // IN over a correlated subquery.
      {"SELECT ID FROM T WHERE GRP IN (SELECT U.TID FROM U WHERE U.TID <= T.ID) ORDER BY ID",
       {"ID", "1", "3"}},
      // ALL and ANY: over no rows neither holds.
      {"SELECT ID FROM T WHERE ID >= ALL (SELECT TID FROM U WHERE U.TID = T.ID) ORDER BY ID",
       {"ID", "1", "3"}},
      {"SELECT ID FROM T WHERE GRP < ANY (SELECT TID FROM U WHERE U.TID >= T.ID) ORDER BY ID",
       {"ID", "1", "2", "3", "5"}},
      // A scalar comparison in WHERE.
      {"SELECT ID FROM T WHERE ID = (SELECT COUNT(*) FROM U WHERE U.TID <= T.ID) ORDER BY ID",
       {"ID", "2", "3"}},
  });
}

TEST_F(SqlCorrelatedSubquery, NestedAndGrouped) {
  ExpectRows({
      // The innermost subquery reads a column two levels out: its value changes with every
      // row of the outermost query while the middle one's own rows repeat.
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE EXISTS (SELECT * FROM L WHERE L.ID = T.ID AND "
       "U.TID = T.ID)) AS N FROM T ORDER BY ID",
       {"ID|N", "1|2", "2|0", "3|1", "4|0", "5|0"}},
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.OID - 9 > (SELECT MIN(L.ID) FROM L WHERE "
       "L.ID >= T.ID)) AS N FROM T ORDER BY ID",
       {"ID|N", "1|4", "2|3", "3|2", "4|1", "5|0"}},
      // In HAVING, reading a group field of the outer query.
      {"SELECT GRP, COUNT(*) AS C FROM T GROUP BY GRP HAVING COUNT(*) > (SELECT COUNT(*) FROM U "
       "WHERE U.TID = T.GRP) ORDER BY GRP",
       {"GRP|C", "<null>|1", "2|2"}},
  });
}

TEST_F(SqlCorrelatedSubquery, OuterValuesOfOtherTypesAndNull) {
  ExpectRows({
      // A text outer value against an integer column; NULL matches nothing; a repeated key
      // answers as its first row did.
      {"SELECT N, (SELECT COUNT(*) FROM U WHERE U.TID = V.K) AS C FROM V ORDER BY N",
       {"N|C", "1|2", "2|1", "3|0", "4|0", "5|2"}},
      {"SELECT N, (SELECT MAX(ITEM) FROM U WHERE U.TID = V.K) AS M FROM V ORDER BY N",
       {"N|M", "1|pen", "2|cup", "3|<null>", "4|<null>", "5|pen"}},
      // NULL group values of the outer rows.
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.TID = T.GRP) AS C FROM T ORDER BY ID",
       {"ID|C", "1|2", "2|0", "3|2", "4|0", "5|0"}},
  });
  ExpectErrorCodes({
      // An operand that answers several rows, or none, fails the statement.
      {"SELECT ID FROM T WHERE GRP = 1 AND 10 < (SELECT OID FROM U WHERE U.TID <= T.ID)", 20247},
      {"SELECT ID FROM T WHERE GRP = 2 AND 10 < (SELECT OID FROM U WHERE U.TID = T.ID)", 20249},
  });
}

}  // namespace
