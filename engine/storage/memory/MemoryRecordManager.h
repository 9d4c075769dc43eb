// TVexMemoryRecordManager: the rows of a MEMORY table as record-buffer images in slots. A
// record ID holds the slot (signed 32-bit) in its first four bytes. New rows go after the
// highest slot; once the storage is full, freed slots are taken again before it grows.
// Record numbers (1-based, physical order) come from the live-slot map in O(log n).
#pragma once

#include <cstdint>

#include "engine/base/table/VexRecordManager.h"
#include "engine/storage/memory/LiveSlots.h"
#include "engine/storage/memory/RowBlocks.h"

class TVexMemoryRecordManager : public TVexBaseRecordManager {
 public:
  // A record size of 0 raises 10011 "Invalid record size = 0".
  TVexMemoryRecordManager(int32_t recordSize, int32_t growthStep = 1000);

  // ---- Virtual operations in slot order.
  void DeleteAllRecords(int32_t sessionID) override;
  bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer,
                 TVexRecordIDBytes& recordID) override;
  bool ModifyRecord(int32_t sessionID, const uint8_t* recordBuffer,
                    const TVexRecordIDBytes& recordID) override;
  bool RemoveRecord(int32_t sessionID, const TVexRecordIDBytes& recordID) override;
  // A row that cannot be copied raises 10019 "Error retreiving record".
  void NavigateRecord(int32_t sessionID, TVexNavigationRequest& request) override;
  int32_t CompareRecordIds(const TVexRecordIDBytes& a, const TVexRecordIDBytes& b) override;
  // The record number of the slot's position among the live rows (-1 when the table is empty
  // or the slot lies outside the live range).
  int64_t EstimateRecordNumber(int32_t sessionID, const TVexRecordIDBytes& recordID) override;

  // Puts a row back into the free slot it had (undo of a deletion); false when the slot is
  // in use or beyond the storage.
  bool RestoreRecord(int32_t slot, const uint8_t* recordBuffer);

  static TVexRecordIDBytes SlotToRecordId(int32_t slot);
  static int32_t SlotOf(const TVexRecordIDBytes& recordID);

  bool IsLive(int32_t slot) const { return Live.IsLive(slot); }
  // The stored row of a live slot (null otherwise).
  uint8_t* RowOf(int32_t slot) const { return IsLive(slot) ? Rows.Row(slot) : nullptr; }
  // 1 + the live slots below slot (-1 when the slot is beyond the capacity).
  int64_t PhysicalRecordNumber(int32_t slot) const;
  // The slot of the n-th live row (n from 1), -1 when n is not in 1..RecordCount.
  int32_t SlotOfRecordNumber(int64_t recordNumber) const;
  // The slots in use: [Lowest, Highest] (both 0 when empty).
  int32_t Lowest() const { return Lowest_; }
  int32_t Highest() const { return Highest_; }
  int64_t Capacity() const { return Live.Capacity(); }
  bool NoDeletions() const { return NoDeletions_ != 0; }

 private:
  // A slot for a new row: after the highest, else a freed one when the storage is full or the
  // slot numbers run out, else after growing the storage. -1 when none can be had.
  int64_t SlotForNewRow();

  TVexRowBlocks Rows;
  TVexLiveSlots Live;
  int32_t GrowthStep_;
  int32_t Lowest_ = 0;
  int32_t Highest_ = 0;
  uint8_t NoDeletions_ = 255;
  int64_t FreeSearchFrom_ = 0;  // no freed slot lies below this one
};
