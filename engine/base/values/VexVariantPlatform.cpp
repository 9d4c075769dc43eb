// Exchange of variants with the platform's variant value.
#include <cmath>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueConvert.h"
#include "engine/base/values/VexVariant.h"

// Each platform kind goes to the setter of the same width. Integer kinds are narrowed by a plain
// cast with no range check, so only the low bits of v.Int reach the value. Empty and Null both
// clear the value but keep its current storage type (Clear(Type_)). Any other kind raises 30113
// with the kind's number.
void TVexVariant::FromPlatformVariant(const TPlatformVariant& v) {
  switch (v.VType) {
    case varEmpty:
    case varNull:
      Clear(Type_);
      break;
    case varSmallint:
      SetAsSmallInt(int16_t(v.Int));
      break;
    case varInteger:
      SetAsInteger(int32_t(v.Int));
      break;
    case varSingle:
      // A single kind that holds a value beyond the single range is refused like an infinity.
      if (std::isfinite(v.Float) && !FitsFloatType(v.Float, vstSingle))
        throw EVexException(30054, "Arithmetic overflow");
      // Infinities and NaN skip the range test and go through the float cast unchanged. For
      // example, 1e39 is finite and beyond the single range, so it is refused; +infinity is stored
      // as +infinity.
      SetAsSingle(float(v.Float));
      break;
    case varDouble:
      SetAsFloat(v.Float);
      break;
    // Currency and date kinds arrive in the double v.Float and are passed on as doubles.
    case varCurrency:
      SetAsCurrency(v.Float);
      break;
    case varDate:
      SetAsDateTime(v.Float);
      break;
    case varOleStr:
      SetAsWideString(v.Wide);
      break;
    case varBoolean:
      SetAsLogical(v.Bool);
      break;
    case varShortInt:
      SetAsShortInt(int8_t(v.Int));
      break;
    case varByte:
      SetAsByte(uint8_t(v.Int));
      break;
    case varWord:
      SetAsWord(uint16_t(v.Int));
      break;
    case varLongWord:
      SetAsCardinal(uint32_t(v.Int));
      break;
    case varInt64:
      SetAsLargeInt(v.Int);
      break;
    case varString:
      SetAsString(v.Ansi);
      break;
    default:
      throw EVexException(30113, "Unsupported Variant Type %s", {std::to_string(int(v.VType))});
  }
}

// A NULL of any storage type becomes the platform Null before the switch, so the switch only sees
// values.
TPlatformVariant TVexVariant::ToPlatformVariant() const {
  if (IsNull()) return TPlatformVariant::Null();
  switch (Type_) {
    case vstChar:
    case vstString:
      return TPlatformVariant::OfString(AsString());
    case vstWideChar:
    case vstWideString:
      return TPlatformVariant::OfOleStr(AsWideString());
    case vstShortInt:
      return TPlatformVariant::OfInt(varShortInt, AsShortInt());
    case vstSmallInt:
      return TPlatformVariant::OfInt(varSmallint, AsSmallInt());
    case vstInteger:
      return TPlatformVariant::OfInt(varInteger, AsInteger());
    case vstLargeInt:
      return TPlatformVariant::OfInt(varInt64, AsLargeInt());
    case vstByte:
      return TPlatformVariant::OfInt(varByte, AsByte());
    case vstWord:
      return TPlatformVariant::OfInt(varWord, AsWord());
    case vstCardinal:
      return TPlatformVariant::OfInt(varLongWord, AsCardinal());
    case vstSingle:
    case vstFloat:
    case vstExtended:
    case vstCurrency:
      // All four floating kinds leave as varDouble through AsFloat. A Single or Currency therefore
      // comes back through FromPlatformVariant as a Float, not as its own kind.
      return TPlatformVariant::OfFloat(varDouble, AsFloat());
    // Date, Time and DateTime all leave as varDate, so their separate storage types are not kept
    // on the way back.
    case vstDate:
      return TPlatformVariant::OfFloat(varDate, AsDate());
    case vstTime:
      return TPlatformVariant::OfFloat(varDate, AsTime());
    case vstDateTime:
      return TPlatformVariant::OfFloat(varDate, AsDateTime());
    // BLOB bytes leave as an ANSI string. FromPlatformVariant turns them back into a String, not a
    // BLOB.
    case vstBlob:
      return TPlatformVariant::OfString(AsString());
    case vstLogical:
      return TPlatformVariant::OfBool(AsLogical());
    // Any other storage type raises 30114 with the type's name.
    default:
      throw EVexException(30114, "Unsupported Variant Type %s", {StorageTypeName(Type_)});
  }
}
