// TVexPage: one page in memory (header and data area), with its place in the page cache and
// its multi-user validity per session; TVexPageController, the base of typed page views;
// TVexPageGuard releases a page at the end of a scope.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/core/VexMemory.h"

class TVexPageManager;
class TVexSortedPageList;

// Table version under which a session last validated a cached page.
struct TVexPageValidity {
  int32_t TableVersion = -1;
  bool Valid = false;
  // The table the session worked in when the page was known valid: versions are counted per
  // table, so the same number in another table says nothing about the page.
  int32_t TableId = -1;
};

class TVexPage {
 public:
  TVexPage(TVexPageManager* pageManager, int32_t pageNo);
  // An owned buffer of the manager's pool goes back to it.
  ~TVexPage();
  TVexPage(const TVexPage&) = delete;
  TVexPage& operator=(const TVexPage&) = delete;

  uint8_t* GetHeader() { return Buffer; }
  int32_t GetHeaderSize() const;
  uint8_t* GetData() { return Buffer + GetHeaderSize(); }
  int32_t GetDataSize() const;
  int32_t GetPageSize() const;
  void InitHeader();
  // A buffer of the page size; zero false leaves its bytes as they come (the caller fills it
  // whole).
  void AllocBuffer(bool zero = true);
  void FreeBuffer();
  // Uses memory owned by someone else as the buffer (PageSize bytes at least).
  void SetForeignBuffer(uint8_t* buffer);
  void ResizeBuffer(int32_t size);
  void Revalidate();

  TVexPageManager* PageManager;
  int32_t PageNo;
  uint8_t* Buffer = nullptr;
  bool OwnsBuffer = false;
  bool Dirty = false;
  int32_t UseCount = 0;
  TVexSortedPageList* List = nullptr;
  // Neighbours in the use order of the list that holds the page (kept by that list).
  TVexPage* LruOlder = nullptr;
  TVexPage* LruNewer = nullptr;
  int32_t SessionId = -1;
  bool ReadFromDisk = false;
  bool EncryptOnWrite = true;
  // Read or written once as part of a stream (the data pages of a large BLOB value): not kept
  // in the shared cache once released or committed, so that streaming a value neither fills
  // the cache nor keeps memory.
  bool Transient = false;
  // Read for a scan that walks the pages in order and has not been asked for otherwise since:
  // dropped when released into a full cache instead of pushing out another page.
  bool ScanRead = false;
  // The staging session's epoch when the page was staged, and when its bytes were last kept
  // for that session's savepoint (see TVexPageSavepoint).
  uint32_t StagedEpoch = 0;
  uint32_t SavedEpoch = 0;
  std::vector<TVexPageValidity> SessionValidity;  // indexed by session id + 2

 private:
  // The buffer when the page owns it: one of the manager's pool, or an allocation of its own.
  uint8_t* pooled_ = nullptr;
  TVexMemoryBlock own_;
};

// Base of the typed views over a page (B-tree pages and the like): the page it works on.
class TVexPageController {
 public:
  explicit TVexPageController(TVexPage* page = nullptr) : Page(page) {}
  virtual ~TVexPageController() = default;
  TVexPage* Page;
};

// Releases a page obtained from a page manager when it leaves scope.
class TVexPageGuard {
 public:
  TVexPageGuard(TVexPageManager& manager, TVexPage* page) : manager_(manager), page_(page) {}
  ~TVexPageGuard();
  TVexPageGuard(const TVexPageGuard&) = delete;
  TVexPageGuard& operator=(const TVexPageGuard&) = delete;
  TVexPage* operator->() const { return page_; }
  TVexPage* get() const { return page_; }

 private:
  TVexPageManager& manager_;
  TVexPage* page_;
};
