// Functions, DISTINCT aggregates and subqueries in statements run through a query: the rows
// they answer over the small test database, and the errors of subqueries that do not fit.
#include "tests/engine/client/dataset/SqlQueryTestDb.h"

#include "engine/base/core/VexExcept.h"

namespace {

class SqlFunctions : public SqlQueryTest {};

TEST_F(SqlFunctions, ComputedColumns) {
  ExpectRows({
      // Operands of other types become the result's type; the column fits the whole value.
      {"SELECT ID, UPPER(NAME) || '-' || ID AS K, CAST(ID AS CHAR(3)) AS C FROM T WHERE ID < 3 "
       "ORDER BY ID",
       {"ID|K|C", "1|ANN-1|1", "2|BOB-2|2"}},
      {"SELECT ID, CASE WHEN ID > 2 THEN NAME ELSE 'small' END AS K FROM T ORDER BY ID",
       {"ID|K", "1|small", "2|small", "3|cy", "4|dan", "5|<null>"}},
      {"SELECT ID, COALESCE(NAME, 'none') AS K, SUBSTRING(NAME FROM 2 FOR 1) AS S, LENGTH(NAME) "
       "AS L FROM T WHERE ID > 3 ORDER BY ID",
       {"ID|K|S|L", "4|dan|a|3", "5|none|<null>|0"}},
      {"SELECT TOSTRING(TODATE('15.03.2006', 'DD.MM.YYYY') + ID, 'YYYY-MM-DD') AS D FROM T "
       "WHERE ID = 1",
       {"D", "2006-03-16"}},
      {"SELECT ID, ROUND(ID / 2.0) AS R, POWER(ID, 2) AS P FROM T WHERE ID IN (3, 5) ORDER BY "
       "ID",
       {"ID|R|P", "3|2|9", "5|2|25"}},
  });
}

TEST_F(SqlFunctions, DistinctAggregates) {
  ExpectRows({
      {"SELECT COUNT DISTINCT(GRP) AS C, COUNT(GRP) AS N, SUM DISTINCT(GRP) AS S, SUM(GRP) AS "
       "A FROM T",
       {"C|N|S|A", "2|4|3|6"}},
      {"SELECT TID, COUNT(*) AS N, COUNT DISTINCT(TID) AS D FROM U WHERE TID < 5 GROUP BY TID "
       "ORDER BY TID",
       {"TID|N|D", "1|2|1", "3|1|1"}},
  });
}

TEST_F(SqlFunctions, Subqueries) {
  ExpectRows({
      {"SELECT ID FROM T WHERE ID IN (SELECT TID FROM U) ORDER BY ID", {"ID", "1", "3"}},
      {"SELECT ID FROM T WHERE ID NOT IN (SELECT TID FROM U WHERE TID IS NOT NULL) ORDER BY ID",
       {"ID", "2", "4", "5"}},
      {"SELECT ID FROM T WHERE NAME IN (SELECT UPPER(ITEM) FROM U) OR ID IN ((SELECT 2 FROM "
       "E))",
       {"ID"}},
      {"SELECT ID FROM T WHERE EXISTS (SELECT OID FROM U WHERE TID = 9) AND ID < 3 ORDER BY ID",
       {"ID", "1", "2"}},
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM U WHERE TID = 7)", {"ID"}},
      {"SELECT ID FROM T WHERE ID = (SELECT MAX(TID) FROM U WHERE TID < 9)", {"ID", "3"}},
      {"SELECT ID, (SELECT COUNT(*) FROM U) AS N FROM T WHERE ID = 1", {"ID|N", "1|5"}},
      {"SELECT ID FROM T WHERE ID > ALL (SELECT TID FROM U WHERE TID < 4) ORDER BY ID",
       {"ID", "4", "5"}},
      {"SELECT ID FROM T WHERE ID = ANY (SELECT TID FROM U) ORDER BY ID", {"ID", "1", "3"}},
      {"SELECT ID FROM T WHERE ID < SOME (SELECT TID FROM U WHERE TID < 4) ORDER BY ID",
       {"ID", "1", "2"}},
      // Over no rows neither ALL nor ANY holds (stored queries of other programs rely on it).
      {"SELECT ID FROM T WHERE ID > ALL (SELECT TID FROM U WHERE TID > 100) AND ID < 3 ORDER BY "
       "ID",
       {"ID"}},
      // A subquery that reads the outer row runs for each row.
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM U WHERE U.TID = T.ID) ORDER BY ID",
       {"ID", "1", "3"}},
      {"SELECT ID FROM T WHERE ID > ANY (SELECT TID FROM U WHERE TID > 100)", {"ID"}},
      // Outer rows that repeat their values (and NULLs) answer as the first such row did;
      // texts equal in their first 20 characters stay apart.
      {"SELECT OID, (SELECT COUNT(*) FROM T WHERE T.ID = U.TID) AS N FROM U ORDER BY OID",
       {"OID|N", "10|1", "11|1", "12|1", "13|0", "14|0"}},
      {"SELECT ID, (SELECT COUNT(*) FROM L AS M WHERE M.TXT = L.TXT) AS N FROM L ORDER BY ID",
       {"ID|N", "1|2", "2|2", "3|2", "4|2", "5|1"}},
      {"SELECT ID FROM T WHERE ID IN (SELECT U.TID FROM U WHERE U.TID = T.GRP) ORDER BY ID",
       {"ID", "1"}},
      // A correlated subquery inside a correlated subquery.
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM U WHERE U.TID = T.ID AND EXISTS (SELECT * "
       "FROM L WHERE L.ID = U.TID)) ORDER BY ID",
       {"ID", "1", "3"}},
      {"SELECT ID FROM T WHERE EXISTS (SELECT * FROM U WHERE EXISTS (SELECT * FROM L WHERE "
       "L.ID = T.ID AND U.TID = T.ID)) ORDER BY ID",
       {"ID", "1", "3"}},
      {"SELECT ID, (SELECT COUNT(*) FROM U WHERE U.TID IN (SELECT L.ID FROM L WHERE L.ID = "
       "T.ID)) AS N FROM T ORDER BY ID",
       {"ID|N", "1|2", "2|0", "3|1", "4|0", "5|0"}},
  });
  ExpectErrorCodes({
      {"SELECT ID FROM T WHERE ID = (SELECT TID FROM U)", 20247},
      {"SELECT ID FROM T WHERE ID = (SELECT TID FROM U WHERE TID = 7)", 20249},
      {"SELECT ID FROM T WHERE ID IN (SELECT OID, TID FROM U)", 20246},
  });
}

}  // namespace

namespace {

// LASTAUTOINC reads the counter of a table of the query's own database.
TEST_F(SqlFunctions, LastAutoIncInAQuery) {
  MakeSqlTable("SqlDb", "A", {{"K", vdtAutoIncInteger, 0}, {"NAME", vdtString, 10}}, nullptr,
               {{nullptr, "x"}, {nullptr, "y"}, {nullptr, "z"}});
  ExpectRows({
      {"SELECT LASTAUTOINC(A, K) AS L FROM T WHERE ID = 1", {"L", "3"}},
      {"SELECT ID FROM T WHERE ID = LASTAUTOINC(A, K) - 1", {"ID", "2"}},
  });
  ExpectErrorCodes({{"SELECT LASTAUTOINC(A, NOPE) AS L FROM T", 30337}});
}

}  // namespace
