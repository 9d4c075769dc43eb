// JSON output of result rows.
#include "tools/vexsql/JsonWriter.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  // Bytes are read as unsigned so that the comparisons with 0x80 and the bit masks below behave
  // the same whether char is signed or not.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t length;
  uint32_t min;
  // An ASCII byte, control characters included, is a sequence of one; Quote decides how to escape
  // it.
  if (lead < 0x80) return 1;
  // The lead byte's high bits give the length: 110xxxxx two, 1110xxxx three, 11110xxx four. min is
  // the smallest code point each length may carry, so overlong forms such as C0 80 are rejected
  // below.
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000;
  } else {
    // A continuation byte (10xxxxxx) or F8..FF cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is not valid.
  if (i + length > text.size()) return 0;
  // 0x7F >> length keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
  // for four.
  uint32_t code = lead & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // This rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and the
  // UTF-16 surrogate range.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string TJsonWriter::Quote(std::string_view utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    const char c = utf8[i];
    const size_t length = Utf8SequenceLength(utf8, i);
    // Only one byte is replaced and skipped, and the next byte is examined again. So E2 82 at the
    // end of the text gives two U+FFFD.
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Valid multi-byte sequences are copied unchanged, because JSON strings may hold non-ASCII
    // UTF-8 directly.
    if (length > 1) {
      out.append(utf8.substr(i, length));
      i += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
          out += escape;
        } else {
          out += c;
        }
    }
    ++i;
  }
  out += '"';
  return out;
}

// The keys are quoted once per result rather than once per row. Resetting FirstRow_ keeps the
// first row of each result free of a leading comma.
void TJsonWriter::BeginResult(const std::vector<std::string>& columns) {
  Keys_.clear();
  for (const std::string& name : columns) Keys_.push_back(Quote(name));
  FirstRow_ = true;
  Out_ << '[';
}

void TJsonWriter::Row(const std::vector<TCell>& cells) {
  // Rows are separated by ",\n". Each object is built in a string and written to the stream in one
  // insertion.
  std::string line = FirstRow_ ? "{" : ",\n{";
  FirstRow_ = false;
  // When cells and column names differ in count, only the shorter count is written, so the object
  // then has fewer keys.
  for (size_t i = 0; i < cells.size() && i < Keys_.size(); ++i) {
    if (i) line += ',';
    line += Keys_[i];
    line += ':';
    const TCell& cell = cells[i];
    switch (cell.Kind) {
      case TCell::ckNull:
        line += "null";
        break;
      case TCell::ckInteger:
      case TCell::ckBoolean:
        // Integer texts and "true"/"false" are already valid JSON tokens.
        line += cell.Text;
        break;
      case TCell::ckFloat: {
        // JSON has no NaN or infinity, so the fixed texts that TCell::OfFloat gives those values
        // become null.
        const bool finite = cell.Text != "nan" && cell.Text != "inf" && cell.Text != "-inf";
        line += finite ? cell.Text : "null";
        break;
      }
      case TCell::ckText:
      // Bytes arrive as hexadecimal digits, so they come out as a hex string.
      case TCell::ckBytes:
        line += Quote(cell.Text);
        break;
    }
  }
  line += '}';
  Out_ << line;
}

void TJsonWriter::EndResult() {
  Out_ << "]\n";
  Out_.flush();
}
