// Tests of index bounds taken from conditions: which conjuncts bound which index, and that a
// table search under a condition returns exactly the rows the condition accepts, with or
// without bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "engine/base/table/VexExpressionHooks.h"
#include "engine/base/table/VexScanSearchCondition.h"
#include "engine/sql/expressions/VexIndexConditions.h"
#include "engine/sql/expressions/VexSqlExpressionHooks.h"
#include "tests/engine/base/MemoryTableFixture.h"
#include "tests/engine/sql/SqlTestUtil.h"

namespace {

class VexIndexConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSqlExpressionHooks();
    T.AddField("n", vdtInteger);
    T.AddField("name", vdtString, 20);
    T.AddIndex("ByN", {"n"});
    T.AddIndex("ByName", {"name"});
    T.Indexes[1].Columns[0].Descending = 1;
    T.Open();
    for (int i = 1; i <= 60; ++i) {
      T.NewRow({i});
      char name[8];
      std::snprintf(name, sizeof name, "k%02d", i);
      T.SetText(1, name);
      T.Table->InsertRecord(T.Cursor);
    }
    T.NewRow({});  // a row of NULLs
    T.Table->InsertRecord(T.Cursor);
  }

  int32_t IndexID(const char* name) {
    const TVexIndexDefs& defs = T.Table->IndexManager->IndexDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
      if (defs[i].Name == name) return defs[i].ObjectID;
    return -2;
  }

  TMemTableFixture T;
};

TEST_F(VexIndexConditions, ConjunctsThatBoundAnIndex) {
  auto e = ParseConditionText(
      "n >= 10 AND 13 > n AND name < 'k05' AND n + 0 = 1 AND name LIKE 'k1%' AND n = 5.5 AND "
      "name = '" + std::string(25, 'x') + "' AND n <> 3 AND n IS NULL");
  TVexScanSearchConditionArray conditions;
  AddIndexConditions(e.get(), T.Cursor, *T.Table, conditions);
  struct Expected {
    int32_t index;
    uint8_t compare;
  };
  // The descending name index takes "<" as ">" in key order.
  const Expected expected[] = {{IndexID("ByN"), vscGreaterOrEqual},
                               {IndexID("ByN"), vscLess},
                               {IndexID("ByName"), vscGreater}};
  ASSERT_EQ(conditions.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(conditions.Item(i).IndexID, expected[i].index) << i;
    EXPECT_EQ(conditions.Item(i).CompareType, expected[i].compare) << i;
    EXPECT_EQ(conditions.Item(i).KeyFieldCount, 1);
  }
}

TEST_F(VexIndexConditions, SearchesReturnWhatTheConditionAccepts) {
  struct Case {
    const char* condition;
    std::vector<int64_t> rows;  // values of n, in ascending order
  };
  const Case cases[] = {
      {"n >= 10 AND n < 13", {10, 11, 12}},
      {"13 > n AND n > 10", {11, 12}},
      {"n > 5.5 AND n <= 8", {6, 7, 8}},  // the fraction is no key: the row test decides
      {"n = 7", {7}},
      {"n = 7 AND n = 8", {}},
      {"name >= 'k58'", {58, 59, 60}},
      // A text column against a text constant puts NULL first: the NULL row is below 'k03'.
      {"name < 'k03' OR n = 60", {-1, 1, 2, 60}},
      {"name = 'k04' AND n = 4", {4}},
      {"n <> 3 AND n < 5", {1, 2, 4}},
  };
  auto search = [&](TVexExpression& e) {
    T.Cursor.SetConditionExpression(&e);
    std::vector<int64_t> rows = T.Scan(0);
    T.Cursor.SetConditionExpression(nullptr);
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  const TVexExpressionHooks withBounds = ExpressionHooks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    auto e = ParseConditionText(c.condition);
    EXPECT_EQ(search(*e), c.rows);
    // The same search with the row test alone.
    TVexExpressionHooks rowTestOnly = withBounds;
    rowTestOnly.AddIndexConditions = nullptr;
    SetExpressionHooks(rowTestOnly);
    EXPECT_EQ(search(*e), c.rows);
    SetExpressionHooks(withBounds);
  }
}

}  // namespace
