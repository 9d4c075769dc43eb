// Tests of the SQL lexer: token forms, comments, statement splitting, positions, parameter
// binding and the tokenizing errors.
#include <gtest/gtest.h>

#include <utility>

#include "engine/sql/lexer/VexLexer.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/sql/SqlTestUtil.h"

namespace {

using TTokenList = std::vector<std::pair<TTokenType, std::string>>;

// Keeps the token type and text of the first statement's tokens, so each case checks how text is
// classified as well as how it is split.
TTokenList Kinds(const std::string& text) {
  TTokenList list;
  for (const TToken& t : FirstStatementTokens(text)) list.emplace_back(t.TokenType, t.Text);
  return list;
}

TEST(VexLexer, TokenForms) {
  struct Case {
    const char* sql;
    TTokenList tokens;
  };
  // Operators come out as tktString. '!' is not an operator start, so it joins the identifier, and
  // "a!=b" splits as "a!" and "=". A word in backquotes is a plain tktString even when it is
  // reserved. ABSOLUTE is not a reserved word, but zone is.
  const Case cases[] = {
      {"SELECT fLicenseID FROM tLicense;",
       {{tktReservedWord, "SELECT"}, {tktString, "fLicenseID"}, {tktReservedWord, "FROM"},
        {tktString, "tLicense"}}},
      {"1e5", {{tktFloat, "1e5"}}},
      {"1E+5", {{tktFloat, "1E+5"}}},
      {"2.", {{tktFloat, "2."}}},
      {".5", {{tktFloat, ".5"}}},
      {"10", {{tktInt, "10"}}},
      {"1+2", {{tktInt, "1"}, {tktString, "+"}, {tktInt, "2"}}},
      {"t.f", {{tktString, "t"}, {tktDot, "."}, {tktString, "f"}}},
      {"t1.*", {{tktString, "t1"}, {tktDot, "."}, {tktString, "*"}}},
      {"'it''s'", {{tktQuotedString, "it's"}}},
      {"\"dq\"", {{tktQuotedString, "dq"}}},
      {"[a b]", {{tktBracketedString, "a b"}}},
      {"`SELECT`", {{tktString, "SELECT"}}},
      {"a<=b", {{tktString, "a"}, {tktString, "<="}, {tktString, "b"}}},
      {"a>=b", {{tktString, "a"}, {tktString, ">="}, {tktString, "b"}}},
      {"a<>b", {{tktString, "a"}, {tktString, "<>"}, {tktString, "b"}}},
      {"a||b", {{tktString, "a"}, {tktString, "||"}, {tktString, "b"}}},
      {"a!=b", {{tktString, "a!"}, {tktString, "="}, {tktString, "b"}}},
      // A comment ends the token in progress.
      {"a/**/b", {{tktString, "a"}, {tktString, "b"}}},
      {"a--x\nb", {{tktString, "a"}, {tktString, "b"}}},
      {"12/* c */34", {{tktInt, "12"}, {tktInt, "34"}}},
      {"ABSOLUTE zone", {{tktString, "ABSOLUTE"}, {tktReservedWord, "zone"}}},
      {"f(a,b)",
       {{tktString, "f"}, {tktLeftParenthesis, "("}, {tktString, "a"}, {tktComma, ","},
        {tktString, "b"}, {tktRightParenthesis, ")"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kinds(c.sql), c.tokens) << c.sql;
}

// Reserved words are matched in any letter case.
TEST(VexLexer, ReservedWordPositions) {
  const std::vector<TToken> tokens = FirstStatementTokens("select Zone password rndup");
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].ReservedWord, rwSELECT);
  EXPECT_EQ(tokens[1].ReservedWord, 229);  // ZONE, the last of the alphabetical words
  EXPECT_EQ(tokens[2].ReservedWord, 230);
  EXPECT_EQ(tokens[3].ReservedWord, 291);
  // The hyphenated form finds the entry named with an underscore. A word that is not reserved
  // gives -1.
  EXPECT_EQ(FindReservedWord("end-exec"), int32_t(rwEND_EXEC));
  EXPECT_EQ(FindReservedWord("nothing"), -1);
}

TEST(VexLexer, StatementsAndPositions) {
  // Comments and empty statements between semicolons are not counted, and a semicolon inside
  // quotes does not split a statement.
  EXPECT_EQ(TVexLexer("-- only a comment\n ; ;/* x */", nullptr).CommandCount(), 0);
  EXPECT_EQ(TVexLexer("SELECT 'a;b'; SELECT 2", nullptr).CommandCount(), 2);
  EXPECT_EQ(TVexLexer("SELECT 1;;SELECT 2;", nullptr).CommandCount(), 2);

  // Lines count line feeds only; a CR LF pair is one line.
  const std::vector<TToken> tokens = FirstStatementTokens("SELECT\r\n  a,\n\t'q' /*\n*/ b");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(std::make_pair(tokens[1].LineNum, tokens[1].ColumnNum), std::make_pair(2, 3));
  EXPECT_EQ(std::make_pair(tokens[2].LineNum, tokens[2].ColumnNum), std::make_pair(2, 4));
  EXPECT_EQ(std::make_pair(tokens[3].LineNum, tokens[3].ColumnNum), std::make_pair(3, 2));
  EXPECT_EQ(std::make_pair(tokens[4].LineNum, tokens[4].ColumnNum), std::make_pair(4, 4));
}

// Lines and columns count from 1. The column points at the offending character: 8 is the '(' or
// the opening quote, and 2 is the 'a' in "1a".
TEST(VexLexer, Errors) {
  struct Case {
    const char* sql;
    int32_t code;
    const char* message;
  };
  const Case cases[] = {
      {"SELECT (a FROM t", 30059, "Missing symbol ')' at line 1, column 8 - Native error: 30059"},
      {"SELECT a) FROM t", 30060,
       "Unexpected symbol ')' found at line 1, column 9 - Native error: 30060"},
      {"SELECT '", 30061, "Unterminated string at line 1, column 8 - Native error: 30061"},
      {"SELECT [abc", 30061, "Unterminated string at line 1, column 8 - Native error: 30061"},
      {"1a", 30062, "Invalid numeric symbol 'a' at line 1, column 2 - Native error: 30062"},
      {"SELECT :ID", 30358, "Value for parameter 'ID' not found - Native error: 30358"},
      {"SELECT ?", 30358, "Value for parameter 'Param1' not found - Native error: 30358"},
  };
  // Parameters are bound while the lexer is built. With no parameter list, any parameter fails at
  // construction with 30358.
  for (const Case& c : cases)
    ExpectVexError([&] { TVexLexer lexer(c.sql, nullptr); }, c.code, c.message);
}

// Named parameters match without regard to letter case, so ":id" finds "ID". A quoted name may
// contain spaces.
TEST(VexLexer, ParameterBinding) {
  TVexSQLParams params;
  TVexSQLParam& id = params.AddParam();
  id.Name = "ID";
  id.SetAsInteger(42);
  TVexSQLParam& spaced = params.AddParam();
  spaced.Name = "My Param";
  spaced.SetAsString("x");
  TVexSQLParam& third = params.AddParam();
  third.Name = "Other";
  third.SetAsInteger(3);

  std::vector<TToken> tokens = FirstStatementTokens("WHERE :id = :\"My Param\"", &params);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[1].TokenType, tktParameter);
  EXPECT_EQ(tokens[1].Text, "id");
  EXPECT_EQ(tokens[1].ParamValue->AsInteger(), 42);
  EXPECT_EQ(tokens[3].TokenType, tktParameter);
  EXPECT_EQ(tokens[3].Text, "My Param");
  EXPECT_EQ(tokens[3].ParamValue->AsString(), "x");
  // The token holds a copy: changing the parameter afterwards does not reach it.
  id.SetAsInteger(7);
  EXPECT_EQ(tokens[1].ParamValue->AsInteger(), 42);

  // Each '?' takes the next parameter by position and is named ParamN, counting from 1. A fourth
  // '?' against three parameters has no value, which raises 30358.
  tokens = FirstStatementTokens("? ? ?", &params);
  ASSERT_EQ(tokens.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tokens[size_t(i)].Text, "Param" + std::to_string(i + 1));
    EXPECT_EQ(tokens[size_t(i)].ParamValue->AsString(), params.Items(i).AsString());
  }
  ExpectVexError([&] { TVexLexer lexer("? ? ? ?", &params); }, 30358);
}

// After NextCommand the current token is already "a", so the first GetNextToken returns "b".
TEST(VexLexer, CursorAtTheEnd) {
  TVexLexer lexer("a b", nullptr);
  ASSERT_TRUE(lexer.NextCommand());
  TToken t;
  EXPECT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "b");
  // Past the end, the token is reset to tktNone with empty text. GetCurrentToken and NextCommand
  // both fail, because the text holds only one statement.
  EXPECT_FALSE(lexer.GetNextToken(t));
  EXPECT_EQ(t.TokenType, tktNone);
  EXPECT_EQ(t.Text, "");
  EXPECT_EQ(t.ColumnNum, 3);  // the last token's position stays for messages
  EXPECT_FALSE(lexer.GetCurrentToken(t));
  EXPECT_FALSE(lexer.NextCommand());
}

}  // namespace
