// The CSV reader.
#include "tools/vexsql/CsvReader.h"

#include "tools/vexsql/DotCommands.h"

namespace {

[[noreturn]] void Fail(int32_t line, const std::string& what) {
  throw EShellError("line " + std::to_string(line) + ": " + what);
}

}  // namespace

std::vector<TCsvRecord> ReadCsv(std::string_view text) {
  // A UTF-8 byte order mark at the start is dropped.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<TCsvRecord> records;
  int32_t line = 1;
  size_t i = 0;
  // A lone CR is not a line end: "a\rb" is one field holding the CR.
  const auto atLineEnd = [&](size_t at) {
    return at >= text.size() || text[at] == '\n' ||
           (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
  };
  const auto skipLineEnd = [&] {
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    ++line;
  };
  while (i < text.size()) {
    // A blank line still advances the line count, so later records keep their true line numbers.
    if (atLineEnd(i)) {  // a blank line
      skipLineEnd();
      continue;
    }
    TCsvRecord record;
    record.Line = line;
    while (true) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        // An unclosed quote is reported at the line where the field opened, not at the end of the
        // text.
        const int32_t opened = line;
        ++i;
        while (true) {
          if (i >= text.size()) Fail(opened, "a quoted field is not closed");
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          // A line feed inside quotes advances the count, so the records after it start on the
          // right line.
          if (c == '\n') ++line;
          field += c;
        }
        // After a closing quote only a comma, a line end or the end of the text may follow.
        if (i < text.size() && text[i] != ',' && !atLineEnd(i))
          Fail(line, "text after the closing quote of a field");
      } else {
        while (i < text.size() && text[i] != ',' && !atLineEnd(i)) {
          if (text[i] == '"') Fail(line, "a quote inside a field that does not start with one");
          field += text[i++];
        }
      }
      record.Fields.push_back(std::move(field));
      // A trailing comma yields one more, empty field: "a," gives two fields.
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    records.push_back(std::move(record));
    if (i < text.size()) skipLineEnd();
  }
  return records;
}
