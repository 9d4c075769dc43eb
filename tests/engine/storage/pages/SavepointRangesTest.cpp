// A statement's mark over a page staged before it, where a caller keeps only the byte ranges it
// changes: undoing to the mark brings back the page's bytes of the mark exactly, whether the
// ranges were changed alone, again, or mixed with changes that kept the whole page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/file/DiskPageManager.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

// One change after the mark: through GetPageKeepingRanges (keeping the changed range first)
// or through GetPage (the whole page kept); fill bytes at data offset.
struct TChange {
  bool Ranges;
  int32_t Offset;
  int32_t Length;
  uint8_t Fill;
};

struct TCase {
  const char* Name;
  std::vector<TChange> Changes;
};

TEST(SavepointRanges, UndoBringsBackTheBytesOfTheMark) {
  const TCase cases[] = {
      {"one range", {{true, 10, 4, 0x11}}},
      {"two ranges, one twice", {{true, 10, 4, 0x11}, {true, 200, 1, 0x22}, {true, 8, 8, 0x33}}},
      {"a range, then the whole page", {{true, 10, 4, 0x11}, {false, 12, 100, 0x44}}},
      {"the whole page, then a range", {{false, 0, 50, 0x44}, {true, 40, 20, 0x55}}},
      {"a range, the whole page, a range",
       {{true, 0, 16, 0x11}, {false, 100, 16, 0x44}, {true, 8, 100, 0x66}}},
  };
  for (const TCase& c : cases) {
    TempDir dir;
    const std::string name = dir.File("db.vex");
    const int32_t pageNo = MakeDiskDb(name, 1)[0];
    TVexDiskPageManager pm;
    OpenDiskDb(pm, name);
    std::vector<uint8_t> atMark;
    {
      // Staged before the mark.
      TVexPageGuard p(pm, pm.GetPage(1, pageNo, true, ptTableRecord));
      for (int32_t i = 0; i < p->GetDataSize(); ++i) p->GetData()[i] = uint8_t(i * 7);
      p->Dirty = true;
    }
    pm.SetSavepoint(1);
    for (const TChange& change : c.Changes) {
      TVexPageGuard p(pm, change.Ranges ? pm.GetPageKeepingRanges(1, pageNo, true, ptTableRecord)
                                        : pm.GetPage(1, pageNo, true, ptTableRecord));
      if (atMark.empty()) atMark.assign(p->Buffer, p->Buffer + p->GetPageSize());
      const int32_t offset = p->GetHeaderSize() + change.Offset;
      if (change.Ranges) pm.KeepRangeForSavepoint(1, p.get(), offset, change.Length);
      std::memset(p->Buffer + offset, change.Fill, size_t(change.Length));
    }
    EXPECT_TRUE(pm.RollbackToSavepoint(1)) << c.Name;
    {
      TVexPageGuard p(pm, pm.GetPage(1, pageNo, true, ptTableRecord));
      EXPECT_EQ(std::vector<uint8_t>(p->Buffer, p->Buffer + p->GetPageSize()), atMark) << c.Name;
    }
    // A released mark undoes nothing: the changes stay.
    pm.SetSavepoint(1);
    {
      TVexPageGuard p(pm, pm.GetPageKeepingRanges(1, pageNo, true, ptTableRecord));
      pm.KeepRangeForSavepoint(1, p.get(), p->GetHeaderSize(), 1);
      p->GetData()[0] = 0x77;
    }
    pm.ReleaseSavepoint(1);
    EXPECT_FALSE(pm.RollbackToSavepoint(1)) << c.Name;
    TVexPageGuard p(pm, pm.GetPage(1, pageNo, true, ptTableRecord));
    EXPECT_EQ(p->GetData()[0], 0x77) << c.Name;
    EXPECT_VEX_CODE(pm.KeepRangeForSavepoint(1, p.get(), p->GetPageSize() - 2, 3), 20039);
  }
}

}  // namespace
