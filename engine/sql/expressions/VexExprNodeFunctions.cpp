// Evaluation of the function nodes through the variant layer: arithmetic in the promoted type
// of the operands, text functions in ANSI or wide text as the argument is, aggregates over the
// rows of a group, CASE and COALESCE.
#include "engine/sql/expressions/VexExprNodeFunctions.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdlib>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexDecimalRounding.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexTypesRoutines.h"

TVexVariant& TVexExprNodeArithmetic::GetValue() {
  // Every operator here needs at least one operand.
  if (Children.empty()) throw EVexException(30131, "Unknown operator: '%s'", {"unknown"});
  // Codes from ABS to SQRT are the math functions, evaluated apart from the variant arithmetic
  // below.
  if (Operator >= eoAbs && Operator <= eoSqrt) {
    EvaluateMath();
    return Value;
  }
  // The first operand is copied into Value, which then takes the other operands in place through
  // the variant layer.
  Value.Assign(Children[0]->GetValue(), true);
  switch (Operator) {
    case eoSum:
      // The sum adds each later term in order, each step in the promoted type of its operands.
      for (size_t i = 1; i < Children.size(); ++i) Value.Add(Children[i]->GetValue());
      return Value;
    case eoNegate:
      Value.Negate();
      return Value;
    case eoMultiply:
      // Product and quotient use exactly two operands; at() raises std::out_of_range when the
      // second is missing.
      Value.Multiply(Children.at(1)->GetValue());
      return Value;
    case eoDivide:
      Value.Divide(Children.at(1)->GetValue());
      return Value;
    default:
      throw EVexException(30131, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

void TVexExprNodeArithmetic::EvaluateMath() {
  const TVexVariant& x = Children[0]->GetValue();
  switch (Operator) {
    case eoAbs: {
      Value.Assign(x, true);
      // ABS negates only negative numbers; NULL and non-numeric values pass through unchanged.
      if (!Value.IsNull() && Value.IsNumeric() && Value.AsFloat() < 0) Value.Negate();
      return;
    }
    case eoSqr: {
      Value.Assign(x, true);
      // SQR multiplies the copy by the argument itself and stays in the argument's type, as
      // GetDataType declares.
      Value.Multiply(x);
      return;
    }
    case eoCeil:
    case eoFloor:
    case eoSign:
    case eoRand: {
      // These four functions compute in double and give an INTEGER.
      const double v = x.AsFloat();
      double r;
      // RAND(v) draws from 0 to v-1 when v is at least 1 and fits INTEGER, otherwise it gives 0;
      // e.g. RAND(6) gives 0 to 5.
      if (Operator == eoCeil) r = std::ceil(v);
      else if (Operator == eoFloor) r = std::floor(v);
      else if (Operator == eoSign) r = v > 0 ? 1 : v < 0 ? -1 : 0;
      else r = v >= 1 && v <= 2147483647.0 ? double(std::rand() % int64_t(v)) : 0;
      // A result outside INTEGER raises an error, and so does a NaN, which fails both comparisons;
      // e.g. CEIL(3e9) raises one.
      if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw EVexException(30131, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
      Value.Clear(vstInteger);
      Value.SetAsInteger(int32_t(r));
      return;
    }
    case eoRound: {
      const double v = x.AsFloat();
      // The digit count defaults to 0, and the node's RoundingMode is applied, HALFEVEN unless one
      // was given.
      const int32_t digits = Children.size() > 1 ? Children[1]->GetValue().AsInteger() : 0;
      const double r = VexDecimalRound(v, digits, RoundingMode);
      // Only the one-argument form can give an INTEGER; a result outside INTEGER range, or any
      // result with a digit count, is stored as FLOAT.
      if (Children.size() == 1 && r >= -2147483648.0 && r <= 2147483647.0) {
        Value.Clear(vstInteger);
        Value.SetAsInteger(int32_t(r));
      } else {
        Value.Clear(vstFloat);
        Value.SetAsFloat(r);
      }
      return;
    }
    default:
      break;
  }
  // The remaining functions compute in double and store a FLOAT; any code that reaches the default
  // case is taken as SQRT.
  const double v = x.AsFloat();
  double r;
  switch (Operator) {
    case eoAcos: r = std::acos(v); break;
    case eoAsin: r = std::asin(v); break;
    case eoAtan: r = std::atan(v); break;
    case eoCos: r = std::cos(v); break;
    case eoExp: r = std::exp(v); break;
    case eoLog: r = std::log(v); break;
    // POWER takes its exponent from the second operand.
    case eoPower: r = std::pow(v, Children.at(1)->GetValue().AsFloat()); break;
    case eoSin: r = std::sin(v); break;
    default: r = std::sqrt(v); break;
  }
  Value.Clear(vstFloat);
  Value.SetAsFloat(r);
}

TVexDataType TVexExprNodeArithmetic::GetDataType() {
  switch (Operator) {
    case eoAbs:
    case eoSqr:
      // ABS and SQR keep the argument's type.
      return Children.at(0)->GetDataType();
    case eoCeil:
    case eoFloor:
    case eoSign:
    case eoRand:
      return vdtInteger;
    case eoRound:
      return Children.size() == 1 ? vdtInteger : vdtFloat;
    default:
      // The codes from ABS upward not listed above are FLOAT; sum, minus, product and quotient
      // take the base node's type.
      return Operator >= eoAbs ? vdtFloat : TVexExprNode::GetDataType();
  }
}

namespace {

bool IsTrimmed(char16_t c) {
  // Every code unit up to the blank, control characters included, is trimmed.
  return c <= u' ';
}

template <class S>
S Trim(const S& s, bool left, bool right) {
  size_t from = 0, to = s.size();
  if (left)
    while (from < to && IsTrimmed(char16_t(static_cast<unsigned char>(s[from])))) ++from;
  if (right)
    while (to > from && IsTrimmed(char16_t(static_cast<unsigned char>(s[to - 1])))) --to;
  // A text of only blanks trims to empty, where from and to meet.
  return s.substr(from, to - from);
}

std::u16string TrimWide(const std::u16string& s, bool left, bool right) {
  size_t from = 0, to = s.size();
  if (left)
    while (from < to && IsTrimmed(s[from])) ++from;
  if (right)
    while (to > from && IsTrimmed(s[to - 1])) --to;
  return s.substr(from, to - from);
}

// The argument as text: a non-text value becomes STRING.
void AsText(TVexVariant& v) {
  // Text values, ANSI or wide, keep their own kind.
  if (!v.IsText()) v.CastTo(vstString);
}

}  // namespace

TVexVariant& TVexExprNodeStringFunction::GetValue() {
  switch (Operator) {
    case eoConcat: {
      // CONCAT turns the first operand into text and appends the others through the variant
      // addition.
      Value.Assign(Children.at(0)->GetValue(), true);
      AsText(Value);
      for (size_t i = 1; i < Children.size(); ++i) Value.Add(Children[i]->GetValue());
      return Value;
    }
    case eoUpper:
    case eoLower:
    case eoTrim:
    case eoLTrim:
    case eoRTrim: {
      Value.Assign(Children.at(0)->GetValue(), true);
      // A NULL stays NULL for the case and trim functions.
      if (Value.IsNull()) return Value;
      AsText(Value);
      if (Value.IsWideText()) {
        const std::u16string s = Value.AsWideString();
        // TRIM cuts both ends, LTRIM only the left and RTRIM only the right.
        Value.SetAsWideString(Operator == eoUpper   ? VexWideUpperCase(s)
                              : Operator == eoLower ? VexWideLowerCase(s)
                                                    : TrimWide(s, Operator != eoRTrim,
                                                               Operator != eoLTrim));
      } else {
        const std::string s = Value.AsString();
        Value.SetAsString(Operator == eoUpper   ? VexAnsiUpperCase(s)
                          : Operator == eoLower ? VexAnsiLowerCase(s)
                                                : Trim(s, Operator != eoRTrim,
                                                       Operator != eoLTrim));
      }
      return Value;
    }
    case eoLength: {
      TVexVariant v;
      v.Assign(Children.at(0)->GetValue(), true);
      int32_t length = 0;
      // LENGTH of NULL is 0, not NULL; any other value counts the code units of its text form.
      if (!v.IsNull()) {
        AsText(v);
        length = v.IsWideText() ? int32_t(v.AsWideString().size()) : int32_t(v.AsString().size());
      }
      Value.Clear(vstInteger);
      Value.SetAsInteger(length);
      return Value;
    }
    case eoPosition: {
      TVexVariant needle;
      needle.Assign(Children.at(0)->GetValue(), true);
      const TVexVariant& hay = Children.at(1)->GetValue();
      // POSITION compares in wide text; a NULL or empty needle gives 0 and a found needle its
      // 1-based position, e.g. POSITION('b' IN 'abc') is 2.
      const std::u16string n = needle.IsNull() ? std::u16string() : needle.AsWideString();
      const std::u16string h = hay.IsNull() ? std::u16string() : hay.AsWideString();
      const size_t at = n.empty() ? std::u16string::npos : h.find(n);
      Value.Clear(vstInteger);
      Value.SetAsInteger(at == std::u16string::npos ? 0 : int32_t(at) + 1);
      return Value;
    }
    case eoSubstring: {
      Value.Assign(Children.at(0)->GetValue(), true);
      if (Value.IsNull()) return Value;
      AsText(Value);
      // A start below 1 counts as 1, and the length defaults to the whole text.
      const int64_t start = std::max<int64_t>(1, Children.at(1)->GetValue().AsLargeInt());
      const bool wide = Value.IsWideText();
      const std::u16string s = Value.AsWideString();
      int64_t length = int64_t(s.size());
      if (Children.size() > 2) length = Children[2]->GetValue().AsLargeInt();
      std::u16string part;
      // A start past the end or a length of 0 or less gives an empty text; SUBSTRING('hello', 2,
      // 3) takes substr(1, 3), giving 'ell'.
      if (start <= int64_t(s.size()) && length > 0)
        part = s.substr(size_t(start - 1), size_t(std::min<int64_t>(length, int64_t(s.size()))));
      // ANSI input is worked on in wide form and turned back to ANSI.
      if (wide) Value.SetAsWideString(part);
      else Value.SetAsString(WideToAnsi(part));
      return Value;
    }
    default:
      throw EVexException(30131, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

TVexDataType TVexExprNodeStringFunction::GetDataType() {
  // LENGTH and POSITION are INTEGER; otherwise memo types map to their string types and any
  // non-text type to STRING.
  if (Operator == eoLength || Operator == eoPosition) return vdtInteger;
  TVexDataType t = Operator == eoConcat ? TVexExprNode::GetDataType()
                                        : Children.at(0)->GetDataType();
  if (t == vdtMemo) return vdtString;
  if (t == vdtWideMemo) return vdtWideString;
  return IsTextDataType(t) ? t : vdtString;
}

int32_t TVexExprNodeStringFunction::GetDataSize() {
  if (Operator == eoLength || Operator == eoPosition) return 0;
  // CONCAT's size is the sum of its operands' sizes; the other text functions keep the argument's
  // size.
  if (Operator != eoConcat) return Children.at(0)->GetDataSize();
  int32_t size = 0;
  for (auto& c : Children) size += c->GetDataSize();
  return size;
}

// Value keeps its storage type but becomes NULL, and AVG's running sum restarts as a NULL FLOAT.
void TVexExprNodeAggregated::ResetAggregate() {
  Count = 0;
  Value.Clear(Value.StorageType());
  Sum.Clear(vstFloat);
}

void TVexExprNodeAggregated::Accumulate() {
  // COUNT(*) counts rows without evaluating any argument.
  if (Operator == eoAggCountAll) {
    ++Count;
    return;
  }
  const TVexVariant& v = Children.at(0)->GetValue();
  switch (Operator) {
    case eoAggSum:
    case eoAggAvg:
      // SUM and AVG skip NULLs and refuse non-numeric values, with 30132 for SUM and 30133 for
      // AVG.
      if (v.IsNull()) return;
      if (!v.IsNumeric())
        throw EVexException(Operator == eoAggSum ? 30132 : 30133,
                            "Not numeric argument in numeric operator '%s'",
                            {ExprOperatorText(Operator)});
      if (Operator == eoAggSum) {
        if (Count == 0) {
          Value.Assign(v, true);
          // An integer first term widens the running total to LARGEINT.
          if (IsIntegerStorageType(Value.StorageType())) Value.CastTo(vstLargeInt);
        } else {
          Value.Add(v);
        }
      } else {
        if (Count == 0) {
          Sum.Assign(v, true);
          // AVG sums in FLOAT from its first value on.
          Sum.CastTo(vstFloat);
        } else {
          Sum.Add(v);
        }
      }
      ++Count;
      return;
    case eoAggMin:
    case eoAggMax:
      // MIN and MAX take the first non-NULL value and keep it until a later one compares less
      // (code 1, MIN) or greater (code 2, MAX); Count counts only non-NULL values.
      if (Value.IsNull()) {
        Value.Assign(v, true);
      } else if (!v.IsNull()) {
        const int r = v.Compare(Value, true, false, true);
        // On a tie the earlier value is kept.
        if (r == (Operator == eoAggMin ? 1 : 2)) Value.Assign(v, true);
      }
      if (!v.IsNull()) ++Count;
      return;
    case eoAggCount:
      if (!v.IsNull()) ++Count;
      return;
    default:
      throw EVexException(30134, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

TVexVariant& TVexExprNodeAggregated::GetValue() {
  switch (Operator) {
    case eoAggCount:
    case eoAggCountAll:
      Value.Clear(vstInteger);
      Value.SetAsInteger(Count);
      return Value;
    case eoAggAvg:
      // AVG over no non-NULL values is a NULL FLOAT; otherwise it is the FLOAT sum divided by the
      // count, e.g. 1, 2 and 4 give 7.0 / 3.
      if (Count == 0) {
        Value.Clear(vstFloat);
      } else {
        Value.Assign(Sum, true);
        TVexVariant n;
        n.SetAsInteger(Count);
        Value.Divide(n);
      }
      return Value;
    case eoAggSum:
    case eoAggMin:
    case eoAggMax:
      // SUM, MIN and MAX are already held in Value; with no non-NULL values they stay NULL from
      // ResetAggregate.
      return Value;
    default:
      throw EVexException(30134, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

TVexDataType TVexExprNodeAggregated::GetDataType() {
  switch (Operator) {
    case eoAggCount:
    case eoAggCountAll:
      return vdtInteger;
    case eoAggAvg:
      return vdtFloat;
    case eoAggSum: {
      const TVexDataType t = Children.at(0)->GetDataType();
      // SUM keeps a floating or currency argument type; any other type becomes LARGEINT, matching
      // the widening in Accumulate.
      return t == vdtSingle || t == vdtFloat || t == vdtExtended || t == vdtCurrency ? t
                                                                                     : vdtLargeInt;
    }
    default:
      return Children.at(0)->GetDataType();
  }
}

int32_t TVexExprNodeAggregated::GetDataSize() {
  // Only MIN and MAX have a size: the argument's.
  return Operator == eoAggMin || Operator == eoAggMax ? Children.at(0)->GetDataSize() : 0;
}

TVexVariant& TVexExprNodeCase::GetValue() {
  // COALESCE yields the first non-NULL item and evaluates no items after it.
  if (Coalesce) {
    for (auto& c : Children) {
      const TVexVariant& v = c->GetValue();
      if (!v.IsNull()) {
        Value.Assign(v, true);
        return Value;
      }
    }
    Value.Clear(Value.StorageType());
    return Value;
  }
  const size_t first = HasInput ? 1 : 0;
  const size_t pairsEnd = Children.size() - (HasElse ? 1 : 0);
  TVexVariant input;
  if (HasInput) input.Assign(Children[0]->GetValue(), true);
  for (size_t i = first; i + 2 <= pairsEnd; i += 2) {
    const TVexVariant& when = Children[i]->GetValue();
    // A simple CASE compares in normal NULL mode, ignoring case; a searched WHEN needs a true
    // condition.
    const bool match = HasInput ? input.Compare(when, false, false, true) == 0
                                : TruthOf(when) == TVexTruth::True;
    if (match) {
      Value.Assign(Children[i + 1]->GetValue(), true);
      return Value;
    }
  }
  if (HasElse) Value.Assign(Children.back()->GetValue(), true);
  else Value.Clear(Value.StorageType());
  return Value;
}

TVexDataType TVexExprNodeCase::GetDataType() {
  TVexDataType type = vdtUnknown;
  auto take = [&](TVexExprNode& n) {
    const TVexDataType t = n.GetDataType();
    type = type == vdtUnknown ? t : PromoteDataTypes(type, t);
  };
  if (Coalesce) {
    for (auto& c : Children) take(*c);
  } else {
    const size_t first = HasInput ? 1 : 0;
    const size_t pairsEnd = Children.size() - (HasElse ? 1 : 0);
    // Each result sits right after its WHEN, and the ELSE comes last.
    for (size_t i = first + 1; i < pairsEnd; i += 2) take(*Children[i]);
    if (HasElse) take(*Children.back());
  }
  if (type == vdtUnknown) throw EVexException(30283, "Cannot determine expression type");
  return type;
}

int32_t TVexExprNodeCase::GetDataSize() {
  int32_t size = 0;
  // The size is the largest over all children, the input and the WHEN values among them.
  for (auto& c : Children) size = std::max(size, c->GetDataSize());
  return size;
}

TVexVariant& TVexExprNodeSystem::GetValue() {
  Value.Clear(vstInteger);
  // Counter is incremented before it is read, so successive evaluations give consecutive integers.
  Value.SetAsInteger(++Counter);
  return Value;
}

TVexVariant& TVexExprNodeCast::GetValue() {
  Value.Assign(Children.at(0)->GetValue(), true);
  const TVexStorageType target = DataTypeToStorageType(TargetType);
  if (Value.IsNull()) {
    Value.Clear(target);
    return Value;
  }
  Value.CastTo(target);
  if (Value.IsText()) {
    int64_t size = 4096;
    // The size is read from the second child at every evaluation; a negative size cuts to an empty
    // text, and no size keeps up to 4096 characters.
    if (HasSize) size = Children.at(1)->GetValue().AsLargeInt();
    if (size < 0) size = 0;
    if (Value.IsWideText()) {
      const std::u16string s = Value.AsWideString();
      if (int64_t(s.size()) > size) Value.SetAsWideString(s.substr(0, size_t(size)));
    } else {
      const std::string s = Value.AsString();
      if (int64_t(s.size()) > size) Value.SetAsString(s.substr(0, size_t(size)));
    }
  }
  return Value;
}

int32_t TVexExprNodeCast::GetDataSize() {
  if (HasSize) {
    const int64_t size = Children.at(1)->GetValue().AsLargeInt();
    // The written size is clamped into 0 .. INT32_MAX.
    return size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : int32_t(size);
  }
  // Without a size, a text target takes the argument's size and any other target has none.
  return IsTextDataType(TargetType) ? Children.at(0)->GetDataSize() : 0;
}

namespace {
// The local date and time now.
TDateTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                         now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  TDateTime date = 0, time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // A leap second (tm_sec 60) is held at 59 so that encoding the time succeeds.
  TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), ms, time);
  // The encoded date and time are added to give one date-time value.
  return date + time;
}
}  // namespace

TVexVariant& TVexExprNodeDateFunction::GetValue() {
  switch (Operator) {
    case eoCurrentTimestamp:
      // Each form stores the clock reading in its own storage type.
      Value.Clear(vstDateTime);
      Value.SetAsDateTime(LocalNow());
      return Value;
    case eoCurrentDate:
      Value.Clear(vstDate);
      Value.SetAsDate(LocalNow());
      return Value;
    case eoCurrentTime:
      Value.Clear(vstTime);
      Value.SetAsTime(LocalNow());
      return Value;
    case eoExtract: {
      const TVexVariant& v = Children.at(0)->GetValue();
      if (v.IsNull()) {
        Value.Clear(vstWord);
        return Value;
      }
      const bool datePart = DatePart <= dpDay;
      // A date or a time is read in its own type; any other value is read as a date-time.
      const TDateTime when = v.StorageType() == vstDate   ? v.AsDate()
                             : v.StorageType() == vstTime ? v.AsTime()
                                                          : v.AsDateTime();
      int a, b, c, d;
      // The first decoded field serves YEAR and HOUR, the second MONTH and MINUTE, the third DAY
      // and SECOND.
      if (datePart) DecodeDate(when, a, b, c);
      else DecodeTime(when, a, b, c, d);
      const int part = DatePart == dpYear || DatePart == dpHour     ? a
                       : DatePart == dpMonth || DatePart == dpMinute ? b
                                                                     : c;
      Value.Clear(vstWord);
      Value.SetAsWord(uint16_t(part));
      return Value;
    }
    default:
      throw EVexException(30130, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

TVexDataType TVexExprNodeDateFunction::GetDataType() {
  switch (Operator) {
    case eoCurrentTimestamp: return vdtDateTime;
    case eoCurrentDate: return vdtDate;
    case eoCurrentTime: return vdtTime;
    // Only the current-value forms and EXTRACT have a type here; any other code raises 30287.
    case eoExtract: return vdtWord;
    default:
      throw EVexException(30287, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}
