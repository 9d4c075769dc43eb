// Evaluation of arithmetic operators and math functions. Floating functions read their
// argument as FLOAT (NULL raises "Value is Null"); ABS and SQR keep the argument's type; CEIL,
// FLOOR, SIGN, RAND and one-argument ROUND give INTEGER and refuse results beyond it.
#include "engine/sql/expressions/VexExprNodeArithmetic.h"

#include <cmath>
#include <cstdint>
#include <random>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueConvert.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"

namespace {

[[noreturn]] void Overflow() {
  throw EVexException(30054, "Arithmetic overflow");
}

[[noreturn]] void InvalidOperation() {
  throw EVexException(30054, "Invalid floating point operation");
}

// The pseudo-random source of RAND: one per thread, seeded once.
std::mt19937_64& RandomSource() {
  thread_local std::mt19937_64 source{std::random_device{}()};
  return source;
}

}  // namespace

TVexVariant& TVexExprNodeArithmetic::GetValue() {
  if (Children.empty())
    throw EVexException(30131, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  if (Operator >= eoAbs && Operator <= eoSqrt) {
    EvaluateMath();
    return Value;
  }
  if (Operator == eoSum && SumOfSignedIntegers()) return Value;
  Value.Assign(Children[0]->GetValue(), true);
  switch (Operator) {
    case eoSum:
      for (size_t i = 1; i < Children.size(); ++i) {
        TVexExprNode& child = *Children[i];
        if (!IsSubtraction(child)) {
          Value.Add(child.GetValue());
          continue;
        }
        // A subtraction: a text on one side of a date, time or date-time value is read as a
        // value of that type first (a text minus a date is a date difference, not a text).
        TVexVariant& operand = Operand_;
        operand.Assign(child.Children[0]->GetValue(), true);
        if (IsTextStorageType(Value.StorageType()) &&
            IsDateTimeStorageType(operand.StorageType()))
          Value.CastTo(operand.StorageType());
        else if (IsDateTimeStorageType(Value.StorageType()) &&
                 IsTextStorageType(operand.StorageType()))
          operand.CastTo(Value.StorageType());
        operand.Negate();
        Value.Add(operand);
      }
      return Value;
    case eoNegate:
      Value.Negate();
      return Value;
    case eoMultiply:
      Value.Multiply(Children.at(1)->GetValue());
      return Value;
    case eoDivide:
      Value.Divide(Children.at(1)->GetValue());
      return Value;
    default:
      throw EVexException(30131, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

void TVexExprNodeArithmetic::SetIntegerResult(long double r) {
  if (!(r >= -2147483648.0L && r <= 2147483647.0L)) Overflow();
  Value.Clear(vstInteger);
  Value.SetAsInteger(int32_t(r));
}

void TVexExprNodeArithmetic::SetFloatResult(long double r) {
  if (std::isnan(r)) InvalidOperation();
  if (!std::isfinite(double(r))) Overflow();
  Value.Clear(vstFloat);
  Value.SetAsFloat(double(r));
}

void TVexExprNodeArithmetic::EvaluateMath() {
  const TVexVariant& x = Children[0]->GetValue();
  switch (Operator) {
    case eoAbs:
      Value.Assign(x, true);
      if (!Value.IsNull() && Value.IsNumeric() && Value.AsExtended() < 0) Value.Negate();
      return;
    case eoSqr: {
      Value.Assign(x, true);
      TVexVariant factor;
      factor.Assign(x, true);
      Value.Multiply(factor);
      return;
    }
    case eoRound: {
      const double v = x.AsFloat();
      const int32_t digits = Children.size() > 1 ? Children[1]->GetValue().AsInteger() : 0;
      const double r = VexDecimalRound(v, digits, RoundingMode);
      if (Children.size() == 1) SetIntegerResult(r);
      else SetFloatResult(r);
      return;
    }
    case eoRand: {
      // RAND(n): 0 .. n - 1, so n must be at least 1, and n - 1 must be an INTEGER.
      const double n = std::trunc(x.AsFloat());
      if (!(n >= 1))
        throw EVexException(30128, "Division error: %s", {"RAND argument must be at least 1"});
      if (n > 2147483648.0) Overflow();
      std::uniform_int_distribution<int64_t> pick(0, int64_t(n) - 1);
      SetIntegerResult(static_cast<long double>(pick(RandomSource())));
      return;
    }
    default:
      break;
  }
  const long double v = x.AsFloat();
  switch (Operator) {
    case eoCeil: SetIntegerResult(std::ceil(v)); return;
    case eoFloor: SetIntegerResult(std::floor(v)); return;
    case eoSign: SetIntegerResult(v > 0 ? 1 : v < 0 ? -1 : 0); return;
    case eoAcos:
    case eoAsin:
      if (v < -1 || v > 1) InvalidOperation();
      SetFloatResult(Operator == eoAcos ? std::acos(v) : std::asin(v));
      return;
    case eoAtan: SetFloatResult(std::atan(v)); return;
    case eoCos: SetFloatResult(std::cos(v)); return;
    case eoSin: SetFloatResult(std::sin(v)); return;
    case eoExp: SetFloatResult(std::exp(v)); return;
    case eoLog:
      if (!(v > 0)) InvalidOperation();
      SetFloatResult(std::log(v));
      return;
    case eoSqrt:
      if (v < 0) InvalidOperation();
      SetFloatResult(std::sqrt(v));
      return;
    case eoPower: {
      const long double y = Children.at(1)->GetValue().AsFloat();
      // 0 to a negative power is a pole, not an overflow.
      if (v == 0 && y < 0) InvalidOperation();
      SetFloatResult(std::pow(v, y));
      return;
    }
    default:
      throw EVexException(30131, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

namespace {
// A signed integer of type t (INTEGER or LARGEINT) as that type holds it.
int64_t WrapTo(TVexStorageType t, int64_t v) {
  return t == vstInteger ? int64_t(int32_t(uint32_t(uint64_t(v)))) : v;
}
}  // namespace

bool TVexExprNodeArithmetic::SumOfSignedIntegers() {
  if (PlainTerms_ < 0) {
    PlainTerms_ = 1;
    for (const auto& child : Children) {
      const TVexExprNode* term = IsSubtraction(*child) ? child->Children[0].get() : child.get();
      if (!dynamic_cast<const TVexExprNodeField*>(term) &&
          !dynamic_cast<const TVexExprNodeConst*>(term))
        PlainTerms_ = 0;
    }
  }
  if (PlainTerms_ == 0 || Children.size() < 2) return false;
  TVexStorageType sumType = vstUnknown;
  int64_t sum = 0;
  for (size_t i = 0; i < Children.size(); ++i) {
    const bool subtracted = IsSubtraction(*Children[i]);
    const TVexVariant& v =
        (subtracted ? *Children[i]->Children[0] : *Children[i]).GetValue();
    const TVexStorageType t = v.StorageType();
    if ((t != vstInteger && t != vstLargeInt) || v.IsNull() ||
        v.ValueSize() < (t == vstInteger ? 4 : 8))
      return false;
    // A subtracted term is negated in its own type first.
    const int64_t term = subtracted ? WrapTo(t, int64_t(0 - uint64_t(ReadStoredInteger(v.ValueData(), t))))
                                    : ReadStoredInteger(v.ValueData(), t);
    if (i == 0) {
      sumType = t;
      sum = term;
      continue;
    }
    const TVexStorageType promoted = PromoteStorageTypes(sumType, t);
    if (promoted != vstInteger && promoted != vstLargeInt) return false;
    sum = WrapTo(promoted,
                 int64_t(uint64_t(WrapTo(promoted, sum)) + uint64_t(WrapTo(promoted, term))));
    sumType = promoted;
  }
  uint8_t bytes[8];
  WriteStoredInteger(bytes, sumType, sum);
  Value.SetFromBuffer(bytes, sumType == vstInteger ? 4 : 8, true, sumType);
  return true;
}

bool TVexExprNodeArithmetic::IsSubtraction(const TVexExprNode& child) {
  return child.Operator == eoNegate && child.Children.size() == 1 &&
         dynamic_cast<const TVexExprNodeArithmetic*>(&child) != nullptr;
}

TVexDataType TVexExprNodeArithmetic::GetDataType() {
  if (Operator == eoSum && !Children.empty()) {
    // The types in the order the sum runs; a subtraction that mixes a text and a date, time
    // or date-time takes the latter's type (the text is read as such a value).
    TVexDataType type = Children[0]->GetDataType();
    for (size_t i = 1; i < Children.size(); ++i) {
      const TVexDataType t = Children[i]->GetDataType();
      const bool date = t >= vdtDate && t <= vdtTimeStamp;
      const bool dateSoFar = type >= vdtDate && type <= vdtTimeStamp;
      if (type == vdtUnknown || (IsSubtraction(*Children[i]) && IsTextDataType(type) && date))
        type = t;
      else if (!(IsSubtraction(*Children[i]) && dateSoFar && IsTextDataType(t)))
        type = PromoteDataTypes(type, t);
    }
    if (type == vdtUnknown) throw EVexException(30283, "Cannot determine expression type");
    return type;
  }
  switch (Operator) {
    case eoAbs:
    case eoSqr:
      return Children.at(0)->GetDataType();
    case eoCeil:
    case eoFloor:
    case eoSign:
    case eoRand:
      return vdtInteger;
    case eoRound:
      return Children.size() == 1 ? vdtInteger : vdtFloat;
    default:
      return Operator >= eoAbs ? vdtFloat : TVexExprNode::GetDataType();
  }
}
