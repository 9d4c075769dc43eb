// TVexBTreePageIndex: page-number keys with counts over the general B-tree.
#include "engine/storage/btree/VexBTreePageIndex.h"

#include "engine/base/core/VexExcept.h"
#include "platform/LittleEndian.h"

TVexBTreePageIndex::TVexBTreePageIndex(TVexPageManager& pageManager, int32_t rootPageNo,
                                       int32_t ownerObjectId)
    : Tree(pageManager, KeyRef) {
  Tree.RootPageNo = rootPageNo;
  Tree.OwnerObjectId = ownerObjectId;
}

int32_t TVexBTreePageIndex::Create(int32_t sessionId) {
  return Tree.CreateRoot(sessionId);
}

// The entry is a little-endian page number with its little-endian 16-bit count.
void TVexBTreePageIndex::Read(int32_t sessionId, const TVexKeyPath& path, int32_t& pageNo,
                              uint16_t* count) {
  uint8_t key[4], data[2];
  Tree.ReadEntry(sessionId, path, key, data);
  pageNo = ReadInt32LE(key);
  if (count) *count = ReadUInt16LE(data);
}

bool TVexBTreePageIndex::Edge(int32_t sessionId, bool first, int32_t& pageNo, uint16_t* count,
                              int32_t code) {
  // A negative root raises the caller's code; an empty tree answers false.
  if (Tree.RootPageNo < 0) throw EVexException(code, "Index error: invalid page number");
  TVexKeyPath path;
  if (!(first ? Tree.FirstEntry(sessionId, path) : Tree.LastEntry(sessionId, path))) return false;
  Read(sessionId, path, pageNo, count);
  return true;
}

bool TVexBTreePageIndex::FirstPage(int32_t sessionId, int32_t& pageNo, uint16_t* count) {
  return Edge(sessionId, true, pageNo, count, 20115);
}

bool TVexBTreePageIndex::LastPage(int32_t sessionId, int32_t& pageNo, uint16_t* count) {
  return Edge(sessionId, false, pageNo, count, 20116);
}

bool TVexBTreePageIndex::Step(int32_t sessionId, int32_t pageNo, bool forward, bool listed,
                              int32_t& result, uint16_t* count) {
  if (Tree.RootPageNo < 0)
    throw EVexException(forward ? 20117 : 20118, "Index error: invalid page number");
  uint8_t key[4];
  WriteInt32LE(key, pageNo);
  TVexKeyPath path;
  // A listed page must be found exactly before the step moves to its neighbour.
  if (listed) {
    if (!Tree.FindEntry(sessionId, key, nullptr, path))
      throw EVexException(forward ? 20104 : 20105, "Invalid page number");
    if (!(forward ? Tree.Next(sessionId, path) : Tree.Prior(sessionId, path))) return false;
  } else if (!Tree.Search(sessionId, forward, path, forward ? vscGreater : vscLess, key)) {
    return false;
  }
  Read(sessionId, path, result, count);
  // Page numbers are the keys: each step goes strictly up or down. A damaged tree whose keys
  // are out of order would otherwise send a walk round in a circle.
  if (forward ? result <= pageNo : result >= pageNo)
    throw EVexException(20296, "Index page is damaged. PageNo=%d", {Tree.RootPageNo});
  return true;
}

bool TVexBTreePageIndex::NextPage(int32_t sessionId, int32_t pageNo, int32_t& next,
                                  uint16_t* count) {
  return Step(sessionId, pageNo, true, true, next, count);
}

bool TVexBTreePageIndex::PriorPage(int32_t sessionId, int32_t pageNo, int32_t& prior,
                                   uint16_t* count) {
  return Step(sessionId, pageNo, false, true, prior, count);
}

bool TVexBTreePageIndex::PageAfter(int32_t sessionId, int32_t pageNo, bool forward, int32_t& result,
                                   uint16_t* count) {
  return Step(sessionId, pageNo, forward, false, result, count);
}

int32_t TVexBTreePageIndex::GetPageCount(int32_t sessionId, int32_t pageNo) {
  uint16_t count;
  // A count fits in int32, so -1 cannot clash with a real count.
  return Find(sessionId, pageNo, count) ? count : -1;
}

bool TVexBTreePageIndex::Find(int32_t sessionId, int32_t pageNo, uint16_t& count) {
  uint8_t key[4];
  WriteInt32LE(key, pageNo);
  TVexKeyPath path;
  if (!Tree.FindEntry(sessionId, key, nullptr, path)) return false;
  int32_t found;
  // The key read back is pageNo itself; only the count is wanted.
  Read(sessionId, path, found, &count);
  return true;
}

void TVexBTreePageIndex::AddToPage(int32_t sessionId, int32_t pageNo, int32_t delta) {
  uint8_t key[4], data[2];
  WriteInt32LE(key, pageNo);
  // The hint is taken and cleared, so it serves only the first AddToPage after FindPageWithSpace.
  const SpaceHint hint = Hint;
  Hint = {};
  // The sum is truncated to 16 bits: 3 plus -1 gives 2.
  auto add = [delta](uint8_t* d) { WriteUInt16LE(d, uint16_t(ReadUInt16LE(d) + delta)); };
  if (hint.SessionId == sessionId && hint.PageNo == pageNo) {
    // A hint outdated by a rollback may name a page that is no leaf of this tree any more;
    // the search below then finds the entry (or reports the damage) as without a hint.
    try {
      // A false answer, or a raised error, falls through to the full search.
      if (Tree.UpdateAtPath(sessionId, hint.Path, key, add)) return;
    } catch (const EVexException&) {
    }
  }
  TVexKeyPath path;
  if (Tree.FindEntry(sessionId, key, nullptr, path)) {
    Tree.ReadEntry(sessionId, path, nullptr, data);
    WriteUInt16LE(data, uint16_t(ReadUInt16LE(data) + delta));
    Tree.WriteLeafData(sessionId, path, data);
    return;
  }
  // A page not yet listed starts at delta, truncated to 16 bits.
  WriteUInt16LE(data, uint16_t(delta));
  Tree.InsertEntry(sessionId, key, data);
}

void TVexBTreePageIndex::SetPageCount(int32_t sessionId, int32_t pageNo, uint16_t count) {
  // Setting or deleting an entry can move entries, so kept paths are dropped.
  ForgetHints();
  uint8_t key[4], data[2];
  WriteInt32LE(key, pageNo);
  if (count == 0) {
    // The answer of DeleteEntry is not checked.
    Tree.DeleteEntry(sessionId, key, nullptr);
    return;
  }
  WriteUInt16LE(data, count);
  TVexKeyPath path;
  if (Tree.FindEntry(sessionId, key, nullptr, path))
    Tree.WriteLeafData(sessionId, path, data);
  else
    Tree.InsertEntry(sessionId, key, data);
}

int32_t TVexBTreePageIndex::FindPageWithSpace(int32_t sessionId, int32_t limit) {
  // Cleared first, so no earlier hint outlives this search.
  Hint = {};
  // The spare is retried only for the session that found it.
  if (Spare_.PageNo >= 0 && Spare_.SessionId == sessionId) {
    uint8_t key[4], data[2];
    WriteInt32LE(key, Spare_.PageNo);
    bool offered = false;
    try {
      // The spare is offered only while its leaf still holds the page at that path and the count
      // is below limit.
      offered = Tree.ReadAtPath(sessionId, Spare_.Path, key, data) && ReadUInt16LE(data) < limit;
    } catch (const EVexException&) {
      // The leaf is no longer one of this tree: the search below decides.
    }
    if (offered) {
      Hint = Spare_;
      return Spare_.PageNo;
    }
    // The spare is dropped once it is full or gone from the leaf.
    Spare_ = {};
  }
  for (const bool fromEnd : {true, false}) {
    TVexKeyPath path;
    // An empty tree answers -1 on the first pass.
    if (!(fromEnd ? Tree.LastEntry(sessionId, path) : Tree.FirstEntry(sessionId, path))) return -1;
    int32_t found = -1;
    const int32_t at =
        Tree.VisitLeaf(sessionId, path, !fromEnd, [&](const uint8_t* key, const uint8_t* data) {
          if (ReadUInt16LE(data) >= limit) return false;
          found = ReadInt32LE(key);
          return true;
        });
    // at is the item index of the match. The path is pointed at it so that Hint and Spare_ name
    // the exact entry.
    if (at >= 0) {
      path.Leaf().ItemIndex = at;
      Hint = {sessionId, found, path};
      Spare_ = Hint;
      return found;
    }
  }
  return -1;
}

// Counts are summed into 64 bits, so counts of 3 and 5 give 8.
int64_t TVexBTreePageIndex::TotalCount(int32_t sessionId) {
  int64_t total = 0;
  TVexKeyPath path;
  if (!Tree.FirstEntry(sessionId, path)) return 0;
  // Level links that run in a circle would never end the walk.
  int64_t budget = (int64_t(Tree.PageManager.GetTotalPageCount()) + 1) * Tree.LeafCapacity();
  do {
    if (--budget < 0)
      throw EVexException(20296, "Index page is damaged. PageNo=%d", {path.Leaf().PageNo});
    int32_t pageNo;
    uint16_t count;
    Read(sessionId, path, pageNo, &count);
    total += count;
  } while (Tree.Next(sessionId, path));
  return total;
}

void TVexBTreePageIndex::Clear(int32_t sessionId) {
  ForgetHints();
  // true keeps an empty root, as Clear promises; Delete passes false.
  Tree.FreeTree(sessionId, true);
}

void TVexBTreePageIndex::Delete(int32_t sessionId) {
  ForgetHints();
  Tree.FreeTree(sessionId, false);
}
