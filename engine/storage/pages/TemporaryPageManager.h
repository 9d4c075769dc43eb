// TVexTemporaryPageManager: the page manager of temporary structures (the per-process pages
// of a table's record indexes, the index pages of TEMP tables). Pages of 4096 bytes without a
// page header. Pages live in an inner memory page manager while the shared TEMP memory budget
// allows; beyond it they go to a temporary file (prefix "Vex", gone when closed) and are read
// back through the manager's page cache, which is then bounded. Freed page numbers, their
// memory and their file pages are handed out again.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/core/VexBitsArray.h"
#include "engine/storage/pages/MemoryPageManager.h"

class TVexFileStream;

class TVexTemporaryPageManager : public TVexPageManager {
 public:
  // memoryOnly keeps every page in memory whatever the budget (temporary files disabled).
  explicit TVexTemporaryPageManager(bool memoryOnly = true, int64_t availableMemory = -1);
  ~TVexTemporaryPageManager() override;

  void AllocatePage(TVexPage* page) override;
  void FreePage(int32_t pageNo) override;
  // 10396 for a page not handed out; 30482 "Invalid pointer" for a file page without file.
  bool ReadPage(TVexPage* page) override;
  // 10397 for a page not handed out.
  void WritePage(TVexPage* page) override;

  bool IsAllocated(int32_t pageNo) const;
  bool IsFilePage(int32_t pageNo) const;
  // Pages of the temporary file (in use or free for reuse).
  int32_t FilePageCount() const { return FileSlots_; }
  // Memory taken from the shared budget.
  int64_t BudgetBytes() const { return Reserved_; }
  // Bounds this manager on its own as well (not memory-only): at most bytes of pages in memory,
  // the rest in the file, and at most as many file pages again in the cache. A negative value
  // leaves the shared budget as the only bound.
  void SetMemoryLimit(int64_t bytes);
  int64_t MemoryLimit() const { return MemoryLimit_; }
  // Pages held in memory now.
  int32_t MemoryPageCount() const { return MemoryPages_; }
  // Set by the owner while every page of the manager is being built afresh, so that nothing
  // staged in it is ever undone: a build may then commit its pages as it goes, and the ones
  // beyond the memory limit leave memory for the file instead of waiting there as changes.
  bool FreshBuild = false;

  TVexBitsArray Allocated;  // bit set = page handed out
  int32_t PageCounter = 0;  // one more than the highest page number handed out
  std::unique_ptr<TVexFileStream> TempFile;
  std::unique_ptr<TVexMemoryPageManager> Inner;
  bool MemoryOnly;

 private:
  // The file, created on first use, long enough for the slot (grown by half again).
  void EnsureFile(int32_t slot);
  int32_t LocationOf(int32_t pageNo, int32_t code) const;

  // Per page number: the inner page number (>= 0) or a file slot as -(slot + 1).
  std::vector<int32_t> Location_;
  std::vector<int32_t> FreeFileSlots_;
  int32_t FileSlots_ = 0;
  int64_t Reserved_ = 0;
  int64_t MemoryLimit_ = -1;
  int32_t MemoryPages_ = 0;
};
