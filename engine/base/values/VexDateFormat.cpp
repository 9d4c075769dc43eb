// The date format engine.
#include "engine/base/values/VexDateFormat.h"

#include <cctype>
#include <cstdio>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexFormatSettings.h"

namespace {

// Keyword texts in the order of TDateFormatType, so a keyword's index is its token kind; the
// matcher tries longer pieces first, so "MONTH" wins over "MON" and "M", and "HH24" over "HH" and
// "H".
constexpr const char* kKeywords[26] = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON", "MM",  "M", "RM", "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12", "H24", "H", "NN", "N",   "SS", "S",   "AMPM"};
constexpr size_t kLongestKeyword = 5;

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string Pad(int v, int width) {
  char b[16];
  // Zero-padded to at least width digits: Pad(7, 2) gives "07", while Pad(2024, 2) still gives
  // "2024".
  std::snprintf(b, sizeof b, "%0*d", width, v);
  return b;
}

int ToInt(std::string_view text) {
  const auto v = TryStrToInt(text);
  // Empty or non-numeric pieces, including the empty piece read past the text's end, raise
  // EConvertError naming the piece.
  if (!v) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return *v;
}

}  // namespace

TDateFormater::TDateFormater(std::string_view format) {
  std::string pending;  // text since the previous token
  // Plain characters and quoted texts gather in pending and become one literal token each time a
  // keyword follows or the format ends.
  const auto flush = [&] {
    if (!pending.empty()) Tokens_.push_back({dftLiteral, pending});
    pending.clear();
  };
  size_t pos = 0;
  while (pos < format.size()) {
    const char c = format[pos];
    // Quoted text is copied without its quotes and never matched as keywords; an unclosed quote
    // takes the rest of the format, so "'at' HH" yields the literal "at " and then an HH token.
    if (c == '\'' || c == '"') {
      const size_t end = format.find(c, pos + 1);
      const size_t stop = end == std::string_view::npos ? format.size() : end;
      pending += format.substr(pos + 1, stop - pos - 1);
      pos = end == std::string_view::npos ? format.size() : end + 1;
      continue;
    }
    bool found = false;
    // Tries the longest piece first, down to one character; the piece is compared upper-cased, so
    // "yyyy" matches YYYY, while the token keeps the spelling as written.
    for (size_t len = std::min(kLongestKeyword, format.size() - pos); len >= 1 && !found; --len) {
      const std::string piece = Upper(format.substr(pos, len));
      for (uint8_t k = 0; k < 26; ++k) {
        if (piece == kKeywords[k]) {
          flush();
          Tokens_.push_back({k, std::string(format.substr(pos, len))});
          pos += len;
          found = true;
          break;
        }
      }
    }
    if (!found) pending += format[pos++];
  }
  flush();
}

std::string TDateFormater::Format(TDateTime value) const {
  static const char* const kRoman[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                         "VII", "VIII", "IX",  "X",  "XI", "XII"};
  int y, m, d, h, n, s, ms;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, s, ms);
  const TVexFormatSettings& fs = VexFormatSettings();
  // IsoDayOfWeek gives 1..7 from Monday, so % 7 turns Sunday (7) into 0 to index the name arrays,
  // which start at Sunday.
  const int sundayBased = IsoDayOfWeek(value) % 7;  // 0 = Sunday
  std::string out;
  for (const TDateFormatToken& t : Tokens_) {
    switch (t.Kind) {
      case dftYYYY:
      case dftYEAR:
        out += Pad(y, 4);
        break;
      case dftYY:
        out += Pad(y % 100, 2);
        break;
      case dftQ:
        // Months 1 to 3 give quarter 1; November gives (11 - 1) / 3 + 1 = 4.
        out += std::to_string((m - 1) / 3 + 1);
        break;
      case dftMONTH:
        out += fs.LongMonthNames[size_t(m - 1)];
        break;
      case dftMON:
        out += fs.ShortMonthNames[size_t(m - 1)];
        break;
      case dftMM:
        out += Pad(m, 2);
        break;
      case dftM:
        out += std::to_string(m);
        break;
      case dftRM:
        out += kRoman[m - 1];
        break;
      case dftDDD:
        out += fs.ShortDayNames[size_t(sundayBased)];
        break;
      case dftDAY:
        out += fs.LongDayNames[size_t(sundayBased)];
        break;
      case dftDD:
        out += Pad(d, 2);
        break;
      case dftD:
        out += std::to_string(d);
        break;
      case dftDY:
        out += std::to_string(DayOfYear(value));
        break;
      case dftDW:
        out += std::to_string(IsoDayOfWeek(value));
        break;
      case dftHH12:
      case dftHH:
        out += Pad(h % 12, 2);
        break;
      case dftH12:
      case dftH:
        out += std::to_string(h % 12);
        break;
      case dftHH24:
        out += Pad(h, 2);
        break;
      case dftH24:
        out += std::to_string(h);
        break;
      case dftNN:
        out += Pad(n, 2);
        break;
      case dftN:
        out += std::to_string(n);
        break;
      case dftSS:
        out += Pad(s, 2);
        break;
      case dftS:
        out += std::to_string(s);
        break;
      case dftAMPM:
        out += h >= 12 ? "PM" : "AM";
        break;
      case dftLiteral:
        out += t.Text;
        break;
      default:
        // Reached only for kinds above dftLiteral, which the token-list constructor can bring in.
        throw Exception("Unknown DateFormatType");
    }
  }
  return out;
}

TDateTime TDateFormater::Parse(std::string_view text) const {
  int y = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
  size_t pos = 0;
  // Reads count characters at pos (fewer at the end, none once past it) and always advances pos by
  // count, so later tokens keep their positions.
  const auto take = [&](size_t count) {
    const std::string_view piece = pos < text.size() ? text.substr(pos, count) : std::string_view();
    pos += count;
    return piece;
  };
  // One character when the one after it is not a digit, otherwise two.
  const auto takeShort = [&] {
    // With M, "7/3" reads 7 while "12/3" reads 12.
    const bool two =
        pos + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[pos + 1]));
    return ToInt(take(two ? 2 : 1));
  };
  for (const TDateFormatToken& t : Tokens_) {
    switch (t.Kind) {
      case dftYYYY:
      case dftYEAR:
        y = ToInt(take(4));
        break;
      case dftYY: {
        const int v = ToInt(take(2));
        // Two-digit years pivot at 30: 29 reads as 2029, 30 as 1930.
        y = v < 30 ? 2000 + v : 1900 + v;
        break;
      }
      case dftQ:
        m = 3 * (ToInt(take(1)) - 1);
        break;
      case dftMM:
        m = ToInt(take(2));
        break;
      case dftDD:
        d = ToInt(take(2));
        break;
      case dftHH24:
        h = ToInt(take(2));
        break;
      case dftNN:
        n = ToInt(take(2));
        break;
      case dftSS:
        s = ToInt(take(2));
        break;
      case dftM:
        m = takeShort();
        break;
      case dftD:
        d = takeShort();
        break;
      case dftHH12:
      case dftHH:
      case dftH24:
        h = takeShort();
        break;
      case dftN:
        n = takeShort();
        break;
      case dftS:
        s = takeShort();
        break;
      case dftAMPM: {
        const std::string word(take(2));
        const std::string upper = Upper(word);
        // PM adds 12 to the hour read so far, so the hour token must come before AMPM in the
        // format; "02PM" with "HH24AMPM" gives 14.
        if (upper == "PM")
          h += 12;
        else if (upper != "AM")
          throw EVexException(30129, "AM/PM word expected, but '%s' found", {word});
        break;
      }
      default:
        // Literals and keywords without a case here skip as many characters as the token's text
        // has, without checking them.
        take(t.Text.size());
        break;
    }
  }
  TDateTime date = 0;
  // The date is encoded only when year, month and day were all read as nonzero; otherwise date
  // stays 0, 1899-12-30, and the result carries only the time.
  if (y != 0 && m != 0 && d != 0 && !TryEncodeDate(y, m, d, date))
    throw EConvertError("Invalid argument to date encode");
  TDateTime time;
  // Hour, minute and second left unread stay 0; out-of-range values raise EConvertError.
  if (!TryEncodeTime(h, n, s, 0, time)) throw EConvertError("Invalid argument to time encode");
  return CombineDateAndTime(date, time);
}

int32_t TDateFormater::EstimatedLength() const {
  // Fixed widths per token kind, not measured from the locale's names or from any value.
  int32_t length = 0;
  for (const TDateFormatToken& t : Tokens_) {
    switch (t.Kind) {
      case dftYYYY:
      case dftYEAR:
      case dftRM:
        length += 4;
        break;
      case dftQ:
        length += 1;
        break;
      case dftMONTH:
        length += 9;
        break;
      case dftMON:
      case dftDDD:
      case dftDY:  // the day of the year has up to three digits
        length += 3;
        break;
      case dftDAY:
        length += 12;
        break;
      case dftLiteral:
        length += int32_t(t.Text.size());
        break;
      default:
        // Two-digit numbers, AM/PM and the one-or-two-digit kinds all count 2.
        length += 2;
        break;
    }
  }
  return length;
}

TVexDataType TDateFormater::ResultType() const {
  bool hasDate = false, hasTime = false;
  for (const TDateFormatToken& t : Tokens_) {
    // Relies on the enum order: kinds up to dftD are date parts, dftHH12 through dftAMPM time
    // parts, and literals count as neither, so a format of literals alone gives vdtDateTime.
    if (t.Kind <= dftD)
      hasDate = true;
    else if (t.Kind <= dftAMPM)
      hasTime = true;
  }
  if (hasDate && !hasTime) return vdtDate;
  if (hasTime && !hasDate) return vdtTime;
  return vdtDateTime;
}
