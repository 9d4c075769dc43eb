// vexinspect --check: a sound database passes; a page marked used that nothing reaches and a
// record page index entry that disagrees with its page are reported, as text and JSON.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/base/values/VexRecordLayout.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "platform/LittleEndian.h"
#include "tools/vexinspect/CheckReport.h"

namespace {

class CheckReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vex_inspect_XXXXXX";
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
    std::vector<uint8_t> b(size_t(t.Metadata.FieldDefs.Layout().RecordBufferSize), 0);
    for (int32_t i = 0; i < 500; ++i) {
      WriteInt32LE(b.data() + t.Metadata.FieldDefs.Layout().Fields[0].BufferOffset, i);
      TVexDiskRecordId id;
      t.RecordManager->AddRecord(-2, b.data(), id);
    }
    t.SaveHeader(-2);
    db_.PageManager->Commit(-2);
  }
  void TearDown() override {
    db_.Close();
    std::filesystem::remove_all(dir_);
  }
  void Open() {
    TVexPassword pw;
    bool multiUser = false, readOnly = false;
    db_.Open(name_, pw, multiUser, false, readOnly);
  }
  std::string dir_, name_;
  TVexDiskDatabaseCatalog db_;
};

TEST_F(CheckReportTest, ASoundDatabaseIsClean) {
  db_.Close();
  TVexDatabaseCheck check = CheckDatabaseFile(name_, {});
  EXPECT_TRUE(check.Clean()) << RenderCheckText(check);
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
    t.RecordManager->PageIndex.AddToPage(-2, first, -1);
    db_.PageManager->Commit(-2);
  }
  db_.Close();
  TVexDatabaseCheck check = CheckDatabaseFile(name_, {});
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
    t.Open(-2, true);
  }
  db_.Close();
  check = CheckDatabaseFile(name_, {});
  EXPECT_TRUE(check.Clean()) << RenderCheckText(check);
}

}  // namespace
