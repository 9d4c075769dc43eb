// Which statements answer with rows, write, and change rows: a SELECT ... INTO writes, and a
// word INTO inside a quoted text, a name or a comment does not make a SELECT write.
#include <gtest/gtest.h>

#include "tools/vexsql/StatementKind.h"

namespace {

TEST(StatementKindTest, ReadingWritingAndCounting) {
  struct Case {
    const char* Text;
    bool Rows, Writes, Counts;
  };
  const Case cases[] = {
      {"SELECT * FROM T", true, false, false},
      {"select 'into' FROM [into] WHERE \"INTO\" = 1 -- into\n", true, false, false},
      {"SELECT a /* into */ FROM T", true, false, false},
      {"SELECT a INTO Copy FROM T", false, true, false},
      {"SELECT a\ninto Copy FROM T", false, true, false},
      {"SELECT intox FROM T", true, false, false},
      {"INSERT INTO T (A) VALUES (1)", false, true, true},
      {"update T SET A = 2", false, true, true},
      {"DELETE FROM T", false, true, true},
      {"CREATE TABLE T (A INTEGER)", false, true, false},
      {"DROP TABLE T", false, true, false},
      {"START TRANSACTION", false, true, false},
      {"COMMIT", false, true, false},
      {"(SELECT 1)", true, false, false},
  };
  for (const Case& c : cases) {
    TScriptSplitter splitter;
    std::vector<TScriptStatement> statements = splitter.Feed(c.Text);
    for (TScriptStatement& rest : splitter.Finish()) statements.push_back(std::move(rest));
    ASSERT_EQ(statements.size(), 1u) << c.Text;
    EXPECT_EQ(StatementYieldsRows(statements[0]), c.Rows) << c.Text;
    EXPECT_EQ(StatementWrites(statements[0]), c.Writes) << c.Text;
    EXPECT_EQ(StatementChangesRows(statements[0]), c.Counts) << c.Text;
  }
}

}  // namespace
