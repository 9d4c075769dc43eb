// Field definitions: stored form against bytes written out by hand, derived sizes and the
// record layout, default expressions, and the list operations shared by every definition list.
#include <gtest/gtest.h>

#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/base/StoredBytes.h"

// The SQL layer's compiled expression, reduced to what these tests look at.
class TVexExpression {
 public:
  explicit TVexExpression(std::string text) : Text(std::move(text)) {}
  std::string Text;
};

namespace {

// The autoincrement settings of a fresh definition: step 1, initial 0, minimum 0, maximum
// 9223372036854775807, not cycled.
Bytes FreshAutoInc() {
  // Thirty-three bytes in stored order: the step, the initial value, the minimum and the maximum
  // as 64-bit values, then one byte for cycling. The load test below reads them back in this
  // order.
  return Le64(1) + Le64(0) + Le64(0) + Le64(INT64_MAX) + Bytes{0};
}
// A null default value: the storage-type byte 0 followed by 255, the same null marker the check
// constraint's bound uses.
const Bytes kNullUntypedDefault = {0, 255};

std::unique_ptr<TVexFieldDef> NewField(const char* name, int32_t id, TVexDataType type,
                                       int32_t length = 0) {
  auto def = std::make_unique<TVexFieldDef>();
  def->Name = name;
  def->ObjectID = id;
  def->SetDataType(type, length);
  return def;
}

TEST(VexFieldDef, IntegerFieldStoresAs48Bytes) {
  // Name 3 bytes, ID 4, the storage-type and data-type bytes 7 and 7, length 4, autoincrement 33
  // and default 2 add up to 48.
  const Bytes expected =
      Short("ID") + Le32(5) + Bytes{7, 7} + Le32(0) + FreshAutoInc() + kNullUntypedDefault;
  ASSERT_EQ(expected.size(), 48u);
  EXPECT_EQ(Saved(*NewField("ID", 5, vdtInteger)), expected);
}

TEST(VexFieldDef, OnlyBlobStorageStoresTheBlobSettings) {
  auto memoField = NewField("M", 1, vdtMemo);
  TVexFieldDef& memo = *memoField;
  memo.BlobCompressionAlgorithm = 1;
  memo.BlobCompressionMode = 6;
  memo.BlobBlockSize = 4096;
  // After the length, blob storage adds the algorithm byte, the mode byte and a 32-bit block size.
  const Bytes expected = Short("M") + Le32(1) + Bytes{19, 33} + Le32(0) + Bytes{1, 6} + Le32(4096) +
                         FreshAutoInc() + kNullUntypedDefault;
  EXPECT_EQ(Saved(memo), expected);

  // The same settings on an INTEGER field are not stored.
  auto integer = NewField("M", 1, vdtInteger);
  integer->BlobCompressionAlgorithm = 1;
  // Without those six bytes the integer field takes 47: name 2, ID 4, types 2, length 4,
  // autoincrement 33 and default 2.
  EXPECT_EQ(Saved(*integer).size(), 1 + 1 + 4 + 1 + 1 + 4 + 33 + 2u);
}

TEST(VexFieldDef, LoadsAStoredStringFieldAndDerivesItsSizes) {
  // The first type byte is the storage type and the second the data type; the unknown-storage case
  // further down fails on 99 in the first position.
  const Bytes stored = Short("fLicenseDesc") + Le32(12) + Bytes{3, 2} + Le32(20) + Le64(3) +
                       Le64(10) + Le64(-5) + Le64(1000) + Bytes{1} + kNullUntypedDefault;
  TVexFieldDef def;
  LoadFrom(def, stored);
  EXPECT_EQ(def.Name, "fLicenseDesc");
  EXPECT_EQ(def.ObjectID, 12);
  EXPECT_EQ(def.StorageType(), vstString);
  EXPECT_EQ(def.DataType(), vdtString);
  EXPECT_EQ(def.Length(), 20);
  // A text field of length 20 needs 21 bytes, one more than its length, both in the record buffer
  // and on disk.
  EXPECT_EQ(def.RecordBufferSize(), 21);
  EXPECT_EQ(def.StoredSize(), 21);
  EXPECT_EQ(def.AutoIncStep, 3);
  EXPECT_EQ(def.AutoIncInitial, 10);
  EXPECT_EQ(def.AutoIncMin, -5);
  EXPECT_EQ(def.AutoIncMax, 1000);
  EXPECT_EQ(def.AutoIncCycled, 1);
  EXPECT_EQ(def.BlobBlockSize, TVexFieldDef::kDefaultBlobBlockSize);
  EXPECT_TRUE(def.DefaultValue.IsNull());
  EXPECT_EQ(Saved(def), stored);
}

TEST(VexFieldDef, DefaultValueFollowsInItsStreamForm) {
  auto field = NewField("S", 2, vdtString, 10);
  TVexFieldDef& def = *field;
  def.DefaultValue.Clear(vstString);
  def.DefaultValue.SetAsString("abc");
  // The default's stream form is storage type 3, then 0 where a null value has 255. A 32-bit
  // length of 4 follows, counting the terminating zero, then the characters and that zero.
  const Bytes expected = Short("S") + Le32(2) + Bytes{3, 2} + Le32(10) + FreshAutoInc() +
                         Bytes{3, 0} + Le32(4) + Chars("abc") + Bytes{0};
  EXPECT_EQ(Saved(def), expected);
  TVexFieldDef loaded;
  LoadFrom(loaded, expected);
  EXPECT_EQ(loaded.DefaultValue.StorageType(), vstString);
  EXPECT_EQ(loaded.DefaultValue.AsString(), "abc");
  EXPECT_EQ(loaded.DefaultExpression(), nullptr);  // no compiler registered
}

TEST(VexFieldDef, DefaultsOfANewDefinition) {
  TVexFieldDef def;
  EXPECT_EQ(def.ObjectID, -1);
  EXPECT_EQ(def.Tag, -1);
  EXPECT_EQ(def.FieldNo, 0);
  EXPECT_EQ(def.BlobBlockSize, 102400);
  EXPECT_EQ(def.AutoIncStep, 1);
  EXPECT_EQ(def.AutoIncMax, INT64_MAX);
  EXPECT_TRUE(def.DefaultValue.IsNull());
  EXPECT_EQ(def.DefaultExpression(), nullptr);
}

TEST(VexFieldDef, SetDataTypeDerivesStorageAndSizes) {
  struct Case {
    TVexDataType type;
    int32_t length;
    TVexStorageType storage;
    int32_t bufferSize, storedSize;
  };
  // Sizes follow the storage type. A wide string of 20 takes 2 × 21 = 42, and a GUID of 38 is kept
  // as characters in 39 bytes. A blob takes 10 bytes in the buffer but only 6 on disk.
  const Case cases[] = {
      {vdtString, 20, vstString, 21, 21},   {vdtWideString, 20, vstWideString, 42, 42},
      {vdtBytes, 20, vstBytes, 21, 21},     {vdtAutoIncLargeInt, 0, vstLargeInt, 8, 8},
      {vdtBlob, 0, vstBlob, 10, 6},         {vdtGuid, 38, vstChar, 39, 39},
      {vdtTimeStamp, 0, vstDateTime, 8, 8}, {vdtExtended, 0, vstExtended, 10, 10},
  };
  for (const Case& c : cases) {
    TVexFieldDef def;
    def.SetDataType(c.type, c.length);
    EXPECT_EQ(def.StorageType(), c.storage) << int(c.type);
    EXPECT_EQ(def.RecordBufferSize(), c.bufferSize) << int(c.type);
    EXPECT_EQ(def.StoredSize(), c.storedSize) << int(c.type);
  }
}

TEST(VexFieldDef, DeclaredTypeWithoutStorageTypeIsRefused) {
  TVexFieldDef def;
  def.SetDataType(vdtInteger, 0);
  // Type 0 has no storage type, so it is refused with 30007, and the message calls it 'Unknown'.
  ExpectVexError([&] { def.SetDataType(TVexDataType(0), 0); }, 30007,
                 "Unsupported data type 'Unknown' - Native error: 30007");
  ExpectVexError([&] { def.SetDataType(TVexDataType(37), 0); }, 30007);
  EXPECT_EQ(def.DataType(), vdtInteger);  // unchanged after the refusal
}

TEST(VexFieldDef, LayoutOfIntegerAndBlob) {
  TVexFieldDefs defs;
  TVexFieldDef& a = defs.AddFieldDef();
  a.SetDataType(vdtInteger, 0);
  TVexFieldDef& b = defs.AddFieldDef();
  b.SetDataType(vdtBlob, 0);
  // With two fields the null bitmap takes one byte, so a starts at 1 and b at 1 + 4 = 5. The
  // buffer is 1 + 4 + 10 = 15 bytes, and the stored record is 1 + 4 + 6 = 11.
  defs.CalculateLayout();
  EXPECT_EQ(defs.RecordBufferSize(), 15);
  EXPECT_EQ(defs.StoredRecordSize(), 11);
  EXPECT_EQ(a.RecordBufferOffset(), 1);
  EXPECT_EQ(b.RecordBufferOffset(), 5);
  EXPECT_EQ(b.StoredOffset(), 5);
}

TEST(VexFieldDef, NineFieldsTakeATwoByteBitmap) {
  TVexFieldDefs defs;
  for (int i = 0; i < 9; ++i) defs.AddFieldDef().SetDataType(vdtByte, 0);
  defs.CalculateLayout();
  EXPECT_EQ(defs[0].RecordBufferOffset(), 2);
  // Nine fields need nine bits, hence two bitmap bytes before the first field, then one byte for
  // each byte field.
  EXPECT_EQ(defs.RecordBufferSize(), 2 + 9);
}

TEST(VexFieldDef, DamagedStoredFieldsRaiseEngineErrors) {
  const Bytes head = Short("F") + Le32(1);
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t code;
  };
  // Each reading step has its own code. A name whose length byte 5 promises more than the 2
  // characters present gives 10167, a cut object ID 10169, a cut before the type bytes 10187, a
  // missing default 10093, and a cut in the autoincrement block 30408. Out-of-range text lengths
  // give 30054.
  const Case cases[] = {
      {"unknown storage type", head + Bytes{99, 7} + Le32(0) + FreshAutoInc() + kNullUntypedDefault,
       30050},
      {"negative text length", head + Bytes{3, 2} + Le32(-2) + FreshAutoInc() + kNullUntypedDefault,
       30054},
      {"text length beyond 32 bits",
       head + Bytes{4, 4} + Le32(INT32_MAX) + FreshAutoInc() + kNullUntypedDefault, 30054},
      {"no default", head + Bytes{7, 7} + Le32(0) + FreshAutoInc(), 10093},
      {"cut in the name", Bytes{5, 'A', 'B'}, 10167},
      {"cut in the object ID", Short("F") + Bytes{1, 0}, 10169},
      {"cut before the storage type", head, 10187},
      {"cut in the autoincrement maximum",
       head + Bytes{7, 7} + Le32(0) + Le64(1) + Le64(0) + Le64(0) + Bytes{1, 2}, 30408},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVexFieldDef def;
    try {
      LoadFrom(def, c.bytes);
      ADD_FAILURE() << "loaded";
    } catch (const EVexException& e) {
      if (c.code) {
        EXPECT_EQ(e.NativeError(), c.code) << e.Message();
      }
    }
  }
}

TEST(VexFieldDef, ShortReadNamesPositionSizeAndCounts) {
  TVexFieldDef def;
  ExpectVexError(
      [&] {
        // Short("F") takes two bytes and only two more follow, so the 4-byte object ID read at
        // position 2 gets 2 of its 4 bytes, which the message reports.
        LoadFrom(def, Short("F") + Bytes{1, 0});
      },
      10169,
      "Cannot read from stream. Position = 2, Stream size = 4, Block size = 4, "
      "Bytes Read = 2 - Native error: 10169");
}

TEST(VexFieldDef, NameLongerThan255CannotBeStored) {
  TVexFieldDef def;
  def.Name = std::string(256, 'x');
  def.SetDataType(vdtInteger, 0);
  // A name is stored behind one length byte, so 256 characters are refused with 10005 and 255 is
  // the longest that saves.
  ExpectVexError([&] { Saved(def); }, 10005);
  def.Name.pop_back();
  EXPECT_EQ(Saved(def)[0], 255);
}

TEST(VexFieldDef, AssignCopiesEveryMember) {
  TVexFieldDef source;
  source.Name = "Qty";
  source.ObjectID = 9;
  source.Description = "in memory";
  source.Tag = 4;
  source.SetDataType(vdtAutoIncInteger, 0);
  source.FieldNo = 3;
  source.BlobBlockSize = 7;
  source.AutoIncStep = 2;
  source.AutoIncInitial = 100;
  source.AutoIncMin = 50;
  source.AutoIncMax = 500;
  source.AutoIncCycled = 1;
  TVexFieldDef copy;
  // AssignDef also copies members that are never stored, such as Description, Tag, FieldNo and the
  // blob block size. The copy reports the autoincrement integer's buffer size of 4.
  copy.AssignDef(source);
  EXPECT_EQ(Saved(copy), Saved(source));
  EXPECT_EQ(copy.Description, "in memory");
  EXPECT_EQ(copy.Tag, 4);
  EXPECT_EQ(copy.FieldNo, 3);
  EXPECT_EQ(copy.BlobBlockSize, 7);
  EXPECT_EQ(copy.RecordBufferSize(), 4);

  TVexIndexDef other;
  // Assigning from an index definition is refused with 30035, the code other foreign definitions
  // also get.
  ExpectVexError([&] { copy.AssignDef(other); }, 30035);
}

// A stand-in for the SQL layer's decision: "NOW" is an expression, anything else a value.
TVexOwned<TVexExpression> CompileNowOnly(const std::string& text) {
  // An empty owned pointer means the text stays a plain default value, as the "abc" case below
  // expects.
  if (text != "NOW") return {};
  return MakeOwned<TVexExpression>(std::make_unique<TVexExpression>(text));
}

TEST(VexFieldDef, TextDefaultsBecomeExpressionsWhenTheCompilerSaysSo) {
  // The compiler is registered process-wide, so the test removes it again at the end.
  SetDefaultExpressionCompiler(CompileNowOnly);
  const Bytes head = Short("D") + Le32(1) + Bytes{3, 2} + Le32(10) + FreshAutoInc();
  auto textDefault = [](const std::string& s) {
    return Bytes{3, 0} + Le32(int32_t(s.size() + 1)) + Chars(s) + Bytes{0};
  };
  TVexFieldDef now;
  LoadFrom(now, head + textDefault("NOW"));
  ASSERT_NE(now.DefaultExpression(), nullptr);
  EXPECT_EQ(now.DefaultExpression()->Text, "NOW");

  TVexFieldDef copy;
  copy.AssignDef(now);
  ASSERT_NE(copy.DefaultExpression(), nullptr);
  // The copy holds its own compiled expression, not the source's object.
  EXPECT_NE(copy.DefaultExpression(), now.DefaultExpression());

  TVexFieldDef word;
  LoadFrom(word, head + textDefault("abc"));
  EXPECT_EQ(word.DefaultExpression(), nullptr);

  TVexFieldDef none;
  LoadFrom(none, head + kNullUntypedDefault);
  EXPECT_EQ(none.DefaultExpression(), nullptr);
  SetDefaultExpressionCompiler(nullptr);
}

// ---- List operations, shown on the field list.

TVexFieldDefs& Fill(TVexFieldDefs& defs, std::initializer_list<const char*> names) {
  // IDs restart at 1 on each call, so a second Fill on the same list repeats IDs.
  int32_t id = 1;
  for (const char* name : names) defs.AddDef(NewField(name, id++, vdtInteger));
  return defs;
}

std::string Names(const TVexFieldDefs& defs) {
  std::string s;
  for (int32_t i = 0; i < defs.Count(); ++i) s += (i ? "," : "") + defs[i].Name;
  return s;
}

TEST(VexFieldDefs, LookupByNameIgnoresCaseAndByObjectID) {
  TVexFieldDefs defs;
  Fill(defs, {"fLicenseID", "ID"});
  // Name lookup compares whole names without case: "I" is the start of "ID" and still misses.
  // Object ID -1 matches nothing.
  EXPECT_EQ(defs.IndexOfName("id"), 1);
  EXPECT_EQ(defs.FindByName("FLICENSEID"), &defs[0]);
  EXPECT_EQ(defs.IndexOfName("I"), -1);
  EXPECT_EQ(defs.FindByName("x"), nullptr);
  EXPECT_EQ(defs.IndexOfObjectID(2), 1);
  EXPECT_EQ(defs.FindByObjectID(1), &defs[0]);
  EXPECT_EQ(defs.IndexOfObjectID(-1), -1);

  // Windows-1252 letters outside ASCII are upper-cased too: "\xE9t\xE9" is "été".
  Fill(defs, {"\xC9T\xC9"});
  // Both spellings match the stored upper-case name, so accented Windows-1252 letters are folded
  // as well.
  EXPECT_EQ(defs.IndexOfName("\xE9t\xE9"), 2);
  EXPECT_EQ(defs.IndexOfName("\xE9T\xC9"), 2);
  EXPECT_EQ(defs.IndexOfName("\xE8t\xE9"), -1);  // another accent is another letter
  EXPECT_EQ(defs.IndexOfName("\xC9T"), -1);
}

TEST(VexFieldDefs, AssignRefusesADuplicateName) {
  TVexFieldDefs source;
  Fill(source, {"A", "a"});
  TVexFieldDefs target;
  // Duplicates are found without regard to case, and the error names the later of the two.
  ExpectVexError([&] { target.AssignDefs(source); }, 10424,
                 "Duplicate field name a - Native error: 10424");

  TVexFieldDefs good;
  Fill(good, {"A", "B"});
  Fill(target, {"old"});
  // Assigning replaces what the target held and copies each definition into a new object.
  target.AssignDefs(good);
  EXPECT_EQ(Names(target), "A,B");
  EXPECT_NE(&target[0], &good[0]);
}

TEST(VexFieldDefs, InsertMoveDeleteReplace) {
  TVexFieldDefs defs;
  Fill(defs, {"A", "B", "C"});
  auto d = std::make_unique<TVexFieldDef>();
  d->Name = "D";
  // Inserting at Count appends.
  defs.InsertDef(3, std::move(d));
  EXPECT_EQ(Names(defs), "A,B,C,D");
  // MoveDef takes the entry out at the first index and puts it in at the second. Moving D from 3
  // to 0 shifts A, B and C up by one.
  defs.MoveDef(3, 0);
  EXPECT_EQ(Names(defs), "D,A,B,C");
  defs.MoveDef(1, 3);
  EXPECT_EQ(Names(defs), "D,B,C,A");
  defs.DeleteDef(1);
  EXPECT_EQ(Names(defs), "D,C,A");
  auto e = std::make_unique<TVexFieldDef>();
  e->Name = "E";
  defs.ReplaceDef(2, std::move(e));
  EXPECT_EQ(Names(defs), "D,C,E");
  defs.ClearDefs();
  EXPECT_EQ(defs.Count(), 0);
}

TEST(VexFieldDefs, WrongPositionsAndForeignDefinitionsAreRefused) {
  TVexFieldDefs defs;
  Fill(defs, {"A"});
  // Reads, deletes and moves accept 0 to Count - 1, and inserts accept up to Count. Anything else
  // raises 10006 with the bad index.
  ExpectVexError([&] { defs.GetDef(1); }, 10006,
                 "List index out of bounds (1) - Native error: 10006");
  ExpectVexError([&] { defs.DeleteDef(-1); }, 10006);
  ExpectVexError([&] { defs.MoveDef(0, 1); }, 10006);
  ExpectVexError([&] { defs.InsertDef(2, std::make_unique<TVexFieldDef>()); }, 10006);
  ExpectVexError([&] { defs.AddDef(std::make_unique<TVexIndexDef>()); }, 30035);
  // A null definition is refused like a foreign one, and none of these refusals changes the list.
  ExpectVexError([&] { defs.AddDef(nullptr); }, 30035);
  EXPECT_EQ(defs.Count(), 1);
}

TEST(VexFieldDefs, BaseListHasNoClassToCreate) {
  TVexMetaObjectDefs base;
  // The base list has no class of its own, so creating an entry raises 30339.
  ExpectVexError([&] { base.AddNew(); }, 30339,
                 "The method 'InternalAddCreated' not overrided in class 'TVexMetaObjectDefs' - "
                 "Native error: 30339");
  // A stored empty list loads; a non-empty one needs a class.
  LoadFrom(base, Le32(0));
  ExpectVexError([&] { LoadFrom(base, Le32(1)); }, 30339);
}

TEST(VexFieldDefs, StoredListIsTheCountThenEachDefinition) {
  TVexFieldDefs defs;
  Fill(defs, {"A", "B"});
  TVexFieldDef one;
  one.AssignDef(defs[0]);
  TVexFieldDef two;
  two.AssignDef(defs[1]);
  // A field list stores a 32-bit count and then each definition's own form, with no type byte per
  // entry, unlike the constraint list.
  const Bytes stored = Le32(2) + Saved(one) + Saved(two);
  EXPECT_EQ(Saved(defs), stored);

  TVexFieldDefs loaded;
  Fill(loaded, {"stale"});
  LoadFrom(loaded, stored);
  EXPECT_EQ(Names(loaded), "A,B");
  EXPECT_EQ(loaded[1].ObjectID, 2);

  // A negative count is refused before any definition is read. Two bytes are too few for the count
  // itself and give 10159.
  ExpectVexError([&] { LoadFrom(loaded, Le32(-1)); }, 10391,
                 "Invalid stored definition: definition count = -1 - Native error: 10391");
  ExpectVexError([&] { LoadFrom(loaded, Bytes{1, 0}); }, 10159);
  // A count far beyond the data fails on the first missing definition.
  ExpectVexError([&] { LoadFrom(loaded, Le32(INT32_MAX) + Saved(one)); }, 10166);
}

}  // namespace
