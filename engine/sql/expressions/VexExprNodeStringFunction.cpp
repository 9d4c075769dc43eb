// Evaluation of the string functions in ANSI or wide text as the argument is, and the size
// rules of their results.
#include "engine/sql/expressions/VexExprNodeStringFunction.h"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/expressions/VexExprResultShape.h"

namespace {

bool IsTrimmed(char16_t c) {
  // Every code point up to and including the space is blank, so control characters are trimmed as
  // well.
  return c <= u' ';
}

template <class S>
S Trimmed(const S& s, bool left, bool right) {
  using TChar = typename S::value_type;
  auto blank = [](TChar c) {
    // ANSI characters are widened as unsigned bytes (0 to 255) before the test.
    return IsTrimmed(sizeof(TChar) == 1 ? char16_t(static_cast<unsigned char>(c))
                                        : char16_t(c));
  };
  // For example, "  ab " trimmed on both sides gives from = 2 and to = 4, so the result is "ab".
  size_t from = 0, to = s.size();
  if (left)
    while (from < to && blank(s[from])) ++from;
  if (right)
    while (to > from && blank(s[to - 1])) --to;
  return s.substr(from, to - from);
}

// The argument as text: a non-text value becomes STRING.
void AsText(TVexVariant& v) {
  if (!v.IsText()) v.CastTo(vstString);
}

}  // namespace

TVexVariant& TVexExprNodeStringFunction::GetValue() {
  switch (Operator) {
    case eoConcat: {
      // The first operand fixes the kind of text (ANSI or wide), and the later operands are
      // appended to it by Add.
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
      // A NULL argument gives NULL for UPPER, LOWER and every TRIM.
      if (Value.IsNull()) return Value;
      AsText(Value);
      // Left trimming applies to TRIM and LTRIM, right trimming to TRIM and RTRIM. UPPER and LOWER
      // ignore both flags.
      const bool left = Operator != eoRTrim, right = Operator != eoLTrim;
      // Wide text stays wide and ANSI text stays ANSI.
      if (Value.IsWideText()) {
        const std::u16string s = Value.AsWideString();
        Value.SetAsWideString(Operator == eoUpper   ? VexWideUpperCase(s)
                              : Operator == eoLower ? VexWideLowerCase(s)
                                                    : Trimmed(s, left, right));
      } else {
        const std::string s = Value.AsString();
        Value.SetAsString(Operator == eoUpper   ? VexAnsiUpperCase(s)
                          : Operator == eoLower ? VexAnsiLowerCase(s)
                                                : Trimmed(s, left, right));
      }
      return Value;
    }
    case eoLength: {
      TVexVariant v;
      v.Assign(Children.at(0)->GetValue(), true);
      int32_t length = 0;
      if (!v.IsNull()) {
        AsText(v);
        // LENGTH of NULL is 0 here, not NULL. Any negative length reported for the text is raised
        // to 0.
        length = std::max(0, v.TextLength());
      }
      Value.Clear(vstInteger);
      Value.SetAsInteger(length);
      return Value;
    }
    case eoPosition: {
      TVexVariant needle;
      needle.Assign(Children.at(0)->GetValue(), true);
      const TVexVariant& hay = Children.at(1)->GetValue();
      // Both strings are compared as wide text. A NULL or empty needle, or one that is not found,
      // gives 0. Otherwise the position is 1-based: POSITION('b' IN 'abc') finds index 1 and
      // answers 2.
      const std::u16string n = needle.IsNull() ? std::u16string() : needle.AsWideString();
      const std::u16string h = hay.IsNull() ? std::u16string() : hay.AsWideString();
      const size_t at = n.empty() ? std::u16string::npos : h.find(n);
      Value.Clear(vstInteger);
      Value.SetAsInteger(at == std::u16string::npos ? 0 : int32_t(at) + 1);
      return Value;
    }
    case eoSubstring:
      EvaluateSubstring();
      return Value;
    default:
      throw EVexException(30131, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

void TVexExprNodeStringFunction::EvaluateSubstring() {
  Value.Assign(Children.at(0)->GetValue(), true);
  if (Value.IsNull()) return;
  AsText(Value);
  // A start of 0 or less reads from the first character, and the length is not shortened for it.
  // For example, SUBSTRING('abcde' FROM 0 FOR 2) gives "ab".
  const int64_t start = std::max<int64_t>(1, Children.at(1)->GetValue().AsLargeInt());
  std::optional<int64_t> length;
  if (Children.size() > 2) {
    length = Children[2]->GetValue().AsLargeInt();
    // A negative length is no length at all: refused rather than read as "none".
    if (*length < 0) CheckExprTextSize(*length, "SUBSTRING");
  }
  auto part = [&](const auto& s) {
    using S = std::decay_t<decltype(s)>;
    const int64_t size = int64_t(s.size());
    // For example, 'abc' from 5 gives the empty string. From 2 for 10 gives rest = 2, so the
    // result is "bc".
    if (start > size) return S();
    const int64_t rest = size - (start - 1);
    return s.substr(size_t(start - 1), size_t(length ? std::min(*length, rest) : rest));
  };
  if (Value.IsWideText()) Value.SetAsWideString(part(Value.AsWideString()));
  else Value.SetAsString(part(Value.AsString()));
}

TVexDataType TVexExprNodeStringFunction::GetDataType() {
  // LENGTH and POSITION always answer integers, whatever their arguments are.
  if (Operator == eoLength || Operator == eoPosition) return vdtInteger;
  TVexDataType t = Operator == eoConcat ? TVexExprNode::GetDataType()
                                        : Children.at(0)->GetDataType();
  // Memo types yield the matching non-memo string types, and a non-text argument yields vdtString.
  if (t == vdtMemo) return vdtString;
  if (t == vdtWideMemo) return vdtWideString;
  return IsTextDataType(t) ? t : vdtString;
}

int32_t TVexExprNodeStringFunction::GetDataSize() {
  switch (Operator) {
    case eoLength:
    case eoPosition:
      return 0;
    case eoConcat: {
      // Every child index is passed, so CastChildrenTo may replace operands. The sizes are
      // therefore read after the casts, and the sum is capped at INT32_MAX.
      std::vector<size_t> all(Children.size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      CastChildrenTo(*this, GetDataType(), all);
      int64_t size = 0;
      for (auto& c : Children) size += c->GetDataSize();
      return int32_t(std::min<int64_t>(size, INT32_MAX));
    }
    case eoSubstring: {
      const int32_t size = Children.at(0)->GetDataSize();
      // A sized argument bounds the result. Otherwise a constant third argument gives the size, so
      // SUBSTRING(memo FROM 1 FOR 20) is sized 20.
      if (size > 0) return size;
      if (Children.size() > 2 && IsConstantExpression(*Children[2])) {
        const int64_t length = Children[2]->GetValue().AsLargeInt();
        CheckExprTextSize(length, "SUBSTRING");
        return int32_t(length);
      }
      return 4096;
    }
    default:
      // UPPER, LOWER and the TRIM functions keep their argument's size.
      return Children.at(0)->GetDataSize();
  }
}
