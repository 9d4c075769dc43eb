// Field values as SQL literals.
#include "tools/vexsql/SqlLiteral.h"

#include <charconv>
#include <cmath>

#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexField.h"
#include "tools/vexsql/DotCommands.h"
#include "tools/vexsql/ResultCells.h"

namespace {

std::string Quoted(const std::string& utf8) {
  std::string out = "'";
  for (char c : utf8) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The shortest text that reads back as the same double.
std::string FloatText(double value, const std::string& column) {
  if (!std::isfinite(value))
    throw EShellError("column " + column +
                      " holds a float that is not a finite number: SQL has no literal for it");
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  std::string out(text, result.ptr);
  // A whole number stays a float for the lexer ("1e+20" and "2.5" already are).
  if (out.find_first_of(".eE") == std::string::npos) out += ".0";
  return out;
}

// Whether the text holds a line feed or a carriage return that is not part of a CR LF pair.
bool HasBareLineBreak(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
    if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return true;
  }
  return false;
}

// A text literal; a bare line break will arrive as CR LF.
std::string TextLiteral(const std::string& utf8, TLiteralNotes& notes) {
  if (HasBareLineBreak(utf8)) notes.LineBreaksChanged = true;
  return Quoted(utf8);
}

// A date-time as the DATE, TIME and TIMESTAMP literals give it back: the day number is the
// value's whole part and the time of day its fraction, counted forward from the day also
// before day zero, where the value is negative (-1.25 is the day before day zero, 06:00).
// The time keeps its milliseconds (the literals take a fraction of a second).
struct TLiteralDateTime {
  TDateTime Day;
  TDateTime Time;
};

TLiteralDateTime SplitDateTime(TDateTime value) {
  double day = std::trunc(value);
  double milliseconds = std::round(std::fabs(value - day) * 86400000.0);
  if (milliseconds >= 86400000.0) {
    day += 1;
    milliseconds -= 86400000.0;
  }
  return {day, milliseconds / 86400000.0};
}

}  // namespace

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) group |= uint8_t(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

std::string SqlLiteral(const TVexField& field, TLiteralNotes& notes) {
  if (field.IsNull()) return "NULL";
  if (IsIntegerField(field)) return std::to_string(field.AsInteger());
  switch (field.DataType()) {
    case vdtSingle:
    case vdtFloat:
    case vdtExtended:
    case vdtCurrency:
      return FloatText(field.AsFloat(), field.FieldName());
    case vdtLogical:
      return field.AsBoolean() ? "TRUE" : "FALSE";
    case vdtDate:
      return "DATE '" + IsoDate(SplitDateTime(field.AsDateTime()).Day) + "'";
    case vdtTime:
      return "TIME '" + IsoTime(SplitDateTime(field.AsDateTime()).Time) + "'";
    case vdtDateTime:
    case vdtTimeStamp: {
      const TLiteralDateTime split = SplitDateTime(field.AsDateTime());
      return "TIMESTAMP '" + IsoDate(split.Day) + " " + IsoTime(split.Time) + "'";
    }
    case vdtBytes:
    case vdtVarBytes:
      // The engine writes a BLOB value's bytes into a BYTES field as they are.
      return "MIMETOBIN('" + Base64(FieldBytes(field)) + "')";
    case vdtBlob:
    case vdtGraphic:
      return "MIMETOBIN('" + Base64(field.AsString()) + "')";
    case vdtWideChar:
    case vdtWideString:
    case vdtWideMemo:
      return TextLiteral(WideToUtf8(field.Value().AsWideString()), notes);
    case vdtMemo:
    case vdtFormattedMemo: {
      // A MEMO takes the bytes of a BLOB value as they are: line breaks stay what they were.
      const std::string text = field.AsString();
      if (HasBareLineBreak(text)) return "MIMETOBIN('" + Base64(text) + "')";
      return Quoted(AnsiToUtf8(text));
    }
    default:
      return TextLiteral(AnsiToUtf8(field.AsString()), notes);
  }
}
