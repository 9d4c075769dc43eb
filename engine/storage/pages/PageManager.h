// TVexPageManager: the shared cache of clean pages, per-session lists of dirty, added and
// freed pages, and the commit and rollback of a session's changes. Engines derive from it to
// supply page allocation and page I/O.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "engine/base/table/VexBasePageManager.h"
#include "engine/storage/pages/Page.h"
#include "engine/storage/pages/PageBufferPool.h"
#include "engine/storage/pages/SortedPageList.h"

class TVexStream;

// A mark in a session's staged changes: the staged changes as they stood when it was set.
// Pages staged before it keep their bytes of that moment here once they are taken again
// (copy on first use), so that setting a mark costs nothing however much is staged.
struct TVexPageSavepoint {
  int32_t Depth = 0;      // marks set and not released; 0: none
  uint32_t Epoch = 0;     // pages staged from this epoch on are newer than the mark
  size_t AddedCount = 0;  // AddedPages and FreedPages entries older than the mark
  size_t FreedCount = 0;
  // The kept pages (number and bytes) are the first KeptCount entries. The buffers stay from
  // one mark to the next, so that a statement run again and again inside one transaction
  // does not allocate them each time.
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> Kept;
  size_t KeptCount = 0;
  // Byte ranges of such pages kept instead of the whole page by callers that change only
  // those bytes (a row added to a record page): the first RangeCount entries, in the order
  // kept.
  struct TRange {
    int32_t PageNo = -1;
    int32_t Offset = 0;
    std::vector<uint8_t> Bytes;
  };
  std::vector<TRange> Ranges;
  size_t RangeCount = 0;
  // No mark any more; the buffers are kept for the next one.
  void End() {
    Depth = 0;
    KeptCount = 0;
    RangeCount = 0;
  }
};

// Changes staged by one session.
struct TVexPageSession {
  int32_t SessionId = -1;
  TVexSortedPageList DirtyPages;
  std::vector<int32_t> AddedPages;
  std::vector<int32_t> FreedPages;
  uint32_t Epoch = 0;  // stamped on every page the session stages
  TVexPageSavepoint Savepoint;
};

class TVexPageManager : public TVexBasePageManager {
  // First member: the pages that the lists below own give their buffers back to it when they
  // go, so it goes last.
  TVexPageBufferPool BufferPool_;

 public:
  // availableMemory < 0 asks the engine's memory manager.
  TVexPageManager(uint16_t pageSize, uint16_t pageHeaderSize, int64_t availableMemory = -1);
  ~TVexPageManager() override;
  TVexPageManager(const TVexPageManager&) = delete;
  TVexPageManager& operator=(const TVexPageManager&) = delete;

  // Pages of pageSize bytes kept in the shared cache for the given free memory: a sixteenth
  // of it, at most CacheCeilingBytes.
  static int32_t CacheCapacityFor(int64_t availableMemory, int32_t pageSize = 4096);
  // The most memory a cache takes, whatever is free (a setting for the process, read when a
  // manager is made; benchmarks change it).
  static inline int64_t CacheCeilingBytes = int64_t(16) << 20;
  // Pages a commit writes with one call at most (neighbouring dirty pages).
  static constexpr int32_t kMaxWriteRun = 256;

  // Virtual operations in slot order.
  virtual int32_t GetTotalPageCount();
  virtual bool IsPageValid(int32_t sessionId, TVexPage* page);
  virtual void SetPageValid(int32_t sessionId, TVexPage* page);
  // The whole manager to and from a stream (nothing here; the in-memory engine has a form).
  virtual void LoadFromStream(TVexStream& stream);
  virtual void SaveToStream(TVexStream& stream);
  virtual void AllocatePage(TVexPage* page) = 0;
  virtual void FreePage(int32_t pageNo) = 0;
  virtual bool ReadPage(TVexPage* page) = 0;
  virtual void WritePage(TVexPage* page) = 0;
  // Writes pages whose numbers follow one another (a run of a commit), all or none as far as
  // the caller knows: a failure leaves every page of the run dirty. WritePage for each here.
  virtual void WritePages(std::span<TVexPage* const> pages);
  virtual void RemovePage(int32_t sessionId, int32_t pageNo);
  virtual TVexPage* GetPage(int32_t sessionId, int32_t pageNo, bool validate,
                            uint16_t expectedType);
  // A page of a scan that walks pages in ascending order, checked as GetPage checks it. The
  // engine may read the following pages with it; the page is not kept when it is released
  // into a full cache, so that a scan of a large table does not push out the pages of indexes
  // and of the catalogue.
  virtual TVexPage* GetScanPage(int32_t sessionId, int32_t pageNo, uint16_t expectedType);
  void Commit(int32_t sessionId) override;
  // Re-reads a cached page that another process may have changed (nothing in the base).
  virtual void RevalidatePage(TVexPage* page);
  // Data bytes that the pages of this manager can hold at most; bounds the sizes read from
  // stored structures before anything is allocated for them.
  virtual int64_t StorageCapacity();

  TVexPage* AddPage(int32_t sessionId, uint16_t pageType);
  // GetPage for a caller that changes only some bytes of the page and keeps each range with
  // KeepRangeForSavepoint before it changes it, instead of the whole page being kept for the
  // session's mark.
  TVexPage* GetPageKeepingRanges(int32_t sessionId, int32_t pageNo, bool validate,
                                 uint16_t expectedType);
  // Keeps length bytes at offset of a page obtained through GetPageKeepingRanges, as they are
  // at the session's mark, when the page was staged before the mark and not kept whole.
  void KeepRangeForSavepoint(int32_t sessionId, TVexPage* page, int32_t offset, int32_t length);
  // Takes the numbers of count pages from the map at once for the AddPage calls that follow
  // (a value of many pages is stored); ReleaseReservedPages gives back the ones left unused.
  // Managers without a map of their own allocate page by page and keep nothing.
  virtual void ReservePages(int32_t count);
  virtual void ReleaseReservedPages();
  void ReleasePage(TVexPage* page);
  void Rollback(int32_t sessionId) override;
  // A statement's mark in the session's staged changes (a mark set while one is set only
  // counts: the outer one stays), its release, and the undo of every change staged since it:
  // newer pages dropped, older ones given their bytes of the mark, added pages given back.
  // Answers whether anything was undone. Commit and Rollback end the mark.
  void SetSavepoint(int32_t sessionId) override;
  void ReleaseSavepoint(int32_t sessionId) override;
  bool RollbackToSavepoint(int32_t sessionId) override;
  TVexPageSession* FindSession(int32_t sessionId);
  TVexPageSession* AddSession(int32_t sessionId);
  // Raises 20097 when a session still holds uncommitted pages; then frees the cache.
  void CheckAndFreePages();
  bool HasChanges(int32_t sessionId);
  // A buffer of PageSize bytes for a page, zero-filled unless the caller fills it whole.
  // Managers that keep spare buffers hand out one of their pool's (own stays empty); the
  // others allocate it into own.
  uint8_t* TakePageBuffer(TVexMemoryBlock& own, bool zero = true);
  // Takes back a buffer of the pool, kept for the next page up to SpareBufferLimit spare
  // buffers and as long as the spare buffers and the shared cache together stay within the
  // cache's capacity (pages written once and dropped then cost no fresh memory each time).
  void GiveBackPageBuffer(uint8_t* pooled) noexcept;
  // Spare page buffers kept at most (none unless an engine asks: managers whose pages are the
  // data itself keep nothing beyond them and allocate each page buffer on its own).
  int32_t SpareBufferLimit = 0;
  const TVexPageBufferPool& BufferPool() const { return BufferPool_; }

  std::recursive_mutex CriticalSection;  // for callers; the manager never enters it
  int32_t CacheCapacity;
  TVexSortedPageList SharedCache{false};  // in no order: see TVexSortedPageList
  std::vector<std::unique_ptr<TVexPageSession>> Sessions;
  uint16_t PageSize;
  uint16_t PageHeaderSize;
  uint16_t PageDataSize;
  int32_t TotalPageCount = 0;
  bool MultiUser = false;

 protected:
  // Recomputes the geometry (after the real page size is known).
  void SetPageGeometry(uint16_t pageSize, uint16_t pageHeaderSize);
  std::unique_ptr<TVexPage> NewPage(int32_t pageNo);
  void ReleaseAll();
  void CheckPageType(TVexPage* page, uint16_t expectedType);
  // Reads a page that a scan asks for and the cache does not hold: ReadPage here.
  virtual bool ReadScanPage(int32_t sessionId, TVexPage* page);

 private:
  TVexPage* ObtainPage(int32_t sessionId, int32_t pageNo, bool validate, uint16_t expectedType,
                       bool scan);
  void EvictOne();
  // Keeps the bytes of a page staged before the session's mark, the first time it is taken
  // after the mark.
  void KeepForSavepoint(TVexPageSession& session, TVexPage& page);
  // Pages obtained and not yet released (a page object freed while in use keeps counting,
  // which only costs Commit its check of the cache).
  int32_t PagesInUse_ = 0;
  // Set while GetPageKeepingRanges runs: the page is not kept whole.
  bool KeepRangesOnly_ = false;
  int64_t CacheMemory_;  // the free memory the cache capacity was chosen for
};
