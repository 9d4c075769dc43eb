// Constraint definitions: each class's stored form against bytes written out by hand, the
// list's type bytes, copying with the class kept, and damaged stored constraints.
#include <gtest/gtest.h>

#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/base/StoredBytes.h"

namespace {

// Texts with a 1-byte and a 4-byte prefix that counts the length byte too.
Bytes Text1(const std::string& s) {
  // Builds a text in its 1-byte-prefix form. The prefix counts every byte after it, so for
  // "tLicense" it is 9, followed by Short's length byte and the 8 characters. The size sum in
  // TextsTooLongForTheirPrefixAreRefused bears out that Short writes one length byte.
  return Bytes{uint8_t(s.size() + 1)} + Short(s);
}
Bytes Text4(const std::string& s) {
  // The same text behind a little-endian 32-bit prefix, as unique and primary constraints store
  // it. The prefix is again the length plus one.
  return Le32(int32_t(s.size() + 1)) + Short(s);
}

// Fills the name, the object ID and all three reference slots. Slot 0 keeps an empty name and ID 0
// but still takes its place in the stored form.
void SetReferences(TVexConstraintDef& def) {
  def.Name = "nn_fLicenseDesc";
  def.ObjectID = 4;
  def.References[0] = {"", 0};
  def.References[1] = {"tLicense", 11};
  def.References[2] = {"fLicenseDesc", 2};
}

const Bytes kBase = Short("nn_fLicenseDesc") + Le32(4);
// The three reference IDs are stored together, in slot order, before any reference name.
const Bytes kIDs = Le32(0) + Le32(11) + Le32(2);

TEST(VexConstraintDef, NotNullStoredForm) {
  TVexConstraintDefNotNull def;
  SetReferences(def);
  const Bytes expected = kBase + kIDs + Text1("") + Text1("tLicense") + Text1("fLicenseDesc");
  EXPECT_EQ(Saved(def), expected);
  TVexConstraintDefNotNull loaded;
  LoadFrom(loaded, expected);
  EXPECT_EQ(loaded.References[1].Name, "tLicense");
  EXPECT_EQ(loaded.References[2].ID, 2);
  EXPECT_EQ(loaded.ConstraintType(), vctNotNull);
}

TEST(VexConstraintDef, CheckStoredFormCarriesBothBounds) {
  // Minimum NULL (LARGEINT), maximum the INTEGER 100.
  const Bytes minimum = {8, 255};
  // In each bound's stream form, the byte after the type byte is 255 for the null minimum and 0
  // for the present maximum, as the IsNull checks below confirm.
  const Bytes maximum = Bytes{7, 0} + Le32(4) + Le32(100);
  const Bytes stored =
      kBase + kIDs + Text1("") + Text1("tLicense") + Text1("fLicenseDesc") + minimum + maximum;
  TVexConstraintDefCheck def;
  LoadFrom(def, stored);
  EXPECT_TRUE(def.MinValue.IsNull());
  EXPECT_FALSE(def.MaxValue.IsNull());
  // Saving what was loaded gives the same bytes, so both bounds round-trip unchanged, the null one
  // included.
  EXPECT_EQ(Saved(def), stored);

  EXPECT_EQ(def.MaxValue.AsInteger(), 100);

  TVexConstraintDefCheck copy;
  copy.AssignDef(def);
  EXPECT_EQ(Saved(copy), stored);
  def.MaxValue.SetAsInteger(5);  // the copy is deep
  EXPECT_EQ(copy.MaxValue.AsInteger(), 100);
}

TEST(VexConstraintDef, UniqueAndPrimaryStoredForm) {
  TVexConstraintDefPrimary def;
  SetReferences(def);
  def.Columns = {{"fLicenseID", 1}, {"fTitleString", 2}};
  // After the three texts come the column count 2 and then, for each column, its field ID and its
  // 4-byte-prefixed field name.
  const Bytes expected = kBase + kIDs + Text4("") + Text4("tLicense") + Text4("fLicenseDesc") +
                         Le32(2) + Le32(1) + Text4("fLicenseID") + Le32(2) + Text4("fTitleString");
  EXPECT_EQ(Saved(def), expected);
  TVexConstraintDefUnique unique;
  // The unique class reads the primary class's bytes because a constraint's own stored form
  // carries no class; only the list records it.
  LoadFrom(unique, expected);
  ASSERT_EQ(unique.Columns.size(), 2u);
  EXPECT_EQ(unique.Columns[1].FieldName, "fTitleString");
  EXPECT_EQ(unique.Columns[1].FieldID, 2);
  EXPECT_EQ(unique.ConstraintType(), vctUnique);
}

TEST(VexConstraintDefs, ListWritesTheTypeByteAndLoadsTheClassFromIt) {
  TVexConstraintDefs defs;
  SetReferences(defs.AddNotNull());
  defs.AddCheck().Name = "ck";
  defs.AddPrimary().Name = "pk";
  defs.AddUnique().Name = "uq";
  const Bytes stored = Saved(defs);
  // The list stores the count, then one type byte ahead of each constraint's own form: 3 for
  // not-null, 4 for check, 0 for primary and 2 for unique.
  EXPECT_EQ(stored, Le32(4) + Bytes{3} + Saved(defs[0]) + Bytes{4} + Saved(defs[1]) + Bytes{0} +
                        Saved(defs[2]) + Bytes{2} + Saved(defs[3]));

  TVexConstraintDefs loaded;
  LoadFrom(loaded, stored);
  ASSERT_EQ(loaded.Count(), 4);
  EXPECT_NE(dynamic_cast<TVexConstraintDefNotNull*>(&loaded[0]), nullptr);
  EXPECT_NE(dynamic_cast<TVexConstraintDefCheck*>(&loaded[1]), nullptr);
  EXPECT_NE(dynamic_cast<TVexConstraintDefPrimary*>(&loaded[2]), nullptr);
  EXPECT_EQ(dynamic_cast<TVexConstraintDefPrimary*>(&loaded[3]), nullptr);
  EXPECT_EQ(loaded[3].ConstraintType(), vctUnique);
  EXPECT_EQ(Saved(loaded), stored);
}

TEST(VexConstraintDefs, UnknownTypeByteIsRefused) {
  TVexConstraintDefs defs;
  // Type bytes 1 and 5 lie outside the four known ones and raise 30316 naming the byte. A count
  // with no type byte behind it fails as a short read, 10220.
  ExpectVexError([&] { LoadFrom(defs, Le32(1) + Bytes{1}); }, 30316,
                 "Unknown Constraint Type: '1' - Native error: 30316");
  ExpectVexError([&] { LoadFrom(defs, Le32(1) + Bytes{5}); }, 30316);
  ExpectVexError([&] { LoadFrom(defs, Le32(1)); }, 10220);
}

TEST(VexConstraintDefs, AssignKeepsClassesAndAllowsUnnamedConstraints) {
  TVexConstraintDefs source;
  source.AddNotNull();
  source.AddNotNull();  // both still unnamed
  source.AddPrimary().Columns = {{"a", 1}};
  TVexConstraintDefs copy;
  copy.AssignDefs(source);
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(Saved(copy), Saved(source));
  EXPECT_NE(dynamic_cast<TVexConstraintDefPrimary*>(&copy[2]), nullptr);
  // The constraint list holds several classes, so AddNew has no single class to create and refuses
  // with 30339.
  ExpectVexError([&] { copy.AddNew(); }, 30339);

  TVexIndexDefs indexes;
  indexes.AddIndexDef();
  ExpectVexError([&] { copy.AssignDefs(indexes); }, 30035);
}

TEST(VexConstraintDef, TextsTooLongForTheirPrefixAreRefused) {
  TVexConstraintDefNotNull notNull;
  notNull.References[2].Name = std::string(254, 'f');
  EXPECT_EQ(Saved(notNull).size(), 1 + 4 + 12 + 1 + 1 + 1 + 1 + 1 + 1 + 254u);
  notNull.References[2].Name += 'f';  // 255 characters would need a prefix of 256
  ExpectVexError([&] { Saved(notNull); }, 10005);

  TVexConstraintDefUnique unique;
  // Even behind a 4-byte prefix, 256 characters are refused, so the 255-character limit holds for
  // both prefix forms.
  unique.Columns = {{std::string(255, 'u'), 1}};
  EXPECT_NO_THROW(Saved(unique));
  unique.Columns[0].FieldName += 'u';
  ExpectVexError([&] { Saved(unique); }, 10005);
}

TEST(VexConstraintDef, DamagedStoredConstraintsRaiseEngineErrors) {
  struct Case {
    const char* what;
    Bytes bytes;
    bool unique;
    int32_t code;
  };
  // A prefix of 0 leaves no room for the length byte, and a length byte of 5 overruns a prefix of
  // 2. Prefixes of 300 and -1 are out of range, and so is a negative column count. Data cut short
  // fails as a read of 10389.
  const Case cases[] = {
      {"1-byte prefix 0", kBase + kIDs + Bytes{0}, false, 10391},
      {"length byte beyond its prefix", kBase + kIDs + Bytes{2, 5, 'a', 'b'}, false, 10391},
      {"4-byte prefix too large", kBase + kIDs + Le32(300), true, 10391},
      {"negative 4-byte prefix", kBase + kIDs + Le32(-1), true, 10391},
      {"negative column count", kBase + kIDs + Text4("") + Text4("") + Text4("") + Le32(-3), true,
       10391},
      {"column count beyond the data",
       kBase + kIDs + Text4("") + Text4("") + Text4("") + Le32(INT32_MAX) + Le32(1), true, 10389},
      {"cut in the IDs", kBase + Le32(0), false, 10389},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TVexConstraintDefUnique unique;
    TVexConstraintDefNotNull notNull;
    ExpectVexError([&] { c.unique ? LoadFrom(unique, c.bytes) : LoadFrom(notNull, c.bytes); },
                   c.code);
  }
}

TEST(VexConstraintDef, PrefixLongerThanItsTextIsSkippedOver) {
  // A text of 1 character kept in a 4-byte slot: the unused byte is skipped.
  TVexConstraintDefNotNull def;
  // The prefix 4 covers the length byte 1, the 'a' and two unused bytes. The loader moves past the
  // whole prefix, so the next text starts at the right byte.
  LoadFrom(def, kBase + kIDs + Bytes{4, 1, 'a', 0, 0} + Text1("") + Text1("x"));
  EXPECT_EQ(def.References[0].Name, "a");
  EXPECT_EQ(def.References[2].Name, "x");
}

}  // namespace
