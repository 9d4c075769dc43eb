// Record buffer and stored record geometry, the copies between them and canonicalisation.
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexRecordLayout.h"

namespace {

// Builds a layout from storage type and length pairs, then fills in the offsets and sizes through
// ComputeRecordLayout.
TVexRecordLayout Layout(std::vector<std::pair<TVexStorageType, int32_t>> fields) {
  TVexRecordLayout layout;
  for (auto [st, len] : fields) layout.Fields.push_back({st, len});
  ComputeRecordLayout(layout);
  return layout;
}

}  // namespace

TEST(VexRecordLayout, NullBitmapSize) {
  // One null bit per field, rounded up to whole bytes, so 9 fields need 2 bytes.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
  for (auto [fields, bytes] : cases) EXPECT_EQ(NullBitmapSize(fields), bytes) << fields;
  // With no fields, not even a bitmap byte is used.
  EXPECT_EQ(Layout({}).RecordBufferSize, 0);
}

TEST(VexRecordLayout, NullBitsAreLeastSignificantFirst) {
  uint8_t bitmap[2] = {0, 0};
  SetNullBit(bitmap, 0, true);
  SetNullBit(bitmap, 9, true);
  // Field i uses bit i % 8 of byte i / 8, so field 9 sets bit 1 of byte 1, giving 0x02.
  EXPECT_EQ(bitmap[0], 0x01);
  EXPECT_EQ(bitmap[1], 0x02);
  EXPECT_TRUE(GetNullBit(bitmap, 9));
  EXPECT_FALSE(GetNullBit(bitmap, 8));
  SetNullBit(bitmap, 0, false);
  EXPECT_EQ(bitmap[0], 0x00);
}

TEST(VexRecordLayout, IntegerAndBlobRow) {
  // The bitmap takes 1 byte and the INTEGER 4, so the BLOB starts at 5 in both forms. The BLOB
  // takes 10 bytes in the buffer but only 6 when stored, giving totals of 15 and 11.
  TVexRecordLayout l = Layout({{vstInteger, 0}, {vstBlob, 0}});
  EXPECT_EQ(l.BitmapSize, 1);
  EXPECT_EQ(l.RecordBufferSize, 15);
  EXPECT_EQ(l.StoredRecordSize, 11);
  EXPECT_EQ(l.Fields[1].BufferOffset, 5);
  EXPECT_EQ(l.Fields[1].StoredOffset, 5);
  EXPECT_EQ(l.Fields[1].BufferSize, 10);
  EXPECT_EQ(l.Fields[1].StoredSize, 6);
}

TEST(VexRecordLayout, OffsetsDivergeAfterABlob) {
  TVexRecordLayout l = Layout({{vstMemo, 0}, {vstString, 20}, {vstWideString, 20}, {vstBytes, 20}});
  // From the second field on, offsets differ by 4, the gap between the memo's 10 buffer bytes and
  // 6 stored ones. STRING(20) then takes 21 bytes, WIDESTRING(20) 42 and BYTES(20) 21 in both
  // forms.
  const int32_t buffer[] = {1, 11, 32, 74};
  const int32_t stored[] = {1, 7, 28, 70};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l.Fields[i].BufferOffset, buffer[i]) << i;
    EXPECT_EQ(l.Fields[i].StoredOffset, stored[i]) << i;
  }
  EXPECT_EQ(l.RecordBufferSize, 95);
  EXPECT_EQ(l.StoredRecordSize, 91);
}

TEST(VexRecordLayout, OverflowRaises) {
  TVexRecordLayout l;
  // The two lengths add up past INT32_MAX, so computing the layout raises native error 30054
  // instead of wrapping.
  l.Fields = {{vstChar, INT32_MAX - 1}, {vstChar, 10}};
  try {
    ComputeRecordLayout(l);
    FAIL();
  } catch (const EVexException& e) {
    EXPECT_EQ(e.NativeError(), 30054);
  }
}

TEST(VexRecordLayout, StoredAndBufferImagesCopyOnlyPersistentBlobBytes) {
  TVexRecordLayout l = Layout({{vstInteger, 0}, {vstBlob, 0}});
  // Buffer: bitmap, INTEGER 0x11223344, BLOB reference 1..6 and in-memory handle 7..10.
  const std::vector<uint8_t> buffer = {0x02, 0x44, 0x33, 0x22, 0x11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  std::vector<uint8_t> stored(size_t(l.StoredRecordSize), 0xEE);
  // Storing drops the 4 handle bytes, and every stored byte is written, so none of the 0xEE fill
  // survives.
  RecordBufferToStoredRecord(l, buffer.data(), stored.data());
  EXPECT_EQ(stored, (std::vector<uint8_t>{0x02, 0x44, 0x33, 0x22, 0x11, 1, 2, 3, 4, 5, 6}));
  std::vector<uint8_t> back(size_t(l.RecordBufferSize), 0xEE);
  // Reading back fills the handle bytes with zeros.
  StoredRecordToRecordBuffer(l, stored.data(), back.data());
  EXPECT_EQ(back,
            (std::vector<uint8_t>{0x02, 0x44, 0x33, 0x22, 0x11, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0}));
}

TEST(VexRecordLayout, CanonicaliseClearsBytesAfterTerminatorAndNullSlots) {
  TVexRecordLayout l = Layout({{vstString, 4}, {vstWideChar, 2}, {vstString, 2}, {vstBytes, 2}});
  // Field 2 is NULL. Leftover bytes follow each terminator.
  std::vector<uint8_t> buf = {0x04, 'a', 0,   'x', 'y', 'z',  // STRING(4): "a" then junk
                              'b',  0,   0,   0,   'q', 'r',  // WIDECHAR(2): "b" then junk
                              'n',  'o', 'p',                 // NULL STRING(2)
                              0,    'k', 'l'};                // BYTES(2) untouched
  // Bitmap 0x04 marks field 2 NULL, so its whole slot is zeroed. In the other string fields
  // everything after the terminator is zeroed, and the WIDECHAR keeps its two-byte character and
  // two-byte terminator. BYTES keep their contents.
  CanonicaliseRecordBuffer(l.Fields, buf.data());
  EXPECT_EQ(
      buf, (std::vector<uint8_t>{0x04, 'a', 0, 0, 0, 0, 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 'k', 'l'}));
}
