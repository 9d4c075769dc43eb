// TVexBaseRecordManager: the store of a table's rows. The disk, temporary and memory engines
// implement it; the base keeps the counts that the table layer reads.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/base/table/VexNavigation.h"

class TVexBaseRecordManager {
 public:
  TVexBaseRecordManager() = default;
  TVexBaseRecordManager(const TVexBaseRecordManager&) = delete;
  TVexBaseRecordManager& operator=(const TVexBaseRecordManager&) = delete;
  virtual ~TVexBaseRecordManager() = default;

  // ---- Virtual operations in slot order.
  virtual void DeleteAllRecords(int32_t sessionID) = 0;
  // Stores the row of recordBuffer; recordID receives its identifier. False on failure.
  virtual bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer,
                         TVexRecordIDBytes& recordID) = 0;
  virtual bool ModifyRecord(int32_t sessionID, const uint8_t* recordBuffer,
                            const TVexRecordIDBytes& recordID) = 0;
  virtual bool RemoveRecord(int32_t sessionID, const TVexRecordIDBytes& recordID) = 0;
  // One step in physical order (or a re-read with grmCurrent); fills request.Result.
  virtual void NavigateRecord(int32_t sessionID, TVexNavigationRequest& request) = 0;
  // One run of rows in physical order: from the first row when fromStart, else after the row
  // `last`. visit is called with each row decoded (in rowBuffer, or in the manager's own run
  // buffer) and its identifier; `last` receives the last row read. A run is a page's rows for
  // engines that keep rows in pages (decoded while the page is held once, visited after it is
  // let go), a few rows otherwise. Answers false when no row followed.
  using TVexRowVisitor = std::function<void(const uint8_t* row, const TVexRecordIDBytes& id)>;
  virtual bool ReadRun(int32_t sessionID, bool fromStart, TVexRecordIDBytes& last,
                       uint8_t* rowBuffer, const TVexRowVisitor& visit);
  // -1, 0 or 1 in physical order.
  virtual int32_t CompareRecordIds(const TVexRecordIDBytes& a, const TVexRecordIDBytes& b) = 0;
  // Estimated 1-based record number of the record, -1 when the identifier is out of range.
  virtual int64_t EstimateRecordNumber(int32_t sessionID, const TVexRecordIDBytes& recordID) = 0;

  // Incremented by every change of the table; bitmaps and temporary indexes compare to it.
  int32_t ChangeCounter = 0;
  int64_t RecordCount = 0;
  int32_t StoredRecordSize = 0;
};
