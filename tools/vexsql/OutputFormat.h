// The shell's output of result rows: one value as the formats need it (TCell), and the three
// formats behind one interface: an aligned table, CSV and JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// One value of a result row, already in UTF-8. Numbers carry their decimal text (floats in
// the shortest form that reads back to the same value; "nan", "inf" and "-inf" for the values
// that are not numbers), booleans "true" or "false", bytes their hexadecimal digits.
struct TCell {
  enum TKind : uint8_t { ckNull, ckInteger, ckFloat, ckBoolean, ckText, ckBytes };
  TKind Kind = ckNull;
  std::string Text;

  static TCell OfNull() { return {}; }
  static TCell OfInteger(int64_t value) { return {ckInteger, std::to_string(value)}; }
  static TCell OfFloat(double value);
  static TCell OfBoolean(bool value) { return {ckBoolean, value ? "true" : "false"}; }
  static TCell OfText(std::string utf8) { return {ckText, std::move(utf8)}; }
  static TCell OfBytes(const std::string& bytes);
  bool IsNumber() const { return Kind == ckInteger || Kind == ckFloat; }
};

enum class TOutputMode : uint8_t { Table, Csv, Json };

// Receives the results of the statements of one run, one after the other.
class TResultWriter {
 public:
  virtual ~TResultWriter() = default;
  // A statement's result with these column names (UTF-8) begins.
  virtual void BeginResult(const std::vector<std::string>& columns) = 0;
  // One row: one cell per column.
  virtual void Row(const std::vector<TCell>& cells) = 0;
  // The result is complete; everything is written to the stream.
  virtual void EndResult() = 0;
};

// The writer of a mode over out (not owned, must outlive the writer).
std::unique_ptr<TResultWriter> MakeResultWriter(TOutputMode mode, std::ostream& out);
