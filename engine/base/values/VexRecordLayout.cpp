// Record buffer and stored record geometry and the copies between the two images.
#include "engine/base/values/VexRecordLayout.h"

#include <algorithm>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"

namespace {

// __builtin_add_overflow reports int32 overflow, and this raises 30054 instead of letting a large
// layout wrap into negative offsets.
int32_t AddChecked(int32_t a, int32_t b) {
  int32_t r;
  if (__builtin_add_overflow(a, b, &r)) throw EVexException(30054, "Arithmetic overflow");
  return r;
}

}  // namespace

int32_t NullBitmapSize(int32_t fieldCount) {
  return (fieldCount + 7) / 8;
}

bool GetNullBit(const uint8_t* bitmap, int32_t fieldNo) {
  return (bitmap[fieldNo / 8] >> (fieldNo % 8)) & 1;
}

void SetNullBit(uint8_t* bitmap, int32_t fieldNo, bool isNull) {
  const uint8_t mask = uint8_t(1u << (fieldNo % 8));
  if (isNull)
    bitmap[fieldNo / 8] |= mask;
  else
    bitmap[fieldNo / 8] &= uint8_t(~mask);
}

// Both images start their slots right after the same bitmap, so buffer and stored offsets differ
// only after the first field whose two sizes differ. Example: Integer, BLOB, SmallInt with a
// 10-byte buffer BLOB slot give a 1-byte bitmap, Integer at 1/1, BLOB at 5/5, SmallInt at 15 in
// the buffer and 11 stored, totals 17 and 13.
void ComputeRecordLayout(TVexRecordLayout& layout) {
  layout.BitmapSize = NullBitmapSize(int32_t(layout.Fields.size()));
  int32_t bufferOffset = layout.BitmapSize;
  int32_t storedOffset = layout.BitmapSize;
  for (TVexFieldSlot& f : layout.Fields) {
    f.BufferSize = StorageTypeSize(f.StorageType, f.Length);
    f.StoredSize = IsBlobStorageType(f.StorageType) ? kVexStoredBlobSlotSize : f.BufferSize;
    f.BufferOffset = bufferOffset;
    f.StoredOffset = storedOffset;
    bufferOffset = AddChecked(bufferOffset, f.BufferSize);
    storedOffset = AddChecked(storedOffset, f.StoredSize);
  }
  layout.RecordBufferSize = bufferOffset;
  layout.StoredRecordSize = storedOffset;
}

void StoredRecordToRecordBuffer(const TVexRecordLayout& layout, const uint8_t* stored,
                                uint8_t* buffer) {
  // Without BLOB fields the two images are the same bytes.
  if (layout.StoredRecordSize == layout.RecordBufferSize &&
      std::all_of(layout.Fields.begin(), layout.Fields.end(), [](const TVexFieldSlot& f) {
        return f.StoredSize == f.BufferSize && f.StoredOffset == f.BufferOffset;
      })) {
    std::memcpy(buffer, stored, size_t(layout.RecordBufferSize));
    return;
  }
  // Zero-filling first leaves the buffer bytes past each slot's StoredSize at zero, since only
  // StoredSize bytes are copied below.
  std::memset(buffer, 0, size_t(layout.RecordBufferSize));
  std::memcpy(buffer, stored, size_t(layout.BitmapSize));
  for (const TVexFieldSlot& f : layout.Fields)
    std::memcpy(buffer + f.BufferOffset, stored + f.StoredOffset, size_t(f.StoredSize));
}

void RecordBufferToStoredRecord(const TVexRecordLayout& layout, const uint8_t* buffer,
                                uint8_t* stored) {
  std::memset(stored, 0, size_t(layout.StoredRecordSize));
  std::memcpy(stored, buffer, size_t(layout.BitmapSize));
  for (const TVexFieldSlot& f : layout.Fields)
    std::memcpy(stored + f.StoredOffset, buffer + f.BufferOffset, size_t(f.StoredSize));
}

// Field i's null bit is read from the bitmap at the buffer's start, so fields must be in the
// layout's order, starting with field 0.
void CanonicaliseRecordBuffer(std::span<const TVexFieldSlot> fields, uint8_t* buffer) {
  for (size_t i = 0; i < fields.size(); ++i) {
    const TVexFieldSlot& f = fields[i];
    if (!IsTextStorageType(f.StorageType)) continue;
    uint8_t* slot = buffer + f.BufferOffset;
    if (GetNullBit(buffer, int32_t(i))) {
      std::memset(slot, 0, size_t(f.BufferSize));
      continue;
    }
    // The terminator is one zero byte for ANSI slots and one zero 16-bit unit for wide slots.
    const int32_t unit = IsWideStorageType(f.StorageType) ? 2 : 1;
    int32_t end = 0;  // offset just past the terminator
    // end stops just past the first zero unit. For an 8-byte wide slot holding 41 00 00 00 ...,
    // end becomes 2, then 4 with a break, so bytes 4..7 are cleared. With no zero unit, end
    // reaches the slot's end and nothing is cleared.
    while (end + unit <= f.BufferSize) {
      bool zero = slot[end] == 0 && (unit == 1 || slot[end + 1] == 0);
      end += unit;
      if (zero) break;
    }
    std::memset(slot + end, 0, size_t(f.BufferSize - end));
  }
}
