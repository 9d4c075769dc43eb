// The field manager: autoincrement counters and their per-session last values, defaults, the
// counters' stored form and the record image helpers over the table's field layout.
#include "engine/base/table/VexFieldManager.h"

#include <algorithm>
#include <cstring>

#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexDatabaseData.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexExpressionHooks.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/core/VexStoredForm.h"
#include "engine/base/streams/VexStream.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexTypesRoutines.h"

namespace {

// Codes of the counters' stored form.
constexpr int32_t kReadCounterCountCode = 10186;
constexpr int32_t kReadCounterCode = 10185;
constexpr int32_t kWriteCounterCode = 10184;

// An integer slot of a record buffer (host order, as the record buffer holds it).
int64_t ReadIntegerSlot(const uint8_t* slot, TVexStorageType type) {
  // Signed types are sign-extended and unsigned types zero-extended to 64 bits. For example, the
  // byte 0xFF reads as -1 for vstShortInt and as 255 for vstByte. Any storage type that is not an
  // integer throws 30404.
  switch (type) {
    case vstShortInt:
      return int8_t(slot[0]);
    case vstByte:
      return slot[0];
    case vstSmallInt: {
      int16_t v;
      std::memcpy(&v, slot, 2);
      return v;
    }
    case vstWord: {
      uint16_t v;
      std::memcpy(&v, slot, 2);
      return v;
    }
    case vstInteger: {
      int32_t v;
      std::memcpy(&v, slot, 4);
      return v;
    }
    case vstCardinal: {
      uint32_t v;
      std::memcpy(&v, slot, 4);
      return v;
    }
    case vstLargeInt: {
      int64_t v;
      std::memcpy(&v, slot, 8);
      return v;
    }
    default:
      throw EVexException(30404, "Invalid autoinc field type");
  }
}

// Signed and unsigned types of one width share a branch because only the low bytes of value are
// kept. For example, 300 written to a vstByte slot stores 44. The bytes are copied in host order,
// the same order ReadIntegerSlot reads.
void WriteIntegerSlot(uint8_t* slot, TVexStorageType type, int64_t value) {
  switch (type) {
    case vstShortInt:
    case vstByte:
      slot[0] = uint8_t(value);
      return;
    case vstSmallInt:
    case vstWord: {
      uint16_t v = uint16_t(value);
      std::memcpy(slot, &v, 2);
      return;
    }
    case vstInteger:
    case vstCardinal: {
      uint32_t v = uint32_t(value);
      std::memcpy(slot, &v, 4);
      return;
    }
    case vstLargeInt:
      std::memcpy(slot, &value, 8);
      return;
    default:
      throw EVexException(30405, "Invalid autoinc field type");
  }
}

// The choice goes by the field's data type. The slot helpers then go by its storage type.
bool IsAutoIncField(const TVexFieldDef& field) {
  return IsAutoIncDataType(field.DataType());
}

}  // namespace

TVexBaseFieldManager::TVexBaseFieldManager(TVexTableData* table)
    : Table(table), FieldDefs_(std::make_unique<TVexFieldDefs>()) {}

TVexBaseFieldManager::~TVexBaseFieldManager() = default;

// Each caller passes its own error code for a field number outside the definitions: 30402 on the
// counter paths and 30403 in LastSessionValue.
const TVexFieldDef& TVexBaseFieldManager::FieldDefAt(int32_t fieldNo, int32_t code) const {
  if (fieldNo < 0 || fieldNo >= FieldDefs_->Count())
    throw EVexException(code, "Field #%d not found", {fieldNo});
  return (*FieldDefs_)[fieldNo];
}

int64_t TVexBaseFieldManager::NextCounterValue(int32_t fieldNo) {
  const TVexFieldDef& field = FieldDefAt(fieldNo, 30402);
  // Counters_ grows to the field count on demand. A field added after LoadCounters, or missing
  // from a short stored list, starts from counter 0.
  if (Counters_.size() < size_t(FieldDefs_->Count())) Counters_.resize(size_t(FieldDefs_->Count()));
  int64_t& counter = Counters_[size_t(fieldNo)];
  // A step of 0 is treated as 1 so the counter always moves. For example, counter 5 with step 0
  // gives 6.
  const int64_t step = field.AutoIncStep == 0 ? 1 : field.AutoIncStep;
  int64_t next;
  // A counter that would leave the 64-bit range counts as past the maximum.
  const bool overflow = __builtin_add_overflow(counter, step, &next);
  // An AutoIncMax of 0 means no maximum. For example, counter 9 with step 2 and maximum 10 gives
  // next = 11, which is past the maximum. Without cycling this throws and the counter keeps 9,
  // because it is assigned only below.
  if (overflow || (field.AutoIncMax != 0 && next > field.AutoIncMax)) {
    if (!field.AutoIncCycled)
      throw EVexException(20160, "Autoinc max value exceeded for field '%s'", {field.Name});
    // Cycling restarts at AutoIncMin itself, not at AutoIncMin plus the step.
    next = field.AutoIncMin;
  }
  counter = next;
  return counter;
}

// A default expression takes precedence over DefaultValue. Evaluating one needs the expression
// layer's registered Evaluate hook; without it the call throws 30036. A NULL result leaves both
// the slot and the null bit untouched.
void TVexBaseFieldManager::ApplyDefaults(TVexBaseSession* session, uint8_t* recordBuffer) {
  for (int32_t i = 0; i < FieldDefs_->Count(); ++i) {
    const TVexFieldDef& field = (*FieldDefs_)[i];
    if (!field.DefaultExpression() && field.DefaultValue.IsNull()) continue;
    TVexVariant value;
    if (field.DefaultExpression()) {
      if (!ExpressionHooks().Evaluate) throw EVexException(30036, "Not implemented yet");
      ExpressionHooks().Evaluate(field.DefaultExpression(), session, value);
    } else {
      value.Assign(field.DefaultValue, true);
    }
    if (value.IsNull()) continue;
    // The value is converted to the field's storage type before WriteToBuffer writes it into the
    // slot.
    value.CastTo(field.StorageType());
    uint8_t* slot = recordBuffer + field.RecordBufferOffset();
    // A text default longer than the field is cut to the field: the slot must never overflow.
    if (value.IsText() && value.ValueSize() > field.RecordBufferSize()) {
      if (IsWideStorageType(field.StorageType())) {
        std::u16string text = value.AsWideString();
        // A wide slot keeps RecordBufferSize/2 - 1 characters of two bytes each, leaving one unit
        // spare. For example, a 20-byte slot keeps 9 characters. The narrow branch keeps
        // RecordBufferSize - 1 bytes, so the same slot keeps 19.
        text.resize(size_t(field.RecordBufferSize() / 2 - 1));
        value.SetAsWideString(text);
      } else {
        std::string text = value.AsString();
        text.resize(size_t(field.RecordBufferSize() - 1));
        value.SetAsString(text);
      }
    }
    // Zeroing first means a shorter value leaves no bytes of the previous contents. The null bit
    // is cleared only when WriteToBuffer reports that it wrote the value.
    std::memset(slot, 0, size_t(field.RecordBufferSize()));
    if (value.WriteToBuffer(slot, field.RecordBufferSize())) SetNullBit(recordBuffer, i, false);
  }
}

// A generated value equals the new counter, so the MoveAutoIncCounters pass after it does not
// record it a second time (it only acts on values greater than the counter). That pass only raises
// counters for values the caller gave.
void TVexBaseFieldManager::ApplyAutoIncs(TVexBaseSession* session, uint8_t* recordBuffer) {
  for (int32_t i = 0; i < FieldDefs_->Count(); ++i)
    if (IsAutoIncField((*FieldDefs_)[i]) && GetNullBit(recordBuffer, i))
      StoreAutoIncValue(recordBuffer, i, NextSessionValue(session, i));
  MoveAutoIncCounters(session, recordBuffer);
}

void TVexBaseFieldManager::MoveAutoIncCounters(TVexBaseSession* session,
                                               const uint8_t* recordBuffer) {
  for (int32_t i = 0; i < FieldDefs_->Count(); ++i) {
    const TVexFieldDef& field = (*FieldDefs_)[i];
    // NULL fields are skipped here. After ApplyAutoIncs they are no longer NULL.
    if (!IsAutoIncField(field) || GetNullBit(recordBuffer, i)) continue;
    const int64_t value =
        ReadIntegerSlot(recordBuffer + field.RecordBufferOffset(), field.StorageType());
    // Counters only move up. With counter 10, a given 7 leaves it at 10 and the next generated
    // value is 11. A given 15 makes it 15, so the next is 16 with step 1.
    if (value > Counter(i)) {
      SetCounter(i, value);
      RecordSessionValue(session, field, value);
    }
  }
}

int64_t TVexBaseFieldManager::NextSessionValue(TVexBaseSession* session, int32_t fieldNo) {
  // The counter advances even when session is null. Only the recording is skipped.
  const int64_t value = NextCounterValue(fieldNo);
  RecordSessionValue(session, (*FieldDefs_)[fieldNo], value);
  return value;
}

int64_t TVexBaseFieldManager::LastSessionValue(TVexBaseSession* session, int32_t fieldNo) {
  const TVexFieldDef& field = FieldDefAt(fieldNo, 30403);
  // The lookup is by the field's ObjectID. A named object of another type under that ID fails the
  // cast and is treated as missing.
  if (session) {
    if (auto* last = dynamic_cast<TVexSessionNamedObjectSequenceValue*>(
            session->FindNamedObjectById(field.ObjectID)))
      return last->LastValue;
  }
  if (Table && Table->Database && Table->Database->MultiUser)
    throw EVexException(30012,
                        "No SequenceLastValue in session for sequence '%s'. Call GetNextVal first",
                        {field.Name});
  // Single-user fallback: the table-wide counter. It is raised both by generated values and by
  // larger values the caller gave.
  return Counter(fieldNo);
}

void TVexBaseFieldManager::RecordSessionValue(TVexBaseSession* session, const TVexFieldDef& field,
                                              int64_t value) {
  // Without a session nothing is remembered, so LastSessionValue later falls back to the counter
  // or to 30012.
  if (!session) return;
  session->AddNamedObject(
      std::make_unique<TVexSessionNamedObjectSequenceValue>(field.ObjectID, field.Name, value));
}

void TVexBaseFieldManager::LoadCounters(TVexStream& stream) {
  // The count is checked before any allocation. For example, a count of 1000 needs 8000 bytes left
  // in the stream, or the read throws 20164.
  const int32_t count = ReadStoredInt32(stream, kReadCounterCountCode);
  // Each counter takes 8 bytes: a count the content cannot hold is damage, not a request.
  if (count < 0 || int64_t(count) * 8 > stream.Remaining())
    throw EVexException(20164, "Invalid table header data");
  std::vector<int64_t> counters(static_cast<size_t>(count));
  for (int64_t& counter : counters) counter = ReadStoredInt64(stream, kReadCounterCode);
  // Counters are padded with zeros up to the field count. Stored counters beyond it are kept,
  // because the size is the larger of the two. Counters_ is replaced only after every value has
  // been read.
  counters.resize(std::max(counters.size(), size_t(FieldDefs_->Count())));
  Counters_ = std::move(counters);
}

void TVexBaseFieldManager::SaveCounters(TVexStream& stream) const {
  // The stored count is Counters_.size(), which may differ from the field count. LoadCounters
  // reads back exactly the same form.
  WriteStoredInt32(stream, int32_t(Counters_.size()), kWriteCounterCode);
  for (int64_t counter : Counters_) WriteStoredInt64(stream, counter, kWriteCounterCode);
}

void TVexBaseFieldManager::ResetCounters() {
  // Unlike LoadCounters, this trims or pads the list to exactly the field count.
  Counters_.assign(size_t(FieldDefs_->Count()), 0);
  for (int32_t i = 0; i < FieldDefs_->Count(); ++i) {
    const TVexFieldDef& field = (*FieldDefs_)[i];
    if (IsAutoIncField(field)) Counters_[size_t(i)] = field.AutoIncInitial;
  }
}

int64_t TVexBaseFieldManager::Counter(int32_t fieldNo) const {
  // A field number outside the list answers 0 rather than throwing, unlike SetCounter.
  return fieldNo >= 0 && size_t(fieldNo) < Counters_.size() ? Counters_[size_t(fieldNo)] : 0;
}

void TVexBaseFieldManager::SetCounter(int32_t fieldNo, int64_t value) {
  FieldDefAt(fieldNo, 30402);
  // Resizing to the field count is enough because FieldDefAt has already checked that fieldNo is
  // below it.
  if (Counters_.size() <= size_t(fieldNo)) Counters_.resize(size_t(FieldDefs_->Count()));
  Counters_[size_t(fieldNo)] = value;
}

void TVexBaseFieldManager::StoreAutoIncValue(uint8_t* recordBuffer, int32_t fieldNo,
                                             int64_t value) const {
  const TVexFieldDef& field = FieldDefAt(fieldNo, 30402);
  // The value is cut to the slot width as WriteIntegerSlot does. Clearing the null bit is what
  // lets MoveAutoIncCounters see the field.
  WriteIntegerSlot(recordBuffer + field.RecordBufferOffset(), field.StorageType(), value);
  SetNullBit(recordBuffer, fieldNo, false);
}

bool TVexBaseFieldManager::HasBlobFields() const {
  for (int32_t i = 0; i < FieldDefs_->Count(); ++i)
    if (IsBlobStorageType((*FieldDefs_)[i].StorageType())) return true;
  return false;
}

void TVexBaseFieldManager::StoredRecordToRecordBuffer(const uint8_t* stored,
                                                      uint8_t* recordBuffer) const {
  ::StoredRecordToRecordBuffer(FieldDefs_->Layout(), stored, recordBuffer);
}

void TVexBaseFieldManager::RecordBufferToStoredRecord(const uint8_t* recordBuffer,
                                                      uint8_t* stored) const {
  ::RecordBufferToStoredRecord(FieldDefs_->Layout(), recordBuffer, stored);
}

bool TVexBaseFieldManager::RecordsEqual(const uint8_t* a, const uint8_t* b) const {
  // The null bitmap occupies the first bitmapSize bytes of both buffers and is compared first.
  const int32_t bitmapSize = NullBitmapSize(FieldDefs_->Count());
  if (std::memcmp(a, b, size_t(bitmapSize)) != 0) return false;
  for (int32_t i = 0; i < FieldDefs_->Count(); ++i) {
    const TVexFieldDef& field = (*FieldDefs_)[i];
    // Only the smaller of the stored size and the buffer size is compared, so bytes of the buffer
    // slot past the stored size are ignored. Slots are compared whether or not the field is NULL.
    const int32_t size = std::min(field.StoredSize(), field.RecordBufferSize());
    if (std::memcmp(a + field.RecordBufferOffset(), b + field.RecordBufferOffset(), size_t(size)) !=
        0)
      return false;
  }
  return true;
}
