// Reading and writing a field of the dataset's current record.
#include "engine/client/dataset/VexField.h"

#include <cmath>
#include <memory>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/cursor/VexBlobText.h"
#include "engine/client/cursor/VexLocalCursor.h"

#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueConvert.h"
#include "engine/client/dataset/VexDataSet.h"

namespace {
// Days from 1 January 0001 (day 1) to 30 December 1899, the platform's day 0.
constexpr double kDateDelta = 693594;
// Milliseconds in a day: 24 x 60 x 60 x 1000.
constexpr double kMsPerDay = 86400000;
}  // namespace

// Truncation keeps the day part toward zero. 1.5 (31 December 1899, noon) gives 1 + 693594 =
// 693595, and -1.25 gives -1 + 693594 = 693593.
int32_t PlatformDateDays(TDateTime value) {
  return int32_t(std::trunc(value) + kDateDelta);
}

int32_t PlatformTimeMs(TDateTime value) {
  // The fraction is taken as a magnitude, so -1.25 and 1.25 both give 0.25, which is 21600000 ms;
  // 0.5 gives 43200000.
  const double fraction = std::fabs(value - std::trunc(value));
  return int32_t(RoundHalfEven(static_cast<long double>(fraction) * kMsPerDay));
}

double PlatformDateTimeMs(TDateTime value) {
  // The day and the time of day apart: before 1899-12-30 the fraction counts the time of day
  // back from the day, so (value + delta) x ms-per-day would land on the wrong side of it.
  const double day = std::trunc(value);
  // For -1.25, day -1 gives (693593 + 0.25) x 86400000, whereas (-1.25 + 693594) x 86400000 would
  // be 693592.75 days.
  return (day + kDateDelta) * kMsPerDay + std::fabs(value - day) * kMsPerDay;
}

// Copies the definition's type, length, buffer offset and size so later reads need no lookup.
// FieldNo_ is the visible index used for writes, and PhysicalNo_ is the physical index used for
// the null bit and BLOB access.
TVexField::TVexField(TVexDataSet& dataSet, int32_t fieldNo, const TVexFieldDef& def,
                     std::string name, bool required)
    : DataSet_(dataSet),
      FieldNo_(fieldNo),
      PhysicalNo_(def.FieldNo),
      FieldName_(std::move(name)),
      DataType_(def.DataType()),
      StorageType_(def.StorageType()),
      Size_(def.Length()),
      Offset_(def.RecordBufferOffset()),
      BufferSize_(def.RecordBufferSize()),
      Required_(required) {}

const uint8_t* TVexField::Slot() const {
  const uint8_t* buffer = DataSet_.ActiveBuffer();
  // Null both when there is no active record (closed, or an empty set in browse) and when the
  // field's null bit is set; callers treat both as NULL.
  if (!buffer || GetNullBit(buffer, PhysicalNo_)) return nullptr;
  return buffer + Offset_;
}

bool TVexField::IsNull() const {
  return Slot() == nullptr;
}

bool TVexField::IsBlob() const {
  return IsBlobStorageType(StorageType_);
}

std::string TVexField::ReadBlobBytes() const {
  const uint8_t* buffer = DataSet_.ActiveBuffer();
  if (!buffer || GetNullBit(buffer, PhysicalNo_)) return std::string();
  // BLOB data is reachable only through a local cursor; any other cursor raises 20161.
  auto* cursor = dynamic_cast<TVexLocalCursor*>(DataSet_.Cursor());
  if (!cursor) throw EVexException(20161, "Pointer is nil");
  std::unique_ptr<TVexStream> reader = cursor->OpenBlobReader(PhysicalNo_, buffer);
  // The stream is read to its end, so the whole value is held in memory.
  return ReadWholeBlob(*reader);
}

void TVexField::WriteBlobBytes(const std::string& bytes) {
  // Called only for its state check. The bytes go to the cursor's BLOB store by physical number,
  // not into the record buffer.
  DataSet_.EditBuffer();  // in edit or insert state
  auto* cursor = dynamic_cast<TVexLocalCursor*>(DataSet_.Cursor());
  if (!cursor) throw EVexException(20161, "Pointer is nil");
  cursor->StoreBlob(PhysicalNo_, bytes.data(), int64_t(bytes.size()));
}

TVexVariant TVexField::Value() const {
  TVexVariant value;
  const uint8_t* slot = Slot();
  if (!slot) {
    // A NULL value still carries the field's storage type.
    value.Clear(StorageType_);
    return value;
  }
  // BLOB values come from the BLOB store, not from the fixed slot.
  if (IsBlob()) return BlobBytesToVariant(StorageType_, ReadBlobBytes());
  value.SetFromBuffer(slot, BufferSize_, true, StorageType_);
  return value;
}

int64_t TVexField::AsInteger() const {
  const uint8_t* slot = Slot();
  if (!slot) return 0;
  // Integer storage is read straight from the slot; other types convert through the variant.
  if (IsIntegerStorageType(StorageType_)) return ReadStoredInteger(slot, StorageType_);
  return Value().AsLargeInt();
}

std::string TVexField::AsString() const {
  const uint8_t* slot = Slot();
  if (!slot) return std::string();
  // Fixed-width text is read from the slot as ANSI. A WIDEMEMO is decoded from UTF-16 and then
  // narrowed, and other BLOBs return their raw bytes.
  if (StorageType_ == vstString || StorageType_ == vstChar)
    return ReadStoredAnsi(slot, BufferSize_);
  if (StorageType_ == vstWideMemo) return WideToAnsi(WideMemoText(ReadBlobBytes()));
  if (IsBlob()) return ReadBlobBytes();
  return Value().AsString();
}

std::u16string TVexField::AsWideString() const {
  if (!Slot()) return std::u16string();
  if (StorageType_ == vstWideMemo) return WideMemoText(ReadBlobBytes());
  // The bytes of a BLOB that is not a WIDEMEMO are taken as ANSI and widened.
  if (IsBlob()) return AnsiToWide(ReadBlobBytes());
  return Value().AsWideString();
}

std::string TVexField::AsBytes() const {
  // BLOB fields give their raw bytes, with NULL as empty; other fields go through AsString.
  if (IsBlob()) return Slot() ? ReadBlobBytes() : std::string();
  return AsString();
}

double TVexField::AsFloat() const {
  const uint8_t* slot = Slot();
  if (!slot) return 0;
  if (IsIntegerStorageType(StorageType_)) return double(ReadStoredInteger(slot, StorageType_));
  return Value().AsFloat();
}

TDateTime TVexField::AsDateTime() const {
  return Slot() ? Value().AsDateTime() : 0;
}

bool TVexField::AsBoolean() const {
  return Slot() ? Value().AsLogical() : false;
}

void TVexField::SetValue(const TVexVariant& value) {
  // BLOB fields are converted to bytes and stored whole. Other types are written into the edit
  // buffer by visible field number, and EditBuffer raises when the set is not editing.
  if (IsBlob()) {
    WriteBlobBytes(VariantToBlobBytes(StorageType_, value));
    return;
  }
  uint8_t* buffer = DataSet_.EditBuffer();
  DataSet_.Cursor()->SetFieldValue(value, FieldNo_, buffer, false);
}

void TVexField::SetAsInteger(int64_t value) {
  TVexVariant v;
  v.SetAsLargeInt(value);
  SetValue(v);
}

void TVexField::SetAsString(const std::string& value) {
  if (IsBlob()) {
    // A WIDEMEMO stores the text widened to UTF-16 bytes; other BLOBs store it unchanged.
    WriteBlobBytes(StorageType_ == vstWideMemo ? WideMemoBytes(AnsiToWide(value)) : value);
    return;
  }
  TVexVariant v;
  v.SetAsString(value);
  SetValue(v);
}

void TVexField::SetAsWideString(const std::u16string& value) {
  // Checked before the general BLOB case, so a WIDEMEMO keeps UTF-16 rather than being narrowed to
  // ANSI.
  if (StorageType_ == vstWideMemo) {
    WriteBlobBytes(WideMemoBytes(value));
    return;
  }
  if (IsBlob()) {
    WriteBlobBytes(WideToAnsi(value));
    return;
  }
  TVexVariant v;
  v.SetAsWideString(value);
  SetValue(v);
}

void TVexField::SetAsBytes(const std::string& bytes) {
  if (IsBlob()) {
    WriteBlobBytes(bytes);
    return;
  }
  // Non-BLOB fields take the bytes as text.
  SetAsString(bytes);
}

void TVexField::SetAsFloat(double value) {
  TVexVariant v;
  v.SetAsFloat(value);
  SetValue(v);
}

void TVexField::SetAsDateTime(TDateTime value) {
  TVexVariant v;
  v.SetAsDateTime(value);
  SetValue(v);
}

void TVexField::Clear() {
  TVexVariant v;
  // A NULL variant of the field's type, written through the same paths as any other value.
  v.Clear(StorageType_);
  SetValue(v);
}
