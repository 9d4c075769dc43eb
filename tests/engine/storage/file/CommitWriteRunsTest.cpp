// A commit writes runs of neighbouring dirty pages with one write: the stored bytes are those
// that writing page by page gives, plain and enciphered, for scattered and adjacent pages and
// new ones; a write that fails anywhere, also half way through a run, leaves the last
// committed state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "engine/storage/file/FreeSpaceManager.h"
#include "platform/OsFileFaults.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

// Writes every page of a run by itself, as commits did before runs were gathered.
class TPageByPageManager : public TVexDiskPageManager {
 public:
  void WritePages(std::span<TVexPage* const> pages) override {
    for (TVexPage* page : pages) WritePage(page);
  }
};

// Pages changed by the commit: scattered ones and runs of neighbours, across a map page's
// neighbourhood, each with its own text.
const int32_t kChanged[] = {2, 3, 4, 7, 9, 10, 11, 12, 15};

void ChangePages(TVexDiskPageManager& pm) {
  for (int32_t pageNo : kChanged) {
    TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, ptTableRecord));
    const std::string text = "changed " + std::to_string(pageNo);
    std::memcpy(p->GetData(), text.c_str(), text.size() + 1);
    p->Dirty = true;
  }
}

const TVexPassword kPasswords[] = {{}, {"secret", 4}};

TEST(CommitWriteRuns, StoredBytesEqualPageByPageWrites) {
  for (const TVexPassword& password : kPasswords) {
    SCOPED_TRACE(password.Password.empty() ? "plain" : "enciphered");
    TempDir dir;
    const std::string gathered = dir.File("gathered.vex"), single = dir.File("single.vex");
    const std::vector<int32_t> pages = MakeDiskDb(gathered, 16, ptTableRecord, password);
    std::filesystem::copy_file(gathered, single);
    for (const std::string& name : {gathered, single}) {
      std::unique_ptr<TVexDiskPageManager> pm =
          name == gathered ? std::make_unique<TVexDiskPageManager>()
                           : std::make_unique<TPageByPageManager>();
      OpenDiskDb(*pm, name, password);
      ChangePages(*pm);
      pm->Commit(0);
      pm->CloseDatabase();
    }
    EXPECT_EQ(ReadAll(gathered), ReadAll(single));
    // Read back after reopening: the changed pages hold their texts, the others theirs.
    TVexDiskPageManager pm;
    OpenDiskDb(pm, gathered, password);
    for (int32_t pageNo : pages) {
      TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, ptTableRecord));
      const bool changed = std::find(std::begin(kChanged), std::end(kChanged), pageNo) !=
                           std::end(kChanged);
      EXPECT_EQ(PageText(p.get()), (changed ? "changed " : "page ") + std::to_string(pageNo));
    }
  }
}

// New pages (one run) and changed ones (several runs) in one commit; the write that fails is
// each of the commit's writes in turn, whole or cut half way (a run is then half written).
TEST(CommitWriteRuns, AFailedWriteLeavesTheLastCommittedState) {
  const OsFileFaults::TKind kinds[] = {OsFileFaults::TKind::Fail,
                                       OsFileFaults::TKind::ShortWrite};
  for (const TVexPassword& password : kPasswords) {
    for (OsFileFaults::TKind kind : kinds) {
      bool committed = false;
      for (int64_t at = 1; !committed && at < 200; ++at) {
        SCOPED_TRACE("write " + std::to_string(at) + (password.Password.empty() ? "" : " enc"));
        TempDir dir;
        const std::string name = dir.File("db.vex");
        const std::vector<int32_t> pages = MakeDiskDb(name, 16, ptTableRecord, password);
        TVexDiskPageManager pm;
        OpenDiskDb(pm, name, password);
        ChangePages(pm);
        std::vector<int32_t> added;
        for (int i = 0; i < 5; ++i) {
          TVexPageGuard p(pm, pm.AddPage(0, ptTableRecord));
          std::memcpy(p->GetData(), "new", 4);
          added.push_back(p->PageNo);
        }
        OsFileFaults::Arm(kind, at, 2);
        bool failed = false;
        try {
          pm.Commit(0);
        } catch (const EVexException& e) {
          failed = true;
          EXPECT_TRUE(OsFileFaults::Fired()) << e.what();
        }
        const bool fired = OsFileFaults::Fired();
        OsFileFaults::Disarm();
        committed = !fired;
        if (!failed) continue;
        pm.Rollback(0);
        pm.CloseDatabase();
        // Every page as the last commit left it, in this process and in the next.
        TVexDiskPageManager reader;
        OpenDiskDb(reader, name, password);
        for (int32_t pageNo : pages) {
          TVexPageGuard p(reader, reader.GetPage(0, pageNo, false, ptTableRecord));
          EXPECT_EQ(PageText(p.get()), "page " + std::to_string(pageNo));
        }
        // Once writes fail for good the new pages cannot go back to the map at once: the
        // next check of the file finds them.
        if (kind == OsFileFaults::TKind::Fail) {
          for (int32_t pageNo : added)
            EXPECT_FALSE(reader.FreeSpaceManager->IsPageUsed(pageNo)) << pageNo;
        }
      }
      EXPECT_TRUE(committed) << "the commit never got through";
    }
  }
}

}  // namespace
