// vexinspect's view of one table: definitions as text and JSON, rows in scan order as CSV and
// JSON with NULLs, quoting and BLOB fields.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexValueConvert.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "platform/LittleEndian.h"
#include "tools/vexinspect/TableReport.h"

namespace {

// 70 characters: the text form shows the first 60.
constexpr char kMemo[] =
    "Licence for one seat, renewed yearly; support by mail and phone incl.!";

// Each test gets a fresh database in its own temporary directory. The database holds the table
// tLicense with eight fields, the primary index ixID, the NOT NULL constraint nnName and two rows
// written straight into record buffers. The tests then reopen the file through the report
// functions.
class TableReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array. The
    // directory it makes is removed whole in TearDown.
    char tmpl[] = "/tmp/vex_inspect_XXXXXX";
    dir_ = mkdtemp(tmpl);
    name_ = dir_ + "/db.vex";
    TVexDiskDatabaseCatalog::CreateDatabase(name_, {}, TVexCreateOptions{4096, 8, 4});
    TVexDiskDatabaseCatalog db;
    TVexPassword pw;
    bool multiUser = false, readOnly = false;
    db.Open(name_, pw, multiUser, false, readOnly);
    TVexFieldDefs fields;
    // The order here fixes the field numbers used below: Fields[0] to Fields[4] for the fixed-size
    // values, and 5, 6 and 7 for fPic, fMemo and fWide in SetNullBit and WriteBlobValue.
    const std::pair<const char*, TVexDataType> defs[] = {{"fID", vdtInteger},  {"fName", vdtString},
                                                         {"fPrice", vdtFloat}, {"fOk", vdtLogical},
                                                         {"fDay", vdtDate},    {"fPic", vdtBlob},
                                                         {"fMemo", vdtMemo},   {"fWide", vdtWideMemo}};
    for (auto [n, t] : defs) {
      TVexFieldDef& f = fields.AddFieldDef();
      f.Name = n;
      // Only the STRING field gets a length, which the text report shows as "STRING(12)".
      f.SetDataType(t, t == vdtString ? 12 : 0);
    }
    TVexIndexDefs indexes;
    TVexIndexDef& ix = indexes.AddIndexDef();
    ix.Name = "ixID";
    ix.Primary = 1;
    // One descending column, which both reports are expected to write as "fID DESC".
    ix.SetColumns({"fID"}, {"DESC"}, {""});
    TVexConstraintDefs constraints;
    TVexConstraintDefNotNull& nn = constraints.AddNotNull();
    nn.Name = "nnName";
    nn.References[2].Name = "fName";
    TVexDiskTableStorage t(&db, "tLicense");
    t.Create(fields, indexes, constraints);
    t.Open(-2, false);
    const TVexRecordLayout& l = t.Metadata.FieldDefs.Layout();
    struct Row {
      int32_t id;
      const char* name;
      double price;
      bool ok;
      int32_t day;
    };
    // Row 2's name holds a comma and two quotes, to exercise CSV quoting and JSON escaping. The
    // expectations below show day 738000 as 2021-07-29 and day 1 as 0001-01-01.
    const Row rows[] = {{1, "plain", 2.5, true, 738000}, {2, "a,\"b\"", -1, false, 1}};
    for (const Row& r : rows) {
      // The buffer starts zeroed, so the name copied without its terminator is followed by zeros
      // up to the field's 12 characters.
      std::vector<uint8_t> b(size_t(l.RecordBufferSize), 0);
      WriteInt32LE(b.data() + l.Fields[0].BufferOffset, r.id);
      std::memcpy(b.data() + l.Fields[1].BufferOffset, r.name, std::strlen(r.name));
      WriteDoubleLE(b.data() + l.Fields[2].BufferOffset, r.price);
      WriteUInt16LE(b.data() + l.Fields[3].BufferOffset, r.ok ? 1 : 0);
      WriteInt32LE(b.data() + l.Fields[4].BufferOffset, r.day);
      // Row 2 leaves all three BLOB fields NULL, which the CSV form shows as empty fields and the
      // JSON form as null.
      if (r.id == 2) {
        for (int32_t f : {5, 6, 7}) SetNullBit(b.data(), f, true);
      } else {
        // Values stored as they are (no compression): stored bytes = the value's bytes.
        const uint8_t pic[] = {0x01, 0xAB, 0xFF};
        t.BlobManager->WriteBlobValue(b.data(), 5, pic, 3, 0, 3);
        t.BlobManager->WriteBlobValue(b.data(), 6, reinterpret_cast<const uint8_t*>(kMemo),
                                      70, 0, 70);
        // Ten bytes, so the wide memo is expected with size 10 and with the text in the
        // expectations below.
        const uint8_t wide[] = {'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0};
        t.BlobManager->WriteBlobValue(b.data(), 7, wide, 10, 0, 10);
        t.BlobManager->FlushRecordBlobs(-2, b.data(), nullptr);
      }
      TVexDiskRecordId id;
      ASSERT_TRUE(t.RecordManager->AddRecord(-2, b.data(), id));
    }
    // The header is saved and the pages are committed before the catalogue closes, because the
    // tests open the file afresh and expect RecordCount 2.
    t.SaveHeader(-2);
    db.PageManager->Commit(-2);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_, name_;
};

TEST_F(TableReportTest, DefinitionsAsTextAndJson) {
  // The name is given in upper case and still finds the table, while Name reports the stored
  // spelling "tLicense". withRows is false, so Rows must stay empty.
  TInspectTable t = InspectTable(name_, {}, "TLICENSE", false);
  EXPECT_EQ(t.Name, "tLicense");
  EXPECT_EQ(t.RecordCount, 2);
  std::string text = RenderTableText(t);
  for (const char* part :
       {"Fields (8):", "  fName: STRING(12), stored as", "ixID PRIMARY: fID DESC",
        "nnName: NOT NULL on fName", "Records:              2"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  std::string json = RenderTableJson(t);
  // The JSON index object keeps the key order name, unique, primary, columns.
  EXPECT_NE(json.find("{\"name\": \"ixID\", \"unique\": false, \"primary\": true, \"columns\": "
                      "[\"fID DESC\"]}"),
            std::string::npos)
      << json;
  EXPECT_TRUE(t.Rows.empty());
}

TEST_F(TableReportTest, RowsInScanOrderAsCsvAndJson) {
  TInspectTable t = InspectTable(name_, {}, "tLicense", true);
  // The length check guards the CSV expectation: 60 characters, then "...", then "[70 bytes]". The
  // JSON form carries all 70.
  ASSERT_EQ(std::strlen(kMemo), 70u);
  const std::string memo60 = std::string(kMemo, 60);
  // fMemo is quoted because the memo text holds commas. Row 2's name becomes "a,""b""", and its
  // three NULL BLOBs leave three empty fields after the date.
  EXPECT_EQ(RenderRowsCsv(t),
            "fID,fName,fPrice,fOk,fDay,fPic,fMemo,fWide\n"
            "1,plain,2.5,true,2021-07-29,01ABFF [3 bytes],\"" +
                memo60 + "... [70 bytes]\",Gr\u00fc\u00dfe [10 bytes]\n"
            "2,\"a,\"\"b\"\"\",-1,false,0001-01-01,,,\n");
  // Numbers and logicals are written bare, dates as strings, BLOBs as size objects with hex or
  // text, and NULLs as null.
  EXPECT_EQ(RenderRowsJson(t),
            "[\n  {\"fID\": 1, \"fName\": \"plain\", \"fPrice\": 2.5, \"fOk\": true, \"fDay\": "
            "\"2021-07-29\", \"fPic\": {\"size\": 3, \"hex\": \"01ABFF\"}, \"fMemo\": {\"size\": "
            "70, \"text\": \"" +
                std::string(kMemo) +
                "\"}, \"fWide\": {\"size\": 10, \"text\": \"Gr\u00fc\u00dfe\"}},\n  {\"fID\": 2, "
                "\"fName\": \"a,\\\"b\\\"\", \"fPrice\": -1, \"fOk\": false, \"fDay\": "
                "\"0001-01-01\", \"fPic\": null, \"fMemo\": null, \"fWide\": null}\n]\n");
}

TEST_F(TableReportTest, StreamedRowsMatchTheCollectedForms) {
  TInspectTable t = InspectTable(name_, {}, "tLicense", true);
  for (bool json : {false, true}) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    WriteTableRows(name_, {}, "tLicense", json, out);
    // After writing, the position is at the end of the file, so ftell gives its length. rewind is
    // needed before reading it back.
    std::string text(size_t(std::ftell(out)), '\0');
    std::rewind(out);
    ASSERT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    // The streamed output must equal the collected rendering byte for byte, in both forms.
    EXPECT_EQ(text, json ? RenderRowsJson(t) : RenderRowsCsv(t));
  }
}

}  // namespace
