// The local cursor's BLOB streams on a disk table: a stream opened for reading refuses
// changes, a field takes one writing stream at a time, field numbers are checked, reading a
// few bytes of a large compressed value decompresses one block, and a value opened for
// read-write is copied only when it changes.
#include <gtest/gtest.h>

#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/client/cursor/VexLocalBLOBStream.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/storage/blob/BlobCopyOnWriteStream.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/client/ClientTestDb.h"

namespace {

constexpr int32_t kId = 0, kData = 1;  // physical field numbers
constexpr int32_t kBlockSize = 65536;

class LocalBlobStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("streams.vex");
    TVexDatabase maker("Maker");
    maker.SetDatabaseName("StreamMaker");
    maker.SetDatabaseFileName(file_);
    maker.CreateDatabase();
    db_.SetDatabaseName("Streams");
    db_.SetDatabaseFileName(file_);
    db_.Open();
    table_.SetDatabaseName("Streams");
    table_.SetTableName("Docs");
    TVexFieldDef& id = table_.FieldDefs.AddFieldDef();
    id.Name = "ID";
    id.SetDataType(vdtInteger, 0);
    TVexFieldDef& data = table_.FieldDefs.AddFieldDef();
    data.Name = "DATA";
    data.SetDataType(vdtMemo, 0);
    data.BlobCompressionAlgorithm = 1;
    data.BlobCompressionMode = 1;
    data.BlobBlockSize = kBlockSize;
    table_.CreateTable();
    table_.Open();
    text_.resize(3 << 20);
    for (size_t i = 0; i < text_.size(); ++i) text_[i] = char('a' + (i / 13 + i / 4099) % 26);
    table_.Insert();
    table_.FieldByName("ID").SetAsInteger(1);
    table_.FieldByName("DATA").SetAsString(text_);
    table_.Post();
    table_.First();
  }
  TVexLocalCursor& Cursor() { return static_cast<TVexLocalCursor&>(*table_.Cursor()); }
  TempDir dir_;
  std::string file_;
  std::string text_;
  TVexDatabase db_{"Db"};
  TVexTable table_{"Table"};
};

TEST_F(LocalBlobStreamTest, ReadingStreamRefusesChanges) {
  TVexStream* stream = Cursor().OpenBlob(kData, 1, false, false, true);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetSize(), int64_t(text_.size()));
  ExpectVexError([&] { stream->Write("x", 1); }, 10115,
                 "Cannot write to read only stream - Native error: 10115");
  ExpectVexError([&] { stream->SetSize(1); }, 10116,
                 "Cannot write to read only stream - Native error: 10116");
  // Two readers and one writer may be open at once; a second writer is refused.
  EXPECT_NE(Cursor().OpenBlob(kData, 1, false, false, true), nullptr);
  table_.Edit();
  EXPECT_NE(Cursor().OpenBlob(kData, 2, false, true, false), nullptr);
  ExpectVexError([&] { Cursor().OpenBlob(kData, 0, false, true, false); }, 10115,
                 "BLOB field already opened. FieldNo = 1, FieldName = DATA - Native error: 10115");
  Cursor().CloseBlobs(true);
  EXPECT_EQ(Cursor().BlobStreams.size(), 2u);  // the readers stay
  EXPECT_NE(Cursor().OpenBlob(kData, 0, false, true, false), nullptr);
  Cursor().CloseBlobs(false);
  EXPECT_TRUE(Cursor().BlobStreams.empty());
  table_.Cancel();
  EXPECT_EQ(table_.FieldByName("DATA").AsString(), text_);
}

TEST_F(LocalBlobStreamTest, FieldNumbersAreChecked) {
  ExpectVexError([&] { Cursor().OpenBlob(2, 1, false, false, true); }, 10110,
                 "Invalid field number - FieldNo = 2, FieldCount = 2 - Native error: 10110");
  ExpectVexError([&] { Cursor().OpenBlob(-1, 1, false, false, true); }, 10110);
  ExpectVexError([&] { Cursor().WriteBlob(7); }, 10118,
                 "Invalid field number - FieldNo = 7, FieldCount = 2 - Native error: 10118");
  // A field that is not a BLOB has no stream.
  EXPECT_THROW(Cursor().OpenBlob(kId, 1, false, false, true), EVexException);
}

TEST_F(LocalBlobStreamTest, ReadingAFewBytesDecompressesOneBlock) {
  TVexStream* stream = Cursor().OpenBlob(kData, 1, false, false, true);
  auto& local = static_cast<TVexLocalBLOBStream&>(*stream);
  auto& compressed = dynamic_cast<TVexCompressedBLOBStream&>(local.Inner());
  const int64_t at = 2 * kBlockSize + 1000;
  char ten[10];
  stream->SetPosition(at);
  stream->ReadChecked(ten, 10, 1);
  EXPECT_EQ(std::string(ten, 10), text_.substr(size_t(at), 10));
  EXPECT_EQ(compressed.DecompressedBlockCount(), 1);
  // The stored bytes stay in their pages: the stream reads them when asked.
  EXPECT_EQ(dynamic_cast<TVexMemoryStream*>(&compressed.BaseStream()), nullptr);
}

TEST_F(LocalBlobStreamTest, ReadWriteStreamCopiesOnlyWhenChanged) {
  table_.Edit();
  TVexStream* stream = Cursor().OpenBlob(kData, 2, false, true, false);
  auto& compressed =
      dynamic_cast<TVexCompressedBLOBStream&>(static_cast<TVexLocalBLOBStream&>(*stream).Inner());
  auto& base = dynamic_cast<TVexBlobCopyOnWriteStream&>(compressed.BaseStream());
  char head[5];
  stream->ReadChecked(head, 5, 1);
  EXPECT_FALSE(base.Copied());
  stream->SetSize(kBlockSize + 10);
  EXPECT_TRUE(base.Copied());
  Cursor().WriteBlob(kData);
  table_.Post();
  // The stored value changed; reopening the database reads the new one.
  table_.Close();
  db_.Close();
  db_.Open();
  table_.Open();
  EXPECT_EQ(table_.FieldByName("DATA").AsString(), text_.substr(0, kBlockSize + 10));
}

}  // namespace
