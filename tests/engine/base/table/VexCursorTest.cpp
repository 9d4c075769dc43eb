// The cursor's own state: record buffer geometry and trailer, InitRecord, field data in the
// dataset's form, projections, renaming, positions, the active index, filter and range state.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/base/table/VexCursor.h"
#include "engine/base/values/VexRecordLayout.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/base/TestCursor.h"

namespace {

TEST(VexCursor, CreatedClosedWithoutDefinitions) {
  TTestCursor c;
  // A new cursor has no active index (-1), no field definitions and no range, filter or key
  // fields.
  EXPECT_EQ(c.ActiveIndexID, -1);
  EXPECT_FALSE(c.Bof);
  EXPECT_FALSE(c.Eof);
  EXPECT_FALSE(c.Opened);
  EXPECT_EQ(c.FieldDefs, nullptr);
  EXPECT_FALSE(c.IsRestricted());
  EXPECT_EQ(c.GetIndexDefs().Count(), 0);
}

TEST(VexCursor, RecordBufferGeometry) {
  // Each case gives the field list with the expected first field offset and data size; the trailer
  // sizes checked below follow from dataSize.
  struct Case {
    const char* what;
    std::vector<std::pair<TVexDataType, int32_t>> fields;
    int32_t firstFieldOffset, dataSize;
  };
  // The null bitmap takes one byte per eight fields, so nine BYTEs need 2 and give 2 + 9 = 11. One
  // INTEGER gives 1 + 4 = 5. A BLOB slot takes 10 bytes (15 - 5). STRING(20) plus WIDESTRING(20)
  // give 1 + 21 + 42 = 64, with a terminator in each slot.
  const Case cases[] = {
      {"no fields", {}, 0, 0},
      {"one INTEGER", {{vdtInteger, 0}}, 1, 5},
      {"INTEGER and BLOB", {{vdtInteger, 0}, {vdtBlob, 0}}, 1, 15},
      {"nine BYTEs", std::vector<std::pair<TVexDataType, int32_t>>(9, {vdtByte, 0}), 2, 11},
      {"STRING(20) and WIDESTRING(20)", {{vdtString, 20}, {vdtWideString, 20}}, 1, 64},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TTestCursor c;
    std::string name = "f";
    // The names grow by one letter per field (ff, fff, ...), so no two fields share a name.
    for (const auto& [type, length] : k.fields) c.Field((name += "f").c_str(), type, length);
    c.InitFieldDefs();
    EXPECT_EQ(c.FirstFieldOffset, k.firstFieldOffset);
    EXPECT_EQ(c.DataSize, k.dataSize);
    // The 6-byte record ID starts right after the data and the status byte follows it, giving D +
    // 7; key buffers stop before the status byte, at D + 6.
    EXPECT_EQ(c.PositionOffset, k.dataSize);
    EXPECT_EQ(c.RecordSizeWithPosition, k.dataSize + 6);
    EXPECT_EQ(c.RecordBufferSize, k.dataSize + 7);
    EXPECT_EQ(c.AllocRecordBuffer().Size(), k.dataSize + 7);
    EXPECT_EQ(c.AllocKeyBuffer().Size(), k.dataSize + 6);
  }
}

TEST(VexCursor, TrailerHoldsRecordIDAndStatus) {
  TTestCursor c;
  c.Field("ID", vdtInteger).InitFieldDefs();
  TVexMemoryBlock buffer = c.AllocRecordBuffer();
  ASSERT_EQ(buffer.Size(), 12);
  c.SetRecordID(buffer.Data(), {1, 2, 3, 4, 5, 6});
  c.SetRecordStatus(buffer.Data(), 3);
  // Bytes 0-4 hold the bitmap and the INTEGER slot, 5-10 the record ID, and 11 the status.
  const uint8_t expected[12] = {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 3};
  EXPECT_EQ(std::memcmp(buffer.Data(), expected, 12), 0);
  EXPECT_EQ(c.GetRecordID(buffer.Data()), (TVexRecordIDBytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(c.GetRecordStatus(buffer.Data()), 3);
}

TEST(VexCursor, InitRecordMakesEveryFieldNullAndClearsTheSlots) {
  TTestCursor c;
  c.Field("ID", vdtInteger).InitFieldDefs();
  TVexMemoryBlock buffer = c.AllocRecordBuffer();
  std::memset(buffer.Data(), 0x5A, 12);
  // After InitRecord the bitmap byte is 0xFF, marking every field NULL, and the INTEGER slot is
  // zero; the record ID and status bytes keep their 0x5A fill.
  c.InitRecord(buffer.Data(), true);
  const uint8_t expected[12] = {0xFF, 0, 0, 0, 0, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
  EXPECT_EQ(std::memcmp(buffer.Data(), expected, 12), 0);

  TTestCursor nine;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) nine.Field(name, vdtByte);
  nine.InitFieldDefs();
  TVexMemoryBlock b9 = nine.AllocRecordBuffer();
  // With nine fields both bitmap bytes become 0xFF, including the seven bits past field nine, and
  // the first slot starts at byte 2.
  nine.InitRecord(b9.Data(), false);
  EXPECT_EQ(b9.Data()[0], 0xFF);
  EXPECT_EQ(b9.Data()[1], 0xFF);
  EXPECT_EQ(b9.Data()[2], 0);
}

// A cursor over a table of every fixed-size kind of field, with a record buffer.
class FieldData : public ::testing::Test {
 protected:
  void SetUp() override {
    // There are sixteen fields, so the bitmap takes two bytes; the offsets worked out in
    // WrongFieldNumbersAndMissingBuffers follow from this order.
    c.Field("s", vdtString, 5)
        .Field("w", vdtWideString, 3)
        .Field("si", vdtShortInt)
        .Field("b", vdtByte)
        .Field("sm", vdtSmallInt)
        .Field("wo", vdtWord)
        .Field("i", vdtInteger)
        .Field("ca", vdtCardinal)
        .Field("li", vdtLargeInt)
        .Field("asi", vdtAutoIncShortInt)
        .Field("sg", vdtSingle)
        .Field("ex", vdtExtended)
        .Field("fl", vdtFloat)
        .Field("bl", vdtBlob)
        .Field("g", vdtGuid, 38)
        .Field("by", vdtBytes, 3);
    c.InitFieldDefs();
    buffer = c.AllocRecordBuffer();
    c.InitRecord(buffer.Data(), false);
  }
  int32_t No(const char* name) { return c.FieldDefs->IndexOfName(name); }
  uint8_t* Slot(const char* name) {
    // RecordBufferOffset counts from the start of the record buffer, so adding it to Data() gives
    // the field's slot.
    return buffer.Data() + (*c.FieldDefs)[No(name)].RecordBufferOffset();
  }
  bool IsNull(const char* name) { return GetNullBit(buffer.Data(), No(name)); }
  TTestCursor c;
  TVexMemoryBlock buffer;
};

TEST_F(FieldData, IntegersTravelInTheDatasetFieldsWidth) {
  // datasetWidth is how many bytes the value takes when it passes through SetFieldData and
  // GetFieldData; slot is what ends up in the record buffer, which can be narrower.
  struct Case {
    const char* field;
    int64_t value;
    int32_t datasetWidth;
    std::vector<uint8_t> slot;
  };
  // ShortInt and Byte keep 1 byte but travel as 2, Cardinal keeps 4 but travels as 8, and the
  // AutoInc ShortInt keeps 1 but travels as 4. For example, -5 goes in as FB FF and is stored as
  // FB.
  const Case cases[] = {
      {"si", -5, 2, {0xFB}},
      {"b", 200, 2, {200}},
      {"sm", -2, 2, {0xFE, 0xFF}},
      {"wo", 65535, 2, {0xFF, 0xFF}},
      {"i", -7, 4, {0xF9, 0xFF, 0xFF, 0xFF}},
      {"ca", 4294967295, 8, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"li", INT64_MIN, 8, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {"asi", -1, 4, {0xFF}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    uint8_t in[8] = {};
    // Takes the low datasetWidth bytes of value; for example, 200 in two bytes is C8 00.
    std::memcpy(in, &k.value, size_t(k.datasetWidth));  // little-endian host
    c.SetFieldData(No(k.field), in, buffer.Data());
    EXPECT_FALSE(IsNull(k.field));
    EXPECT_EQ(std::vector<uint8_t>(Slot(k.field), Slot(k.field) + k.slot.size()), k.slot);
    uint8_t out[8];
    std::memset(out, 0xEE, 8);
    ASSERT_TRUE(c.GetFieldData(No(k.field), out, buffer.Data()));
    int64_t back = 0;
    std::memcpy(&back, out, size_t(k.datasetWidth));
    // Sign-extends a negative value read in fewer than 8 bytes: -5 read as FFFB gets its upper six
    // bytes set and compares equal to -5 again.
    if (k.datasetWidth < 8 && k.value < 0) back |= ~int64_t(0) << (8 * k.datasetWidth);
    EXPECT_EQ(back, k.value);
    // Below width 8, the byte just past the written width must still hold the 0xEE fill, which
    // shows that GetFieldData wrote exactly datasetWidth bytes.
    EXPECT_EQ(out[k.datasetWidth % 8], k.datasetWidth == 8 ? out[0] : 0xEE);  // no overrun
  }
}

TEST_F(FieldData, ShortIntMinusFiveArrivesAsSixteenBits) {
  // Writes the slot directly and clears the null bit without SetFieldData, so only the widening
  // done by GetFieldData is checked.
  Slot("si")[0] = 0xFB;
  SetNullBit(buffer.Data(), No("si"), false);
  int16_t out = 0;
  ASSERT_TRUE(c.GetFieldData(No("si"), &out, buffer.Data()));
  EXPECT_EQ(out, -5);
}

TEST_F(FieldData, SingleAndExtendedTravelAsDoubles) {
  // Every floating kind is exchanged as a double, whatever its slot size.
  for (const char* field : {"sg", "ex", "fl"}) {
    const double in = -2.25;
    c.SetFieldData(No(field), &in, buffer.Data());
    double out = 0;
    ASSERT_TRUE(c.GetFieldData(No(field), &out, buffer.Data()));
    EXPECT_EQ(out, in) << field;
  }
  float stored;
  // The Single slot holds a 4-byte float.
  std::memcpy(&stored, Slot("sg"), 4);
  EXPECT_EQ(stored, -2.25f);
  long double ext = 0;
  // The Extended slot holds 10 bytes; reading them as a long double relies on a host whose long
  // double uses the 80-bit extended format.
  std::memcpy(&ext, Slot("ex"), 10);
  EXPECT_EQ(ext, -2.25L);
}

TEST_F(FieldData, EmptyTextSetsNullAndTextStaysInsideItsSlot) {
  c.SetFieldData(No("s"), "abc", buffer.Data());
  EXPECT_FALSE(IsNull("s"));
  char out[6];
  // out has room for STRING(5) plus its terminator.
  ASSERT_TRUE(c.GetFieldData(No("s"), out, buffer.Data()));
  EXPECT_STREQ(out, "abc");

  // An empty text marks the field NULL, and GetFieldData then answers false.
  c.SetFieldData(No("s"), "", buffer.Data());
  EXPECT_TRUE(IsNull("s"));
  EXPECT_FALSE(c.GetFieldData(No("s"), out, buffer.Data()));

  c.SetFieldData(No("s"), "abcdefgh", buffer.Data());  // longer than STRING(5)
  // The slot is six bytes, five characters plus a terminator, so 'fgh' is dropped.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(Slot("s")), 6), std::string("abcde\0", 6));

  const char16_t wide[] = u"xy";
  c.SetFieldData(No("w"), wide, buffer.Data());
  EXPECT_FALSE(IsNull("w"));
  const char16_t empty[] = u"";
  c.SetFieldData(No("w"), empty, buffer.Data());
  EXPECT_TRUE(IsNull("w"));

  // An empty GUID text and a null source pointer for a number both set the null bit.
  c.SetFieldData(No("g"), "", buffer.Data());
  EXPECT_TRUE(IsNull("g"));
  c.SetFieldData(No("i"), nullptr, buffer.Data());
  EXPECT_TRUE(IsNull("i"));
}

TEST_F(FieldData, BytesAreCopiedWholeAndBlobsAreNotCopied) {
  const uint8_t in[4] = {0, 1, 2, 3};
  // All four source bytes come back through GetFieldData unchanged.
  c.SetFieldData(No("by"), in, buffer.Data());
  uint8_t out[4] = {};
  ASSERT_TRUE(c.GetFieldData(No("by"), out, buffer.Data()));
  EXPECT_EQ(std::memcmp(in, out, 4), 0);

  SetNullBit(buffer.Data(), No("bl"), false);
  // For a non-NULL BLOB, GetFieldData accepts a null destination and answers true, so the blob's
  // content does not pass through this call.
  EXPECT_TRUE(c.GetFieldData(No("bl"), nullptr, buffer.Data()));
}

TEST_F(FieldData, WrongFieldNumbersAndMissingBuffers) {
  // n is 16, one past the last valid field number.
  const int32_t n = c.FieldDefs->Count();
  int32_t out;
  // Getting and setting a bad field number raise different codes (10000 and 10004), and -1 counts
  // as bad as well.
  ExpectVexError([&] { c.GetFieldData(n, &out, buffer.Data()); }, 10000,
                 "Invalid field number - FieldNo = 16, FieldCount = 16 - Native error: 10000");
  ExpectVexError([&] { c.GetFieldData(-1, &out, buffer.Data()); }, 10000);
  ExpectVexError([&] { c.SetFieldData(n, &out, buffer.Data()); }, 10004);
  // A missing record buffer raises 10002, the same code as a missing destination below.
  ExpectVexError([&] { c.GetFieldData(No("i"), &out, nullptr); }, 10002);
  SetNullBit(buffer.Data(), No("i"), false);
  // Field i sits at offset 22: two bitmap bytes, s 6, w 8 (three wide characters and a
  // terminator), si 1, b 1, sm 2 and wo 2 give 2 + 6 + 8 + 1 + 1 + 2 + 2 = 22, followed by its 4
  // bytes.
  ExpectVexError([&] { c.GetFieldData(No("i"), nullptr, buffer.Data()); }, 10002,
                 "Error getting field data - FieldNo = 6, MemoryOffset = 22, MemoryDataSize = 4 - "
                 "Native error: 10002");
  TVexVariant v;
  // For both GetFieldValue and SetFieldValue, the bool argument selects which error code a bad
  // field number raises.
  ExpectVexError([&] { c.GetFieldValue(v, n, true); }, 20191);
  ExpectVexError([&] { c.GetFieldValue(v, n, false); }, 10317);
  ExpectVexError([&] { c.SetFieldValue(v, n, buffer.Data(), true); }, 20192);
  ExpectVexError([&] { c.SetFieldValue(v, n, buffer.Data(), false); }, 20193);
  ExpectVexError([&] { c.GetFieldValue(v, 0, true); }, 10001);  // no current record buffer
}

TEST_F(FieldData, NullVariantSetsTheNullBitAndReadsBackNull) {
  // SetFieldValue with a null buffer writes into c.RecordBuffer, the current record.
  c.RecordBuffer = c.AllocRecordBuffer();
  SetNullBit(c.RecordBuffer.Data(), No("i"), false);
  TVexVariant null;
  c.SetFieldValue(null, No("i"), nullptr, true);
  EXPECT_TRUE(GetNullBit(c.RecordBuffer.Data(), No("i")));
  TVexVariant v;
  // Reads from the current record, where the null bit is now set.
  c.GetFieldValue(v, No("i"), false);
  EXPECT_TRUE(v.IsNull());
}

TEST_F(FieldData, VariantsAreConvertedToTheFieldsStorageType) {
  c.RecordBuffer = c.AllocRecordBuffer();
  uint8_t* current = c.RecordBuffer.Data();
  c.InitRecord(current, false);
  TVexVariant text;
  text.SetAsString("42");
  c.SetFieldValue(text, No("i"), nullptr, true);
  EXPECT_FALSE(GetNullBit(current, No("i")));
  TVexVariant back;
  c.GetFieldValue(back, No("i"), true);
  // The text '42' was stored as an integer, so it reads back with integer storage.
  EXPECT_EQ(back.StorageType(), vstInteger);
  EXPECT_EQ(back.AsInteger(), 42);
  EXPECT_EQ(text.StorageType(), vstString);  // the caller's variant is left as it was

  TVexVariant number;
  number.SetAsInteger(-12);
  // In the other direction, -12 is turned into text for the STRING field.
  c.SetFieldValue(number, No("s"), nullptr, false);
  c.GetFieldValue(back, No("s"), false);
  EXPECT_EQ(back.AsString(), "-12");

  // Into another buffer than the current record.
  c.SetFieldValue(number, No("li"), buffer.Data(), true);
  EXPECT_FALSE(IsNull("li"));
  // Only the given buffer changed; li in the current record is still NULL.
  EXPECT_TRUE(GetNullBit(current, No("li")));

  TVexVariant tooLong;
  tooLong.SetAsString("abcdef");  // STRING(5) holds five characters
  // Six characters do not fit STRING(5), so 20056 is raised and nothing is written.
  ExpectVexError([&] { c.SetFieldValue(tooLong, No("s"), nullptr, true); }, 20056);
  c.GetFieldValue(back, No("s"), true);  // unchanged by the refusal
  EXPECT_EQ(back.AsString(), "-12");
  TVexVariant shorter;
  shorter.SetAsString("a");
  // A shorter text zero-fills the rest of the six-byte slot, leaving no trace of '-12'.
  c.SetFieldValue(shorter, No("s"), nullptr, true);
  EXPECT_EQ(
      std::string(reinterpret_cast<char*>(current + (*c.FieldDefs)[0].RecordBufferOffset()), 6),
      std::string("a\0\0\0\0\0", 6));

  c.GetFieldValue(back, No("li"), true);  // NULL in the current record
  EXPECT_TRUE(back.IsNull());
  EXPECT_EQ(back.StorageType(), vstString);  // NULL keeps the variant's type
}

TEST_F(FieldData, CanonicalizeZeroesWhatFollowsTheTerminator) {
  // Sets up a non-NULL text with stray bytes after its terminator, a NULL wide text full of 0x41
  // and an integer full of 0x41.
  std::memcpy(Slot("s"), "ab\0zz\0", 6);
  SetNullBit(buffer.Data(), No("s"), false);
  std::memset(Slot("w"), 0x41, 8);  // NULL field with garbage
  std::memset(Slot("i"), 0x41, 4);  // not text: untouched
  // Canonicalizing zeroes the bytes after a text's terminator and the whole slot of a NULL text,
  // and leaves non-text slots alone.
  c.CanonicalizeRecord(buffer.Data());
  EXPECT_EQ(std::memcmp(Slot("s"), "ab\0\0\0\0", 6), 0);
  EXPECT_EQ(std::vector<uint8_t>(Slot("w"), Slot("w") + 8), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(Slot("i")[3], 0x41);
}

class Projection : public ::testing::Test {
 protected:
  void SetUp() override {
    c.Field("A", vdtInteger).Field("B", vdtSmallInt).Field("C", vdtString, 4).InitFieldDefs();
  }
  std::string VisibleNames() {
    // Joins the visible names with commas, in visible order.
    std::string s;
    for (int32_t i = 0; i < c.VisibleFieldDefs->Count(); ++i)
      s += (i ? "," : "") + (*c.VisibleFieldDefs)[i].Name;
    return s;
  }
  TTestCursor c;
};

TEST_F(Projection, VisibleFieldsDefaultToThePhysicalOnes) {
  EXPECT_EQ(VisibleNames(), "A,B,C");
  // Without a projection the visible list maps one to one, so visible field 2 reads physical field
  // 2.
  EXPECT_EQ((*c.VisibleFieldDefs)[2].FieldNo, 2);
  EXPECT_FALSE(c.VisibleFieldsGiven);
}

TEST_F(Projection, RenamesAreMadeUnique) {
  c.SetProjection({"A", "B"}, {"X", "X"});
  // A repeated new name gets a suffix, so X is followed by X_1.
  EXPECT_EQ(VisibleNames(), "X,X_1");
  c.SetProjection({"A", "B", "C", "a"}, {"X", "X", "x", ""});
  // Clashes ignore case and the suffix counter keeps counting, so 'x' becomes x_2; an empty new
  // name keeps the physical field's own spelling, so 'a' appears as A.
  EXPECT_EQ(VisibleNames(), "X,X_1,x_2,A");
  EXPECT_TRUE(c.VisibleFieldsGiven);
  c.InitFieldDefs();  // a given visible list is kept
  EXPECT_EQ(VisibleNames(), "X,X_1,x_2,A");
}

TEST_F(Projection, VisibleFieldsReadTheirPhysicalField) {
  c.SetProjection({"C", "B"}, {"", "Second"});
  EXPECT_EQ(VisibleNames(), "C,Second");
  // Visible field 1, 'Second', reads physical field 1, which is B.
  EXPECT_EQ((*c.VisibleFieldDefs)[1].FieldNo, 1);
  TVexMemoryBlock buffer = c.AllocRecordBuffer();
  c.InitRecord(buffer.Data(), false);
  const int16_t in = -300;
  c.SetFieldData(1, &in, buffer.Data());  // visible 1 is physical B
  EXPECT_FALSE(GetNullBit(buffer.Data(), 1));
  // Only B's null bit was cleared; C, the first visible field, keeps its null bit (2) set.
  EXPECT_TRUE(GetNullBit(buffer.Data(), 2));
  int16_t out = 0;
  ASSERT_TRUE(c.GetFieldData(1, &out, buffer.Data()));
  EXPECT_EQ(out, -300);
}

TEST_F(Projection, BadProjectionsAreRefused) {
  ExpectVexError(
      [&] {
        c.SetProjection({"A"}, {"X", "Y"});
      },
      10321, "Error - different lists length. L1 = 1, L2 = 2 - Native error: 10321");
  // An empty list is refused with 10322, and a name with no field behind it is refused with 10323.
  ExpectVexError([&] { c.SetProjection({}, {}); }, 10322,
                 "No fields were specified while setting projection - Native error: 10322");
  ExpectVexError(
      [&] {
        c.SetProjection({"A", "Z"}, {"", ""});
      },
      10323, "Cannot find field Z - Native error: 10323");
  EXPECT_EQ(VisibleNames(), "A,B,C");  // unchanged after a refusal
}

TEST_F(Projection, RenameField) {
  // The lookup ignores case, so 'b' finds B.
  c.RenameField("b", "Beta");
  EXPECT_EQ(VisibleNames(), "A,Beta,C");
  c.RenameField("BETA", "beta");  // only the case changes
  EXPECT_EQ(VisibleNames(), "A,beta,C");
  ExpectVexError([&] { c.RenameField("Z", "Y"); }, 30345,
                 "Field 'Z' not found - Native error: 30345");
  // The clash test ignores case too, so 'c' collides with C.
  ExpectVexError([&] { c.RenameField("A", "c"); }, 30346,
                 "Cannot rename field 'A'. Field 'c' already exists - Native error: 30346");
}

TEST(VexCursor, ConstraintsAreCopiedFromTheTable) {
  TTestCursor c;
  c.Field("A", vdtInteger);
  // The NOT NULL is declared on the cursor's TableConstraints before InitFieldDefs runs.
  c.TableConstraints.AddNotNull().References[2] = {"A", 1};
  c.InitFieldDefs();
  ASSERT_EQ(c.ConstraintDefs->Count(), 1);
  // InitFieldDefs gives the cursor its own copies, so the addresses differ while the contents
  // match.
  EXPECT_NE(&(*c.ConstraintDefs)[0], &c.TableConstraints[0]);
  EXPECT_EQ((*c.ConstraintDefs)[0].References[2].Name, "A");
}

TEST(VexCursor, IndexNameSelectsTheActiveIndex) {
  TTestCursor c;
  TVexIndexDef& ix = c.GetIndexDefs().AddIndexDef();
  ix.Name = "ixID";
  ix.ObjectID = 12;
  // The lookup ignores case and takes the index's ObjectID as ActiveIndexID.
  c.SetIndexName("IXID");
  EXPECT_EQ(c.ActiveIndexID, 12);
  EXPECT_TRUE(c.HasActiveIndex());
  // An unknown name is kept in IndexName but leaves no active index.
  c.SetIndexName("none");
  EXPECT_EQ(c.IndexName, "none");
  EXPECT_EQ(c.ActiveIndexID, -1);
}

TEST(VexCursor, SavedPositionRestoresFlagsAndRecordID) {
  TTestCursor c;
  c.Bof = true;
  c.CurrentRecordID = {9, 8, 7, 6, 5, 4};
  TVexMemoryBlock saved = c.SavePosition();
  // The saved block holds Bof, then Eof, then the 6-byte record ID, 8 bytes in all.
  ASSERT_EQ(saved.Size(), 8);
  const uint8_t expected[8] = {1, 0, 9, 8, 7, 6, 5, 4};
  EXPECT_EQ(std::memcmp(saved.Data(), expected, 8), 0);
  c.Bof = false;
  c.Eof = true;
  c.CurrentRecordID = {};
  // Restoring brings back all three, overwriting Eof and the cleared ID.
  c.RestorePosition(saved);
  EXPECT_TRUE(c.Bof);
  EXPECT_FALSE(c.Eof);
  EXPECT_EQ(c.CurrentRecordID, (TVexRecordIDBytes{9, 8, 7, 6, 5, 4}));
  c.FreePosition(saved);
  // FreePosition leaves the block empty.
  EXPECT_FALSE(saved);
}

TEST(VexCursor, RangeAndFilterState) {
  TTestCursor c;
  c.Field("ID", vdtInteger).InitFieldDefs();
  TVexMemoryBlock key = c.AllocKeyBuffer();
  // Byte 1 is the first byte of the ID slot, right after the single bitmap byte.
  key.Data()[1] = 42;
  // Sets a start key and no end key; with these arguments RangeEndExclusive ends up true.
  c.SetRangeBuffers(key.Data(), nullptr, true, false, 1, 1);
  key.Data()[1] = 0;  // the range keeps its own copy
  ASSERT_TRUE(c.RangeStart);
  EXPECT_EQ(c.RangeStart.Data()[1], 42);
  EXPECT_FALSE(c.RangeEnd);
  EXPECT_TRUE(c.RangeEndExclusive);
  EXPECT_TRUE(c.HasRange());
  // A range alone makes the cursor restricted, without any filter.
  EXPECT_TRUE(c.IsRestricted());
  EXPECT_FALSE(c.HasFilter());
  c.ClearRange();
  EXPECT_FALSE(c.HasRange());
  EXPECT_FALSE(c.IsRestricted());

  // Key fields count as a restriction as well.
  c.KeyFieldCount = 1;
  EXPECT_TRUE(c.HasKeyFields());
  EXPECT_TRUE(c.IsRestricted());
  c.KeyFieldCount = 0;
  c.RecordFilter = [](const uint8_t*) { return true; };
  EXPECT_TRUE(c.HasFilter());
  c.RecordFilter = nullptr;
  int dummy;
  // The address passed is not a real expression; setting any non-null pointer is enough for
  // HasFilter.
  c.SetConditionExpression(reinterpret_cast<TVexExpression*>(&dummy));
  EXPECT_TRUE(c.HasFilter());
  c.SetConditionExpression(nullptr);
  // With the range, key fields, record filter and expression all cleared, the cursor is no longer
  // restricted.
  EXPECT_FALSE(c.IsRestricted());
}

}  // namespace
