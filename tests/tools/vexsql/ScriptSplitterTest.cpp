// Splitting scripts into statements by the lexer's rules, whole and fed in pieces.
#include <gtest/gtest.h>

#include "tools/vexsql/ScriptSplitter.h"

namespace {

std::vector<std::string> Texts(const std::vector<TScriptStatement>& statements) {
  std::vector<std::string> texts;
  for (const TScriptStatement& s : statements) texts.push_back(s.Text);
  return texts;
}

std::vector<TScriptStatement> SplitWhole(const std::string& script) {
  TScriptSplitter splitter;
  std::vector<TScriptStatement> all = splitter.Feed(script);
  for (TScriptStatement& s : splitter.Finish()) all.push_back(std::move(s));
  return all;
}

std::vector<TScriptStatement> SplitByCharacter(const std::string& script) {
  TScriptSplitter splitter;
  std::vector<TScriptStatement> all;
  for (char c : script)
    for (TScriptStatement& s : splitter.Feed(std::string(1, c))) all.push_back(std::move(s));
  for (TScriptStatement& s : splitter.Finish()) all.push_back(std::move(s));
  return all;
}

struct SplitCase {
  const char* Script;
  std::vector<std::string> Statements;
};

const SplitCase kSplitCases[] = {
    {"SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}},
    {"SELECT 1;\n\n  SELECT 2", {"SELECT 1", "SELECT 2"}},  // the last needs no ";"
    {" ;; \n ; -- only a comment; here\n/* and; this */", {}},
    {"SELECT 'a;b', \"c;d\", [e;f], `g;h` FROM t; x",
     {"SELECT 'a;b', \"c;d\", [e;f], `g;h` FROM t", "x"}},
    {"SELECT 'it''s;' FROM t;y", {"SELECT 'it''s;' FROM t", "y"}},  // doubled quote
    {"SELECT `a\\`;b` FROM t;y", {"SELECT `a\\`;b` FROM t", "y"}},  // backslash in backquotes
    {"SELECT :\"p;q\" FROM t;y", {"SELECT :\"p;q\" FROM t", "y"}},  // quoted parameter name
    {"SELECT 1 -- no end; here\n+ 2;y", {"SELECT 1 -- no end; here\n+ 2", "y"}},
    {"SELECT /* ; */ 1;y", {"SELECT /* ; */ 1", "y"}},
    // A quote inside a word is a character of the word, as the lexer reads it.
    {"SELECT it's;y", {"SELECT it's", "y"}},
    {"SELECT a.'b;c';y", {"SELECT a.'b;c'", "y"}},  // after a dot it opens a text
    {"SELECT a-'b;c';y", {"SELECT a-'b;c'", "y"}},  // '-' ends the word
    // An unterminated text runs to the end and is handed on whole (the engine reports it).
    {"SELECT 'abc; SELECT 2", {"SELECT 'abc; SELECT 2"}},
    {"SELECT 1 /* open; comment", {"SELECT 1 /* open; comment"}},
};

TEST(ScriptSplitterTest, SplitsAsTheLexer) {
  for (const SplitCase& c : kSplitCases) {
    EXPECT_EQ(Texts(SplitWhole(c.Script)), c.Statements) << c.Script;
    EXPECT_EQ(Texts(SplitByCharacter(c.Script)), c.Statements) << "by character: " << c.Script;
  }
}

TEST(ScriptSplitterTest, FirstWordAndLine) {
  const auto statements =
      SplitWhole("select 1;\n-- note\n/* x */ Select\n2;\n\n(SELECT 3);\n  explain_x 4");
  ASSERT_EQ(statements.size(), 4u);
  const std::pair<const char*, int> expected[] = {
      {"SELECT", 1}, {"SELECT", 3}, {"", 6}, {"EXPLAIN_X", 7}};
  for (size_t i = 0; i < statements.size(); ++i) {
    EXPECT_EQ(statements[i].FirstWord, expected[i].first) << i;
    EXPECT_EQ(statements[i].Line, expected[i].second) << i;
  }
}

TEST(ScriptSplitterTest, PendingWhileAStatementIsOpen) {
  struct Step {
    const char* Line;
    bool Pending;
    size_t Completed;
  };
  const Step steps[] = {
      {"-- a comment\n", false, 0},    {"SELECT 'a\n", true, 0},
      {"b;' FROM\n", true, 0},         {"t;\n", false, 1},
      {"/* open\n", true, 0},          {"*/\n", false, 0},
      {"SELECT 1; SELECT\n", true, 1},
  };
  TScriptSplitter splitter;
  for (const Step& step : steps) {
    EXPECT_EQ(splitter.Feed(step.Line).size(), step.Completed) << step.Line;
    EXPECT_EQ(splitter.Pending(), step.Pending) << step.Line;
  }
  EXPECT_EQ(Texts(splitter.Finish()), std::vector<std::string>{"SELECT"});
  EXPECT_FALSE(splitter.Pending());
}

}  // namespace
