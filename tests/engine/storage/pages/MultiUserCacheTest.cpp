// Cached pages in multi-user mode: valid while the table version of the session is the one
// under which they were read; re-read when another connection changed them.
#include <gtest/gtest.h>

#include "engine/storage/file/DiskPageManager.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

void OpenMultiUser(TVexDiskPageManager& pm, const std::string& name) {
  TVexPassword password;
  bool multiUser = true, readOnly = false;
  pm.OpenDatabase(name, password, multiUser, false, readOnly);
  ASSERT_TRUE(pm.MultiUser);
}

// Two connections in multi-user mode on one small database; a's session 0 works in the tables
// the test pushes onto its cache manager.
struct TwoConnections {
  TempDir dir;
  TVexDiskPageManager a, b;
  TwoConnections() {
    const std::string name = dir.File("db.vex");
    MakeDiskDb(name, 2);
    OpenMultiUser(a, name);
    OpenMultiUser(b, name);
  }
};

std::string Read(TVexDiskPageManager& pm, int32_t pageNo) {
  TVexPageGuard p(pm, pm.GetPage(0, pageNo, true, ptTableRecord));
  return PageText(p.get());
}

TEST(MultiUserCacheTest, StalePagesAreReadAgainUnderANewTableVersion) {
  TwoConnections db;
  TVexDiskPageManager &a = db.a, &b = db.b;
  const int32_t table = 77;
  TVexDiskTablePagesCacheManager& cache = a.TablePagesCache;
  cache.PushTable(0, table);
  cache.TableLocked(0, table, 1);
  cache.SetTableVersion(0, table, 5);
  EXPECT_EQ(Read(a, 3), "page 3");
  {
    TVexPageGuard p(b, b.GetPage(0, 3, true, ptTableRecord));
    std::strcpy(reinterpret_cast<char*>(p->GetData()), "changed by b");
    p->Dirty = true;
  }
  b.Commit(0);
  // Same table version: the cached page counts as valid.
  EXPECT_EQ(Read(a, 3), "page 3");
  // A new lock period with a new version: the page's ChangeCounter on disk differs, so it is
  // read again.
  cache.TableUnlocked(0, table, 1);
  cache.TableLocked(0, table, 1);
  cache.SetTableVersion(0, table, 6);
  EXPECT_EQ(Read(a, 3), "changed by b");
  // Without a locked table nothing is known valid, and an unchanged page is kept.
  cache.TableUnlocked(0, table, 1);
  EXPECT_FALSE(a.IsPageValid(0, a.SharedCache.Find(3)));
  EXPECT_EQ(Read(a, 3), "changed by b");
  EXPECT_EQ(Read(a, 2), "page 2");
}

// Table versions are counted per table: a page known valid while the session worked in one
// table is not valid in another table that happens to stand at the same version (another
// connection may have freed the page from the first table and given it to the second).
TEST(MultiUserCacheTest, ThePageOfAnotherTableAtTheSameVersionIsReadAgain) {
  TwoConnections db;
  TVexDiskPageManager &a = db.a, &b = db.b;
  const int32_t first = 77, second = 78;
  TVexDiskTablePagesCacheManager& cache = a.TablePagesCache;
  cache.PushTable(0, first);
  cache.TableLocked(0, first, 1);
  cache.SetTableVersion(0, first, 5);
  EXPECT_EQ(Read(a, 3), "page 3");
  cache.TableUnlocked(0, first, 1);
  cache.PopTable(0);
  {
    TVexPageGuard p(b, b.GetPage(0, 3, true, ptTableRecord));
    std::strcpy(reinterpret_cast<char*>(p->GetData()), "now the second table's");
    p->Dirty = true;
  }
  b.Commit(0);
  cache.PushTable(0, second);
  cache.TableLocked(0, second, 1);
  cache.SetTableVersion(0, second, 5);
  EXPECT_EQ(Read(a, 3), "now the second table's");
}

}  // namespace
