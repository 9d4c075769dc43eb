// Reading CSV text (RFC 4180): fields separated by commas, records by line feeds (a carriage
// return before one belongs to it); a field in double quotes may hold commas, line feeds and
// doubled quotes. Blank lines between records and a UTF-8 byte order mark are skipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TCsvRecord {
  std::vector<std::string> Fields;
  int32_t Line = 0;  // the line the record starts on, from 1
};

// The records of the text. Raises EShellError "line N: ..." for a quote inside an unquoted
// field, text after a closing quote, and a quoted field that is never closed.
std::vector<TCsvRecord> ReadCsv(std::string_view text);
