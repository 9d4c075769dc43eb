// The three output formats on one result with NULL, the empty text, quotes, accents, line
// breaks, numbers and bytes; then the CSV field and JSON string forms case by case.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "tools/vexsql/CsvWriter.h"
#include "tools/vexsql/JsonWriter.h"
#include "tools/vexsql/OutputFormat.h"
#include "tools/vexsql/TableWriter.h"

namespace {

// Writes two results (the second without rows) and answers the text.
std::string Render(TOutputMode mode) {
  // Three rows cover an integer, accents and quotes, a line break, a float, NULL, the empty text,
  // a boolean, bytes and NaN; the second result has one column and no rows, to show what each
  // format writes for an empty result.
  std::ostringstream out;
  auto writer = MakeResultWriter(mode, out);
  writer->BeginResult({"id", "name", "body", "price"});
  writer->Row({TCell::OfInteger(1), TCell::OfText("Crème \"brûlée\""), TCell::OfText("two\nlines"),
               TCell::OfFloat(2.5)});
  writer->Row({TCell::OfInteger(-20), TCell::OfNull(), TCell::OfText(""), TCell::OfFloat(1e20)});
  writer->Row({TCell::OfInteger(3), TCell::OfBoolean(true), TCell::OfBytes("\x01\xff"),
               TCell::OfFloat(std::nan(""))});
  writer->EndResult();
  writer->BeginResult({"n"});
  writer->EndResult();
  return out.str();
}

// Numbers align right and text left, and a cell with a line break takes two lines with blank cells
// beside it. NULL and the empty text both print blank, bytes print as hex and NaN as "nan". "Crème
// \"brûlée\"" is 14 characters wide, so its column is 16 with padding. The empty result gives only
// its borders and header.
TEST(OutputFormatTest, Table) {
  EXPECT_EQ(Render(TOutputMode::Table),
            "+-----+----------------+-------+-------+\n"
            "| id  | name           | body  | price |\n"
            "+-----+----------------+-------+-------+\n"
            "|   1 | Crème \"brûlée\" | two   |   2.5 |\n"
            "|     |                | lines |       |\n"
            "| -20 |                |       | 1e+20 |\n"
            "|   3 | true           | 01ff  |   nan |\n"
            "+-----+----------------+-------+-------+\n"
            "+---+\n"
            "| n |\n"
            "+---+\n");
}

// Records end in CR LF, while the line feed inside the quoted body field stays bare. NULL gives an
// empty field and the empty text gives "", so the two stay apart.
TEST(OutputFormatTest, Csv) {
  EXPECT_EQ(Render(TOutputMode::Csv),
            "id,name,body,price\r\n"
            "1,\"Crème \"\"brûlée\"\"\",\"two\nlines\",2.5\r\n"
            "-20,,\"\",1e+20\r\n"
            "3,true,01ff,nan\r\n"
            "n\r\n");
}

// Each result is one array with one object per line; NULL and NaN both become null, true stays
// bare, bytes become a hex string, and the empty result is [].
TEST(OutputFormatTest, Json) {
  EXPECT_EQ(
      Render(TOutputMode::Json),
      "[{\"id\":1,\"name\":\"Crème \\\"brûlée\\\"\",\"body\":\"two\\nlines\",\"price\":2.5},\n"
      "{\"id\":-20,\"name\":null,\"body\":\"\",\"price\":1e+20},\n"
      "{\"id\":3,\"name\":true,\"body\":\"01ff\",\"price\":null}]\n"
      "[]\n");
}

TEST(OutputFormatTest, CsvFields) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"x\"", "\"say \"\"x\"\"\""},
      {"cr\rlf", "\"cr\rlf\""},
      {"two\nlines", "\"two\nlines\""},
      {" spaces ", " spaces "},
  };
  // Quoting happens only for a comma, quote, CR or LF; surrounding spaces alone are kept unquoted.
  for (const auto& [text, expected] : cases) EXPECT_EQ(TCsvWriter::Field(text, false), expected);
  // Passing true forces quotes, which is how an empty text is written as "" rather than as an
  // empty field.
  EXPECT_EQ(TCsvWriter::Field("", true), "\"\"");
}

TEST(OutputFormatTest, JsonStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {"é€😀", "\"é€😀\""},  // valid UTF-8 stays as it is
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},                                                       // a stray byte becomes U+FFFD
      {"\xC3", "\"\xEF\xBF\xBD\""},                                  // a sequence cut short
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // an overlong form
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(TJsonWriter::Quote(text), expected) << text;
}

TEST(OutputFormatTest, Cells) {
  const std::pair<double, const char*> floats[] = {{0.1, "0.1"},      {-1.5, "-1.5"},
                                                   {1e300, "1e+300"}, {3, "3"},
                                                   {INFINITY, "inf"}, {-INFINITY, "-inf"}};
  // Floats take their shortest form, so 3 prints as "3", 1e300 as "1e+300" and the infinities as
  // "inf" and "-inf".
  for (const auto& [value, text] : floats) EXPECT_EQ(TCell::OfFloat(value).Text, text);
  EXPECT_EQ(TCell::OfInteger(INT64_MIN).Text, "-9223372036854775808");
  // Each byte gives two lowercase hex digits, so 0x00 keeps its leading zero.
  EXPECT_EQ(TCell::OfBytes(std::string("\x00\x10\xab", 3)).Text, "0010ab");
  // Width counts characters and not bytes: "Crème" is six bytes but five wide.
  EXPECT_EQ(TTableWriter::DisplayWidth("Crème"), 5u);
}

}  // namespace
