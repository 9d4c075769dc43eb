// vexinspect --check: a sound database passes; a page marked used that nothing reaches and a
// record page index entry that disagrees with its page are reported, as text and JSON.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>

#include "engine/base/values/VexRecordLayout.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "platform/LittleEndian.h"
#include "tools/vexinspect/CheckReport.h"

namespace {

// Each test gets a new temporary folder holding a database with one table, tLicense, whose 500
// rows are committed before the test body runs.
class CheckReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vex_inspect_XXXXXX";
    // mkdtemp fills in the XXXXXX of tmpl in place, and dir_ takes a copy before tmpl goes out of
    // scope.
    dir_ = mkdtemp(tmpl);
    name_ = dir_ + "/db.vex";
    TVexDiskDatabaseCatalog::CreateDatabase(name_, {}, TVexCreateOptions{1024, 4, 4});
    Open();
    TVexFieldDefs fields;
    TVexFieldDef& f = fields.AddFieldDef();
    f.Name = "fID";
    f.SetDataType(vdtInteger, 0);
    TVexDiskTableStorage t(&db_, "tLicense");
    t.Create(fields, {}, {});
    t.Open(-2, false);
    // The buffer starts zeroed, so every byte other than fID, including the NULL bits, stays 0 in
    // each row.
    std::vector<uint8_t> b(size_t(t.Metadata.FieldDefs.Layout().RecordBufferSize), 0);
    for (int32_t i = 0; i < 500; ++i) {
      WriteInt32LE(b.data() + t.Metadata.FieldDefs.Layout().Fields[0].BufferOffset, i);
      TVexDiskRecordId id;
      t.RecordManager->AddRecord(-2, b.data(), id);
    }
    // The header is saved before the commit so that a RecordCount of 500 is on disk. The second
    // test expects to find that number in a fault.
    t.SaveHeader(-2);
    db_.PageManager->Commit(-2);
  }
  void TearDown() override {
    // The database is closed before its folder is removed.
    db_.Close();
    std::filesystem::remove_all(dir_);
  }
  // This opens read-write. Tests call it again after a check to make further writes.
  void Open() {
    TVexPassword pw;
    bool multiUser = false, readOnly = false;
    db_.Open(name_, pw, multiUser, false, readOnly);
  }
  std::string dir_, name_;
  TVexDiskDatabaseCatalog db_;
};

TEST_F(CheckReportTest, ASoundDatabaseIsClean) {
  // The check opens the file itself, so the fixture's handle is closed first.
  db_.Close();
  TVexDatabaseCheck check = CheckDatabaseFile(name_, {});
  EXPECT_TRUE(check.Clean()) << RenderCheckText(check);
  // Beyond cleanliness, this checks that the check actually walked the file's pages.
  EXPECT_GT(check.PagesReached, 5);
  EXPECT_NE(RenderCheckText(check).find("Check: clean ("), std::string::npos);
  EXPECT_NE(RenderCheckJson(check).find("\"clean\": true"), std::string::npos);
}

TEST_F(CheckReportTest, ALeakedPageAndAWrongIndexEntryAreReported) {
  // A page taken from the map by a transaction that never committed.
  int32_t leaked = db_.PageManager->FreeSpaceManager->AllocatePage();
  {
    TVexDiskTableStorage t(&db_, "tLicense");
    t.Open(-2, false);
    int32_t first;
    ASSERT_TRUE(t.RecordManager->PageIndex.FirstPage(-2, first));
    // The first record page's index entry is changed through AddToPage, so the index no longer
    // agrees with that page. The check then reports two faults: that disagreement and the stored
    // RecordCount of 500.
    t.RecordManager->PageIndex.AddToPage(-2, first, -1);
    db_.PageManager->Commit(-2);
  }
  db_.Close();
  TVexDatabaseCheck check = CheckDatabaseFile(name_, {});
  // Only the one page allocated above, never committed, counts as leaked.
  EXPECT_EQ(check.LeakedPages, std::vector<int32_t>{leaked});
  ASSERT_EQ(check.Faults.size(), 2u) << RenderCheckText(check);
  EXPECT_NE(check.Faults[0].find("table tLicense: record page index says"), std::string::npos)
      << check.Faults[0];
  EXPECT_NE(check.Faults[1].find("RecordCount is 500"), std::string::npos) << check.Faults[1];
  std::string text = RenderCheckText(check);
  EXPECT_NE(text.find("Leaked pages (1): " + std::to_string(leaked)), std::string::npos) << text;
  EXPECT_NE(text.find("Check: FAILED"), std::string::npos) << text;
  EXPECT_NE(RenderCheckJson(check).find("\"leakedPages\": [" + std::to_string(leaked) + "]"),
            std::string::npos);
  // A repair of the table rebuilds the index and gives the leaked page back.
  Open();
  {
    TVexDiskTableStorage t(&db_, "tLicense");
    // The second argument is true here, unlike the false used above. The clean check that follows
    // shows the index rebuilt and the leaked page given back.
    t.Open(-2, true);
  }
  db_.Close();
  check = CheckDatabaseFile(name_, {});
  EXPECT_TRUE(check.Clean()) << RenderCheckText(check);
}

// Indexes: an index column that names no field, and rows that repeat the key of a unique
// index (NULL keys do not count), are reported; the same table with distinct keys is clean.
TEST_F(CheckReportTest, IndexesThatTheRowsOrDefinitionsBreakAreReported) {
  TVexFieldDefs fields;
  for (const char* name : {"fID", "fName"}) {
    TVexFieldDef& f = fields.AddFieldDef();
    f.Name = name;
    if (std::string(name) == "fID")
      f.SetDataType(vdtInteger, 0);
    else
      f.SetDataType(vdtString, 20);
  }
  struct TIndex {
    const char* Name;
    const char* Column;
    bool Unique;
  };
  // Each index gets a single column with empty extra settings. A column that is not in fields is
  // still accepted at creation, as tGone shows.
  auto create = [&](const char* tableName, std::initializer_list<TIndex> list) {
    TVexIndexDefs defs;
    for (const TIndex& i : list) {
      TVexIndexDef& def = defs.AddIndexDef();
      def.Name = i.Name;
      def.SetColumns({i.Column}, {""}, {""});
      def.Unique = i.Unique;
    }
    TVexDiskTableStorage(&db_, tableName).Create(fields, defs, {});
  };
  // Adds rows with the given fID values (-1: NULL) to the table.
  auto add = [&](const char* tableName, std::initializer_list<int32_t> ids) {
    TVexDiskTableStorage t(&db_, tableName);
    t.Open(-2, false);
    const TVexRecordLayout& l = t.Metadata.FieldDefs.Layout();
    for (int32_t id : ids) {
      std::vector<uint8_t> b(size_t(l.RecordBufferSize), 0);
      // Every row gets the fName "same", so the non-unique IX_NAME legitimately holds repeated
      // keys and must not be reported.
      if (id < 0)
        b[0] |= 1;  // fID is field 0: its NULL bit
      else
        WriteInt32LE(b.data() + l.Fields[0].BufferOffset, id);
      std::memcpy(b.data() + l.Fields[1].BufferOffset, "same", 4);
      TVexDiskRecordId rid;
      t.RecordManager->AddRecord(-2, b.data(), rid);
    }
    t.SaveHeader(-2);
    db_.PageManager->Commit(-2);
  };
  create("tSeat", {{"IX_ID", "fID", true}, {"IX_NAME", "fName", false}});
  // The IDs 1 to 4 are distinct, and the two NULL rows do not count as repeats, so this state
  // checks clean.
  add("tSeat", {1, 2, 3, 4, -1, -1});
  db_.Close();
  TVexDatabaseCheck check = CheckDatabaseFile(name_, {});
  EXPECT_TRUE(check.Clean()) << RenderCheckText(check);
  Open();
  // Added to 1 to 4, the values 3, 4, 4 each repeat an earlier key. That makes the "3 rows repeat"
  // expected below.
  add("tSeat", {3, 4, 4});
  create("tGone", {{"IX_GONE", "fMissing", false}});
  db_.Close();
  check = CheckDatabaseFile(name_, {});
  ASSERT_EQ(check.Faults.size(), 2u) << RenderCheckText(check);
  const std::string text = RenderCheckText(check);
  EXPECT_NE(text.find("table tSeat: unique index IX_ID: 3 rows repeat the key of an earlier row"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("table tGone: index IX_GONE: column fMissing is not a field of the table"),
            std::string::npos)
      << text;
  // Neither fault here leaks a page, since every page was taken inside committed writes.
  EXPECT_TRUE(check.LeakedPages.empty());
}

}  // namespace
