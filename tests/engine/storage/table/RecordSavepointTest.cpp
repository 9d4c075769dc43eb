// Rows added under a statement's mark to record pages staged before it (only the changed slot,
// bitmap byte and page index entry are kept for the mark): undoing to the mark gives every
// page staged before it its bytes of the mark back, drops the pages added since, and the scan
// finds the rows of before the mark only.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "engine/storage/file/DiskPageManager.h"
#include "engine/storage/table/DiskRecordManager.h"
#include "platform/LittleEndian.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// The bytes of each page the session has staged.
std::map<int32_t, std::vector<uint8_t>> Staged(TVexDiskPageManager& pm, int32_t sessionId) {
  std::map<int32_t, std::vector<uint8_t>> pages;
  TVexPageSession* session = pm.FindSession(sessionId);
  for (int32_t i = 0; session && i < session->DirtyPages.Count(); ++i) {
    TVexPage* page = session->DirtyPages.At(i);
    pages[page->PageNo].assign(page->Buffer, page->Buffer + page->GetPageSize());
  }
  return pages;
}

TEST(RecordSavepoint, RowsAddedUnderAMarkAreUndoneToTheBytesOfTheMark) {
  TVexRecordLayout layout;
  layout.Fields = {{vstInteger, 0}, {vstBytes, 94}};
  ComputeRecordLayout(layout);
  // Rows added before the mark, and under it: into the last page's free slots only, and on
  // into new pages.
  const struct {
    int32_t Before, Under;
  } cases[] = {{50, 3}, {50, 75}, {40, 1}, {1, 200}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string name = dir.File("rows.vex");
    MakeDiskDb(name, 0);
    TVexDiskPageManager pm(int64_t(64) << 20);
    OpenDiskDb(pm, name);
    TVexDiskRecordManager rm(&pm, &layout, 41);
    rm.CreatePageIndex(0);
    std::vector<uint8_t> row(size_t(layout.RecordBufferSize), 0);
    TVexDiskRecordId id;
    auto add = [&](int32_t value) {
      WriteInt32LE(row.data() + layout.Fields[0].BufferOffset, value);
      std::memset(row.data() + layout.Fields[1].BufferOffset, value & 0xFF, 94);
      ASSERT_TRUE(rm.AddRecord(0, row.data(), id));
    };
    for (int32_t i = 0; i < c.Before; ++i) add(i);
    const auto atMark = Staged(pm, 0);
    pm.SetSavepoint(0);
    for (int32_t i = 0; i < c.Under; ++i) add(1000 + i);
    EXPECT_TRUE(pm.RollbackToSavepoint(0)) << c.Before << "/" << c.Under;
    rm.PageIndex.ForgetHints();
    EXPECT_EQ(Staged(pm, 0), atMark) << c.Before << "/" << c.Under;
    std::vector<int32_t> values;
    TVexNavigationRequest r;
    r.Mode = 1;
    r.Bof = true;
    r.RecordBuffer = row.data();
    for (rm.NavigateRecord(0, r); r.Result == 0; rm.NavigateRecord(0, r))
      values.push_back(ReadInt32LE(row.data() + layout.Fields[0].BufferOffset));
    EXPECT_EQ(int32_t(values.size()), c.Before) << c.Before << "/" << c.Under;
    for (int32_t i = 0; i < int32_t(values.size()); ++i) EXPECT_EQ(values[size_t(i)], i);
    // Rows are added again after the undo.
    add(5000);
    EXPECT_GE(id.PageNo, 0);
    pm.Rollback(0);
  }
}

}  // namespace
