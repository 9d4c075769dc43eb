// Comparison of values in storage representation.
#include "engine/base/values/VexValueCompare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueConvert.h"

namespace {

template <class T>
int Order(T a, T b) {
  return a < b ? vcrLess : b < a ? vcrGreater : vcrEqual;
}

// Floating values in a total order: NaN (never stored by the engine, but a damaged record may
// hold one) equals only NaN and sorts after every number, so no NaN is equal to a number.
int OrderFloats(long double a, long double b) {
  const bool aNan = std::isnan(a), bNan = std::isnan(b);
  if (aNan || bNan) return aNan && bNan ? vcrEqual : aNan ? vcrGreater : vcrLess;
  return Order(a, b);
}

int FromSign(int sign) {
  return sign < 0 ? vcrLess : sign > 0 ? vcrGreater : vcrEqual;
}

// The text of a stored ANSI value in place: up to its terminator or the end of the slot.
std::string_view StoredAnsiView(const uint8_t* p, int32_t size) {
  if (size <= 0) return {};
  const void* end = std::memchr(p, 0, size_t(size));
  const size_t n = end ? size_t(static_cast<const uint8_t*>(end) - p) : size_t(size);
  return {reinterpret_cast<const char*>(p), n};
}

int CompareSameType(const uint8_t* a, int32_t aSize, const uint8_t* b, int32_t bSize,
                    TVexStorageType t, bool ci, int32_t count) {
  const int32_t fixed = FixedValueSize(t);
  if (fixed > 0 && (aSize < fixed || bSize < fixed))
    throw EVexException(30140, "Invalid stored value: type %d, size %d",
                        {int(t), aSize < bSize ? aSize : bSize});
  switch (t) {
    case vstChar:
    case vstString:
      return FromSign(
          VexAnsiCompare(StoredAnsiView(a, aSize), StoredAnsiView(b, bSize), ci, count));
    case vstBytes:
    case vstVarBytes:
      return FromSign(VexCompareBytes(a, aSize, b, bSize, count));
    case vstWideChar:
    case vstWideString:
      return FromSign(
          VexWideCompare(ReadStoredWide(a, aSize), ReadStoredWide(b, bSize), ci, count));
    case vstShortInt:
    case vstSmallInt:
    case vstInteger:
    case vstLargeInt:
    case vstByte:
    case vstWord:
    case vstCardinal:
      // Unsigned types are read zero-extended, so one signed 64-bit order serves all.
      return Order(ReadStoredInteger(a, t), ReadStoredInteger(b, t));
    case vstSingle:
    case vstFloat:
    case vstExtended:
    case vstCurrency:
      return OrderFloats(ReadStoredFloat(a, t), ReadStoredFloat(b, t));
    case vstDate:
    case vstTime:
      return Order(ReadStoredInt32(a), ReadStoredInt32(b));
    case vstDateTime: {
      const int r = Order(ReadStoredInt32(a), ReadStoredInt32(b));
      return r != vcrEqual ? r : Order(ReadStoredInt32(a + 4), ReadStoredInt32(b + 4));
    }
    case vstLogical:
      return Order((a[0] | a[1]) != 0, (b[0] | b[1]) != 0);
    default:
      throw EVexException(30047, "Unknown DataType: '%s'", {StorageTypeName(t)});
  }
}

}  // namespace

int VexCompareBytes(const uint8_t* a, int32_t aSize, const uint8_t* b, int32_t bSize,
                    int32_t count) {
  if (count >= 0) {
    aSize = std::min(aSize, count);
    bSize = std::min(bSize, count);
  }
  const int32_t common = std::min(aSize, bSize);
  const int r = common > 0 ? std::memcmp(a, b, size_t(common)) : 0;
  if (r != 0) return r < 0 ? -1 : 1;
  return aSize < bSize ? -1 : aSize > bSize ? 1 : 0;
}

int VexCompareValues(const TVexCompareOperand& left, const TVexCompareOperand& right,
                     bool caseInsensitive, int32_t count) {
  if (left.IsNull && right.IsNull) return vcrBothNull;
  if (left.IsNull) return vcrLeftNull;
  if (right.IsNull) return vcrRightNull;
  if (IsIntegerStorageType(left.Type) && IsIntegerStorageType(right.Type)) {
    // Integers of any two types compare by their values (every one of them fits a signed
    // 64-bit integer), not in the promoted type, which may change a negative value's sign.
    const int32_t leftFixed = FixedValueSize(left.Type), rightFixed = FixedValueSize(right.Type);
    if (left.Size < leftFixed || right.Size < rightFixed)
      throw EVexException(30140, "Invalid stored value: type %d, size %d",
                          {int(left.Size < leftFixed ? left.Type : right.Type),
                           left.Size < leftFixed ? left.Size : right.Size});
    return Order(ReadStoredInteger(left.Data, left.Type),
                 ReadStoredInteger(right.Data, right.Type));
  }
  if (IsFloatStorageType(left.Type) && IsFloatStorageType(right.Type) &&
      left.Size >= FixedValueSize(left.Type) && right.Size >= FixedValueSize(right.Type)) {
    // An infinity or NaN (from a damaged record) has no value in another floating type to
    // convert to; it orders the same in every one of them.
    const long double a = ReadStoredFloat(left.Data, left.Type);
    const long double b = ReadStoredFloat(right.Data, right.Type);
    if (!std::isfinite(a) || !std::isfinite(b)) return OrderFloats(a, b);
  }
  const bool memo = left.Type == vstMemo || left.Type == vstWideMemo;
  const TVexStorageType common = left.Type == right.Type && !memo
                                     ? left.Type
                                     : PromoteStorageTypes(left.Type, right.Type, true);
  if (common == vstUnknown)
    throw EVexException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                        {StorageTypeName(left.Type), StorageTypeName(right.Type)});
  TVexMemoryBlock leftCopy, rightCopy;
  const uint8_t* a = left.Data;
  const uint8_t* b = right.Data;
  int32_t aSize = left.Size, bSize = right.Size;
  if (left.Type != common) {
    leftCopy = VexConvertValue(a, aSize, left.Type, common, aSize);
    a = leftCopy.Data();
  }
  if (right.Type != common) {
    rightCopy = VexConvertValue(b, bSize, right.Type, common, bSize);
    b = rightCopy.Data();
  }
  return CompareSameType(a, aSize, b, bSize, common, caseInsensitive, count);
}

int VexFoldCompareResult(int raw) {
  switch (raw) {
    case vcrLeftNull:
      return vcrLess;
    case vcrRightNull:
      return vcrGreater;
    case vcrBothNull:
      return vcrEqual;
    default:
      return raw;
  }
}

int VexCompareThreeWay(const TVexCompareOperand& left, const TVexCompareOperand& right,
                       bool caseInsensitive, int32_t count) {
  const int r = VexFoldCompareResult(VexCompareValues(left, right, caseInsensitive, count));
  return r == vcrLess ? -1 : r == vcrGreater ? 1 : 0;
}
