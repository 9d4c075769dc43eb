// Exact conversion of UTF-8 text into Windows-1252.
#include "tools/vexsql/AnsiText.h"

#include "engine/base/values/VexStrUtils.h"

bool Utf8ToAnsiExact(std::string_view text, std::string& out) {
  out = Utf8ToAnsi(text);
  // A replaced character or a broken UTF-8 sequence does not come back the same.
  return AnsiToUtf8(out) == text;
}
