// TVexMemoryRecordManager: slots, the live-slot map, navigation and record numbers.
#include "engine/storage/memory/MemoryRecordManager.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "platform/LittleEndian.h"

namespace {
int32_t CheckedRecordSize(int32_t recordSize) {
  // This runs in the initializer list, so a bad size is refused before the row storage is built.
  if (recordSize <= 0) throw EVexException(10011, "Invalid record size = 0");
  return recordSize;
}
}  // namespace

TVexMemoryRecordManager::TVexMemoryRecordManager(int32_t recordSize, int32_t growthStep)
    : Rows(CheckedRecordSize(recordSize)), GrowthStep_(std::max(growthStep, 1)) {
  StoredRecordSize = recordSize;
}

TVexRecordIDBytes TVexMemoryRecordManager::SlotToRecordId(int32_t slot) {
  TVexRecordIDBytes id{};
  // The slot fills the first four bytes, little-endian; the rest of the zero-initialized ID stays
  // 0.
  WriteInt32LE(id.data(), slot);
  return id;
}

int32_t TVexMemoryRecordManager::SlotOf(const TVexRecordIDBytes& recordID) {
  return ReadInt32LE(recordID.data());
}

void TVexMemoryRecordManager::DeleteAllRecords(int32_t) {
  Rows.Clear();
  Live.Clear();
  RecordCount = 0;
  Lowest_ = Highest_ = 0;
  // A nonzero value means no row was removed since the last clear, which lets record numbers be
  // computed as slot + 1.
  NoDeletions_ = 255;
  FreeSearchFrom_ = 0;
  // Every change bumps ChangeCounter, which callers sample before a change to compare with
  // afterwards.
  ++ChangeCounter;
}

int64_t TVexMemoryRecordManager::SlotForNewRow() {
  const int64_t capacity = Live.Capacity();
  // An empty table starts again at slot 0; otherwise the slot after the highest one is tried
  // first.
  const int64_t next = RecordCount == 0 ? 0 : int64_t(Highest_) + 1;
  if (next < capacity) return next;
  // The storage is full (or the slot numbers are used up): a freed slot below the highest
  // is taken before anything grows, so the storage stays bounded by the peak row count.
  if (RecordCount > 0 && RecordCount < int64_t(Highest_) + 1) {
    // Fewer rows than Highest_ + 1 means some slot below the highest is free: with Highest_ 9 and
    // RecordCount 7, three slots in 0..9 are free.
    const int64_t freed = Live.FirstFree(FreeSearchFrom_, int64_t(Highest_) + 1);
    if (freed >= 0) {
      // The next search starts after the slot taken here; RemoveRecord lowers the start again when
      // it frees a slot below it.
      FreeSearchFrom_ = freed + 1;
      return freed;
    }
  }
  // Slot numbers are signed 32-bit, so a next slot past INT32_MAX cannot be given out.
  if (next > INT32_MAX) return -1;
  const int64_t target =
      std::min<int64_t>(int64_t(INT32_MAX) + 1, Rows.NextCapacity(next + 1, GrowthStep_));
  Rows.GrowTo(target);
  // The rows and the live-slot map are grown to the same capacity, so a slot index valid for one
  // is valid for the other.
  Live.Grow(target);
  return next;
}

bool TVexMemoryRecordManager::AddRecord(int32_t, const uint8_t* recordBuffer,
                                        TVexRecordIDBytes& recordID) {
  // Engine errors and allocation failures while finding or growing a slot are answered as false,
  // not thrown.
  try {
    const int64_t slot = SlotForNewRow();
    if (slot < 0) return false;
    std::memcpy(Rows.Row(slot), recordBuffer, size_t(Rows.RowSize()));
    Live.SetLive(slot, true);
    // The bounds of an empty table are placeholder zeros, so the first row sets both bounds to its
    // slot rather than taking a min or max with them.
    if (RecordCount == 0) {
      Lowest_ = Highest_ = int32_t(slot);
    } else {
      Lowest_ = std::min(Lowest_, int32_t(slot));
      Highest_ = std::max(Highest_, int32_t(slot));
    }
    ++RecordCount;
    ++ChangeCounter;
    recordID = SlotToRecordId(int32_t(slot));
    return true;
  } catch (const EVexException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TVexMemoryRecordManager::RestoreRecord(int32_t slot, const uint8_t* recordBuffer) {
  // Only a free slot within the storage can take a row back; no growth happens here.
  if (slot < 0 || slot >= Live.Capacity() || Live.IsLive(slot)) return false;
  std::memcpy(Rows.Row(slot), recordBuffer, size_t(Rows.RowSize()));
  Live.SetLive(slot, true);
  if (RecordCount == 0) {
    Lowest_ = Highest_ = slot;
  } else {
    Lowest_ = std::min(Lowest_, slot);
    Highest_ = std::max(Highest_, slot);
  }
  ++RecordCount;
  ++ChangeCounter;
  return true;
}

bool TVexMemoryRecordManager::ModifyRecord(int32_t, const uint8_t* recordBuffer,
                                           const TVexRecordIDBytes& recordID) {
  const int32_t slot = SlotOf(recordID);
  // Only a live slot is overwritten; the bounds and row count stay as they are.
  if (!Live.IsLive(slot)) return false;
  std::memcpy(Rows.Row(slot), recordBuffer, size_t(Rows.RowSize()));
  ++ChangeCounter;
  return true;
}

bool TVexMemoryRecordManager::RemoveRecord(int32_t, const TVexRecordIDBytes& recordID) {
  const int32_t slot = SlotOf(recordID);
  // The cheap range checks come before the map lookup; a slot outside [Lowest_, Highest_] cannot
  // be live.
  if (RecordCount == 0 || slot < Lowest_ || slot > Highest_ || !Live.IsLive(slot)) return false;
  Live.SetLive(slot, false);
  --RecordCount;
  if (RecordCount == 0) {
    Lowest_ = Highest_ = 0;
    FreeSearchFrom_ = 0;
  } else {
    // RecordCount is still above 0 here, so a live neighbour exists for the new bound.
    if (slot == Lowest_) Lowest_ = int32_t(Live.NextLive(slot));
    if (slot == Highest_) Highest_ = int32_t(Live.PriorLive(slot));
    // This keeps the rule that no freed slot lies below FreeSearchFrom_.
    FreeSearchFrom_ = std::min<int64_t>(FreeSearchFrom_, slot);
  }
  // From now on record numbers come from the live-slot map's rank instead of slot + 1.
  NoDeletions_ = 0;
  ++ChangeCounter;
  return true;
}

void TVexMemoryRecordManager::NavigateRecord(int32_t, TVexNavigationRequest& request) {
  if (RecordCount == 0) {
    // Result 2 reports nothing ahead, 1 nothing behind, 3 a current row that cannot be read, 0 a
    // row found.
    request.Result = 2;
    return;
  }
  int64_t slot = -1;
  if (request.Mode == grmCurrent) {
    slot = SlotOf(request.RecordID);
    if (request.Bof || request.Eof || !Live.IsLive(slot)) {
      request.Result = 3;
      return;
    }
  } else if (request.Mode == grmNext) {
    if (request.Eof) {
      request.Result = 2;
      return;
    }
    // From BOF the first live slot is the lowest; otherwise the search starts after the cursor's
    // slot.
    slot = request.Bof ? Lowest_ : Live.NextLive(SlotOf(request.RecordID));
    if (slot < 0) {
      request.Result = 2;
      return;
    }
  } else {
    if (request.Bof) {
      request.Result = 1;
      return;
    }
    // From EOF the last live slot is the highest; otherwise the search starts before the cursor's
    // slot.
    slot = request.Eof ? Highest_ : Live.PriorLive(SlotOf(request.RecordID));
    if (slot < 0) {
      request.Result = 1;
      return;
    }
  }
  if (slot >= Live.Capacity()) throw EVexException(10019, "Error retreiving record");
  // With no buffer only the record ID and flags are updated.
  if (request.RecordBuffer)
    std::memcpy(request.RecordBuffer, Rows.Row(slot), size_t(Rows.RowSize()));
  request.RecordID = SlotToRecordId(int32_t(slot));
  request.Bof = request.Eof = false;
  request.Result = 0;
}

int32_t TVexMemoryRecordManager::CompareRecordIds(const TVexRecordIDBytes& a,
                                                  const TVexRecordIDBytes& b) {
  const int32_t x = SlotOf(a), y = SlotOf(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

int64_t TVexMemoryRecordManager::EstimateRecordNumber(int32_t, const TVexRecordIDBytes& recordID) {
  const int32_t slot = SlotOf(recordID);
  if (RecordCount == 0 || slot < Lowest_ || slot > Highest_) return -1;
  // The estimate is clamped to the row count.
  return std::min<int64_t>(RecordCount, PhysicalRecordNumber(slot));
}

int64_t TVexMemoryRecordManager::PhysicalRecordNumber(int32_t slot) const {
  if (slot < 0 || slot >= Live.Capacity()) return -1;
  // Without deletions the slots were filled in order, so slot 4 is record 5.
  if (NoDeletions_) return int64_t(slot) + 1;
  // Rank counts the live slots below slot: with slots 0, 2 and 5 live, slot 5 is record 3.
  return Live.Rank(slot) + 1;
}

int32_t TVexMemoryRecordManager::SlotOfRecordNumber(int64_t recordNumber) const {
  if (recordNumber < 1 || recordNumber > RecordCount) return -1;
  if (NoDeletions_) return int32_t(recordNumber - 1);
  // Select answers the slot of the n-th live row, the inverse of the rank used for record numbers.
  return int32_t(Live.Select(recordNumber));
}
