// Conditions read by a scan of a table that spans many record pages: the rows a scan answers
// and their order, comparisons of integer columns read from the stored bytes against the same
// comparisons evaluated as values, TOP, and scans over pages that deletes have thinned out.
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/client/dataset/SqlQueryTestDb.h"

namespace {

// One stored row of table S: V is NULL on every 7th row, W (SMALLINT) and X (LARGEINT) vary
// in sign.
struct TScanRow {
  int Id;
  bool VNull;
  int V;
  int W;
  long long X;
};

class SqlScan : public SqlQueryTest {
 protected:
  void SetUp() override {
    SqlQueryTest::SetUp();
    for (int i = 0; i < kRows; ++i) {
      const int id = (i * 7919) % kRows;
      rows_.push_back({id, i % 7 == 3, (i * 31) % 1000, (i % 200) - 100,
                       (static_cast<long long>(i) - 600) * 4000000000LL});
    }
    std::vector<std::vector<std::string>> text;
    for (const TScanRow& r : rows_)
      text.push_back({std::to_string(r.Id), std::to_string(r.V), std::to_string(r.W),
                      std::to_string(r.X), r.Id % 2 ? "odd" : "even"});
    std::vector<std::vector<const char*>> cells;
    for (size_t i = 0; i < text.size(); ++i) {
      cells.push_back({});
      for (size_t c = 0; c < text[i].size(); ++c)
        cells.back().push_back(c == 1 && rows_[i].VNull ? nullptr : text[i][c].c_str());
    }
    MakeSqlTable("SqlDb", "S",
                 {{"ID", vdtInteger, 0},
                  {"V", vdtInteger, 0},
                  {"W", vdtSmallInt, 0},
                  {"X", vdtLargeInt, 0},
                  {"TAG", vdtString, 8}},
                 "ID", cells);
  }

  // The IDs of the rows that pass, in the table's order, under the header "ID".
  std::vector<std::string> Ids(const std::function<bool(const TScanRow&)>& passes,
                               size_t limit = SIZE_MAX) const {
    std::vector<std::string> ids{"ID"};
    for (const TScanRow& r : rows_)
      if (passes(r) && ids.size() <= limit) ids.push_back(std::to_string(r.Id));
    return ids;
  }

  void Exec(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("SqlDb");
    query.SetSQLText(sql);
    query.ExecSQL();
  }

  static constexpr int kRows = 1200;
  std::vector<TScanRow> rows_;
};

TEST_F(SqlScan, ConditionsOnColumnsWithoutIndexAnswerTheirRowsInTheTablesOrder) {
  struct TCase {
    const char* Sql;
    std::function<bool(const TScanRow&)> Passes;
  };
  const std::vector<TCase> cases = {
      {"SELECT ID FROM S", [](const TScanRow&) { return true; }},
      {"SELECT ID FROM S WHERE V < 100", [](const TScanRow& r) { return !r.VNull && r.V < 100; }},
      {"SELECT ID FROM S WHERE 100 > V", [](const TScanRow& r) { return !r.VNull && r.V < 100; }},
      {"SELECT ID FROM S WHERE V = 217", [](const TScanRow& r) { return !r.VNull && r.V == 217; }},
      {"SELECT ID FROM S WHERE V >= 990", [](const TScanRow& r) { return !r.VNull && r.V >= 990; }},
      {"SELECT ID FROM S WHERE V <= 3 AND W > 0",
       [](const TScanRow& r) { return !r.VNull && r.V <= 3 && r.W > 0; }},
      {"SELECT ID FROM S WHERE W = -100 OR V = 999",
       [](const TScanRow& r) { return r.W == -100 || (!r.VNull && r.V == 999); }},
      {"SELECT ID FROM S WHERE X < -1000000000000",
       [](const TScanRow& r) { return r.X < -1000000000000LL; }},
      {"SELECT ID FROM S WHERE V < 3000000000", [](const TScanRow& r) { return !r.VNull; }},
      {"SELECT ID FROM S WHERE V < -1", [](const TScanRow&) { return false; }},
      {"SELECT ID FROM S WHERE V IS NULL AND W < -95",
       [](const TScanRow& r) { return r.VNull && r.W < -95; }},
      {"SELECT ID FROM S WHERE V < 10 AND TAG = 'odd'",
       [](const TScanRow& r) { return !r.VNull && r.V < 10 && r.Id % 2 == 1; }},
      // The indexed column: read through the index, the rows still in the table's order.
      {"SELECT ID FROM S WHERE ID < 25", [](const TScanRow& r) { return r.Id < 25; }},
  };
  for (const TCase& c : cases) EXPECT_EQ(Run(c.Sql), Ids(c.Passes)) << c.Sql;
  EXPECT_EQ(Run("SELECT TOP 4 ID FROM S WHERE V > 500"),
            Ids([](const TScanRow& r) { return !r.VNull && r.V > 500; }, 4));
  // TOP 2, 3: two rows from the third one that passes.
  const std::vector<std::string> sevens = Ids([](const TScanRow& r) { return r.W == 7; });
  EXPECT_EQ(Run("SELECT TOP 2, 3 ID FROM S WHERE W = 7"),
            (std::vector<std::string>{"ID", sevens[3], sevens[4]}));
}

// Comparisons read from the stored bytes agree with the same comparisons evaluated as values
// (an arithmetic operand is always evaluated so) on rows with NULLs, for every operator.
TEST_F(SqlScan, StoredIntegerComparisonsAgreeWithEvaluatedOnes) {
  for (const char* column : {"V", "W", "X"})
    for (const char* op : {"=", "<>", "<", ">", "<=", ">="})
      for (const char* constant : {"0", "-3", "217", "-4000000000"}) {
        const std::string direct = std::string("SELECT ID FROM S WHERE ") + column + " " + op +
                                   " " + constant;
        const std::string evaluated = std::string("SELECT ID FROM S WHERE ") + column + " + 0 " +
                                      op + " " + constant;
        const std::string reversed = std::string("SELECT ID FROM S WHERE ") + constant + " " +
                                     op + " " + column;
        const std::string flipped = std::string("SELECT ID FROM S WHERE ") + constant + " " +
                                    op + " (" + column + " + 0)";
        EXPECT_EQ(Run(direct), Run(evaluated)) << direct;
        EXPECT_EQ(Run(reversed), Run(flipped)) << reversed;
      }
}

TEST_F(SqlScan, PagesThinnedOutByDeletesAreScannedToTheEnd) {
  // Every row but a few in the middle of the table and at its end goes: whole pages empty out.
  Exec("DELETE FROM S WHERE V > 2");
  EXPECT_EQ(Run("SELECT ID FROM S WHERE V >= 0"),
            Ids([](const TScanRow& r) { return !r.VNull && r.V <= 2; }));
  EXPECT_EQ(Run("SELECT ID FROM S WHERE V = 2"),
            Ids([](const TScanRow& r) { return !r.VNull && r.V == 2; }));
  Exec("DELETE FROM S");
  EXPECT_EQ(Run("SELECT ID FROM S WHERE V < 5"), (std::vector<std::string>{"ID"}));
}

}  // namespace
