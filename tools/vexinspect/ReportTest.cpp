// The vexinspect report of created databases: figures, tables, JSON form, encrypted files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "tools/vexinspect/Report.h"

namespace {

// Each test gets a new temporary directory with db.vex inside it, and TearDown removes the whole
// directory.
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vex_inspect_XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place and returns that same buffer.
    dir_ = mkdtemp(tmpl);
    name_ = dir_ + "/db.vex";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Opens the database for writing and adds two tables, the second with a Latin-1 0xE9 byte and a
  // quote in its name, then saves the list and commits.
  void AddTables(const TVexPassword& password = {}) {
    TVexDiskDatabaseCatalog db;
    TVexPassword pw = password;
    bool multiUser = false, readOnly = false;
    db.Open(name_, pw, multiUser, false, readOnly);
    db.TableList->AddTable(5, "tLicense", 10, 11, 12);
    db.TableList->AddTable(6, "Caf\xE9\"s", 13, 14, 15);
    db.TableList->Save(-2);
    db.PageManager->Commit(-2);
  }
  std::string dir_, name_;
};

// The six pages split as 2 map, 3 used and 1 free, and each of the five checked page types occurs
// once.
TEST_F(ReportTest, FiguresOfANewDatabaseWithTwoTables) {
  TVexDiskDatabaseCatalog::CreateDatabase(name_, {});
  AddTables();
  TInspectReport r = InspectDatabase(name_, {});
  EXPECT_EQ(r.Header.PageSize, 4096);
  EXPECT_EQ(r.Header.TotalPageCount, 6);
  EXPECT_FALSE(r.RepairNeeded);
  EXPECT_EQ(r.MaxConnections, 500);
  EXPECT_EQ(r.PageTypeCounts[3], 1);  // PFS
  EXPECT_EQ(r.PageTypeCounts[2], 1);  // EAM
  EXPECT_EQ(r.PageTypeCounts[4], 1);  // system directory
  EXPECT_EQ(r.PageTypeCounts[5], 1);  // sessions
  EXPECT_EQ(r.PageTypeCounts[6], 1);  // table list
  EXPECT_EQ(r.MapPages, 2);
  EXPECT_EQ(r.UsedPages, 3);
  EXPECT_EQ(r.FreePages, 1);
  ASSERT_EQ(r.Tables.size(), 2u);
  std::string text = RenderText(r);
  EXPECT_NE(text.find("tLicense: id 5, metadata page 10, header page 11, locks page 12"),
            std::string::npos)
      << text;
  std::string json = RenderJson(r);
  // The name's 0xE9 byte must appear as UTF-8 C3 A9, and its quote must appear escaped.
  EXPECT_NE(json.find("{\"name\": \"Caf\xC3\xA9\\\"s\", \"tableId\": 6"), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"freeSpace\": {\"mapPages\": 2, \"usedPages\": 3, \"freePages\": 1}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"fileVersion\": 5.14,"), std::string::npos) << json;
}

// A wrong password must throw with the engine's error, which RenderJsonError then renders; the
// right password opens the file and gives the cipher id and name.
TEST_F(ReportTest, EncryptedDatabaseNeedsItsPasswordAndHidesSecrets) {
  TVexDiskDatabaseCatalog::CreateDatabase(name_, TVexPassword{"pw", 1});
  AddTables(TVexPassword{"pw", 1});
  try {
    InspectDatabase(name_, TVexPassword{"nope", 0});
    FAIL() << "wrong password accepted";
  } catch (const EVexException& e) {
    EXPECT_EQ(e.NativeError(), 30445);
    EXPECT_EQ(RenderJsonError(e.Message(), e.NativeError()),
              "{\"error\": \"Cannot open database because incorrect password - Native error: "
              "30445\", \"code\": 30445}\n");
  }
  TInspectReport r = InspectDatabase(name_, TVexPassword{"pw", 0});
  EXPECT_EQ(r.CipherId, 1);
  std::string text = RenderText(r);
  EXPECT_NE(text.find("cipher 1 Rijndael_256"), std::string::npos) << text;
  // The password text must not appear anywhere in the text report.
  EXPECT_EQ(text.find("pw"), std::string::npos);
  EXPECT_EQ(r.Tables.size(), 2u);
}

}  // namespace
