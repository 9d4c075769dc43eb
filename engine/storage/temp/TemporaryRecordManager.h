// TVexTemporaryRecordManager: the rows of a TEMP table, append-only, as record-buffer images
// addressed by insertion index (the record ID is that index as a 48-bit integer). Rows stay
// in memory while the shared TEMP budget grants room (always, when memory-only); from the
// first row that gets none on, rows go to a temporary file through a write buffer and are
// read back through a small read cache.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/base/core/VexMemory.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/storage/memory/RowBlocks.h"

class TVexFileStream;

class TVexTemporaryRecordManager : public TVexBaseRecordManager {
 public:
  // A record size of 0 raises 10124 "Invalid record size = 0"; a write buffer of 0 means 1.
  TVexTemporaryRecordManager(int32_t recordSize, int32_t writeBufferSize = 10,
                             int32_t growthStep = 1000, bool memoryOnly = false);
  ~TVexTemporaryRecordManager() override;

  // ---- Virtual operations in slot order.
  void DeleteAllRecords(int32_t sessionID) override;
  bool AddRecord(int32_t sessionID, const uint8_t* recordBuffer,
                 TVexRecordIDBytes& recordID) override;
  // Rows of a TEMP table are never changed or removed: false.
  bool ModifyRecord(int32_t sessionID, const uint8_t* recordBuffer,
                    const TVexRecordIDBytes& recordID) override;
  bool RemoveRecord(int32_t sessionID, const TVexRecordIDBytes& recordID) override;
  // A row that cannot be read raises 10127 "Error retreiving record".
  void NavigateRecord(int32_t sessionID, TVexNavigationRequest& request) override;
  int32_t CompareRecordIds(const TVexRecordIDBytes& a, const TVexRecordIDBytes& b) override;
  // ID + 1 when the ID is below the count, else -1.
  int64_t EstimateRecordNumber(int32_t sessionID, const TVexRecordIDBytes& recordID) override;

  static TVexRecordIDBytes IndexToRecordId(int64_t index);
  static int64_t IndexOf(const TVexRecordIDBytes& recordID);

  // Copies row `index` (below RecordCount) into buffer; 10127 when it cannot be read.
  void ReadRow(int64_t index, uint8_t* buffer);
  // Takes the last row back (an insert that could not be completed).
  void DropLastRow();

  int64_t InMemoryCount() const { return InMemoryCount_; }
  // Rows kept in memory before the file took over (-1 while nothing has spilled).
  int64_t MemoryLimit() const { return MemoryLimit_; }
  bool HasFile() const { return bool(TempFile_); }
  bool MemoryOnly() const { return MemoryOnly_; }

 private:
  // Room for one more row in memory: grows the storage as far as the budget allows.
  bool GrowMemory();
  void FlushBuffer();
  void FreeStorage();

  int32_t RecordSize_;
  int32_t WriteBufferRows_;
  int64_t InMemoryCount_ = 0;
  TVexRowBlocks Rows_;
  TVexMemoryBlock WriteBuffer_;
  int32_t BufferedCount_ = 0;
  std::unique_ptr<TVexFileStream> TempFile_;
  int64_t MemoryLimit_ = -1;
  int32_t GrowthStep_;
  bool MemoryOnly_;
  int64_t Reserved_ = 0;  // bytes taken from the shared budget
  // Read cache of file rows: CacheCount_ rows from file row CacheFirst_.
  TVexMemoryBlock Cache_;
  int32_t CacheRows_ = 0;
  int64_t CacheFirst_ = 0;
  int32_t CacheCount_ = 0;
};
