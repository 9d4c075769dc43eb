// TVexBTreePage: page access, search and navigation along key paths.
#include "engine/storage/btree/VexBTree.h"

#include <algorithm>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/FileLayout.h"

// Sizes the work buffers once per tree. maxEntry bounds any entry, leaf or node, by adding the
// key, leaf data, child and record id sizes together.
TVexBTreePage::TVexBTreePage(TVexPageManager& pageManager, TVexBTreeKeyRef& keyRef)
    : PageManager(pageManager), KeyRef(keyRef) {
  const size_t maxEntry = size_t(keyRef.KeySize + keyRef.DataSize + VexBTreePageLayout::kChildSize +
                                 VexBTreePageLayout::kRecordIdSize);
  // The split buffer holds a whole page's data area plus two maximal entries, so a full page's
  // entries and the one being inserted fit while a split is prepared.
  scratch_.resize(size_t(pageManager.PageDataSize) + 2 * maxEntry);
  entry_.resize(maxEntry);
  separator_.resize(maxEntry);
  separator2_.resize(maxEntry);
}

void TVexBTreePage::RaiseDamaged(int32_t pageNo) const {
  throw EVexException(20296, "Index page is damaged. PageNo=%d", {pageNo});
}

void TVexBTreePage::CheckRoot(int32_t code) const {
  if (RootPageNo < 0) throw EVexException(code, "Invalid page number");
}

// Every page read of the tree passes through here. keepRanges chooses GetPageKeepingRanges over
// GetPage, and both ask for the table-index page type.
TVexPage* TVexBTreePage::GetTreePage(int32_t sessionId, int32_t pageNo, bool keepRanges) {
  if (pageNo < 0) throw EVexException(20070, "Index error: invalid page number");
  constexpr uint16_t kType = VexLayout::ptTableIndex;
  TVexPage* page = keepRanges ? PageManager.GetPageKeepingRanges(sessionId, pageNo, true, kType)
                              : PageManager.GetPage(sessionId, pageNo, true, kType);
  // A page whose header does not describe this tree would send reads past its data area.
  TVexBTreePageView v(page->GetData(), KeyRef.DataSize);
  // The key size and the record-id flag must match the key reference, and the bytes that ItemCount
  // entries need must fit the data area. Otherwise later Key(i) or LeafData(i) reads would run
  // past the page.
  if (v.KeySize() != KeyRef.KeySize || v.HasRecordIds() != KeyRef.HasRecordIds ||
      v.BytesFor(v.ItemCount()) > DataAreaSize()) {
    // The caller never receives this page, so it is released here before raising.
    PageManager.ReleasePage(page);
    RaiseDamaged(pageNo);
  }
  return page;
}

// The owner object id is written only when the manager's page header is at least the layout's
// header size.
TVexPage* TVexBTreePage::AddTreePage(int32_t sessionId) {
  TVexPage* page = PageManager.AddPage(sessionId, VexLayout::ptTableIndex);
  if (PageManager.PageHeaderSize >= VexLayout::kPageHeaderSize)
    VexLayout::SetPageOwnerObjectId(page->GetHeader(), OwnerObjectId);
  return page;
}

TVexBTreePageView TVexBTreePage::View(TVexPage* page) {
  return TVexBTreePageView(page->GetData(), KeyRef.DataSize);
}

// Zeroing the whole data area first leaves the item count and all other flags at zero. Prev and
// next set to -1 mean the page has no sibling on its level.
void TVexBTreePage::InitPage(uint8_t* data, bool isRoot, bool isLeaf) {
  std::memset(data, 0, size_t(DataAreaSize()));
  TVexBTreePageView v(data, KeyRef.DataSize);
  v.SetIsRoot(isRoot);
  v.SetIsLeaf(isLeaf);
  v.SetPrevPageNo(-1);
  v.SetNextPageNo(-1);
  v.SetHasRecordIds(KeyRef.HasRecordIds);
  v.SetKeySize(KeyRef.KeySize);
}

void TVexBTreePage::InitRoot(uint8_t* data) {
  InitPage(data, true, true);
  TVexBTreePageView(data, KeyRef.DataSize).SetRootCreated(true);
}

// The cached right-edge path describes the old tree, so it is dropped before a new root exists.
// The guard releases the page after it is marked dirty.
int32_t TVexBTreePage::CreateRoot(int32_t sessionId) {
  edgeValid_ = false;
  TVexPageGuard page(PageManager, AddTreePage(sessionId));
  InitRoot(page->GetData());
  MarkDirty(page.get());
  RootPageNo = page->PageNo;
  return RootPageNo;
}

// Integer division drops any remainder. For example, if the data area less the header were 4000
// bytes with KeySize 12 and DataSize 8, a leaf would hold 4000 / 20 = 200 entries.
int32_t TVexBTreePage::LeafCapacity() const {
  return (DataAreaSize() - VexBTreePageLayout::kHeaderSize) / (KeyRef.KeySize + KeyRef.DataSize);
}

// A node entry carries a child page number instead of leaf data, plus a record id only when the
// tree has record ids.
int32_t TVexBTreePage::NodeCapacity() const {
  return (DataAreaSize() - VexBTreePageLayout::kHeaderSize) /
         (KeyRef.KeySize + VexBTreePageLayout::kChildSize +
          (KeyRef.HasRecordIds ? VexBTreePageLayout::kRecordIdSize : 0));
}

// Positive when the target orders after entry i, zero when equal and negative when before.
// BoundInPage and Descend rely on this sign.
int TVexBTreePage::CompareEntry(int32_t sessionId, const uint8_t* key, const uint8_t* tieData,
                                const TVexBTreePageView& page, int32_t i, bool resolveTies) {
  // The entry's identifier also lets the key reference read its record to resolve a tie.
  return KeyRef.CompareKeys(key, page.Key(i), tieData, page.TieData(i), sessionId, resolveTies);
}

// Binary search over [from, ItemCount). Lower answers the first index whose entry is not below the
// target; Upper answers the first index whose entry is above it. For entries 10, 20, 20, 30 and
// target 20: Lower narrows hi to 2, then 1, and lo to 1, answering 1; Upper moves lo to 3 and hi
// to 3, answering 3.
int32_t TVexBTreePage::BoundInPage(int32_t sessionId, const uint8_t* key, const uint8_t* tieData,
                                   const TVexBTreePageView& page, int32_t from, Bound bound,
                                   bool resolveTies) {
  int32_t lo = from, hi = page.ItemCount();
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int c = CompareEntry(sessionId, key, tieData, page, mid, resolveTies);
    if (bound == Bound::Lower ? c > 0 : c >= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Fills path with one level per page from the root down, each level holding the page number,
// chosen item index and item count.
void TVexBTreePage::Descend(int32_t sessionId, const uint8_t* key, const uint8_t* tieData,
                            Bound bound, bool resolveTies, TVexKeyPath& path) {
  path.Clear();
  int32_t pageNo = RootPageNo;
  for (;;) {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    const TVexBTreePageView v = View(page.get());
    const int32_t n = v.ItemCount();
    if (v.IsLeaf()) {
      path.Push(pageNo, BoundInPage(sessionId, key, tieData, v, 0, bound, resolveTies), n);
      break;
    }
    // In an empty node BoundInPage from 1 would still answer 1, so Child(0) would be read from an
    // entry that does not exist.
    if (n == 0) RaiseDamaged(pageNo);
    // Entry 0's key is no bound: the child is the last one whose key lies before the target.
    const int32_t i = BoundInPage(sessionId, key, tieData, v, 1, bound, resolveTies) - 1;
    path.Push(pageNo, i, n);
    pageNo = v.Child(i);
  }
  // A node key above its child's smallest entry sends the descent too far left; the leaf
  // level is in order, so walking on finds the place.
  int64_t budget = -1;  // leaves left before a circle in the links is assumed
  // The budget is set only on the first extra step, to the page count plus one. Running out means
  // the next links form a circle.
  while (path.Leaf().ItemIndex >= path.Leaf().ItemCount) {
    if (budget < 0) budget = int64_t(PageManager.GetTotalPageCount()) + 1;
    if (--budget < 0) RaiseDamaged(path.Leaf().PageNo);
    int32_t nextNo;
    {
      TVexPageGuard leaf(PageManager, GetTreePage(sessionId, path.Leaf().PageNo));
      nextNo = View(leaf.get()).NextPageNo();
    }
    // When there is no following leaf, the path stays past the end of the last leaf.
    if (nextNo == -1) break;
    {
      TVexPageGuard next(PageManager, GetTreePage(sessionId, nextNo));
      const TVexBTreePageView nv = View(next.get());
      // If the next leaf's first entry is already at or after the target, the place past this
      // leaf's end is the answer. An empty next leaf does not stop the walk: the loop steps into
      // it and continues.
      if (nv.ItemCount() > 0) {
        const int c = CompareEntry(sessionId, key, tieData, nv, 0, resolveTies);
        if (bound == Bound::Lower ? c <= 0 : c < 0) break;
      }
    }
    // StepLevel moves the leaf level and its ancestors together, and the target is then searched
    // again within the new leaf.
    if (!StepLevel(sessionId, path, path.Count - 1, true, nullptr)) break;
    TVexPageGuard leaf(PageManager, GetTreePage(sessionId, path.Leaf().PageNo));
    path.Leaf().ItemIndex =
        BoundInPage(sessionId, key, tieData, View(leaf.get()), 0, bound, resolveTies);
  }
}

// Moves one level of the path to its sibling page. Only the nearest ancestor that can still step
// moves one item; every level between it and this level moves to its own sibling page, at the
// first item going forward or the last going backward.
bool TVexBTreePage::StepLevel(int32_t sessionId, TVexKeyPath& path, int32_t level, bool forward,
                              bool* ancestorsFollowed) {
  int32_t link;
  {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, path[level].PageNo));
    const TVexBTreePageView v = View(page.get());
    link = forward ? v.NextPageNo() : v.PrevPageNo();
  }
  if (link == -1) return false;
  int32_t k = level - 1;
  // Example going forward: root at item 1 of 3 and node at item 4 of 5. The node is at its last
  // item, so k stops at the root, which moves to item 2, and the node level moves to its next page
  // at item 0.
  while (k >= 0 && (forward ? path[k].ItemIndex >= path[k].ItemCount - 1 : path[k].ItemIndex <= 0))
    --k;
  if (ancestorsFollowed) *ancestorsFollowed = k >= 0;
  if (k >= 0) {
    path[k].ItemIndex += forward ? 1 : -1;
    for (int32_t j = k + 1; j < level; ++j) {
      TVexPageGuard page(PageManager, GetTreePage(sessionId, path[j].PageNo));
      const TVexBTreePageView v = View(page.get());
      const int32_t sibling = forward ? v.NextPageNo() : v.PrevPageNo();
      // An ancestor could step, so the level below it must have a sibling. A missing link means
      // the levels disagree.
      if (sibling == -1)
        throw EVexException(forward ? 20070 : 20071, "Index error: invalid page number");
      TVexPageGuard next(PageManager, GetTreePage(sessionId, sibling));
      const int32_t n = View(next.get()).ItemCount();
      path[j] = {sibling, forward ? 0 : n - 1, n};
    }
  }
  TVexPageGuard page(PageManager, GetTreePage(sessionId, link));
  const int32_t n = View(page.get()).ItemCount();
  // Backward into an empty page this sets item index -1 with count 0.
  path[level] = {link, forward ? 0 : n - 1, n};
  return true;
}

bool TVexBTreePage::Next(int32_t sessionId, TVexKeyPath& path) {
  if (path.Count == 0) throw EVexException(20068, "Index error: invalid position");
  TVexKeyPathLevel& leaf = path.Leaf();
  // Within the leaf only the index moves. Otherwise the next non-empty leaf is taken.
  if (leaf.ItemIndex + 1 < leaf.ItemCount) {
    ++leaf.ItemIndex;
    return true;
  }
  return StepOverEmpty(sessionId, path, true);
}

bool TVexBTreePage::Prior(int32_t sessionId, TVexKeyPath& path) {
  if (path.Count == 0) throw EVexException(20069, "Index error: invalid position");
  TVexKeyPathLevel& leaf = path.Leaf();
  if (leaf.ItemIndex > 0 && leaf.ItemCount > 0) {
    // The min brings an index past the end, as Descend can leave it, back into range. For example,
    // index 5 of 5 becomes 4.
    leaf.ItemIndex = std::min(leaf.ItemIndex, leaf.ItemCount) - 1;
    return true;
  }
  return StepOverEmpty(sessionId, path, false);
}

bool TVexBTreePage::StepOverEmpty(int32_t sessionId, TVexKeyPath& path, bool forward) {
  // The steps happen on a copy, so path is left untouched when false is answered. Only empty
  // leaves use up the budget.
  TVexKeyPath moved = path;
  int64_t budget = -1;  // empty leaves left before a circle in the links is assumed
  do {
    if (!StepLevel(sessionId, moved, moved.Count - 1, forward, nullptr)) return false;
    if (moved.Leaf().ItemCount == 0) {
      if (budget < 0) budget = int64_t(PageManager.GetTotalPageCount()) + 1;
      if (--budget < 0) RaiseDamaged(moved.Leaf().PageNo);
    }
  } while (moved.Leaf().ItemCount == 0);
  path = moved;
  return true;
}

bool TVexBTreePage::Settle(int32_t sessionId, TVexKeyPath& path) {
  if (path.IsValid()) return true;
  if (path.Count == 0) return false;
  TVexKeyPath moved = path;
  // The index is put on the leaf's last item (0 when the leaf is empty), so Next cannot stay
  // inside the leaf and steps to the first entry of the next non-empty leaf.
  moved.Leaf().ItemIndex = std::max(0, moved.Leaf().ItemCount - 1);
  if (!Next(sessionId, moved)) return false;
  path = moved;
  return true;
}

bool TVexBTreePage::EdgeEntry(int32_t sessionId, TVexKeyPath& path, bool first) {
  path.Clear();
  int32_t pageNo = RootPageNo;
  for (;;) {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    const TVexBTreePageView v = View(page.get());
    const int32_t n = v.ItemCount();
    const int32_t i = first ? 0 : n - 1;
    if (v.IsLeaf()) {
      // On an empty leaf, last gives n - 1 = -1, which is held at 0. The Prior call below then
      // sees index 0 and steps backward.
      path.Push(pageNo, first ? 0 : std::max(0, i), n);
      break;
    }
    if (n == 0) RaiseDamaged(pageNo);
    path.Push(pageNo, i, n);
    pageNo = v.Child(i);
  }
  if (path.IsValid()) return true;
  // An empty edge leaf makes the path invalid, so the walk moves on to the nearest leaf that holds
  // entries.
  return first ? Next(sessionId, path) : Prior(sessionId, path);
}

bool TVexBTreePage::FirstEntry(int32_t sessionId, TVexKeyPath& path) {
  CheckRoot(20121);
  return EdgeEntry(sessionId, path, true);
}

bool TVexBTreePage::LastEntry(int32_t sessionId, TVexKeyPath& path) {
  CheckRoot(20122);
  return EdgeEntry(sessionId, path, false);
}

bool TVexBTreePage::Search(int32_t sessionId, bool forward, TVexKeyPath& path, int32_t condition,
                           const uint8_t* key) {
  CheckRoot(20123);
  // Answers the sign of the entry minus the key (the negated CompareKeys), with no tie data
  // passed. A path past its leaf's end is treated as a damaged page.
  auto compareAt = [&](const TVexKeyPath& p) {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, p.Leaf().PageNo));
    const TVexBTreePageView v = View(page.get());
    if (p.Leaf().ItemIndex >= v.ItemCount()) RaiseDamaged(p.Leaf().PageNo);
    // Sign of entry minus key.
    const int32_t i = p.Leaf().ItemIndex;
    return -KeyRef.CompareKeys(key, v.Key(i), nullptr, v.TieData(i), sessionId, true);
  };
  switch (condition) {
    case vscNone:
      return EdgeEntry(sessionId, path, forward);
    case vscEqual:
      // Forward takes the first entry not below the key. Backward takes the upper bound, then
      // Prior gives the last entry not above it. Either way the result counts only when that entry
      // equals the key.
      if (forward) {
        Descend(sessionId, key, nullptr, Bound::Lower, true, path);
        if (!Settle(sessionId, path)) return false;
      } else {
        Descend(sessionId, key, nullptr, Bound::Upper, true, path);
        if (!Prior(sessionId, path)) return false;
      }
      return compareAt(path) == 0;
    case vscLess:
    case vscLessOrEqual:
      // Forward, any match can only be the tree's first entry, so that single entry is tested.
      if (forward) {
        if (!EdgeEntry(sessionId, path, true)) return false;
        const int c = compareAt(path);
        return condition == vscLess ? c < 0 : c <= 0;
      }
      // Backward uses the first entry not below the key (vscLess) or above it (vscLessOrEqual),
      // and Prior then steps to the entry just before. For entries 10, 20, 20, 30 with key 20,
      // vscLess lands on 10.
      Descend(sessionId, key, nullptr, condition == vscLess ? Bound::Lower : Bound::Upper, true,
              path);
      return Prior(sessionId, path);
    case vscGreater:
    case vscGreaterOrEqual:
      if (!forward) {
        if (!EdgeEntry(sessionId, path, false)) return false;
        const int c = compareAt(path);
        return condition == vscGreater ? c > 0 : c >= 0;
      }
      // For entries 10, 20, 20, 30 with key 20, vscGreater uses Upper at index 3 (30) and
      // vscGreaterOrEqual uses Lower at index 1.
      Descend(sessionId, key, nullptr, condition == vscGreater ? Bound::Upper : Bound::Lower, true,
              path);
      return Settle(sessionId, path);
    default:
      throw EVexException(20078, "Index error: invalid params");
  }
}

bool TVexBTreePage::FindEntry(int32_t sessionId, const uint8_t* key, const uint8_t* data,
                              TVexKeyPath& path) {
  CheckRoot(20124);
  // Tie data takes part only when the tree orders by record ids.
  const uint8_t* tie = KeyRef.HasRecordIds ? data : nullptr;
  Descend(sessionId, key, tie, Bound::Lower, true, path);
  if (Settle(sessionId, path)) {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, path.Leaf().PageNo));
    const TVexBTreePageView v = View(page.get());
    const int32_t i = path.Leaf().ItemIndex;
    if (CompareEntry(sessionId, key, tie, v, i, true) == 0) return true;
    // Between two entries of one leaf the key is surely absent: the leaf level is in order.
    if (i > 0) return false;
  }
  return WalkLeavesFor(sessionId, key, data, path);
}

bool TVexBTreePage::WalkLeavesFor(int32_t sessionId, const uint8_t* key, const uint8_t* data,
                                  TVexKeyPath& path) {
  // The descent stopped before a leaf's first entry (or past the last one). A node key below
  // its child's smallest entry, as another writer may leave it, can send a descent too far
  // right: walk the leaf level back until an entry below the key shows it is absent.
  const uint8_t* tie = KeyRef.HasRecordIds ? data : nullptr;
  if (path.Count == 0) return false;
  TVexKeyPath walk = path;
  // A path past the end of a non-empty leaf is set to index ItemCount, so the first Prior lands on
  // that leaf's last entry. A valid path at index 0 makes Prior go to the previous leaf.
  if (!walk.IsValid() && walk.Leaf().ItemCount > 0) walk.Leaf().ItemIndex = walk.Leaf().ItemCount;
  int64_t budget = -1;  // leaves left before a cycle in the links is assumed
  int32_t leafNo = walk.Leaf().PageNo;
  while (Prior(sessionId, walk)) {
    // The budget counts only changes of leaf, not single steps.
    if (walk.Leaf().PageNo != leafNo) {
      leafNo = walk.Leaf().PageNo;
      if (budget < 0) budget = int64_t(PageManager.GetTotalPageCount()) + 1;
      if (--budget < 0) RaiseDamaged(leafNo);
    }
    TVexPageGuard page(PageManager, GetTreePage(sessionId, leafNo));
    const int c = CompareEntry(sessionId, key, tie, View(page.get()), walk.Leaf().ItemIndex, true);
    // The target orders after this entry, and every earlier entry orders lower still, so the
    // target is absent.
    if (c > 0) return false;
    if (c == 0) {
      path = walk;
      return true;
    }
  }
  return false;
}

// Answers a held page; the caller must release it. The page is released before each raise here.
TVexPage* TVexBTreePage::PathLeaf(int32_t sessionId, const TVexKeyPath& path) {
  CheckRoot(20127);
  if (path.Count == 0) throw EVexException(20068, "Index error: invalid position");
  TVexPage* page = GetTreePage(sessionId, path.Leaf().PageNo);
  const TVexBTreePageView v = View(page);
  const int32_t i = path.Leaf().ItemIndex;
  if (!v.IsLeaf() || i < 0 || i >= v.ItemCount()) {
    PageManager.ReleasePage(page);
    throw EVexException(20068, "Index error: invalid position");
  }
  return page;
}

bool TVexBTreePage::PathHolds(int32_t sessionId, const TVexKeyPath& path, const uint8_t* data) {
  // A stale or empty path answers false instead of raising.
  if (RootPageNo < 0 || path.Count == 0 || path.Leaf().PageNo < 0) return false;
  TVexPageGuard page(PageManager, GetTreePage(sessionId, path.Leaf().PageNo));
  const TVexBTreePageView v = View(page.get());
  const int32_t i = path.Leaf().ItemIndex;
  // An unchanged item count is taken as a sign that the leaf has not shifted since the path was
  // made, and the leaf data must match byte for byte.
  return v.IsLeaf() && i >= 0 && i < v.ItemCount() && v.ItemCount() == path.Leaf().ItemCount &&
         std::memcmp(v.LeafData(i), data, size_t(KeyRef.DataSize)) == 0;
}

void TVexBTreePage::ReadEntry(int32_t sessionId, const TVexKeyPath& path, uint8_t* key,
                              uint8_t* data) {
  TVexPageGuard page(PageManager, PathLeaf(sessionId, path));
  const TVexBTreePageView v = View(page.get());
  const int32_t i = path.Leaf().ItemIndex;
  if (key) std::memcpy(key, v.Key(i), size_t(KeyRef.KeySize));
  if (data) std::memcpy(data, v.LeafData(i), size_t(KeyRef.DataSize));
}

int32_t TVexBTreePage::VisitLeaf(
    int32_t sessionId, const TVexKeyPath& path, bool forward,
    const std::function<bool(const uint8_t* key, const uint8_t* data)>& visit) {
  TVexPageGuard page(PageManager, PathLeaf(sessionId, path));
  const TVexBTreePageView v = View(page.get());
  const int32_t n = v.ItemCount();
  // The loop stops at either end of the leaf, in whichever direction it walks.
  for (int32_t i = path.Leaf().ItemIndex; i >= 0 && i < n; i += forward ? 1 : -1)
    if (visit(v.Key(i), v.LeafData(i))) return i;
  return -1;
}

uint8_t* TVexBTreePage::LeafDataAtPath(int32_t sessionId, const TVexKeyPath& path,
                                       const uint8_t* key, std::optional<TVexPageGuard>& page) {
  if (RootPageNo < 0 || path.Count == 0 || path.Leaf().PageNo < 0) return nullptr;
  // The page stays held in page after the return, so the answered pointer remains usable. It is
  // fetched with keepRanges, so the caller records the ranges it changes.
  page.emplace(PageManager, GetTreePage(sessionId, path.Leaf().PageNo, true));
  const TVexBTreePageView v = View(page->get());
  const int32_t i = path.Leaf().ItemIndex;
  // The key is compared byte for byte, not through the key reference.
  if (!v.IsLeaf() || i < 0 || i >= v.ItemCount() || v.ItemCount() != path.Leaf().ItemCount ||
      std::memcmp(v.Key(i), key, size_t(KeyRef.KeySize)) != 0)
    return nullptr;
  return v.LeafData(i);
}

bool TVexBTreePage::UpdateAtPath(int32_t sessionId, const TVexKeyPath& path, const uint8_t* key,
                                 const std::function<void(uint8_t* data)>& update) {
  std::optional<TVexPageGuard> page;
  uint8_t* data = LeafDataAtPath(sessionId, path, key, page);
  if (!data) return false;
  TVexPage* held = page->get();
  // The data's offset within the page buffer and its length are kept for the savepoint before
  // update changes them. This must precede the update.
  PageManager.KeepRangeForSavepoint(sessionId, held, int32_t(data - held->Buffer),
                                    KeyRef.DataSize);
  update(data);
  MarkDirty(page->get());
  return true;
}

bool TVexBTreePage::ReadAtPath(int32_t sessionId, const TVexKeyPath& path, const uint8_t* key,
                               uint8_t* data) {
  std::optional<TVexPageGuard> page;
  const uint8_t* leafData = LeafDataAtPath(sessionId, path, key, page);
  if (!leafData) return false;
  std::memcpy(data, leafData, size_t(KeyRef.DataSize));
  return true;
}

void TVexBTreePage::WriteLeafData(int32_t sessionId, const TVexKeyPath& path, const uint8_t* data) {
  TVexPageGuard page(PageManager, PathLeaf(sessionId, path));
  std::memcpy(View(page.get()).LeafData(path.Leaf().ItemIndex), data, size_t(KeyRef.DataSize));
  MarkDirty(page.get());
}

// Follows only the path's item indexes, from the root down, and ignores the page numbers stored in
// it. A path that ends before a leaf raises 20068.
void TVexBTreePage::DataAtPath(int32_t sessionId, const TVexKeyPath& path, uint8_t* data) {
  CheckRoot(20127);
  int32_t pageNo = RootPageNo;
  for (int32_t level = 0; level < path.Count; ++level) {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    const TVexBTreePageView v = View(page.get());
    const int32_t i = path[level].ItemIndex;
    if (i < 0 || i >= v.ItemCount()) throw EVexException(20068, "Index error: invalid position");
    if (v.IsLeaf()) {
      std::memcpy(data, v.LeafData(i), size_t(KeyRef.DataSize));
      return;
    }
    pageNo = v.Child(i);
  }
  throw EVexException(20068, "Index error: invalid position");
}

// Compares item indexes level by level, not page numbers. When one path is a prefix of the other,
// the shorter one orders first.
int TVexBTreePage::ComparePaths(const TVexKeyPath& a, const TVexKeyPath& b) {
  const int32_t n = std::min(a.Count, b.Count);
  for (int32_t i = 0; i < n; ++i) {
    if (a[i].ItemIndex != b[i].ItemIndex) return a[i].ItemIndex < b[i].ItemIndex ? -1 : 1;
  }
  return a.Count == b.Count ? 0 : a.Count < b.Count ? -1 : 1;
}

// Example: root at item 1 of 4 and leaf at item 2 of 10 gives 1/4 + 2/40 = 0.3. A level with no
// items ends the sum.
double TVexBTreePage::PathFraction(const TVexKeyPath& path) {
  double result = 0, scale = 1;
  for (int32_t i = 0; i < path.Count; ++i) {
    if (path[i].ItemCount <= 0) break;
    scale *= path[i].ItemCount;
    result += path[i].ItemIndex / scale;
  }
  return result;
}

int64_t TVexBTreePage::CountEntries(int32_t sessionId) {
  CheckRoot(20126);
  TVexKeyPath path;
  // On an empty tree EdgeEntry answers false, but the path still holds the first leaf of the
  // descent, so the walk can start there.
  EdgeEntry(sessionId, path, true);
  int64_t total = 0, budget = int64_t(PageManager.GetTotalPageCount()) + 1;
  for (int32_t pageNo = path.Leaf().PageNo; pageNo != -1;) {
    if (--budget < 0) RaiseDamaged(pageNo);
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    const TVexBTreePageView v = View(page.get());
    total += v.ItemCount();
    pageNo = v.NextPageNo();
  }
  return total;
}

int64_t TVexBTreePage::PathPosition(int32_t sessionId, const TVexKeyPath& path) {
  CheckRoot(20126);
  if (path.Count == 0) throw EVexException(20068, "Index error: invalid position");
  TVexKeyPath first;
  EdgeEntry(sessionId, first, true);
  int64_t before = 0, budget = int64_t(PageManager.GetTotalPageCount()) + 1;
  // Sums the item counts of the leaves before the path's leaf. For leaves of 3 and 5 entries, a
  // path at index 2 of the second leaf answers 5. Reaching the end of the leaf level first raises
  // the damaged-tree error.
  for (int32_t pageNo = first.Leaf().PageNo; pageNo != path.Leaf().PageNo;) {
    if (pageNo == -1 || --budget < 0) RaiseDamaged(path.Leaf().PageNo);
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    const TVexBTreePageView v = View(page.get());
    before += v.ItemCount();
    pageNo = v.NextPageNo();
  }
  return before + path.Leaf().ItemIndex;
}

bool TVexBTreePage::PathAtPosition(int32_t sessionId, int64_t position, TVexKeyPath& path) {
  CheckRoot(20126);
  if (position < 0 || !EdgeEntry(sessionId, path, true)) return false;
  // Example: leaves of 3 and 5 entries with position 4. Since 4 >= 3, position becomes 1 and the
  // path steps to the second leaf; then index 1 is set.
  while (position >= path.Leaf().ItemCount) {
    position -= path.Leaf().ItemCount;
    path.Leaf().ItemIndex = path.Leaf().ItemCount - 1;
    if (!StepOverEmpty(sessionId, path, true)) return false;
  }
  path.Leaf().ItemIndex = int32_t(position);
  return true;
}
