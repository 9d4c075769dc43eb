// Cells of result values and the choice of the output format.
#include "tools/vexsql/OutputFormat.h"

#include <charconv>
#include <cmath>

#include "tools/vexsql/CsvWriter.h"
#include "tools/vexsql/JsonWriter.h"
#include "tools/vexsql/TableWriter.h"

// Non-finite values get fixed texts, which the writers recognise, for example JSON writes them as
// null.
TCell TCell::OfFloat(double value) {
  if (std::isnan(value)) return {ckFloat, "nan"};
  if (std::isinf(value)) return {ckFloat, value < 0 ? "-inf" : "inf"};
  char text[32];
  // to_chars without a format gives the shortest text that reads back to the same double, for
  // example 0.1 gives "0.1". 32 characters are enough for any double.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return {ckFloat, std::string(text, result.ptr)};
}

TCell TCell::OfBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // Each byte gives two lowercase digits, high nibble first: 0xA5 gives "a5".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return {ckBytes, std::move(hex)};
}

std::unique_ptr<TResultWriter> MakeResultWriter(TOutputMode mode, std::ostream& out) {
  switch (mode) {
    case TOutputMode::Csv:
      return std::make_unique<TCsvWriter>(out);
    case TOutputMode::Json:
      return std::make_unique<TJsonWriter>(out);
    case TOutputMode::Table:
      break;
  }
  // Table mode, and any other value, uses the table writer.
  return std::make_unique<TTableWriter>(out);
}
