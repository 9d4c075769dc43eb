// Reading, writing and converting values in storage representation.
#include "engine/base/values/VexValueConvert.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"

// EXTENDED values are copied as the first 10 bytes of a long double, which is only the stored
// format when long double is the x87 80-bit type; elsewhere the build stops here instead of
// misreading values.
static_assert(LDBL_MANT_DIG == 64, "EXTENDED needs the x87 80-bit long double");

namespace {

// Builds the value from the highest byte down, so byte 0 is least significant regardless of host
// byte order: bytes 34 12 with n = 2 give 0x1234.
uint64_t ReadLE(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Writes only the low n bytes of v and drops the rest, so -1 written with n = 2 becomes FF FF.
void WriteLE(uint8_t* p, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The magnitudes from which a value rounds to infinity in a single or double: halfway between
// the largest finite value and the next power of two (the tie rounds up, away from the odd
// largest value).
const long double kSingleLimit = std::ldexp(1.0L, 128) - std::ldexp(1.0L, 103);
// Both limits are exact in long double: 2^128 - 2^103 needs 25 mantissa bits and 2^1024 - 2^970
// needs 54, well within 64.
const long double kDoubleLimit = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);

// Narrowing as the FPU rounds it, without a conversion that C++ leaves undefined.
template <class T>
T Narrow(long double v, long double limit, T largest) {
  // A magnitude below the largest finite value is in range, so the cast is defined; NaN also
  // passes straight through.
  if (std::isnan(v) || std::fabs(v) < largest) return T(v);
  if (std::fabs(v) >= limit)
    return v > 0 ? std::numeric_limits<T>::infinity() : -std::numeric_limits<T>::infinity();
  // Magnitudes from largest up to just below limit round down to plus or minus largest instead of
  // to infinity.
  return v > 0 ? largest : -largest;
}

// Raises 30052 when the pair of types has no conversion at all. Being noreturn, it lets the switch
// defaults end without a return value.
[[noreturn]] void NoCast(TVexStorageType s, TVexStorageType d) {
  throw EVexException(30052, "Cannot cast from '%s' to '%s'",
                      {StorageTypeName(s), StorageTypeName(d)});
}

// Raises 30051 when the pair converts in general but this value does not, for example unparsable
// text or an out-of-range number.
[[noreturn]] void CastFailed(TVexStorageType s, TVexStorageType d) {
  throw EVexException(30051, "Cannot cast from '%s' to '%s'",
                      {StorageTypeName(s), StorageTypeName(d)});
}

// The value classes that conversion distinguishes.
enum class Kind { Text, Integer, Float, Date, Time, DateTime, Logical, Other };

// MEMO and WIDEMEMO count as text, so they convert out through FromText. BLOB, BYTES and VARBYTES
// fall to Other.
Kind KindOf(TVexStorageType t) {
  if (IsTextStorageType(t) || t == vstMemo || t == vstWideMemo) return Kind::Text;
  if (IsIntegerStorageType(t)) return Kind::Integer;
  if (IsFloatStorageType(t)) return Kind::Float;
  if (t == vstDate) return Kind::Date;
  if (t == vstTime) return Kind::Time;
  if (t == vstDateTime) return Kind::DateTime;
  if (t == vstLogical) return Kind::Logical;
  return Kind::Other;
}

// Sets size to the type's fixed width before allocating, so each Block helper reports the slot
// size to its caller through the same reference.
TVexMemoryBlock FixedBlock(TVexStorageType type, int32_t& size) {
  size = FixedValueSize(type);
  return TVexMemoryBlock(size, true);
}

// WriteStoredInteger keeps only the low bytes of v, so 300 written as BYTE reads back as 44, since
// 0x12C becomes 0x2C.
TVexMemoryBlock IntegerBlock(TVexStorageType type, int64_t v, int32_t& size) {
  TVexMemoryBlock b = FixedBlock(type, size);
  WriteStoredInteger(b.Data(), type, v);
  return b;
}

TVexMemoryBlock FloatBlock(TVexStorageType type, long double v, int32_t& size) {
  TVexMemoryBlock b = FixedBlock(type, size);
  WriteStoredFloat(b.Data(), type, v);
  return b;
}

TVexMemoryBlock Int32Block(TVexStorageType type, int32_t v, int32_t& size) {
  TVexMemoryBlock b = FixedBlock(type, size);
  WriteStoredInt32(b.Data(), v);
  return b;
}

// The date goes at offset 0 and the time at offset 4, the layout that VexConvertValue reads back.
TVexMemoryBlock DateTimeBlock(TVexDateTimeRaw raw, int32_t& size) {
  TVexMemoryBlock b = FixedBlock(vstDateTime, size);
  WriteStoredInt32(b.Data(), raw.Date);
  WriteStoredInt32(b.Data() + 4, raw.Time);
  return b;
}

TVexMemoryBlock LogicalBlock(bool v, int32_t& size) {
  TVexMemoryBlock b = FixedBlock(vstLogical, size);
  // True is written as FFFF; readers treat any nonzero pair of bytes as true.
  WriteLE(b.Data(), v ? 0xFFFF : 0, 2);
  return b;
}

// A text for a text destination; ANSI and wide are converted through the code page.
TVexMemoryBlock TextBlock(TVexStorageType dst, const std::string& ansi, int32_t& size) {
  return IsWideStorageType(dst) ? MakeWideBlock(AnsiToWide(ansi), size) : MakeAnsiBlock(ansi, size);
}

// Truncation toward zero to a 64-bit integer; values outside its range cannot convert.
bool TruncToInt64(long double v, int64_t& out) {
  if (!std::isfinite(v)) return false;
  const long double t = std::truncl(v);
  // The range of int64 is [-2^63, 2^63); both bounds are exact in long double. Truncation turns
  // 9.9 into 9 and -9.9 into -9.
  if (t < -9223372036854775808.0L || t >= 9223372036854775808.0L) return false;
  out = int64_t(t);
  return true;
}

TVexMemoryBlock FromText(const uint8_t* src, int32_t srcSize, TVexStorageType s, TVexStorageType d,
                         int32_t& size) {
  // WIDEMEMO counts as a wide source, while MEMO is read as ANSI.
  const bool wideSource = IsWideStorageType(s) || s == vstWideMemo;
  if (IsTextStorageType(d)) {
    if (wideSource && IsWideStorageType(d))
      return MakeWideBlock(ReadStoredWide(src, srcSize), size);
    if (!wideSource && !IsWideStorageType(d))
      return MakeAnsiBlock(ReadStoredAnsi(src, srcSize), size);
    if (wideSource) return MakeAnsiBlock(WideToAnsi(ReadStoredWide(src, srcSize)), size);
    return MakeWideBlock(AnsiToWide(ReadStoredAnsi(src, srcSize)), size);
  }
  // A wide source is first brought to ANSI, so every parse below works on one string.
  const std::string text =
      wideSource ? WideToAnsi(ReadStoredWide(src, srcSize)) : ReadStoredAnsi(src, srcSize);
  switch (KindOf(d)) {
    case Kind::Integer: {
      // CARDINAL takes the 64-bit conversion too, so that its values above 2^31 convert.
      const bool wide64 = d == vstLargeInt || d == vstCardinal;
      const std::optional<int64_t> v =
          wide64 ? TryStrToInt64(text) : std::optional<int64_t>(TryStrToInt(text));
      if (!v) CastFailed(s, d);
      return IntegerBlock(d, *v, size);
    }
    case Kind::Float: {
      // CURRENCY uses TryStrToCurr; the other floating types use TryStrToFloat.
      const auto v =
          d == vstCurrency ? std::optional<long double>(TryStrToCurr(text)) : TryStrToFloat(text);
      // A parsed value beyond the destination's range raises 30051 rather than being stored as an
      // infinity.
      if (!v || !FitsFloatType(*v, d)) CastFailed(s, d);
      return FloatBlock(d, *v, size);
    }
    case Kind::Date: {
      // Tries the ISO date-time, then ISO date, then locale date formats, and the first that
      // parses wins; the result is stored as a day number.
      auto v = TryParseIsoDateTime(text);
      if (!v) v = TryParseIsoDate(text);
      if (!v) v = TryStrToDate(text);
      if (!v) CastFailed(s, d);
      return Int32Block(d, DateTimeToDayNumber(*v), size);
    }
    case Kind::Time: {
      // Tries the ISO time, then the locale time format, and stores the result as milliseconds.
      auto v = TryParseIsoTime(text);
      if (!v) v = TryStrToTime(text);
      if (!v) CastFailed(s, d);
      return Int32Block(d, DateTimeToMs(*v), size);
    }
    case Kind::DateTime: {
      auto v = TryParseIsoDateTime(text);
      if (!v) v = TryParseIsoDate(text);
      if (!v) v = TryStrToDateTime(text);
      if (!v) CastFailed(s, d);
      return DateTimeBlock(DateTimeToDateTimeRaw(*v), size);
    }
    case Kind::Logical: {
      const std::string upper = VexAnsiUpperCase(text);
      // Only "1" or "true" in any case give true; any other text, "yes" included, gives false, and
      // this case never fails.
      return LogicalBlock(upper == "1" || upper == "TRUE", size);
    }
    default:
      if (d == vstBlob) {
        // Text goes to BLOB as its bytes plus the terminator, so "abc" becomes 4 bytes.
        size = int32_t(text.size() + 1);
        return MakeBytesBlock(text.c_str(), size);
      }
      NoCast(s, d);
  }
}

TVexMemoryBlock FromInteger(int64_t v, TVexStorageType s, TVexStorageType d, int32_t& size) {
  switch (KindOf(d)) {
    case Kind::Text:
      if (d == vstMemo || d == vstWideMemo) NoCast(s, d);
      // CARDINAL is printed as unsigned; ReadStoredInteger has already zero-extended it.
      return TextBlock(d, s == vstCardinal ? UIntToStr(uint32_t(v)) : IntToStr(v), size);
    case Kind::Integer:
      return IntegerBlock(d, v, size);
    case Kind::Float:
      // Every int64 is exact in the 64-bit mantissa of long double, so this widening loses
      // nothing.
      return FloatBlock(d, (long double)v, size);
    case Kind::Date:
    case Kind::Time:
      // Keeps the low 32 bits as the raw day number or millisecond count, so a LARGEINT of 2^32 +
      // 5 becomes 5.
      return Int32Block(d, int32_t(uint32_t(uint64_t(v))), size);
    case Kind::DateTime:
      return DateTimeBlock({int32_t(uint32_t(uint64_t(v))), 0}, size);
    case Kind::Logical:
      return LogicalBlock(v != 0, size);
    default:
      NoCast(s, d);
  }
}

TVexMemoryBlock FromFloat(long double v, TVexStorageType s, TVexStorageType d, int32_t& size) {
  int64_t i;
  switch (KindOf(d)) {
    case Kind::Text:
      if (d == vstMemo || d == vstWideMemo) NoCast(s, d);
      // CURRENCY is formatted by CurrToStr and EXTENDED by ExtendedToStr; FloatToStr receives 7
      // for SINGLE and 15 for FLOAT.
      if (s == vstCurrency) return TextBlock(d, CurrToStr(double(v)), size);
      if (s == vstExtended) return TextBlock(d, ExtendedToStr(v), size);
      return TextBlock(d, FloatToStr(v, s == vstSingle ? 7 : 15), size);
    case Kind::Integer:
      // Truncates toward zero (3.99 gives 3), then IntegerBlock keeps the destination's low bytes.
      if (!TruncToInt64(v, i)) CastFailed(s, d);
      return IntegerBlock(d, i, size);
    case Kind::Float:
      // Never an infinity or NaN: a value beyond the destination's range does not convert.
      if (!FitsFloatType(v, d)) CastFailed(s, d);
      return FloatBlock(d, v, size);
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime:
      // As for integers: the number is the raw day number or millisecond count.
      if (s == vstCurrency) NoCast(s, d);
      if (!TruncToInt64(v, i) || i < INT32_MIN || i > INT32_MAX) CastFailed(s, d);
      if (d == vstDateTime) return DateTimeBlock({int32_t(i), 0}, size);
      return Int32Block(d, int32_t(i), size);
    case Kind::Logical:
      return LogicalBlock(v != 0, size);
    default:
      NoCast(s, d);
  }
}

TVexMemoryBlock FromDateTime(TVexDateTimeRaw raw, TVexStorageType s, TVexStorageType d,
                             int32_t& size) {
  // raw.Date is the day number of DATE and DATETIME; raw.Time the milliseconds of TIME and
  // DATETIME.
  const bool isNullDate =
      s != vstTime && raw.Date == kVexNullDate && (s == vstDate || raw.Time == 0);
  // Integer and non-DATETIME float destinations get only this number, so a DATETIME converted to
  // INTEGER keeps its day number and loses its time.
  const int32_t number = s == vstTime ? raw.Time : raw.Date;
  switch (KindOf(d)) {
    case Kind::Text: {
      if (d == vstMemo || d == vstWideMemo) NoCast(s, d);
      std::string text;
      // A null date or date-time produces empty text rather than a formatted day.
      if (s == vstDate)
        text = raw.Date == kVexNullDate ? "" : DateToStr(DayNumberToDateTime(raw.Date));
      else if (s == vstTime)
        text = raw.Time == kVexNullDate ? "" : TimeToStr(MsToDateTime(raw.Time));
      else
        text = raw.Date == kVexNullDate ? "" : DateTimeToStr(DateTimeRawToDateTime(raw));
      return TextBlock(d, text, size);
    }
    case Kind::Integer:
      return IntegerBlock(d, number, size);
    case Kind::Float:
      // DATETIME to a floating type converts the whole value through DateTimeRawToDateTime, which
      // keeps the time; a null date gives 0.
      if (s == vstDateTime)
        return FloatBlock(
            d, raw.Date == kVexNullDate ? 0.0L : (long double)DateTimeRawToDateTime(raw), size);
      return FloatBlock(d, number, size);
    case Kind::Date:
      // A time of day lies on the date-time value's day 0, 1899-12-30.
      return Int32Block(d, s == vstTime ? kVexDateDelta : raw.Date, size);
    case Kind::Time:
      return Int32Block(d, s == vstDate ? raw.Date % kVexMsPerDay : raw.Time, size);
    case Kind::DateTime:
      // A TIME becomes a DATETIME on day kVexDateDelta; a DATE gets time 0 below.
      if (s == vstTime) return DateTimeBlock({kVexDateDelta, raw.Time}, size);
      return DateTimeBlock({raw.Date, s == vstDate ? 0 : raw.Time}, size);
    case Kind::Logical:
      return LogicalBlock(s == vstTime ? raw.Time != kVexNullDate : !isNullDate, size);
    default:
      NoCast(s, d);
  }
}

TVexMemoryBlock FromLogical(bool v, TVexStorageType s, TVexStorageType d, int32_t& size) {
  switch (KindOf(d)) {
    case Kind::Text:
      if (d == vstMemo || d == vstWideMemo) NoCast(s, d);
      return TextBlock(d, BoolToStr(v), size);
    case Kind::Integer:
      // True gives 1 and false gives 0 for every integer width; CURRENCY is refused below while
      // the other floating types receive 1 or 0.
      return IntegerBlock(d, v ? 1 : 0, size);
    case Kind::Float:
      if (d == vstCurrency) NoCast(s, d);
      return FloatBlock(d, v ? 1 : 0, size);
    case Kind::Logical:
      return LogicalBlock(v, size);
    default:
      NoCast(s, d);
  }
}

}  // namespace

// Signed types are sign-extended by the casts and unsigned ones zero-extended: byte FF reads as -1
// as SHORTINT but as 255 as BYTE. Non-integer types give 0.
int64_t ReadStoredInteger(const uint8_t* p, TVexStorageType type) {
  switch (type) {
    case vstShortInt:
      return int8_t(p[0]);
    case vstSmallInt:
      return int16_t(ReadLE(p, 2));
    case vstInteger:
      return int32_t(ReadLE(p, 4));
    case vstLargeInt:
      return int64_t(ReadLE(p, 8));
    case vstByte:
      return p[0];
    case vstWord:
      return int64_t(ReadLE(p, 2));
    case vstCardinal:
      return int64_t(ReadLE(p, 4));
    default:
      return 0;
  }
}

void WriteStoredInteger(uint8_t* p, TVexStorageType type, int64_t v) {
  // The width comes from FixedValueSize, so a type without a fixed width writes nothing.
  WriteLE(p, uint64_t(v), FixedValueSize(type));
}

long double ReadExtended(const uint8_t* p) {
  // Starting from zero leaves any bytes of long double beyond the 10 copied cleared.
  long double v = 0;
  std::memcpy(&v, p, 10);
  return v;
}

void WriteExtended(uint8_t* p, long double v) {
  std::memcpy(p, &v, 10);
}

long double ReadStoredFloat(const uint8_t* p, TVexStorageType type) {
  switch (type) {
    case vstSingle: {
      // The bits are assembled little-endian and then copied into the float, which avoids
      // reinterpreting the slot's bytes in place. CURRENCY is read the same way as a double.
      const uint32_t bits = uint32_t(ReadLE(p, 4));
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case vstFloat:
    case vstCurrency: {
      const uint64_t bits = ReadLE(p, 8);
      double d;
      std::memcpy(&d, &bits, 8);
      return d;
    }
    case vstExtended:
      return ReadExtended(p);
    default:
      return 0;
  }
}

void WriteStoredFloat(uint8_t* p, TVexStorageType type, long double v) {
  switch (type) {
    case vstSingle: {
      // Out of the single range the value becomes an infinity (as the FPU does); callers that
      // store values check FitsFloatType first.
      const float f = Narrow<float>(v, kSingleLimit, FLT_MAX);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      WriteLE(p, bits, 4);
      break;
    }
    case vstFloat:
    case vstCurrency: {
      const double d = Narrow<double>(v, kDoubleLimit, DBL_MAX);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      WriteLE(p, bits, 8);
      break;
    }
    case vstExtended:
      WriteExtended(p, v);
      break;
    default:
      break;
  }
}

bool FitsFloatType(long double v, TVexStorageType type) {
  // NaN and infinities fit no type. EXTENDED and non-floating types accept any finite value, while
  // 1e39 fails SINGLE but fits FLOAT.
  if (!std::isfinite(v)) return false;
  switch (type) {
    case vstSingle:
      return std::fabs(v) < kSingleLimit;
    case vstFloat:
    case vstCurrency:
      return std::fabs(v) < kDoubleLimit;
    default:
      return true;
  }
}

int32_t ReadStoredInt32(const uint8_t* p) {
  return int32_t(ReadLE(p, 4));
}
void WriteStoredInt32(uint8_t* p, int32_t v) {
  WriteLE(p, uint32_t(v), 4);
}

std::string ReadStoredAnsi(const uint8_t* p, int32_t size) {
  const char* c = reinterpret_cast<const char*>(p);
  int32_t n = 0;
  while (n < size && c[n] != 0) ++n;
  return std::string(c, size_t(n));
}

std::u16string ReadStoredWide(const uint8_t* p, int32_t size) {
  std::u16string out;
  // Reads little-endian 16-bit units up to the first zero unit; an odd trailing byte is ignored,
  // so a size of 5 yields at most 2 units.
  for (int32_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = char16_t(p[i] | p[i + 1] << 8);
    if (c == 0) break;
    out += c;
  }
  return out;
}

int32_t FixedValueSize(TVexStorageType type) {
  // Gives 0 for variable-length and unknown codes, which keeps StorageTypeSize from raising 30050
  // on them; fixed types ask StorageTypeSize with length 0, which they ignore.
  if (IsTextStorageType(type) || IsBlobStorageType(type) || type == vstBytes ||
      type == vstVarBytes || type == vstUnknown || type > kVexMaxStorageType)
    return 0;
  return StorageTypeSize(type, 0);
}

TVexMemoryBlock MakeAnsiBlock(const std::string& text, int32_t& size) {
  // The size includes one terminating byte: "abc" gives 4.
  size = int32_t(text.size() + 1);
  TVexMemoryBlock b(size, true);
  std::memcpy(b.Data(), text.data(), text.size());
  return b;
}

TVexMemoryBlock MakeWideBlock(const std::u16string& text, int32_t& size) {
  // Each unit is written little-endian, plus a terminating unit: "abc" gives (3 + 1) * 2 = 8
  // bytes.
  size = int32_t((text.size() + 1) * 2);
  TVexMemoryBlock b(size, true);
  for (size_t i = 0; i < text.size(); ++i) WriteLE(b.Data() + 2 * i, text[i], 2);
  return b;
}

TVexMemoryBlock MakeBytesBlock(const void* data, int32_t count) {
  TVexMemoryBlock b(count, false);
  std::memcpy(b.Data(), data, size_t(count));
  return b;
}

TVexMemoryBlock VexConvertValue(const uint8_t* src, int32_t srcSize, TVexStorageType s,
                                TVexStorageType d, int32_t& size) {
  // Unknown or out-of-range codes on either side raise 30052 before anything is read.
  if (s == vstUnknown || d == vstUnknown || s > kVexMaxStorageType || d > kVexMaxStorageType)
    NoCast(s, d);
  // A negative srcSize asks for the size to be measured: ANSI text by strlen plus the terminator,
  // wide text by scanning to its zero unit, and fixed types by their width.
  if (srcSize < 0) {
    if (s == vstChar || s == vstString)
      srcSize = int32_t(std::strlen(reinterpret_cast<const char*>(src)) + 1);
    else if (s == vstWideChar || s == vstWideString)
      srcSize = int32_t(ReadStoredWide(src, INT32_MAX - 1).size() + 1) * 2;
    else
      srcSize = FixedValueSize(s);
  }
  if (s == d) {
    // A same-type value is copied byte for byte; one whose measured or given size is 0 is refused.
    if (srcSize == 0) NoCast(s, d);
    size = srcSize;
    return MakeBytesBlock(src, srcSize);
  }
  // BLOB and byte sources convert to nothing except their own type, and BYTES, VARBYTES, MEMO and
  // WIDEMEMO accept no other type, so the From helpers never see these pairs.
  if (s == vstBlob || s == vstBytes || s == vstVarBytes || d == vstBytes || d == vstVarBytes ||
      d == vstMemo || d == vstWideMemo)
    NoCast(s, d);
  const int32_t fixed = FixedValueSize(s);
  if (fixed > 0 && srcSize < fixed) CastFailed(s, d);  // a value cut short cannot be read
  // Each source class is decoded once into a plain value, and its From helper then chooses by the
  // destination's class.
  switch (KindOf(s)) {
    case Kind::Text:
      return FromText(src, srcSize, s, d, size);
    case Kind::Integer:
      return FromInteger(ReadStoredInteger(src, s), s, d, size);
    case Kind::Float:
      return FromFloat(ReadStoredFloat(src, s), s, d, size);
    case Kind::Date:
      return FromDateTime({ReadStoredInt32(src), 0}, s, d, size);
    case Kind::Time:
      return FromDateTime({0, ReadStoredInt32(src)}, s, d, size);
    case Kind::DateTime:
      return FromDateTime(NormalizeDateTimeRaw({ReadStoredInt32(src), ReadStoredInt32(src + 4)}), s,
                          d, size);
    case Kind::Logical:
      // Any nonzero pair of bytes counts as true, matching the FFFF written by LogicalBlock.
      return FromLogical(ReadLE(src, 2) != 0, s, d, size);
    default:
      NoCast(s, d);
  }
}
