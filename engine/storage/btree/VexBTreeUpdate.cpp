// TVexBTreePage: insertion with page splits, deletion with merges, release of the tree. Every
// node key is kept equal to the smallest entry of its child's subtree, so that descents never
// miss an entry.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/FileLayout.h"
#include "engine/storage/btree/VexBTree.h"

// Bytes of a separator as the separator buffers hold it: the key, followed by the record
// identifier that breaks ties between equal keys when the tree's keys carry record identifiers.
int32_t TVexBTreePage::SeparatorSize() const {
  return KeyRef.KeySize + (KeyRef.HasRecordIds ? VexBTreePageLayout::kRecordIdSize : 0);
}

// When page i has no tie data, only the key part of out is written and any bytes after it stay as
// they were.
void TVexBTreePage::CopySeparator(const TVexBTreePageView& page, int32_t i, uint8_t* out) const {
  std::memcpy(out, page.Key(i), size_t(KeyRef.KeySize));
  if (const uint8_t* tie = page.TieData(i))
    std::memcpy(out + KeyRef.KeySize, tie, VexBTreePageLayout::kRecordIdSize);
}

namespace {
// Writes a separator (key and optional record identifier) into node entry i.
void WriteNodeSeparator(TVexBTreePageView& node, int32_t i, const uint8_t* separator,
                        int32_t keySize) {
  // A node entry is laid out as key, child page number, then record identifier, so the tie bytes
  // go after the child field rather than right after the key.
  std::memcpy(node.Key(i), separator, size_t(keySize));
  if (node.HasRecordIds())
    std::memcpy(node.Entry(i) + keySize + VexBTreePageLayout::kChildSize, separator + keySize,
                VexBTreePageLayout::kRecordIdSize);
}
}  // namespace

// Walks up from the parent of level and writes the new smallest key into each ancestor entry on
// the path. It stops after the first entry that is not at index 0, because only a node's first
// entry sets the minimum of the node's subtree that the level above records. For example, if the
// parent's entry is at index 0 the grandparent is updated too; if it is at index 2 the walk ends
// at the parent.
void TVexBTreePage::FixSeparators(int32_t sessionId, const TVexKeyPath& path, int32_t level,
                                  const uint8_t* separator) {
  for (int32_t j = level - 1; j >= 0; --j) {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, path[j].PageNo));
    TVexBTreePageView v = View(page.get());
    const int32_t i = path[j].ItemIndex;
    if (v.IsLeaf() || i < 0 || i >= v.ItemCount()) RaiseDamaged(path[j].PageNo);
    WriteNodeSeparator(v, i, separator, KeyRef.KeySize);
    MarkDirty(page.get());
    if (i != 0) break;
  }
}

// Follows each node's first child down to a leaf and copies that leaf's first entry. An empty page
// returns early with separator untouched, and the depth limit raises a damage error on a chain of
// child links that never reaches a leaf.
void TVexBTreePage::SubtreeMinimum(int32_t sessionId, int32_t pageNo, uint8_t* separator) {
  for (int32_t depth = 0;; ++depth) {
    if (depth >= TVexKeyPath::kMaxLevels) RaiseDamaged(pageNo);
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    const TVexBTreePageView v = View(page.get());
    if (v.ItemCount() == 0) return;
    if (v.IsLeaf()) {
      CopySeparator(v, 0, separator);
      return;
    }
    pageNo = v.Child(0);
  }
}

// Clears the cached right edge because this insert may split pages on it. Keys that carry record
// identifiers compare by data as a tie-breaker.
void TVexBTreePage::InsertEntry(int32_t sessionId, const uint8_t* key, const uint8_t* data) {
  CheckRoot(20119);
  edgeValid_ = false;
  const uint8_t* tie = KeyRef.HasRecordIds ? data : nullptr;
  TVexKeyPath path;
  // Fast path: a key above the last entry of the last leaf goes at the end of the right edge that
  // DescendPastEnd already built. Otherwise the Upper bound puts the new entry after any equal
  // entries.
  if (!DescendPastEnd(sessionId, key, tie, path))
    Descend(sessionId, key, tie, Bound::Upper, true, path);
  // entry_ takes the leaf entry layout: key bytes, then data bytes.
  std::memcpy(entry_.data(), key, size_t(KeyRef.KeySize));
  std::memcpy(entry_.data() + KeyRef.KeySize, data, size_t(KeyRef.DataSize));
  InsertAt(sessionId, path, path.Count - 1, path.Leaf().ItemIndex, entry_.data());
}

// Takes the last child at every node. The leaf's item index is its count, one past its last entry,
// so an insert at that index appends.
void TVexBTreePage::DescendRightEdge(int32_t sessionId, TVexKeyPath& path) {
  path.Clear();
  int32_t pageNo = RootPageNo;
  for (;;) {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    const TVexBTreePageView v = View(page.get());
    const int32_t n = v.ItemCount();
    if (v.IsLeaf()) {
      path.Push(pageNo, n, n);
      return;
    }
    // A node with no entries has no last child to follow.
    if (n == 0) RaiseDamaged(pageNo);
    path.Push(pageNo, n - 1, n);
    pageNo = v.Child(n - 1);
  }
}

// Leaves the right-edge path in path either way; a false result tells the caller to descend again
// by key.
bool TVexBTreePage::DescendPastEnd(int32_t sessionId, const uint8_t* key, const uint8_t* tieData,
                                   TVexKeyPath& path) {
  DescendRightEdge(sessionId, path);
  TVexPageGuard page(PageManager, GetTreePage(sessionId, path.Leaf().PageNo));
  const TVexBTreePageView v = View(page.get());
  const int32_t n = v.ItemCount();
  // The last leaf of its level, and the target above its last entry.
  return n > 0 && v.NextPageNo() == -1 && CompareEntry(sessionId, key, tieData, v, n - 1, true) > 0;
}

// Starts a run of appends. appendCounts_[0] holds the expected number of leaf entries, and the
// per-level shares are recomputed lazily by AppendShare.
void TVexBTreePage::BeginAppend(int64_t entries) {
  edgeValid_ = false;
  appendCounts_.assign(1, entries);
  appendShares_.clear();
}

// For height h (0 is the leaves), finds how many entries fit a page, then pages = ceil(count /
// capacity) and share = ceil(count / pages). The page count becomes the entry count of the level
// above. Example: 1000 entries with capacity 300 gives 4 pages and a share of 250, so the pages
// fill evenly instead of the last one being nearly empty.
int32_t TVexBTreePage::AppendShare(int32_t height, const TVexBTreePageView& page) {
  while (int32_t(appendShares_.size()) <= height) {
    const size_t h = appendShares_.size();
    // A level whose entry count is not yet known is treated as holding one entry.
    if (appendCounts_.size() <= h) appendCounts_.push_back(1);
    // Entries a page of this level holds at most, then the fewest pages and their share.
    int32_t capacity = 1;
    while (page.BytesFor(capacity + 1) <= DataAreaSize()) ++capacity;
    const int64_t count = std::max<int64_t>(appendCounts_[h], 1);
    const int64_t pages = (count + capacity - 1) / capacity;
    appendShares_.push_back(int32_t((count + pages - 1) / pages));
    // The level above gets its count from here only when no count was given for it.
    if (appendCounts_.size() == h + 1) appendCounts_.push_back(pages);
  }
  return appendShares_[size_t(height)];
}

// Puts the entry after the current last one without comparing keys, so callers must supply entries
// in the tree's order.
void TVexBTreePage::AppendEntry(int32_t sessionId, const uint8_t* key, const uint8_t* data) {
  CheckRoot(20119);
  // The right edge from the last append stays the way down while no page split since.
  TVexKeyPath& path = edgePath_;
  // Reuses the cached edge when it is still valid and starts at the current root. Because InsertAt
  // keeps the leaf's ItemCount up to date, setting ItemIndex to it points just past the last
  // entry.
  if (edgeValid_ && path.Count > 0 && path[0].PageNo == RootPageNo) {
    path.Leaf().ItemIndex = path.Leaf().ItemCount;
  } else {
    DescendRightEdge(sessionId, path);
  }
  std::memcpy(entry_.data(), key, size_t(KeyRef.KeySize));
  std::memcpy(entry_.data() + KeyRef.KeySize, data, size_t(KeyRef.DataSize));
  // The guard resets appending_ on the way out, including when InsertAt throws.
  struct TAppending {
    bool& Flag;
    ~TAppending() { Flag = false; }
  } appending{appending_ = true};
  // The cached edge stays valid only if no split happened, because a split changes which pages
  // form the right edge.
  const int64_t splits = splitCount_;
  edgeValid_ = false;
  InsertAt(sessionId, path, path.Count - 1, path.Leaf().ItemIndex, entry_.data());
  edgeValid_ = splitCount_ == splits;
}

// Inserts entry at position in the page at path[level] and updates that level's count in path. A
// split recurses into the parent through path.
void TVexBTreePage::InsertAt(int32_t sessionId, TVexKeyPath& path, int32_t level, int32_t position,
                             const uint8_t* entry) {
  const int32_t pageNo = path[level].PageNo;
  TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
  TVexBTreePageView v = View(page.get());
  const int32_t n = v.ItemCount(), es = v.EntrySize();
  // A child entry goes into a node, an entry into a leaf.
  if (v.IsLeaf() != (level == path.Count - 1)) throw EVexException(20020, "Internal index error");
  // Position n is allowed and means the entry goes after the last one.
  if (position < 0 || position > n) RaiseDamaged(pageNo);
  // While appending at the end, a page that already holds its level's share counts as full and
  // splits even if bytes remain. This keeps the pages at the even fill that AppendShare computed.
  const bool shareFull = appending_ && position == n && !appendCounts_.empty() &&
                         n + 1 > AppendShare(path.Count - 1 - level, v);
  if (!shareFull && v.BytesFor(n + 1) <= DataAreaSize()) {
    std::memmove(v.Entry(position + 1), v.Entry(position), size_t((n - position) * es));
    std::memcpy(v.Entry(position), entry, size_t(es));
    v.SetItemCount(n + 1);
    MarkDirty(page.get());
    path[level].ItemCount = n + 1;
    // A new first entry changes the minimum of this page's subtree, so the ancestors take the new
    // separator.
    if (position == 0 && level > 0) {
      CopySeparator(v, 0, separator_.data());
      FixSeparators(sessionId, path, level, separator_.data());
    }
    return;
  }
  // Over full: the entries with the new one in place, split at half the count.
  ++splitCount_;
  // A normal split halves the entries. An end-append keeps all n old entries on the left and moves
  // only the new one right. Example: n = 9 gives total 10, split 5/5 normally, or 9/1 when
  // appending.
  const int32_t total = n + 1, half = appending_ && position == n ? n : total / 2;
  // scratch_ gathers the n + 1 entries in order, with the new one in place, before they are
  // divided.
  uint8_t* all = scratch_.data();
  std::memcpy(all, v.Entry(0), size_t(position * es));
  std::memcpy(all + position * es, entry, size_t(es));
  std::memcpy(all + (position + 1) * es, v.Entry(position), size_t((n - position) * es));
  // The root is split by SplitRoot, which keeps the root's page number.
  if (v.IsRoot()) {
    SplitRoot(sessionId, page.get(), all, total, es);
    return;
  }
  // The new right page is linked into the sibling chain between this page and its old next page.
  TVexPageGuard right(PageManager, AddTreePage(sessionId));
  InitPage(right->GetData(), false, v.IsLeaf());
  TVexBTreePageView rv = View(right.get());
  std::memcpy(rv.Entry(0), all + half * es, size_t((total - half) * es));
  rv.SetItemCount(total - half);
  std::memcpy(v.Entry(0), all, size_t(half * es));
  // Zeroes the slots this page gave up.
  std::memset(v.Entry(half), 0, size_t((n - half) * es));
  v.SetItemCount(half);
  const int32_t oldNext = v.NextPageNo();
  rv.SetPrevPageNo(pageNo);
  rv.SetNextPageNo(oldNext);
  v.SetNextPageNo(right->PageNo);
  if (oldNext != -1) {
    TVexPageGuard next(PageManager, GetTreePage(sessionId, oldNext));
    View(next.get()).SetPrevPageNo(right->PageNo);
    MarkDirty(next.get());
  }
  MarkDirty(page.get());
  MarkDirty(right.get());
  path[level].ItemCount = half;
  if (position == 0) {
    CopySeparator(v, 0, separator_.data());
    FixSeparators(sessionId, path, level, separator_.data());
  }
  // The parent takes (the right page's smallest key, the right page) after this page's entry.
  std::vector<uint8_t> parentEntry(
      size_t(KeyRef.KeySize + VexBTreePageLayout::kChildSize + VexBTreePageLayout::kRecordIdSize));
  std::memcpy(parentEntry.data(), rv.Key(0), size_t(KeyRef.KeySize));
  WriteInt32LE(parentEntry.data() + KeyRef.KeySize, right->PageNo);
  if (const uint8_t* tie = rv.TieData(0))
    std::memcpy(parentEntry.data() + KeyRef.KeySize + VexBTreePageLayout::kChildSize, tie,
                VexBTreePageLayout::kRecordIdSize);
  // The parent entry for the right page goes right after the entry that leads to this page. That
  // insert may split the parent in turn, up to the root.
  InsertAt(sessionId, path, level - 1, path[level - 1].ItemIndex + 1, parentEntry.data());
}

// Moves the entries into two new pages and turns the root into a node over them. During appends
// the left page takes all but the last entry. The RootCreated flag is read before InitPage clears
// it and then written back.
void TVexBTreePage::SplitRoot(int32_t sessionId, TVexPage* root, const uint8_t* entries,
                              int32_t count, int32_t entrySize) {
  TVexBTreePageView rootView = View(root);
  const bool leaf = rootView.IsLeaf();
  const int32_t half = appending_ ? count - 1 : count / 2;
  TVexPageGuard left(PageManager, AddTreePage(sessionId));
  TVexPageGuard right(PageManager, AddTreePage(sessionId));
  InitPage(left->GetData(), false, leaf);
  InitPage(right->GetData(), false, leaf);
  TVexBTreePageView lv = View(left.get()), rv = View(right.get());
  std::memcpy(lv.Entry(0), entries, size_t(half * entrySize));
  lv.SetItemCount(half);
  std::memcpy(rv.Entry(0), entries + half * entrySize, size_t((count - half) * entrySize));
  rv.SetItemCount(count - half);
  lv.SetNextPageNo(right->PageNo);
  rv.SetPrevPageNo(left->PageNo);
  // The root keeps its page number and becomes a node over the two halves: an empty key for
  // the left page, the right page's smallest key for the right one.
  const bool rootCreated = rootView.RootCreated();
  InitPage(root->GetData(), true, false);
  rootView.SetRootCreated(rootCreated);
  rootView.SetItemCount(2);
  rootView.SetChild(0, left->PageNo);
  CopySeparator(rv, 0, separator2_.data());
  WriteNodeSeparator(rootView, 1, separator2_.data(), KeyRef.KeySize);
  rootView.SetChild(1, right->PageNo);
  MarkDirty(root);
  MarkDirty(left.get());
  MarkDirty(right.get());
}

// Returns false when no matching entry exists. If data is given and keys carry no record
// identifiers, the found entry is removed only when its data bytes equal data.
bool TVexBTreePage::DeleteEntry(int32_t sessionId, const uint8_t* key, const uint8_t* data) {
  CheckRoot(20120);
  edgeValid_ = false;
  TVexKeyPath path;
  if (!FindEntry(sessionId, key, data, path)) return false;
  if (data && !KeyRef.HasRecordIds) {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, path.Leaf().PageNo));
    const TVexBTreePageView v = View(page.get());
    if (std::memcmp(v.LeafData(path.Leaf().ItemIndex), data, size_t(KeyRef.DataSize)) != 0)
      return false;
  }
  RemoveAt(sessionId, path, path.Count - 1, path.Leaf().ItemIndex);
  return true;
}

// Removes entry position from path[level]. Afterwards it fixes the ancestors' separators,
// collapses a root left with one child, or merges the page with a sibling.
void TVexBTreePage::RemoveAt(int32_t sessionId, TVexKeyPath& path, int32_t level,
                             int32_t position) {
  const int32_t pageNo = path[level].PageNo;
  bool collapse = false;
  {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    TVexBTreePageView v = View(page.get());
    const int32_t n = v.ItemCount(), es = v.EntrySize();
    if (v.IsLeaf() != (level == path.Count - 1)) throw EVexException(20024, "Internal index error");
    if (n == 0) throw EVexException(20025, "Index error: page is empty");
    if (position < 0 || position >= n) RaiseDamaged(pageNo);
    std::memmove(v.Entry(position), v.Entry(position + 1), size_t((n - position - 1) * es));
    std::memset(v.Entry(n - 1), 0, size_t(es));
    v.SetItemCount(n - 1);
    MarkDirty(page.get());
    path[level].ItemCount = n - 1;
    // Keeps the path on an existing entry. Example: n = 3 with index 2 removed moves ItemIndex to
    // 1; n = 1 leaves 0.
    if (path[level].ItemIndex >= n - 1) path[level].ItemIndex = std::max(0, n - 2);
    // When the page becomes empty there is no new minimum to propagate; the merge below removes
    // the page instead.
    if (position == 0 && n > 1 && level > 0) {
      CopySeparator(v, 0, separator_.data());
      FixSeparators(sessionId, path, level, separator_.data());
    }
    // Decided while the root page is held; CollapseRoot runs only after this guard is released.
    collapse = level == 0 && !v.IsLeaf() && n - 1 == 1;
  }
  if (level == 0) {
    if (collapse) CollapseRoot(sessionId);
    return;
  }
  MergeIfUnderFull(sessionId, path, level);
}

// A non-root page counts as under-full when twice its entry bytes are less than the area past the
// entries offset. It first tries to append its entries to the previous sibling, and failing that
// to prepend them to the next sibling. On success the page is freed and its parent entry is
// removed, which can cascade upward.
void TVexBTreePage::MergeIfUnderFull(int32_t sessionId, TVexKeyPath& path, int32_t level) {
  const int32_t pageNo = path[level].PageNo;
  int32_t prevNo, nextNo;
  {
    TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
    TVexBTreePageView v = View(page.get());
    const int32_t n = v.ItemCount(), es = v.EntrySize();
    if (v.IsRoot() || 2 * n * es >= DataAreaSize() - v.EntriesOffset()) return;
    prevNo = v.PrevPageNo();
    nextNo = v.NextPageNo();
    if (prevNo == pageNo || nextNo == pageNo) RaiseDamaged(pageNo);
    if (prevNo != -1) {
      TVexPageGuard prev(PageManager, GetTreePage(sessionId, prevNo));
      TVexBTreePageView pv = View(prev.get());
      const int32_t pn = pv.ItemCount();
      if (pv.IsLeaf() == v.IsLeaf() && pv.BytesFor(pn + n) <= DataAreaSize()) {
        // The first entry becomes an inner one of the previous page: its key must be exact.
        if (!v.IsLeaf() && n > 0) {
          SubtreeMinimum(sessionId, v.Child(0), separator2_.data());
          WriteNodeSeparator(v, 0, separator2_.data(), KeyRef.KeySize);
        }
        std::memcpy(pv.Entry(pn), v.Entry(0), size_t(n * es));
        pv.SetItemCount(pn + n);
        pv.SetNextPageNo(nextNo);
        MarkDirty(prev.get());
        if (nextNo != -1) {
          TVexPageGuard next(PageManager, GetTreePage(sessionId, nextNo));
          View(next.get()).SetPrevPageNo(prevNo);
          MarkDirty(next.get());
        }
        // -2 marks the merge into the previous page as done, so the next-sibling branch is skipped
        // and the links already point past this page.
        prevNo = -2;  // merged
      }
    }
    if (prevNo != -2 && nextNo != -1) {
      TVexPageGuard next(PageManager, GetTreePage(sessionId, nextNo));
      TVexBTreePageView nv = View(next.get());
      const int32_t nn = nv.ItemCount();
      // When the next page is a different kind or cannot take the entries, the page stays
      // under-full.
      if (nv.IsLeaf() != v.IsLeaf() || nv.BytesFor(nn + n) > DataAreaSize()) return;
      if (n > 0) {
        std::memmove(nv.Entry(n), nv.Entry(0), size_t(nn * es));
        std::memcpy(nv.Entry(0), v.Entry(0), size_t(n * es));
        nv.SetItemCount(nn + n);
        // The next page's smallest entry changed: its ancestors take the new key.
        if (v.IsLeaf())
          CopySeparator(nv, 0, separator2_.data());
        else
          SubtreeMinimum(sessionId, nv.Child(0), separator2_.data());
        if (!v.IsLeaf()) WriteNodeSeparator(nv, 0, separator2_.data(), KeyRef.KeySize);
        // A copy of the path is moved to the next page at this level. The next page's ancestors
        // are updated only when that step succeeds and reports a consistent path.
        TVexKeyPath siblingPath = path;
        bool consistent = false;
        if (StepLevel(sessionId, siblingPath, level, true, &consistent) && consistent)
          FixSeparators(sessionId, siblingPath, level, separator2_.data());
      }
      nv.SetPrevPageNo(prevNo);
      MarkDirty(next.get());
      if (prevNo != -1) {
        TVexPageGuard prev(PageManager, GetTreePage(sessionId, prevNo));
        View(prev.get()).SetNextPageNo(nextNo);
        MarkDirty(prev.get());
      }
    } else if (prevNo != -2) {
      return;
    }
  }
  // The page is freed after its guard is released. Then the parent's entry for it, at path[level -
  // 1].ItemIndex, is removed.
  PageManager.RemovePage(sessionId, pageNo);
  RemoveAt(sessionId, path, level - 1, path[level - 1].ItemIndex);
}

// Each pass copies the root's only child into the root page and frees the child, lowering the
// height by one. A chain of single-child nodes two levels deep takes two passes. The root keeps
// its RootCreated flag and loses its sibling links.
void TVexBTreePage::CollapseRoot(int32_t sessionId) {
  // A root node with one child takes the child's content; the root keeps its page number.
  for (int32_t depth = 0;; ++depth) {
    TVexPageGuard root(PageManager, GetTreePage(sessionId, RootPageNo));
    TVexBTreePageView rv = View(root.get());
    if (rv.IsLeaf() || rv.ItemCount() != 1) return;
    const int32_t childNo = rv.Child(0);
    if (childNo == RootPageNo || depth >= TVexKeyPath::kMaxLevels) RaiseDamaged(RootPageNo);
    {
      TVexPageGuard child(PageManager, GetTreePage(sessionId, childNo));
      const bool rootCreated = rv.RootCreated();
      std::memcpy(root->GetData(), child->GetData(), size_t(DataAreaSize()));
      rv.SetIsRoot(true);
      rv.SetRootCreated(rootCreated);
      rv.SetPrevPageNo(-1);
      rv.SetNextPageNo(-1);
      MarkDirty(root.get());
    }
    PageManager.RemovePage(sessionId, childNo);
  }
}

// Frees the pages level by level: it follows each level's next links from its first page, then
// moves down to the first child of that first page. The budget of total pages plus one raises a
// damage error when the page links loop. With keepRoot, the root page stays as an empty leaf root
// and keeps its RootCreated flag; otherwise RootPageNo becomes -1.
void TVexBTreePage::FreeTree(int32_t sessionId, bool keepRoot) {
  edgeValid_ = false;
  CheckRoot(20125);
  int64_t budget = int64_t(PageManager.GetTotalPageCount()) + 1;
  for (int32_t levelStart = RootPageNo; levelStart != -1;) {
    int32_t below = -1;
    for (int32_t pageNo = levelStart; pageNo != -1;) {
      if (--budget < 0) RaiseDamaged(pageNo);
      int32_t next;
      {
        TVexPageGuard page(PageManager, GetTreePage(sessionId, pageNo));
        const TVexBTreePageView v = View(page.get());
        // The first child is read before this page is freed, because the descent to the next level
        // needs it.
        if (pageNo == levelStart && !v.IsLeaf() && v.ItemCount() > 0) below = v.Child(0);
        next = v.NextPageNo();
      }
      if (pageNo != RootPageNo || !keepRoot) PageManager.RemovePage(sessionId, pageNo);
      pageNo = next;
    }
    levelStart = below;
  }
  if (!keepRoot) {
    RootPageNo = -1;
    return;
  }
  TVexPageGuard root(PageManager, GetTreePage(sessionId, RootPageNo));
  const bool rootCreated = View(root.get()).RootCreated();
  InitPage(root->GetData(), true, true);
  View(root.get()).SetRootCreated(rootCreated);
  MarkDirty(root.get());
}
