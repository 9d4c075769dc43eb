// TVexBTreePage::CheckTree: the structural check of a B-tree that the tests and repairs use.
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/btree/VexBTree.h"

namespace {
// Prefixes a fault with its page, so page 7 with "over full" gives "page 7: over full".
std::string PageFault(int32_t pageNo, const std::string& what) {
  return "page " + std::to_string(pageNo) + ": " + what;
}
}  // namespace

// Walks the tree one level at a time, root first. On each level it follows the next links and
// checks them against the child list that the level above gathered. It answers the first fault
// found, or an empty string when all checks pass. With findEveryEntry, each leaf entry must also
// be reached again by a descent. entryCount, when given, receives the number of leaf entries.
std::string TVexBTreePage::CheckTree(int32_t sessionId, bool findEveryEntry, int64_t* entryCount) {
  CheckRoot(20126);
  if (entryCount) *entryCount = 0;
  // The buffers hold a separator; when record identifiers are kept, the tie data starts KeySize
  // bytes in.
  const int32_t sepSize = SeparatorSize();
  std::vector<uint8_t> previous(static_cast<size_t>(sepSize)), minimum(previous.size()),
      separator(previous.size());
  // Each page visit takes one from the budget, so a level link that runs in a circle, or a child
  // listed twice, ends the walk with a fault. With 100 pages the budget is 101, and the 102nd
  // visit fails.
  int64_t budget = int64_t(PageManager.GetTotalPageCount()) + 1;
  // Children of the level above, in the order their parents list them.
  std::vector<int32_t> expected{RootPageNo};  // pages the level must hold, in order
  for (int32_t depth = 0; !expected.empty(); ++depth) {
    // A path can hold only kMaxLevels levels, so a deeper tree could not be descended.
    if (depth >= TVexKeyPath::kMaxLevels) return "tree deeper than a key path";
    std::vector<int32_t> children;
    bool hasPrevious = false;
    // The first page of a level must have a previous link of -1.
    int32_t prevPageNo = -1, pageNo = expected.front();
    for (size_t k = 0; k < expected.size(); ++k) {
      // The page reached by the previous page's next link must be the next child in parent order.
      if (pageNo != expected[k])
        return PageFault(expected[k], "level link leads to " + std::to_string(pageNo));
      if (--budget < 0) return "more pages in the tree than in the page manager";
      TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
      const TVexBTreePageView v = View(page.get());
      const int32_t n = v.ItemCount();
      if (v.PrevPageNo() != prevPageNo)
        return PageFault(pageNo, "previous link " + std::to_string(v.PrevPageNo()) +
                                     " instead of " + std::to_string(prevPageNo));
      if (v.IsRoot() != (depth == 0)) return PageFault(pageNo, "wrong root flag");
      // The header, the extra header and n entries must fit the data area.
      if (v.BytesFor(n) > DataAreaSize()) return PageFault(pageNo, "over full");
      // Only the root may be empty, as it is in an empty tree.
      if (depth > 0 && n == 0) return PageFault(pageNo, "empty page below the root");
      if (v.IsLeaf()) {
        for (int32_t i = 0; i < n; ++i) {
          // Order is checked across page boundaries, because previous is reset only per level. An
          // entry equal to the one before it is also a fault.
          if (hasPrevious &&
              KeyRef.CompareKeys(previous.data(), v.Key(i),
                                 KeyRef.HasRecordIds ? previous.data() + KeyRef.KeySize : nullptr,
                                 v.TieData(i), sessionId, true) >= 0)
            return PageFault(pageNo, "entry " + std::to_string(i) + " out of order");
          CopySeparator(v, i, previous.data());
          hasPrevious = true;
          if (findEveryEntry) {
            TVexKeyPath path;
            // A lower-bound descent for this exact key and tie must land on this page and index,
            // which proves the separators above route to it.
            Descend(sessionId, v.Key(i), v.TieData(i), Bound::Lower, true, path);
            if (!Settle(sessionId, path) || path.Leaf().PageNo != pageNo ||
                path.Leaf().ItemIndex != i)
              return PageFault(pageNo, "entry " + std::to_string(i) + " not found by descent");
          }
        }
        if (entryCount) *entryCount += n;
      } else {
        for (int32_t i = 0; i < n; ++i) {
          children.push_back(v.Child(i));
          if (i == 0 && k == 0) continue;  // the leftmost key of a level bounds nothing
          // Cleared before each child, so no bytes of the previous child's minimum remain.
          std::memset(minimum.data(), 0, minimum.size());
          SubtreeMinimum(sessionId, v.Child(i), minimum.data());
          uint8_t* sep = separator.data();
          CopySeparator(v, i, sep);
          // Every other node key, including the first key of the later pages on a level, must
          // equal its child's smallest entry, including the stored record identifier when kept.
          if (KeyRef.CompareKeys(sep, minimum.data(),
                                 KeyRef.HasRecordIds ? sep + KeyRef.KeySize : nullptr,
                                 KeyRef.HasRecordIds ? minimum.data() + KeyRef.KeySize : nullptr,
                                 sessionId, true) != 0)
            return PageFault(pageNo, "key of entry " + std::to_string(i) +
                                         " differs from its child's smallest entry");
        }
      }
      prevPageNo = pageNo;
      pageNo = v.NextPageNo();
    }
    // The last expected page of a level must end the level with a next link of -1.
    if (pageNo != -1) return PageFault(prevPageNo, "level goes on past the last child");
    // The gathered children become the pages the next level must hold.
    expected.swap(children);
  }
  return "";
}
