// The variant's life cycle, buffer exchange, stream checks, typed access and casts.
#include "engine/base/values/VexVariant.h"

#include <cmath>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueConvert.h"

// The members start at their defaults (no owned block), so Assign takes its allocating branch and
// the copy gets a fresh block of exactly the source's size.
TVexVariant::TVexVariant(const TVexVariant& other) {
  Assign(other, true);
}

TVexVariant& TVexVariant::operator=(const TVexVariant& other) {
  if (this != &other) Assign(other, true);
  return *this;
}

// A borrowed Data_ stays borrowed by the new variant; an owned one now points into the moved
// Owned_.
TVexVariant::TVexVariant(TVexVariant&& other) noexcept
    : Type_(other.Type_),
      Size_(other.Size_),
      Data_(other.Data_),
      Owned_(std::move(other.Owned_)),
      NullMarker_(other.NullMarker_) {
  // The moved-from variant keeps its type but holds no bytes and reads as NULL.
  other.Data_ = nullptr;
  other.Size_ = 0;
  other.NullMarker_ = kNull;
}

TVexVariant& TVexVariant::operator=(TVexVariant&& other) noexcept {
  if (this != &other) {
    Type_ = other.Type_;
    Size_ = other.Size_;
    Data_ = other.Data_;
    // Moving in releases this variant's previous owned block.
    Owned_ = std::move(other.Owned_);
    NullMarker_ = other.NullMarker_;
    other.Data_ = nullptr;
    other.Size_ = 0;
    other.NullMarker_ = kNull;
  }
  return *this;
}

// Type is replaced even though the value is gone, so a cleared variant still converts into that
// type on later setters.
void TVexVariant::Clear(TVexStorageType type) {
  Owned_ = TVexMemoryBlock();
  Data_ = nullptr;
  Size_ = 0;
  Type_ = type;
  NullMarker_ = kNull;
}

// Size_ may be smaller than the block when a larger block is adopted; readers go by Size_.
void TVexVariant::Adopt(TVexStorageType type, TVexMemoryBlock block, int32_t size) {
  Owned_ = std::move(block);
  Data_ = Owned_.Data();
  Size_ = size;
  Type_ = type;
  NullMarker_ = kNotNull;
}

void TVexVariant::Assign(const TVexVariant& source, bool deep) {
  if (&source == this) return;
  if (deep) {
    // Reuse needs a non-empty source and a block at least as big; memmove rather than memcpy
    // because a source borrowing this block can overlap it. Example: a 16-byte owned block
    // receives a 4-byte INTEGER in place.
    if (source.Data_ && source.Size_ > 0 && Owned_ && Owned_.Size() >= source.Size_) {
      // The owned block is large enough: reused (values computed row after row take no new
      // memory). The source may borrow from it.
      std::memmove(Owned_.Data(), source.Data_, size_t(source.Size_));
    } else {
      // A source with no bytes or size 0 leaves an empty block, so Data_ becomes null and IsNull
      // reports true whatever the source's marker was.
      TVexMemoryBlock copy;
      if (source.Data_ && source.Size_ > 0) copy = MakeBytesBlock(source.Data_, source.Size_);
      Owned_ = std::move(copy);
    }
    Data_ = Owned_.Data();
  } else {
    // Shallow: no bytes are copied; this variant reads the source's address directly, so
    // IsBorrowed is true when the source had bytes.
    Owned_ = TVexMemoryBlock();
    Data_ = source.Data_;
  }
  Type_ = source.Type_;
  Size_ = source.Size_;
  NullMarker_ = source.NullMarker_;
}

void TVexVariant::CheckNotNull() const {
  if (IsNull()) throw EVexException(30016, "Value is Null");
}

bool TVexVariant::IsText() const {
  return IsTextStorageType(Type_);
}
bool TVexVariant::IsWideText() const {
  return IsWideStorageType(Type_);
}
bool TVexVariant::IsNumeric() const {
  return IsNumericStorageType(Type_);
}
bool TVexVariant::IsDateTime() const {
  return IsDateTimeStorageType(Type_);
}
bool TVexVariant::IsBlob() const {
  return IsBlobStorageType(Type_);
}

// Counts characters up to the terminator, not Size_: an ANSI block "ab\0" of size 3 gives 2.
int32_t TVexVariant::TextLength() const {
  if (IsNull() || !IsText()) return -1;
  if (IsWideText()) return int32_t(ReadStoredWide(Data_, Size_).size());
  return int32_t(ReadStoredAnsi(Data_, Size_).size());
}

void TVexVariant::SetFromBuffer(const void* address, int32_t size, bool copy,
                                TVexStorageType type) {
  if (copy) {
    // An owned block at least size bytes long is written over in place; otherwise a new one of
    // exactly size bytes replaces it.
    if (!(Owned_ && Owned_.Size() >= size)) Owned_ = TVexMemoryBlock(size);
    std::memmove(Owned_.Data(), address, size_t(size));
    Data_ = Owned_.Data();
  } else {
    Owned_ = TVexMemoryBlock();
    // Nothing is copied; the variant reads the caller's slot until it is set again.
    Data_ = static_cast<uint8_t*>(const_cast<void*>(address));
  }
  Type_ = type;
  Size_ = size;
  NullMarker_ = kNotNull;
}

bool TVexVariant::WriteToBuffer(void* address, int32_t limit) const {
  if (IsNull()) return false;
  // -1 means no limit; the check comes before the NULL-free write so an oversized value writes
  // nothing.
  if (limit != -1 && limit < Size_) throw EVexException(20056, "Buffer size exceeded");
  // ANSI text of size 0 or 1 holds at most the terminator, so it is treated like NULL and the slot
  // is left untouched.
  if (IsText() && Size_ <= 1) return false;
  std::memcpy(address, Data_, size_t(Size_));
  return true;
}

void TVexVariant::CheckStoredValue(uint8_t type, bool isNull, int32_t size,
                                   int64_t remaining) const {
  // vstUnknown is accepted only for a NULL value; any type number above kVexMaxStorageType is
  // rejected either way.
  const bool badType = type > kVexMaxStorageType || (!isNull && type == vstUnknown);
  const int32_t fixed = FixedValueSize(TVexStorageType(type));
  // A fixed-size type must carry exactly its fixed size: an INTEGER header claiming 8 bytes raises
  // kInvalidStoredValueCode.
  if (badType || (!isNull && size < 0) || (!isNull && fixed > 0 && size != fixed))
    throw EVexException(kInvalidStoredValueCode, "Invalid stored value: type %d, size %d",
                        {int(type), size});
  // Checked against the reader's remaining bytes before LoadFromStream allocates, so a corrupt
  // size cannot make it take that much memory.
  if (!isNull && size > remaining)
    throw EVexException(kReadValueCode, "Stream size = %d too small. Should be at least = %d",
                        {remaining, size});
}

void TVexVariant::AdoptLoaded(uint8_t type, TVexMemoryBlock block, int32_t size) {
  const TVexStorageType t = TVexStorageType(type);
  // Fixed-size types never reach here with size 0, because CheckStoredValue rejects that, so only
  // variable types become NULL.
  if (size == 0) {
    Clear(t);  // an empty value of a text, bytes or BLOB type is NULL
    return;
  }
  // Text must end within its block: reads stop at the terminator.
  bool terminated = true;
  // ReadStoredWide stops at the first terminator, so a length times two below size proves one lies
  // inside: size 6 holding "ab" then a terminator gives 4 < 6; size 4 holding "ab" gives 4 < 4 and
  // fails.
  if (t == vstChar || t == vstString)
    terminated = std::memchr(block.Data(), 0, size_t(size)) != nullptr;
  else if (IsWideStorageType(t))
    terminated = size % 2 == 0 && int32_t(ReadStoredWide(block.Data(), size).size()) * 2 < size;
  if (!terminated)
    throw EVexException(kInvalidStoredValueCode, "Invalid stored value: type %d, size %d",
                        {int(type), size});
  Adopt(t, std::move(block), size);
}

void TVexVariant::SetNative(TVexStorageType t, const void* bytes, int32_t n) {
  // Text is excluded from the in-place path because empty text must become NULL and text sizes
  // vary.
  if (Owned_ && (Type_ == t || Type_ == vstUnknown) && !IsTextStorageType(t) &&
      Owned_.Size() >= n) {
    // A value of the variant's own type into a block large enough: no new memory.
    std::memmove(Owned_.Data(), bytes, size_t(n));
    Data_ = Owned_.Data();
    Type_ = t;
    Size_ = n;
    NullMarker_ = kNotNull;
    return;
  }
  // A typed variant keeps its type and converts the incoming value; only an untyped one takes t.
  const TVexStorageType target = Type_ == vstUnknown ? t : Type_;
  // A terminator-only value (1 byte ANSI, 2 bytes wide) becomes NULL of the target type, so
  // setting "" yields NULL.
  const bool emptyText = IsTextStorageType(t) && n <= (IsWideStorageType(t) ? 2 : 1);
  if (emptyText) {
    Clear(target);
    return;
  }
  int32_t size = n;
  // Converting into a different type can raise 30051 or 30052 before anything in the variant
  // changes.
  TVexMemoryBlock block =
      target == t ? MakeBytesBlock(bytes, n)
                  : VexConvertValue(static_cast<const uint8_t*>(bytes), n, t, target, size);
  Adopt(target, std::move(block), size);
}

void TVexVariant::CheckNotNullFor(TVexStorageType t) const {
  // Text targets let NULL through so text reads of NULL can go on.
  if (IsNull() && !IsTextStorageType(t)) throw EVexException(30016, "Value is Null");
}

TVexMemoryBlock TVexVariant::ValueAs(TVexStorageType t, int32_t& size) const {
  CheckNotNullFor(t);
  if (Type_ == t) {
    const int32_t fixed = FixedValueSize(t);
    // Guards the fixed-size readers against a block shorter than the type needs.
    if (fixed > 0 && Size_ < fixed)
      throw EVexException(kInvalidStoredValueCode, "Invalid stored value: type %d, size %d",
                          {int(t), Size_});
    size = Size_;
    return MakeBytesBlock(Data_, Size_);
  }
  return VexConvertValue(Data_, Size_, Type_, t, size);
}

namespace {

// Reads a fixed-size native value of type t out of a variant.
template <class F>
auto Fixed(const TVexVariant& v, TVexStorageType t, F read) {
  // A value already of that type is read in place: no conversion, no copy.
  if (v.StorageType() == t && !v.IsNull() && v.ValueSize() >= FixedValueSize(t) &&
      FixedValueSize(t) > 0)
    return read(v.ValueData());
  // Otherwise converted through ValueAs, which raises 30016 for NULL since t is a fixed-size type
  // here.
  int32_t size;
  TVexMemoryBlock block = v.ValueAs(t, size);
  return read(block.Data());
}

// No infinity or NaN is ever stored: setting one raises the engine's arithmetic-overflow error.
void CheckFiniteNative(long double v) {
  // Both cases use code 30054 and differ only in the message.
  if (std::isnan(v)) throw EVexException(30054, "Invalid floating point operation");
  if (std::isinf(v)) throw EVexException(30054, "Arithmetic overflow");
}

}  // namespace

// The getter converts into StorageT and reads it; the setter encodes v into StorageT's fixed
// width, and SetNative then converts into the variant's own type when that differs.
#define VEX_INTEGER_ACCESS(Name, CType, StorageT)                     \
  CType TVexVariant::As##Name() const {                               \
    int32_t size;                                                     \
    TVexMemoryBlock b = ValueAs(StorageT, size);                      \
    return static_cast<CType>(ReadStoredInteger(b.Data(), StorageT)); \
  }                                                                   \
  void TVexVariant::SetAs##Name(CType v) {                            \
    uint8_t bytes[8];                                                 \
    WriteStoredInteger(bytes, StorageT, int64_t(v));                  \
    SetNative(StorageT, bytes, FixedValueSize(StorageT));             \
  }

VEX_INTEGER_ACCESS(ShortInt, int8_t, vstShortInt)
VEX_INTEGER_ACCESS(SmallInt, int16_t, vstSmallInt)
VEX_INTEGER_ACCESS(Integer, int32_t, vstInteger)
VEX_INTEGER_ACCESS(LargeInt, int64_t, vstLargeInt)
VEX_INTEGER_ACCESS(Byte, uint8_t, vstByte)
VEX_INTEGER_ACCESS(Word, uint16_t, vstWord)
VEX_INTEGER_ACCESS(Cardinal, uint32_t, vstCardinal)
#undef VEX_INTEGER_ACCESS

#define VEX_FLOAT_ACCESS(Name, CType, StorageT)                     \
  CType TVexVariant::As##Name() const {                             \
    int32_t size;                                                   \
    TVexMemoryBlock b = ValueAs(StorageT, size);                    \
    return static_cast<CType>(ReadStoredFloat(b.Data(), StorageT)); \
  }                                                                 \
  void TVexVariant::SetAs##Name(CType v) {                          \
    CheckFiniteNative(v);                                           \
    uint8_t bytes[10];                                              \
    WriteStoredFloat(bytes, StorageT, v);                           \
    SetNative(StorageT, bytes, FixedValueSize(StorageT));           \
  }

VEX_FLOAT_ACCESS(Single, float, vstSingle)
VEX_FLOAT_ACCESS(Float, double, vstFloat)
VEX_FLOAT_ACCESS(Extended, long double, vstExtended)
VEX_FLOAT_ACCESS(Currency, double, vstCurrency)
#undef VEX_FLOAT_ACCESS

std::string TVexVariant::AsString() const {
  // NULL gives empty text without the 30016 error that the numeric getters raise.
  if (IsNull()) return {};
  // A BLOB read as text gives its bytes.
  if (Type_ == vstBlob) return std::string(reinterpret_cast<const char*>(Data_), size_t(Size_));
  int32_t size;
  TVexMemoryBlock b = ValueAs(vstString, size);
  return ReadStoredAnsi(b.Data(), size);
}

void TVexVariant::SetAsString(const std::string& v) {
  // Storage ends at the first terminator, so text after an embedded NUL is dropped: "ab\0c" is
  // stored as "ab" with size 3.
  const std::string text = v.substr(0, v.find('\0'));
  SetNative(vstString, text.c_str(), int32_t(text.size() + 1));
}

std::u16string TVexVariant::AsWideString() const {
  if (IsNull()) return {};
  // BLOB bytes are taken as ANSI text and widened, not converted by VexConvertValue.
  if (Type_ == vstBlob)
    return AnsiToWide(std::string_view(reinterpret_cast<const char*>(Data_), size_t(Size_)));
  int32_t size;
  TVexMemoryBlock b = ValueAs(vstWideString, size);
  return ReadStoredWide(b.Data(), size);
}

void TVexVariant::SetAsWideString(const std::u16string& v) {
  int32_t size;
  TVexMemoryBlock b = MakeWideBlock(v.substr(0, v.find(u'\0')), size);
  SetNative(vstWideString, b.Data(), size);
}

bool TVexVariant::AsLogical() const {
  // True when either byte is non-zero; SetAsLogical writes 0xFF to both bytes for true and 0 for
  // false.
  return Fixed(*this, vstLogical, [](const uint8_t* p) { return (p[0] | p[1]) != 0; });
}

void TVexVariant::SetAsLogical(bool v) {
  const uint8_t bytes[2] = {uint8_t(v ? 0xFF : 0), uint8_t(v ? 0xFF : 0)};
  SetNative(vstLogical, bytes, 2);
}

int32_t TVexVariant::AsDateDays() const {
  // The stored DATE is a 32-bit day number and TIME a 32-bit millisecond count.
  return Fixed(*this, vstDate, [](const uint8_t* p) { return ReadStoredInt32(p); });
}

void TVexVariant::SetAsDateDays(int32_t v) {
  uint8_t bytes[4];
  WriteStoredInt32(bytes, v);
  SetNative(vstDate, bytes, 4);
}

int32_t TVexVariant::AsTimeMs() const {
  return Fixed(*this, vstTime, [](const uint8_t* p) { return ReadStoredInt32(p); });
}

void TVexVariant::SetAsTimeMs(int32_t v) {
  uint8_t bytes[4];
  WriteStoredInt32(bytes, v);
  SetNative(vstTime, bytes, 4);
}

TVexDateTimeRaw TVexVariant::AsDateTimeRaw() const {
  return Fixed(*this, vstDateTime, [](const uint8_t* p) {
    // The day number sits at offset 0 and the milliseconds at offset 4.
    return TVexDateTimeRaw{ReadStoredInt32(p), ReadStoredInt32(p + 4)};
  });
}

void TVexVariant::SetAsDateTimeRaw(TVexDateTimeRaw v) {
  uint8_t bytes[8];
  WriteStoredInt32(bytes, v.Date);
  WriteStoredInt32(bytes + 4, v.Time);
  SetNative(vstDateTime, bytes, 8);
}

TDateTime TVexVariant::AsDate() const {
  // TDateTime values pass through the raw day/millisecond forms, so their precision is that of
  // those forms.
  return DayNumberToDateTime(AsDateDays());
}
void TVexVariant::SetAsDate(TDateTime v) {
  SetAsDateDays(DateTimeToDayNumber(v));
}
TDateTime TVexVariant::AsTime() const {
  return MsToDateTime(AsTimeMs());
}
void TVexVariant::SetAsTime(TDateTime v) {
  SetAsTimeMs(DateTimeToMs(v));
}
TDateTime TVexVariant::AsDateTime() const {
  return DateTimeRawToDateTime(AsDateTimeRaw());
}
void TVexVariant::SetAsDateTime(TDateTime v) {
  SetAsDateTimeRaw(DateTimeToDateTimeRaw(v));
}

void TVexVariant::CastTo(TVexStorageType type) {
  // Same type: nothing converts and the block is kept.
  if (type == Type_) return;
  if (IsNull()) {
    // NULL only changes its type; no conversion runs.
    Clear(type);
    return;
  }
  int32_t size;
  TVexMemoryBlock block = VexConvertValue(Data_, Size_, Type_, type, size);
  // Adopting the converted block frees the old owned block or drops a borrowed address.
  Adopt(type, std::move(block), size);
}
