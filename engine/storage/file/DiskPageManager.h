// TVexDiskPageManager: the page manager of a disk database. It owns the database file and its
// fixed header records, opens and creates databases, maps page numbers to file offsets,
// encrypts pages, holds the database lock bytes and commits with the two-phase header protocol,
// guarded by a rollback journal beside the file so that a commit is all or nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>
#include <string>

#include "engine/storage/file/DatabaseFile.h"
#include "engine/storage/file/FileLayout.h"
#include "engine/storage/file/PageReadRun.h"
#include "engine/storage/file/RollbackJournal.h"
#include "engine/storage/pages/PageManager.h"
#include "engine/storage/locks/TablePagesCache.h"
#include "engine/storage/file/VexPassword.h"

class TVexDatabaseFreeSpaceManager;
class TVexPageCipher;

class TVexDiskPageManager : public TVexPageManager {
 public:
  explicit TVexDiskPageManager(int64_t availableMemory = -1);
  ~TVexDiskPageManager() override;

  int32_t GetTotalPageCount() override;
  bool IsPageValid(int32_t sessionId, TVexPage* page) override;
  void SetPageValid(int32_t sessionId, TVexPage* page) override;
  // New pages come from a run of numbers taken from the map at once: one page first, then
  // runs twice as long up to kMaxPageRun, so that a transaction adding many pages locks and
  // writes the map once per run instead of once per page. Commit and rollback give the unused
  // rest of the run back, so that outside a transaction the map marks only pages in use; a
  // crash leaves it marked like any page of a transaction that never committed (found as
  // leaked and freed at the next open).
  void AllocatePage(TVexPage* page) override;
  static constexpr int32_t kMaxPageRun = 128;
  void ReservePages(int32_t count) override;
  void ReleaseReservedPages() override;
  // Page numbers taken from the map and not yet handed out.
  const std::vector<int32_t>& ReservedPages() const { return ReservedPages_; }
  void Rollback(int32_t sessionId) override;
  void FreePage(int32_t pageNo) override;
  bool ReadPage(TVexPage* page) override;
  void WritePage(TVexPage* page) override;
  // Each page stamped and enciphered as WritePage does, its committed image saved, then the
  // run in one write; the buffers are plain again afterwards, also when the write fails.
  void WritePages(std::span<TVexPage* const> pages) override;
  void RemovePage(int32_t sessionId, int32_t pageNo) override;
  TVexPage* GetPage(int32_t sessionId, int32_t pageNo, bool validate,
                    uint16_t expectedType) override;
  // A miss reads a run of the following pages with the page in one call; the pages of the run
  // that the scan asks for next come from it while the file and the session's table stay as
  // they were (see TVexPageReadRun).
  TVexPage* GetScanPage(int32_t sessionId, int32_t pageNo, uint16_t expectedType) override;
  // Writes the session's pages all or nothing: their committed images go to the journal first;
  // a commit that fails is rolled back from it at once (the file and this cache return to the
  // last committed state, the transaction's new pages go back to the map) and raises.
  void Commit(int32_t sessionId) override;
  void RevalidatePage(TVexPage* page) override;
  int64_t StorageCapacity() override;

  // Opens an existing database; MultiUser and ReadOnly come back as adjusted. Answers
  // RepairNeeded (interrupted commit or a file version below 2.99). A hot journal (a commit cut
  // short) is rolled back first when the file may be written; a read-only opener reads the
  // journal's images in place of the torn pages instead and answers RepairNeeded.
  bool OpenDatabase(const std::string& fileName, TVexPassword& password, bool& multiUser,
                    bool exclusive, bool& readOnly);
  void CreateDatabase(const std::string& fileName, const TVexPassword& password,
                      uint16_t extentSize, uint16_t pageSize);
  void CloseDatabase();
  bool IsOpen() const { return DatabaseFile.IsOpen; }

  // The single-user writer keeps the journal file for its whole life: found at the next open,
  // it tells that the file was not closed cleanly (UncleanClose), so that leaked pages are
  // looked for.
  void BeginSingleWriter();
  // Multi-user: a commit that another process left half done when it died (a hot journal
  // and nobody holding the database lock) is rolled back, and no page read before stays in
  // the cache. Called whenever a table lock is taken, before the table's pages are read.
  void RollBackDeadCommit();
  // Saves the committed image of a page about to be overwritten inside a commit (once).
  void SaveBeforeWrite(int32_t pageNo);
  // Reads count bytes of the file at position as the last commit left them (journal images
  // over torn ranges while a rolled-back commit could not be written back); false on failure.
  bool ReadFileRange(void* buffer, int64_t position, int32_t count);

  void ReadHeader();
  void WriteHeader(bool checkChanges);
  int64_t GetPageOffset(int32_t pageNo) const;
  void ReadPageFragment(int32_t pageNo, int32_t offsetInPage, void* buffer, int32_t count);
  void WritePageFragment(int32_t pageNo, int32_t offsetInPage, const void* buffer, int32_t count,
                         int32_t code = 10475);
  bool LockPageByte(int32_t pageNo, int32_t offsetInPage);
  bool UnlockPageByte(int32_t pageNo, int32_t offsetInPage);
  bool IsPageByteLocked(int32_t pageNo, int32_t offsetInPage);
  bool IsPageRegionLocked(int32_t pageNo, int32_t offsetInPage, int32_t count);
  // The database lock byte, with nesting; poll waits the standard time, else a single try.
  bool LockDatabase(bool poll);
  void UnlockDatabase();
  bool LockTables();
  bool UnlockTables();
  int32_t GetNextObjectId();
  bool IsEncrypted() const { return MainHeader.Encrypted != 0; }
  // Whether the page's data area is enciphered on disk (not for PFS and EAM pages).
  bool PageIsEncrypted(const uint8_t* page) const;
  // Enciphers or deciphers length bytes of a page's data area in place with cipherId and the
  // current password: the bytes of EncryptBuffer / DecryptBuffer, with the key derived once
  // and kept while the identifier and password stay the same. False when the cipher failed.
  bool CodePageData(bool encrypt, uint8_t cipherId, uint8_t* data, int32_t length) noexcept;
  // The pages of the last run read for a scan (first page number and count; 0 when none).
  int32_t ReadRunFirstPage() const { return ReadRun_.FirstPageNo(); }
  int32_t ReadRunPageCount() const { return ReadRun_.PageCount(); }

  std::unique_ptr<TVexDatabaseFreeSpaceManager> FreeSpaceManager;
  TVexDatabaseFile DatabaseFile;
  VexLayout::TVexMainHeader MainHeader;
  VexLayout::TVexEncryptionRecord EncryptionControlRecord;
  TVexPassword Password;
  int16_t LockRecordSize = VexLayout::kLockRecordSize;
  int32_t DatabaseLockNesting = 0;
  bool Exclusive = false;
  TVexDiskTablePagesCacheManager TablePagesCache;
  int64_t StartOffset = 0;
  int64_t EncryptionRecordOffset = VexLayout::kEncryptionRecordOffset;
  int64_t LockRecordOffset = VexLayout::kLockRecordOffset;
  int64_t NextObjectIdOffset = VexLayout::kNextObjectIdOffset;
  int64_t FirstPageOffset = VexLayout::kFirstPageOffset;
  TVexDurability Durability = TVexDurability::Full;
  // Whether scans read runs of pages (off: page by page, as GetPage reads them).
  bool ReadRuns = true;
  // Without the journal a commit writes in place with only the header protocol (benchmarks).
  bool UseJournal = true;
  // A journal was found at open: the last writer was killed or failed before closing.
  bool UncleanClose = false;

 protected:
  bool ReadScanPage(int32_t sessionId, TVexPage* page) override;

 private:
  // The page cipher keyed for PageCipherPassword_ (none before the first encrypted page).
  std::unique_ptr<TVexPageCipher> PageCipher_;
  std::string PageCipherPassword_;
  std::mutex PageCipherLock_;

  void ResetOffsets();
  // Deciphers a page just read when its data area is stored enciphered and checks its CRC
  // (30446 when it does not match).
  void OpenPageData(TVexPage* page);
  // The stamp a run read now is valid under; none when the session's table is not locked
  // with a known version in a shared file (its pages are then read one by one).
  std::optional<TVexReadRunStamp> CurrentRunStamp(int32_t sessionId);
  // Raises the errors of a page number that no page of a table can have (negative, a page of
  // the free-space map).
  void CheckPageNumber(int32_t pageNo) const;
  // Fills the page from the run when the run holds it under the stamp.
  bool TakeFromRun(TVexPage* page, const TVexReadRunStamp& stamp);
  // Stamps the page's next change counter and, when its data area is stored enciphered, its
  // CRC and cipher and enciphers it in place (true: the caller deciphers it after writing).
  bool PrepareForWrite(TVexPage* page);
  void CheckGeometry();
  bool ProbeWritable(const std::string& fileName, bool& multiUser);
  int64_t LocateDatabaseStart();
  void CheckFragment(int32_t offsetInPage, int32_t count, int32_t code);
  // Rolls back a hot journal found under the database lock at open (or reads it when read-only).
  bool RecoverAtOpen(const std::string& fileName, bool readOnly);
  // Before a commit: a rollback still owed is done (raises when it cannot be), a hot journal of
  // a dead process is rolled back, and the journal is opened.
  void PrepareJournal();
  // A rollback still owed is done before anything else writes to the file (raises when it
  // still cannot be).
  void FinishPendingRollback();
  void CommitInPlace(int32_t sessionId);
  void SaveRangeBeforeWrite(int64_t offset, int32_t length);
  void UndoFailedCommit(TVexPageSession& session, const std::vector<int32_t>& written,
                        const std::vector<int32_t>& freed, const std::vector<int32_t>& added);
  // After the file went back to an earlier state: nothing read before stays in memory.
  void ForgetFileState();
  // Under the database lock: rolls back the hot journal a dead process left, if any.
  bool RollBackHotJournal();
  void CloseJournal();

  TVexPageReadRun ReadRun_;
  TVexRollbackJournal Journal_;
  TVexJournalImages Overlay_;          // images read in place of torn ranges
  std::set<int32_t> CommitAddedPages_;  // pages new in the commit under way (nothing to save)
  bool InCommit_ = false;
  bool SingleWriter_ = false;
  bool WriteFailed_ = false;    // a write failed since open: pages may have leaked
  std::vector<int32_t> ReservedPages_;  // allocated for the next AddPage calls, last first
  int32_t NextPageRun_ = 1;             // pages the next run takes from the map
  bool RestorePending_ = false;  // a failed commit could not be rolled back yet
  std::vector<int32_t> PendingFreePages_;  // the failed commit's new pages, freed after it
};

// Holds the database lock byte for a scope; raises code "Database is locked" when it cannot
// be had.
class TVexDatabaseLock {
 public:
  TVexDatabaseLock(TVexDiskPageManager& manager, bool poll, int32_t code);
  ~TVexDatabaseLock() { manager_.UnlockDatabase(); }
  TVexDatabaseLock(const TVexDatabaseLock&) = delete;
  TVexDatabaseLock& operator=(const TVexDatabaseLock&) = delete;

 private:
  TVexDiskPageManager& manager_;
};
