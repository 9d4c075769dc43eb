// MEMO, WIDEMEMO and BLOB columns inside expressions run through a query: the values that
// concatenation, the string functions, LIKE, comparisons, CASE and COALESCE, subquery values and
// UPDATE read are the stored values themselves (not the row's reference to them), on a disk
// table, an in-memory table and a temporary result table, with NULL, empty and multi-page values.
#include "tests/engine/client/dataset/SqlQueryTestDb.h"

#include <string>
#include <vector>

#include "engine/base/core/VexExcept.h"

namespace {

// Where the rows are read from: the disk table, the in-memory table, or a temporary result
// table (a derived table is stored in TEMP before the outer expressions read it).
enum class TSource { Disk, Memory, Temp };

std::string SourceName(const ::testing::TestParamInfo<TSource>& info) {
  const char* names[] = {"Disk", "Memory", "Temp"};
  return names[int(info.param)];
}

// A text longer than a page: "0123456789" repeated, then "END".
std::string LongText() {
  std::string text;
  for (int i = 0; i < 600; ++i) text += "0123456789";
  return text + "END";
}

class SqlBlobExpression : public SqlQueryTest, public ::testing::WithParamInterface<TSource> {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    const bool memory = GetParam() == TSource::Memory;
    const std::string table = memory ? "MEMORY BLOBEXPR" : "BLOBEXPR";
    Exec("CREATE TABLE " + table + " (ID INTEGER, BODY MEMO, WIDE WIDEMEMO, BIN BLOB)");
    Exec("INSERT INTO " + table + " VALUES (1, 'caf\xE9 text', 'wide \xE9', 'raw'), " +
         "(2, NULL, NULL, NULL), (3, '" + LongText() + "', 'w', 'b')");
  }
  void TearDown() override {
    if (GetParam() == TSource::Memory) Exec("DROP TABLE MEMORY BLOBEXPR");
  }

  void Exec(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("SqlDb");
    query.SetSQLText(sql);
    query.ExecSQL();
  }

  // The statement with "%T" replaced by the source of the rows (the in-memory tables are the
  // process's: the name is one no other test uses).
  std::string On(const std::string& sql) const {
    const std::string from = GetParam() == TSource::Disk     ? "BLOBEXPR"
                             : GetParam() == TSource::Memory ? "MEMORY BLOBEXPR"
                                                             : "(SELECT * FROM BLOBEXPR) M";
    std::string text = sql;
    for (size_t at = text.find("%T"); at != std::string::npos; at = text.find("%T"))
      text.replace(at, 2, from);
    return text;
  }

  int32_t ErrorCode(const std::string& sql) {
    try {
      Run(sql);
    } catch (const EVexException& e) {
      return e.NativeError();
    }
    return 0;
  }

  void ExpectRowsOn(const std::vector<TRowsCase>& cases) {
    std::vector<std::string> texts;
    std::vector<TRowsCase> resolved;
    for (const TRowsCase& c : cases) texts.push_back(On(c.Sql));
    for (size_t i = 0; i < cases.size(); ++i) resolved.push_back({texts[i].c_str(), cases[i].Expected});
    ExpectRows(resolved);
  }
};

TEST_P(SqlBlobExpression, MemoValuesInExpressions) {
  const std::string tail = "...90123456789END";
  ExpectRowsOn({
      {"SELECT ID, BODY || '!' AS K FROM %T ORDER BY ID",
       {"ID|K", "1|caf\xE9 text!", "2|!", "3|" + LongText() + "!"}},
      {"SELECT ID, UPPER(BODY) AS U, LENGTH(BODY) AS L FROM %T ORDER BY ID",
       {"ID|U|L", "1|CAF\xC9 TEXT|9", "2|<null>|0", "3|" + LongText() + "|6003"}},
      {"SELECT ID, SUBSTRING(BODY FROM 5995 FOR 9) AS S, POSITION('END' IN BODY) AS P FROM %T "
       "WHERE ID = 3",
       {"ID|S|P", "3|456789END|6001"}},
      {"SELECT ID FROM %T WHERE BODY LIKE '%text%' OR BODY LIKE '%9END'", {"ID", "1", "3"}},
      {"SELECT ID FROM %T WHERE BODY = 'caf\xE9 text'", {"ID", "1"}},
      {"SELECT ID FROM %T WHERE BODY > 'b' ORDER BY ID", {"ID", "1"}},
      {"SELECT ID, COALESCE(BODY, 'none') AS C, CASE WHEN LENGTH(BODY) > 100 THEN 'long' "
       "ELSE BODY END AS K FROM %T WHERE ID < 3 ORDER BY ID",
       {"ID|C|K", "1|caf\xE9 text|caf\xE9 text", "2|none|<null>"}},
      {"SELECT ID, 'x' || WIDE AS W, LENGTH(WIDE) AS L, UPPER(WIDE) AS U FROM %T ORDER BY ID",
       {"ID|W|L|U", "1|xwide \xE9|6|WIDE \xC9", "2|x|0|<null>", "3|xw|1|W"}},
      {"SELECT ID FROM %T WHERE WIDE LIKE 'wide%'", {"ID", "1"}},
      {"SELECT ID FROM %T WHERE BIN IS NULL", {"ID", "2"}},
  });
}

// DISTINCT, UNION and GROUP BY over MEMO values: equal values are one row, and the values
// themselves are carried over.
TEST_P(SqlBlobExpression, EqualValuesGroupTogether) {
  Exec("INSERT INTO " + std::string(GetParam() == TSource::Memory ? "MEMORY " : "") + "BLOBEXPR" +
       " VALUES (4, 'caf\xE9 text', NULL, NULL), (5, '" + LongText() + "', NULL, NULL)");
  ExpectRowsOn({
      {"SELECT DISTINCT LENGTH(BODY) AS L, BODY FROM %T ORDER BY L",
       {"L|BODY", "0|<null>", "9|caf\xE9 text", "6003|" + LongText()}},
      {"SELECT BODY FROM %T WHERE ID = 1 UNION ALL SELECT BODY FROM %T WHERE ID = 4",
       {"BODY", "caf\xE9 text", "caf\xE9 text"}},
      {"SELECT BODY, WIDE FROM %T WHERE ID = 3 UNION SELECT BODY, WIDE FROM %T WHERE ID = 3",
       {"BODY|WIDE", LongText() + "|w"}},
      {"SELECT CAST(UPPER(BODY) AS CHAR(20)) AS U, COUNT(*) AS N FROM %T WHERE ID IN (1, 4) "
       "GROUP BY U",
       {"U|N", "CAF\xC9 TEXT|2"}},
  });
  // A MEMO value is grouped through a CAST to a sized text; the value as it is cannot be.
  EXPECT_EQ(ErrorCode(On("SELECT UPPER(BODY) AS U, COUNT(*) AS N FROM %T GROUP BY U")), 20295);
}

// A scalar subquery over a MEMO column gives the value, not its reference.
TEST_P(SqlBlobExpression, SubqueryValues) {
  ExpectRowsOn({
      {"SELECT ID, (SELECT BODY FROM %T WHERE ID = 1) || '?' AS K FROM T WHERE ID = 1",
       {"ID|K", "1|caf\xE9 text?"}},
      {"SELECT ID FROM T WHERE 'caf\xE9 text' IN (SELECT BODY FROM %T) AND ID = 2", {"ID", "2"}},
  });
}

INSTANTIATE_TEST_SUITE_P(Sources, SqlBlobExpression,
                         ::testing::Values(TSource::Disk, TSource::Memory, TSource::Temp),
                         SourceName);

// UPDATE reads the stored value on the right-hand side: each row's own text grows, also past
// a page, on the disk table and the in-memory one.
class SqlBlobUpdate : public SqlBlobExpression {};

TEST_P(SqlBlobUpdate, SetFromOwnValue) {
  const std::string table = GetParam() == TSource::Memory ? "MEMORY BLOBEXPR" : "BLOBEXPR";
  Exec("UPDATE " + table + " SET BODY = BODY || '+x', WIDE = WIDE || 'y' WHERE ID <> 2");
  Exec("UPDATE " + table + " SET BODY = 'n' || BODY WHERE BODY IS NULL");
  ExpectRowsOn({
      {"SELECT ID, BODY, WIDE, LENGTH(BODY) AS L FROM %T WHERE ID < 3 ORDER BY ID",
       {"ID|BODY|WIDE|L", "1|caf\xE9 text+x|wide \xE9y|11", "2|n|<null>|1"}},
      {"SELECT ID, SUBSTRING(BODY FROM 6000) AS S, LENGTH(BODY) AS L FROM %T WHERE ID = 3",
       {"ID|S|L", "3|9END+x|6005"}},
  });
}

INSTANTIATE_TEST_SUITE_P(Sources, SqlBlobUpdate,
                         ::testing::Values(TSource::Disk, TSource::Memory), SourceName);

}  // namespace
