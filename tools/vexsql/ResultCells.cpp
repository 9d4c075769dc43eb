// The dataset's current row as output cells.
#include "tools/vexsql/ResultCells.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexVariant.h"

namespace {

// Day 0 of the date-time values: 30 December 1899.
constexpr std::chrono::sys_days kDayZero =
    std::chrono::sys_days(std::chrono::year(1899) / std::chrono::December / 30);

// The time of day is the fraction's magnitude, so -1.25 and 1.25 both give 06:00. A fraction that
// rounds to a full day, such as 0.9999999999, is clamped to 86399999 ms (23:59:59.999) rather than
// 24:00:00.
int64_t TimeMs(TDateTime value) {
  const double fraction = std::fabs(value - std::trunc(value));
  return std::min<int64_t>(std::llround(fraction * 86400000.0), 86399999);
}

}  // namespace

std::string IsoDate(TDateTime value) {
  // Values that are not finite, and values more than 3,000,000 days either side of day zero, show
  // as "?".
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) return "?";
  // The day count is truncated toward zero, so 1.0 is 1899-12-31 and -0.5 is 1899-12-30 at 12:00.
  const std::chrono::year_month_day date(kDayZero + std::chrono::days(int64_t(std::trunc(value))));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                unsigned(date.day()));
  return text;
}

std::string IsoTime(TDateTime value) {
  if (!std::isfinite(value)) return "?";
  const int64_t ms = TimeMs(value);
  char text[32];
  // For example, 0.5 gives 43200000 ms, which is 12:00:00.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", int(ms / 3600000), int(ms / 60000 % 60),
                int(ms / 1000 % 60));
  std::string out = text;
  // Milliseconds appear only when they are not zero, for example ".250".
  if (ms % 1000) {
    std::snprintf(text, sizeof text, ".%03d", int(ms % 1000));
    out += text;
  }
  return out;
}

std::string IsoDateTime(TDateTime value) {
  return IsoDate(value) + " " + IsoTime(value);
}

std::vector<std::string> ColumnNames(const TVexDataSet& dataSet) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < dataSet.FieldCount(); ++i)
    names.push_back(AnsiToUtf8(dataSet.Fields(i).FieldName()));
  return names;
}

bool IsIntegerField(const TVexField& field) {
  // This depends on the integer data types lying in one run of the enum, from vdtShortInt to
  // vdtAutoIncCardinal.
  return field.DataType() >= vdtShortInt && field.DataType() <= vdtAutoIncCardinal;
}

std::string FieldBytes(const TVexField& field) {
  // For other types, BLOB and GRAPHIC among them, the bytes are the field's AsString text.
  if (field.DataType() != vdtBytes && field.DataType() != vdtVarBytes) return field.AsString();
  const TVexVariant value = field.Value();
  // A null value, or one without data, gives no bytes.
  if (value.IsNull() || !value.ValueData()) return std::string();
  return std::string(reinterpret_cast<const char*>(value.ValueData()), size_t(value.ValueSize()));
}

TCell FieldCell(const TVexField& field) {
  if (field.IsNull()) return TCell::OfNull();
  // The integer test comes before the switch, so every integer kind, autoincrement included,
  // becomes a number.
  if (IsIntegerField(field)) return TCell::OfInteger(field.AsInteger());
  switch (field.DataType()) {
    case vdtSingle:
    case vdtFloat:
    case vdtExtended:
    case vdtCurrency:
      // Currency values are written as floats.
      return TCell::OfFloat(field.AsFloat());
    case vdtLogical:
      return TCell::OfBoolean(field.AsBoolean());
    case vdtDate:
      return TCell::OfText(IsoDate(field.AsDateTime()));
    case vdtTime:
      return TCell::OfText(IsoTime(field.AsDateTime()));
    case vdtDateTime:
    case vdtTimeStamp:
      return TCell::OfText(IsoDateTime(field.AsDateTime()));
    case vdtWideChar:
    case vdtWideString:
    case vdtWideMemo:
      // Wide types are converted from UTF-16 instead of from ANSI.
      return TCell::OfText(WideToUtf8(field.Value().AsWideString()));
    case vdtBytes:
    case vdtVarBytes:
    case vdtBlob:
    case vdtGraphic:
      return TCell::OfBytes(FieldBytes(field));
    default:
      // Any other type, such as char or memo, takes the field's string form, converted from ANSI.
      return TCell::OfText(AnsiToUtf8(field.AsString()));
  }
}

void RowCells(const TVexDataSet& dataSet, std::vector<TCell>& cells) {
  // Resizing a vector that is reused for every row keeps its storage.
  cells.resize(size_t(dataSet.FieldCount()));
  for (int32_t i = 0; i < dataSet.FieldCount(); ++i)
    cells[size_t(i)] = FieldCell(dataSet.Fields(i));
}
