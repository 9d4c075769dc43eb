// CSV text into records: quoting, doubled quotes, line breaks and commas inside quotes, both
// line ends, blank lines, the byte order mark, the line each record starts on, and the errors
// that name their line.
#include <gtest/gtest.h>

#include "tools/vexsql/CsvReader.h"
#include "tools/vexsql/DotCommands.h"

namespace {

using TRecords = std::vector<std::pair<int32_t, std::vector<std::string>>>;

TRecords Read(const std::string& text) {
  TRecords out;
  for (const TCsvRecord& record : ReadCsv(text)) out.push_back({record.Line, record.Fields});
  return out;
}

TEST(CsvReaderTest, Records) {
  const std::pair<std::string, TRecords> cases[] = {
      {"a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"a,b\nc,d", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"\"x, y\",\"say \"\"hi\"\"\"\n", {{1, {"x, y", "say \"hi\""}}}},
      // A quoted line break stays in the field; the next record starts two lines on.
      {"\"one\ntwo\",3\nnext,4\n", {{1, {"one\ntwo", "3"}}, {3, {"next", "4"}}}},
      {"\"a\r\nb\"\r\n", {{1, {"a\r\nb"}}}},
      {",,\n\"\",x\n", {{1, {"", "", ""}}, {2, {"", "x"}}}},
      {"\xEF\xBB\xBFh1,h2\n\n\r\nv1,v2\n", {{1, {"h1", "h2"}}, {4, {"v1", "v2"}}}},
      {"", {}},
      {"caf\xC3\xA9 'q'\n", {{1, {"caf\xC3\xA9 'q'"}}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Read(text), expected) << text;
}

TEST(CsvReaderTest, ErrorsNameTheLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"a,b\nc\"d,e\n", "line 2: a quote inside a field that does not start with one"},
      {"a\n\"x\"y,z\n", "line 2: text after the closing quote of a field"},
      {"a\nb\n\"open,\nstill open\n", "line 3: a quoted field is not closed"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ReadCsv(text);
      ADD_FAILURE() << "no error for " << text;
    } catch (const EShellError& e) {
      EXPECT_EQ(e.Message(), message) << text;
    }
  }
}

}  // namespace
