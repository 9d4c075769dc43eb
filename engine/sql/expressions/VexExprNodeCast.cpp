// Evaluation and sizing of CAST.
#include "engine/sql/expressions/VexExprNodeCast.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"

// The width is the length of the longest text form, e.g. 11 for INTEGER ("-2147483648"), 6 for
// SMALLINT ("-32768") and 3 for BYTE ("255").
int32_t DisplayWidth(TVexDataType type) {
  switch (type) {
    case vdtShortInt:
    case vdtAutoIncShortInt:
      return 4;
    case vdtSmallInt:
    case vdtAutoIncSmallInt:
      return 6;
    case vdtInteger:
    case vdtAutoInc:
    case vdtAutoIncInteger:
      return 11;
    case vdtLargeInt:
    case vdtAutoIncLargeInt:
      return 20;
    case vdtByte:
    case vdtAutoIncByte:
      return 3;
    case vdtWord:
    case vdtAutoIncWord:
      return 5;
    case vdtCardinal:
    case vdtAutoIncCardinal:
      return 10;
    case vdtSingle:
      return 15;
    case vdtFloat:
    case vdtCurrency:
      return 24;
    case vdtExtended:
      return 28;
    case vdtLogical:
      return 5;
    case vdtDate:
      return 10;
    case vdtTime:
      return 12;
    case vdtDateTime:
    case vdtTimeStamp:
      return 23;
    default:
      return 0;
  }
}

TVexVariant& TVexExprNodeCast::GetValue() {
  // The argument is copied, so the cast changes only this node's value.
  Value.Assign(Children.at(0)->GetValue(), true);
  const TVexStorageType target = DataTypeToStorageType(TargetType);
  // A NULL stays NULL, retyped to the target's storage type.
  if (Value.IsNull()) {
    Value.Clear(target);
    return Value;
  }
  Value.CastTo(target);
  // An explicit cast cuts a text to Size, or to 4096 characters when no size was written; an
  // implicit cast keeps the whole text.
  if (Value.IsText() && !Implicit) {
    const int32_t size = HasSize ? Size : 4096;
    if (Value.TextLength() > size) {
      if (Value.IsWideText()) Value.SetAsWideString(Value.AsWideString().substr(0, size_t(size)));
      else Value.SetAsString(Value.AsString().substr(0, size_t(size)));
    }
  }
  return Value;
}

int32_t TVexExprNodeCast::GetDataSize() {
  // A non-text target has no size.
  if (!IsTextDataType(TargetType)) return 0;
  if (HasSize) return Size;
  TVexExprNode& argument = *Children.at(0);
  const TVexDataType type = argument.GetDataType();
  // Text and memo arguments pass on their own size; any other argument gives its type's display
  // width, e.g. CAST of an INTEGER to text without a size gives 11.
  if (IsTextDataType(type) || type == vdtMemo || type == vdtFormattedMemo || type == vdtWideMemo)
    return argument.GetDataSize();
  const int32_t width = DisplayWidth(type);
  if (width == 0) throw EVexException(30466, "Unsupported data type '%s'", {DataTypeName(type)});
  return width;
}
