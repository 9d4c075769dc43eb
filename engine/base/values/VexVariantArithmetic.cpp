// Comparison and arithmetic of variants: the left operand is the variant itself and receives
// the result, computed in the promoted type of both operands.
#include <cmath>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueCompare.h"
#include "engine/base/values/VexValueConvert.h"
#include "engine/base/values/VexVariant.h"

namespace {

enum class Op { Add, Multiply, Divide };

char OpChar(Op op) {
  return op == Op::Add ? '+' : op == Op::Multiply ? '*' : '/';
}

int32_t OpCode(Op op) {
  return op == Op::Add ? 30124 : op == Op::Multiply ? 30126 : 30127;
}

[[noreturn]] void NotNumeric(Op op) {
  throw EVexException(OpCode(op), "Not numeric argument in numeric operator '%s'",
                      {std::string(1, OpChar(op))});
}

[[noreturn]] void DivisionError(const char* what) {
  throw EVexException(30128, "Division error: %s", {what});
}

// Integer operation that wraps around in 64 bits; the caller keeps the low-order bytes.
int64_t IntegerOp(Op op, int64_t a, int64_t b) {
  switch (op) {
    case Op::Add:
      return int64_t(uint64_t(a) + uint64_t(b));
    case Op::Multiply:
      return int64_t(uint64_t(a) * uint64_t(b));
    case Op::Divide:
      if (b == 0) DivisionError("Division by zero");
      if (a == INT64_MIN && b == -1) return INT64_MIN;
      return a / b;
  }
  return 0;
}

// A floating-point result that is no finite value of its type: within a division a division
// error with the fault's text, elsewhere the engine's arithmetic-overflow error (30054).
// Neither an infinity nor a NaN is ever stored.
void CheckFloatResult(bool division, long double v, TVexStorageType t) {
  if (FitsFloatType(v, t)) return;
  const bool invalid = std::isnan(v);
  if (division)
    DivisionError(invalid ? "Invalid floating point operation" : "Floating point overflow");
  throw EVexException(30054, invalid ? "Invalid floating point operation" : "Arithmetic overflow");
}

long double FloatOp(Op op, long double a, long double b) {
  switch (op) {
    case Op::Add:
      return a + b;
    case Op::Multiply:
      return a * b;
    case Op::Divide:
      if (b == 0)
        DivisionError(a == 0 || std::isnan(a) ? "Invalid floating point operation"
                                              : "Floating point division by zero");
      return a / b;
  }
  return 0;
}

int32_t Int32Op(Op op, int32_t a, int32_t b) {
  return int32_t(uint32_t(uint64_t(IntegerOp(op, a, b))));
}

}  // namespace

int TVexVariant::Compare(const TVexVariant& other, bool raw, bool partial,
                         bool caseInsensitive) const {
  const int32_t count = partial ? other.TextLength() : -1;
  const int r = VexCompareValues({Data_, Size_, Type_, IsNull()},
                                 {other.Data_, other.Size_, other.Type_, other.IsNull()},
                                 caseInsensitive, count);
  return raw ? r : VexFoldCompareResult(r);
}

namespace {

// Computes left op right in type t; both blocks hold values of type t.
TVexMemoryBlock Compute(Op op, TVexStorageType t, const uint8_t* a, int32_t aSize, const uint8_t* b,
                        int32_t bSize, int32_t& size) {
  if (IsTextStorageType(t)) {
    if (op != Op::Add) NotNumeric(op);
    if (IsWideStorageType(t))
      return MakeWideBlock(ReadStoredWide(a, aSize) + ReadStoredWide(b, bSize), size);
    return MakeAnsiBlock(ReadStoredAnsi(a, aSize) + ReadStoredAnsi(b, bSize), size);
  }
  size = FixedValueSize(t);
  TVexMemoryBlock r(size > 0 ? size : 1, true);
  if (IsIntegerStorageType(t)) {
    WriteStoredInteger(r.Data(), t,
                       IntegerOp(op, ReadStoredInteger(a, t), ReadStoredInteger(b, t)));
  } else if (IsFloatStorageType(t)) {
    const long double v = FloatOp(op, ReadStoredFloat(a, t), ReadStoredFloat(b, t));
    CheckFloatResult(op == Op::Divide, v, t);
    WriteStoredFloat(r.Data(), t, v);
  } else if (t == vstDate || t == vstTime) {
    WriteStoredInt32(r.Data(), Int32Op(op, ReadStoredInt32(a), ReadStoredInt32(b)));
  } else if (t == vstDateTime) {
    // Day numbers wrap like integers; the millisecond result (64-bit, no wrap) moves its whole
    // days into the day number, so the time of day stays 0 <= ms < 86400000.
    int64_t ms = IntegerOp(op, ReadStoredInt32(a + 4), ReadStoredInt32(b + 4));
    int64_t days = ms / kVexMsPerDay;
    ms %= kVexMsPerDay;
    if (ms < 0) {
      ms += kVexMsPerDay;
      --days;
    }
    days += Int32Op(op, ReadStoredInt32(a), ReadStoredInt32(b));
    WriteStoredInt32(r.Data(), int32_t(uint32_t(uint64_t(days))));
    WriteStoredInt32(r.Data() + 4, int32_t(ms));
  } else if (t == vstLogical) {
    // Logical OR for every operator.
    const bool v = (a[0] | a[1]) != 0 || (b[0] | b[1]) != 0;
    r.Data()[0] = r.Data()[1] = v ? 0xFF : 0;
  } else {
    NotNumeric(op);
  }
  return r;
}

// Room for the largest fixed-size number (EXTENDED).
constexpr int32_t kNumberRoom = 16;

bool IsNumberType(TVexStorageType t) {
  return IsIntegerStorageType(t) || IsFloatStorageType(t);
}

// A number of type s (size bytes at data) as a value of the number type t, as the general
// conversion would give it; false for the cases left to it (a value cut short, a float into
// an integer, a float beyond t's range).
bool NumberAs(const uint8_t* data, int32_t size, TVexStorageType s, TVexStorageType t,
              uint8_t* out) {
  if (!data || size < FixedValueSize(s)) return false;
  if (s == t) {
    std::memcpy(out, data, size_t(FixedValueSize(t)));
    return true;
  }
  if (IsIntegerStorageType(s)) {
    const int64_t v = ReadStoredInteger(data, s);
    if (IsIntegerStorageType(t))
      WriteStoredInteger(out, t, v);
    else
      WriteStoredFloat(out, t, (long double)v);
    return true;
  }
  if (!IsFloatStorageType(t)) return false;
  const long double v = ReadStoredFloat(data, s);
  if (!FitsFloatType(v, t)) return false;
  WriteStoredFloat(out, t, v);
  return true;
}

}  // namespace

void TVexVariant::ApplyOperator(char opChar, const TVexVariant& other) {
  const Op op = opChar == '+' ? Op::Add : opChar == '*' ? Op::Multiply : Op::Divide;
  const TVexStorageType t = PromoteStorageTypes(Type_, other.Type_);
  if (t == vstUnknown) NotNumeric(op);
  if (IsNumberType(t) && IsNumberType(Type_) && IsNumberType(other.Type_)) {
    // Numbers: computed on the stack, the result into the variant's own block when it is large
    // enough, so that an expression evaluated row after row takes no new memory.
    uint8_t a[kNumberRoom], b[kNumberRoom], r[kNumberRoom] = {};
    if (NumberAs(Data_, Size_, Type_, t, a) && NumberAs(other.Data_, other.Size_, other.Type_, t, b)) {
      if (IsIntegerStorageType(t)) {
        WriteStoredInteger(r, t, IntegerOp(op, ReadStoredInteger(a, t), ReadStoredInteger(b, t)));
      } else {
        const long double v = FloatOp(op, ReadStoredFloat(a, t), ReadStoredFloat(b, t));
        CheckFloatResult(op == Op::Divide, v, t);
        WriteStoredFloat(r, t, v);
      }
      const int32_t size = FixedValueSize(t);
      if (!(Owned_ && Owned_.Size() >= size)) Owned_ = TVexMemoryBlock(size);
      std::memcpy(Owned_.Data(), r, size_t(size));
      Data_ = Owned_.Data();
      Type_ = t;
      Size_ = size;
      NullMarker_ = kNotNull;
      return;
    }
  }
  int32_t aSize, bSize, size;
  TVexMemoryBlock a = ValueAs(t, aSize);
  TVexMemoryBlock b = other.ValueAs(t, bSize);
  if (op == Op::Add && t == vstDateTime) {
    // A TIME added to a date is a time of day, not a date on 1899-12-30: it adds no days.
    if (Type_ == vstTime) WriteStoredInt32(a.Data(), 0);
    if (other.Type_ == vstTime) WriteStoredInt32(b.Data(), 0);
  }
  TVexMemoryBlock r = Compute(op, t, a.Data(), aSize, b.Data(), bSize, size);
  Adopt(t, std::move(r), size);
}

void TVexVariant::Add(const TVexVariant& other) {
  if (other.IsNull()) {
    if (!IsText()) Clear(Type_);
    return;
  }
  if (IsNull()) {
    if (IsText()) Assign(other, true);
    return;
  }
  ApplyOperator('+', other);
}

void TVexVariant::Subtract(const TVexVariant& other) {
  TVexVariant negated(other);
  negated.Negate();
  Add(negated);
}

void TVexVariant::Multiply(const TVexVariant& other) {
  if (IsNull() || other.IsNull())
    Clear(Type_);
  else
    ApplyOperator('*', other);
}

void TVexVariant::Divide(const TVexVariant& other) {
  if (IsNull() || other.IsNull())
    Clear(Type_);
  else
    ApplyOperator('/', other);
}

void TVexVariant::Negate() {
  if (IsNull()) return;
  const int32_t fixed = FixedValueSize(Type_);
  if (fixed > 0 && Size_ < fixed)
    throw EVexException(kInvalidStoredValueCode, "Invalid stored value: type %d, size %d",
                        {int(Type_), Size_});
  // An unsigned value is negated into the next wider signed type, which holds every negated
  // value: BYTE into SMALLINT, WORD into INTEGER, CARDINAL into LARGEINT.
  const TVexStorageType type = Type_ == vstByte       ? vstSmallInt
                               : Type_ == vstWord     ? vstInteger
                               : Type_ == vstCardinal ? vstLargeInt
                                                      : Type_;
  const int32_t size = FixedValueSize(type);
  uint8_t r[kNumberRoom] = {};
  if (size > kNumberRoom)
    throw EVexException(30123, "Cannot invert value with not numeric type '%s'",
                        {StorageTypeName(Type_)});
  switch (Type_) {
    case vstShortInt:
    case vstSmallInt:
    case vstInteger:
    case vstLargeInt:
      WriteStoredInteger(r, Type_, int64_t(0 - uint64_t(ReadStoredInteger(Data_, Type_))));
      break;
    case vstByte:
    case vstWord:
    case vstCardinal:
      WriteStoredInteger(r, type, -ReadStoredInteger(Data_, Type_));
      break;
    case vstSingle:
    case vstFloat:
    case vstExtended:
    case vstCurrency: {
      const long double v = -ReadStoredFloat(Data_, Type_);
      CheckFloatResult(false, v, Type_);
      WriteStoredFloat(r, Type_, v);
      break;
    }
    case vstDate:
      WriteStoredInt32(r, int32_t(0 - uint32_t(ReadStoredInt32(Data_))));
      break;
    case vstLogical: {
      const bool v = (Data_[0] | Data_[1]) == 0;
      r[0] = r[1] = v ? 0xFF : 0;
      break;
    }
    default:
      throw EVexException(30123, "Cannot invert value with not numeric type '%s'",
                          {StorageTypeName(Type_)});
  }
  // The result into the variant's own block when it is large enough (negation row after row
  // takes no new memory).
  const int32_t stored = size > 0 ? size : 1;
  if (!(Owned_ && Owned_.Size() >= stored)) Owned_ = TVexMemoryBlock(stored);
  std::memcpy(Owned_.Data(), r, size_t(stored));
  Data_ = Owned_.Data();
  Type_ = type;
  Size_ = size;
  NullMarker_ = kNotNull;
}
