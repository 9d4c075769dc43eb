// TVexDiskPageManager: headers, open and create, offsets, locks, page I/O and commit.
#include "engine/storage/file/DiskPageManager.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <random>
#include <vector>

#include "engine/base/crypto/VexDecUtil.h"
#include "engine/base/crypto/VexPageCipher.h"
#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "engine/storage/locks/LockPolling.h"

using namespace VexLayout;

namespace {

// One generator per thread, seeded once from random_device, so threads never share its state.
std::mt19937& Random() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  return rng;
}

// The smallest page size whose geometry the engine can work with.
constexpr uint16_t kMinPageSize = 64;

// Restores the plain data area of a page that was enciphered for writing.
// Page buffers the disk engine keeps for reuse at most.
constexpr int32_t kSpareBuffers = 16384;

// Holds a page that was enciphered for writing. Its destructor deciphers the data area again with
// the cipher id stored in the page header. It enciphers nothing itself and ignores whether
// deciphering worked.
class TPlainAgain {
 public:
  TPlainAgain(TVexDiskPageManager& manager, uint8_t* page, int32_t pageSize)
      : manager_(manager), page_(page), pageSize_(pageSize) {}
  ~TPlainAgain() {
    manager_.CodePageData(false, PageCipherId(page_), page_ + kPageHeaderSize,
                          pageSize_ - kPageHeaderSize);
  }
  TPlainAgain(const TPlainAgain&) = delete;
  TPlainAgain& operator=(const TPlainAgain&) = delete;

 private:
  TVexDiskPageManager& manager_;
  uint8_t* page_;
  int32_t pageSize_;
};

}  // namespace

// The base starts with a 4096-byte page. SetPageGeometry replaces it with the file's page size at
// open and create.
TVexDiskPageManager::TVexDiskPageManager(int64_t availableMemory)
    : TVexPageManager(4096, kPageHeaderSize, availableMemory) {
  // The buffers of the pages a large commit writes once and drops (BLOB data) serve the next
  // transaction's pages: up to 64 MB of 4 KB pages.
  SpareBufferLimit = kSpareBuffers;
}

// Open sessions with added pages, or a leftover reservation, set WriteFailed_ instead of rolling
// back. A failed close is swallowed, since a destructor cannot raise.
TVexDiskPageManager::~TVexDiskPageManager() {
  // Pages of transactions still open are not given back here: the journal stays as the mark
  // of an unclean close, so that the next single writer finds them.
  for (const auto& session : Sessions)
    if (!session->AddedPages.empty()) WriteFailed_ = true;
  if (!ReservedPages_.empty()) WriteFailed_ = true;
  ReleaseAll();
  FreeSpaceManager.reset();
  CloseJournal();
  try {
    DatabaseFile.CloseFile();
  } catch (const EVexException&) {
    // nothing more can be done about a failed close while the manager goes away
  }
}

// The offsets of a database that starts at file offset 0. OpenDatabase moves them when the
// database lies inside a larger file.
void TVexDiskPageManager::ResetOffsets() {
  StartOffset = 0;
  EncryptionRecordOffset = kEncryptionRecordOffset;
  LockRecordOffset = kLockRecordOffset;
  NextObjectIdOffset = kNextObjectIdOffset;
  FirstPageOffset = kFirstPageOffset;
  DatabaseLockNesting = 0;
}

// -- headers ---------------------------------------------------------------------------------

void TVexDiskPageManager::ReadHeader() {
  // Every header read goes through here, so it refuses a closed file instead of letting the read
  // report a generic failure.
  if (!DatabaseFile.IsOpen) throw EVexException(10459, "Error - database file is not opened.");
  uint8_t bytes[kMainHeaderSize];
  DatabaseFile.ReadBufferChecked(bytes, 10464, StartOffset, kMainHeaderSize);
  // The overlay's bytes for this range are laid over what the file holds, so the header reflects
  // them as well as the disk.
  if (!Overlay_.Empty()) Overlay_.Apply(bytes, StartOffset, kMainHeaderSize);
  MainHeader.Load(bytes);
}

// Copies the in-memory header to the start of the database, which is StartOffset and need not be
// offset 0 of the file.
void TVexDiskPageManager::WriteHeader(bool) {
  // The change check against the header on disk belongs to the designer's transient mode,
  // which this engine does not run in.
  if (!DatabaseFile.IsOpen) throw EVexException(10460, "Error - database file is not opened.");
  uint8_t bytes[kMainHeaderSize];
  MainHeader.Store(bytes);
  // Called before the write, while the file still holds the header's old bytes.
  SaveRangeBeforeWrite(StartOffset, kMainHeaderSize);
  DatabaseFile.WriteBuffer(bytes, 10462, StartOffset, kMainHeaderSize);
}

// -- open and create -------------------------------------------------------------------------

bool TVexDiskPageManager::ProbeWritable(const std::string& fileName, bool& multiUser) {
  // A missing file counts as writable here, so that the open reports it. A file without write
  // permission turns multi-user off and answers false, which makes OpenDatabase open read-only.
  if (::access(fileName.c_str(), F_OK) != 0) return true;  // OpenFile reports the missing file
  if (::access(fileName.c_str(), W_OK) != 0) {
    multiUser = false;
    return false;
  }
  OsFile probe;
  if (probe.Open(fileName, OsFile::Access::ReadWrite,
                 multiUser ? OsFile::Share::ReadWrite : OsFile::Share::Read,
                 OsFile::Disposition::OpenExisting) != 0)
    return false;
  uint8_t first = 0;
  size_t done = 0;
  // The first byte is read and written back unchanged, which proves write access without altering
  // the file. A file whose first byte cannot be read is taken as writable.
  if (probe.ReadAt(&first, 1, 0, done) != 0) return true;  // empty: nothing to prove
  return probe.WriteAt(&first, 1, 0, done) == 0;
}

int64_t TVexDiskPageManager::LocateDatabaseStart() {
  // Each candidate needs the signature plus the two bytes at offset 16, which must hold
  // kMainHeaderSize.
  constexpr int kMatch = kSignatureSize + 2;
  auto matches = [](const uint8_t* p) {
    return std::memcmp(p, kSignature, kSignatureSize) == 0 &&
           ReadInt16LE(p + 16) == kMainHeaderSize;
  };
  uint8_t head[kSignatureSize + kMainHeaderSize];
  // The common case is a database at offset 0. A file too short for the signature and a header
  // fails this read and falls through to the scan.
  if (DatabaseFile.ReadBuffer(head, 0, sizeof head) && matches(head)) return 0;
  int64_t size = DatabaseFile.GetSize();
  constexpr int64_t kWindow = 10000;
  std::vector<uint8_t> window(kWindow);
  // Consecutive windows overlap so that every candidate offset is seen with all the bytes
  // its check needs.
  for (int64_t start = 0; start + kMatch <= size; start += kWindow - (kMatch - 1)) {
    int32_t count = int32_t(std::min<int64_t>(kWindow, size - start));
    if (!DatabaseFile.ReadBuffer(window.data(), start, count)) break;
    for (int32_t i = 0; i + kMatch <= count; ++i)
      if (matches(window.data() + i)) return start + i;
  }
  // Finding no signature answers 0, and the header check in OpenDatabase then rejects the file.
  return 0;
}

void TVexDiskPageManager::CheckGeometry() {
  const TVexMainHeader& h = MainHeader;
  // LastAllocatedPageNo must be -1 or a page below TotalPageCount. An empty file also allows page
  // 0: with TotalPageCount 0 the bound becomes 1, so -1 and 0 pass.
  if (h.PageSize < kMinPageSize || h.ExtentSize == 0 || h.TotalPageCount < 0 ||
      h.LastAllocatedPageNo < -1 ||
      h.LastAllocatedPageNo >= h.TotalPageCount + (h.TotalPageCount == 0))
    throw EVexException(20237, "Invalid database format");
}

bool TVexDiskPageManager::OpenDatabase(const std::string& fileName, TVexPassword& password,
                                       bool& multiUser, bool exclusive, bool& readOnly) {
  if (DatabaseFile.IsOpen)
    throw EVexException(10462, "Error - database file %s is in use.", {fileName});
  Password = password;
  ResetOffsets();
  // A failed probe forces read-only and reports it back through readOnly.
  if (!readOnly && !ProbeWritable(fileName, multiUser)) readOnly = true;
  // Read-only opens use access 0 with shared reading and writing. Write opens are exclusive (share
  // 0) only on request, and exclusive turns multi-user off.
  uint8_t accessMode = 0, shareMode = 1;
  if (!readOnly) {
    accessMode = 1;
    shareMode = exclusive ? 0 : 1;
    if (exclusive) multiUser = false;
  }
  Exclusive = exclusive;
  MultiUser = multiUser;
  DatabaseFile.OpenFile(fileName, accessMode, shareMode);
  try {
    bool repairNeeded = false;
    // The signature never changes, so the start is found before the lock; the lock is the
    // byte that commits take, which moves with the database inside a larger file.
    StartOffset = LocateDatabaseStart();
    const int64_t lockByte = StartOffset + kDatabaseLockByte;
    // The byte commits hold is polled. Recovery and the header read then run while no other
    // process can commit.
    if (!PollLock([&] { return DatabaseFile.LockByte(1, lockByte); }))
      throw EVexException(20230, "Database is locked");
    {
      // Releases the lock byte when this block ends, whether normally or by exception, so the lock
      // never outlives the header read.
      struct Unlock {
        TVexDatabaseFile& f;
        int64_t at;
        ~Unlock() { f.UnlockByte(1, at); }
      } unlock{DatabaseFile, lockByte};
      repairNeeded = RecoverAtOpen(fileName, readOnly);
      ReadHeader();
      // Repair is reported when recovery asked for it, when the header was not left consistent, or
      // when the format version is older than kOldestSoundVersion.
      repairNeeded = repairNeeded || MainHeader.WriteState != kWriteStateConsistent ||
                     MainHeader.FileVersion < kOldestSoundVersion;
    }
    if (!MainHeader.SignatureMatches())
      throw EVexException(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                          {MainHeader.SignatureText(), std::string(kSignature)});
    CheckGeometry();
    SetPageGeometry(MainHeader.PageSize, kPageHeaderSize);
    // The encryption record follows the header as stored in the file, and the lock record follows
    // the encryption record. The next check ties them to the size the encryption record declares.
    EncryptionRecordOffset = StartOffset + MainHeader.HeaderSize;
    LockRecordOffset = EncryptionRecordOffset + kEncryptionRecordSize;
    uint8_t record[kEncryptionRecordSize];
    DatabaseFile.ReadBufferChecked(record, 30439, EncryptionRecordOffset, kEncryptionRecordSize);
    EncryptionControlRecord.Load(record);
    if (MainHeader.Encrypted != 0) {
      Password.CryptoAlgorithm = EncryptionControlRecord.CipherId;
      // The stored check block is deciphered in a copy and compared by CRC with the plain block's
      // CRC written at create time. A wrong password gives a different CRC.
      std::array<uint8_t, kPasswordCheckSize> block = EncryptionControlRecord.PasswordCheckBlock;
      DecryptBuffer(Password.CryptoAlgorithm, block.data(), kPasswordCheckSize, Password.Password);
      if (PageCRC32(block.data(), block.size()) != EncryptionControlRecord.PasswordCheckCRC)
        throw EVexException(30445, "Cannot open database because incorrect password");
    }
    if (StartOffset + MainHeader.HeaderSize + EncryptionControlRecord.RecordSize !=
        LockRecordOffset)
      throw EVexException(20237, "Invalid database format");
    uint8_t lockSize[2];
    DatabaseFile.ReadBufferChecked(lockSize, 30442, LockRecordOffset, 2);
    LockRecordSize = ReadInt16LE(lockSize);
    // The lock record's first two bytes hold its own size, so anything below 2 cannot be valid.
    if (LockRecordSize < 2) throw EVexException(20237, "Invalid database format");
    NextObjectIdOffset = LockRecordOffset + LockRecordSize;
    FirstPageOffset = NextObjectIdOffset + kNextObjectIdSize;
    FreeSpaceManager = std::make_unique<TVexDatabaseFreeSpaceManager>(
        this, MainHeader.ExtentSize, MainHeader.TotalPageCount, MainHeader.LastAllocatedPageNo);
    // Hands the caller the password with CryptoAlgorithm taken from the file.
    password = Password;
    return repairNeeded;
  } catch (...) {
    FreeSpaceManager.reset();
    Overlay_ = {};
    ReadRun_.Clear();
    DatabaseFile.CloseFile();
    ResetOffsets();
    throw;
  }
}

void TVexDiskPageManager::CreateDatabase(const std::string& fileName, const TVexPassword& password,
                                         uint16_t extentSize, uint16_t pageSize) {
  if (DatabaseFile.IsOpen)
    throw EVexException(10461, "Error - database file %s is in use.", {fileName});
  // The same limits CheckGeometry applies at open, so a created file can always be reopened.
  if (pageSize < kMinPageSize || extentSize == 0)
    throw EVexException(20237, "Invalid database format");
  ResetOffsets();
  Password = password;
  MultiUser = false;
  Exclusive = true;
  DatabaseFile.CreateFile(fileName);
  try {
    MainHeader = TVexMainHeader{};
    std::memcpy(MainHeader.Signature.data(), kSignature, kSignatureSize);
    MainHeader.PageSize = pageSize;
    MainHeader.ExtentSize = extentSize;
    // Any non-empty password makes the database encrypted.
    MainHeader.Encrypted = password.Password.empty() ? 0 : 0xFF;
    SetPageGeometry(pageSize, kPageHeaderSize);
    EncryptionControlRecord = TVexEncryptionRecord{};
    if (MainHeader.Encrypted) {
      EncryptionControlRecord.CipherId = password.CryptoAlgorithm;
      // Fills the check block with random bytes. Its CRC is taken before enciphering, so
      // OpenDatabase can verify a password by deciphering and comparing.
      std::uniform_int_distribution<int> byte(0, 254);
      for (uint8_t& b : EncryptionControlRecord.PasswordCheckBlock) b = uint8_t(byte(Random()));
      EncryptionControlRecord.PasswordCheckCRC =
          PageCRC32(EncryptionControlRecord.PasswordCheckBlock.data(), kPasswordCheckSize);
      EncryptBuffer(password.CryptoAlgorithm, EncryptionControlRecord.PasswordCheckBlock.data(),
                    kPasswordCheckSize, password.Password);
    }
    // The fixed area before page 0 is built zeroed in memory and written in one call at offset 0.
    // The next object id starts at 0.
    uint8_t fixed[kFirstPageOffset] = {};
    MainHeader.Store(fixed);
    EncryptionControlRecord.Store(fixed + kEncryptionRecordOffset);
    WriteInt16LE(fixed + kLockRecordOffset, kLockRecordSize);
    WriteInt32LE(fixed + kNextObjectIdOffset, 0);
    DatabaseFile.WriteBuffer(fixed, 10462, 0, int32_t(sizeof fixed));
    // An empty map: zero pages and no page allocated, the state CheckGeometry accepts with
    // LastAllocatedPageNo -1.
    FreeSpaceManager = std::make_unique<TVexDatabaseFreeSpaceManager>(this, extentSize, 0, -1);
  } catch (...) {
    FreeSpaceManager.reset();
    DatabaseFile.CloseFile();
    throw;
  }
}

void TVexDiskPageManager::CloseDatabase() {
  // Transactions left open give their new pages back to the map.
  for (const auto& session : Sessions) {
    // Only sessions that added pages are rolled back, and only while the file is open. A failed
    // rollback marks WriteFailed_ and the close goes on.
    if (session->AddedPages.empty() || !DatabaseFile.IsOpen) continue;
    try {
      Rollback(session->SessionId);
    } catch (const EVexException&) {
      WriteFailed_ = true;  // found as leaked pages at the next open
    }
  }
  if (DatabaseFile.IsOpen) {
    try {
      ReleaseReservedPages();
    } catch (const EVexException&) {
      WriteFailed_ = true;
    }
  }
  ReservedPages_.clear();
  NextPageRun_ = 1;
  ReleaseAll();
  ReadRun_.Clear();
  FreeSpaceManager.reset();
  {
    // Taken under the same lock CodePageData uses, so no page is being coded while the cipher
    // goes.
    std::lock_guard<std::mutex> guard(PageCipherLock_);
    PageCipher_.reset();  // its key material is wiped as it goes
    PageCipherPassword_.clear();
  }
  CloseJournal();
  // Clears any database lock nesting without unlocking, since closing the file follows.
  DatabaseLockNesting = 0;
  DatabaseFile.CloseFile();
}

// -- offsets, fragments and lock bytes -------------------------------------------------------

int64_t TVexDiskPageManager::GetPageOffset(int32_t pageNo) const {
  if (pageNo < 0) throw EVexException(10471, "Invalid PageNo = %d", {pageNo});
  // The 64-bit product keeps large page numbers from overflowing. Page 3 with 4096-byte pages lies
  // at FirstPageOffset + 12288.
  return FirstPageOffset + int64_t(pageNo) * PageSize;
}

void TVexDiskPageManager::CheckFragment(int32_t offsetInPage, int32_t count, int32_t code) {
  // The sum is taken in 64 bits. With 4096-byte pages, offset 4000 and count 200 give 4200, which
  // is over the page and is reported as 4200.
  if (offsetInPage < 0 || count < 0 || int64_t(offsetInPage) + count > PageSize)
    throw EVexException(code, "Error - invalid page offset = %d, page size = %d",
                        {int64_t(offsetInPage) + count, PageSize});
}

// Reads raw file bytes with the overlay applied. Enciphered page data comes back as it is stored,
// with no deciphering.
void TVexDiskPageManager::ReadPageFragment(int32_t pageNo, int32_t offsetInPage, void* buffer,
                                           int32_t count) {
  CheckFragment(offsetInPage, count, 10476);
  int64_t position = GetPageOffset(pageNo) + offsetInPage;
  DatabaseFile.ReadBufferChecked(buffer, 10474, position, count);
  if (!Overlay_.Empty()) Overlay_.Apply(buffer, position, count);
}

void TVexDiskPageManager::WritePageFragment(int32_t pageNo, int32_t offsetInPage,
                                            const void* buffer, int32_t count, int32_t code) {
  CheckFragment(offsetInPage, count, 10477);
  // Called before the write, so it still sees the page's old bytes.
  SaveBeforeWrite(pageNo);
  DatabaseFile.WriteBuffer(buffer, code, GetPageOffset(pageNo) + offsetInPage, count);
}

// The byte lock sits at the page's file offset, so another process can test the same byte through
// the page number.
bool TVexDiskPageManager::LockPageByte(int32_t pageNo, int32_t offsetInPage) {
  return DatabaseFile.LockByte(1, GetPageOffset(pageNo) + offsetInPage);
}

bool TVexDiskPageManager::UnlockPageByte(int32_t pageNo, int32_t offsetInPage) {
  return DatabaseFile.UnlockByte(1, GetPageOffset(pageNo) + offsetInPage);
}

bool TVexDiskPageManager::IsPageByteLocked(int32_t pageNo, int32_t offsetInPage) {
  return DatabaseFile.IsByteLocked(GetPageOffset(pageNo) + offsetInPage);
}

bool TVexDiskPageManager::IsPageRegionLocked(int32_t pageNo, int32_t offsetInPage, int32_t count) {
  return DatabaseFile.IsRegionLocked(count, GetPageOffset(pageNo) + offsetInPage);
}

// Only the first of nested calls takes the file byte; later calls count up and succeed. With poll
// false a held byte fails at once.
bool TVexDiskPageManager::LockDatabase(bool poll) {
  if (DatabaseLockNesting > 0) {
    ++DatabaseLockNesting;
    return true;
  }
  int64_t byte = StartOffset + kDatabaseLockByte;
  bool ok = poll ? PollLock([&] { return DatabaseFile.LockByte(1, byte); })
                 : DatabaseFile.LockByte(1, byte);
  if (ok) DatabaseLockNesting = 1;
  return ok;
}

void TVexDiskPageManager::UnlockDatabase() {
  // Unbalanced unlocks are ignored. The byte is released only when the count drops to 0 and the
  // file is still open.
  if (DatabaseLockNesting <= 0) return;
  if (--DatabaseLockNesting == 0 && DatabaseFile.IsOpen)
    DatabaseFile.UnlockByte(1, StartOffset + kDatabaseLockByte);
}

// Not nested: each call polls for the byte, and each UnlockTables releases it.
bool TVexDiskPageManager::LockTables() {
  return PollLock([&] { return DatabaseFile.LockByte(1, StartOffset + kTablesLockByte); });
}

bool TVexDiskPageManager::UnlockTables() {
  return DatabaseFile.UnlockByte(1, StartOffset + kTablesLockByte);
}

int32_t TVexDiskPageManager::GetNextObjectId() {
  if (!DatabaseFile.IsOpen) throw EVexException(30399, "Error - database file is not opened.");
  // The id byte is held while the counter is read, increased and written, so two processes cannot
  // draw the same id. Unlock releases it on every exit.
  if (!PollLock([&] { return DatabaseFile.LockByte(1, NextObjectIdOffset); }))
    throw EVexException(30401, "Cannot get NextObjectID. File area is Locked.");
  struct Unlock {
    TVexDatabaseFile& f;
    int64_t at;
    ~Unlock() { f.UnlockByte(1, at); }
  } unlock{DatabaseFile, NextObjectIdOffset};
  uint8_t bytes[4];
  DatabaseFile.ReadBufferChecked(bytes, 30400, NextObjectIdOffset, 4);
  // Unsigned arithmetic lets the counter wrap at its maximum.
  int32_t id = int32_t(uint32_t(ReadInt32LE(bytes)) + 1u);
  // With write access the new value is stored, so a stored 41 yields 42 and writes 42. Read-only
  // opens cannot store it and add a random 0 to 9999 instead, giving 42 to 10041.
  if (DatabaseFile.AccessMode == 1) {
    WriteInt32LE(bytes, id);
    DatabaseFile.WriteBuffer(bytes, 30404, NextObjectIdOffset, 4);
  } else {
    id = int32_t(uint32_t(id) + uint32_t(std::uniform_int_distribution<int>(0, 9999)(Random())));
  }
  return id;
}

TVexDatabaseLock::TVexDatabaseLock(TVexDiskPageManager& manager, bool poll, int32_t code)
    : manager_(manager) {
  // A lock that cannot be taken raises the caller's code with the message "Database is locked".
  if (!manager_.LockDatabase(poll)) throw EVexException(code, "Database is locked");
}

// -- page operations -------------------------------------------------------------------------

int32_t TVexDiskPageManager::GetTotalPageCount() {
  // Without other writers the header in memory is the one on disk.
  if (!MultiUser && DatabaseFile.IsOpen) return MainHeader.TotalPageCount;
  // Waits like every other taker of the database lock: another process's commit holds it for
  // the length of its journal writes, and a reader must not fail for that.
  TVexDatabaseLock lock(*this, true, 20236);
  // Another process may have grown the file, so the header is reread under the database lock.
  ReadHeader();
  return MainHeader.TotalPageCount;
}

bool TVexDiskPageManager::IsPageValid(int32_t sessionId, TVexPage* page) {
  if (!MultiUser) return true;
  const std::optional<TVexDTPCCurrentTable> table = TablePagesCache.CurrentTable(sessionId);
  // Validity is kept per session at index sessionId + 2, so session -2 uses slot 0. A missing slot
  // or an unknown current table counts as invalid.
  size_t index = size_t(sessionId + 2);
  if (!table || index >= page->SessionValidity.size()) return false;
  const TVexPageValidity& v = page->SessionValidity[index];
  // Valid only when the copy was marked for the same table id and version the session now works
  // in.
  return v.Valid && v.TableVersion == table->TableVersion && v.TableId == table->TableId;
}

void TVexDiskPageManager::SetPageValid(int32_t sessionId, TVexPage* page) {
  // Grows the per-session list on demand so that later sessions fit. Without a current table, a
  // default-built table is recorded.
  if (!MultiUser || sessionId < -2) return;
  size_t index = size_t(sessionId + 2);
  if (index >= page->SessionValidity.size()) page->SessionValidity.resize(index + 1);
  const TVexDTPCCurrentTable table = TablePagesCache.CurrentTable(sessionId).value_or(
      TVexDTPCCurrentTable{});
  page->SessionValidity[index] = {table.TableVersion, true, table.TableId};
}

// Compares the 4-byte change counter on disk with the cached copy's. A mismatch rereads the whole
// page.
void TVexDiskPageManager::RevalidatePage(TVexPage* page) {
  if (!MultiUser || !page->Buffer) return;
  uint8_t bytes[4];
  int32_t onDisk = kChangeCounterReadFailed;
  if (DatabaseFile.ReadBuffer(bytes, GetPageOffset(page->PageNo) + kPhChangeCounter, 4))
    onDisk = ReadInt32LE(bytes);
  // An unreadable counter, or one equal to the cached copy's, keeps the buffer. The on-disk value
  // is still copied into the buffer.
  if (onDisk == kChangeCounterReadFailed || onDisk == PageChangeCounter(page->Buffer)) {
    SetPageChangeCounter(page->Buffer, onDisk);
    return;
  }
  ReadPage(page);
}

int64_t TVexDiskPageManager::StorageCapacity() {
  // Only whole pages count. A file of FirstPageOffset + 10 pages + 100 bytes answers 10 *
  // PageDataSize; a file shorter than the fixed area answers 0.
  int64_t pages = (DatabaseFile.GetSize() - FirstPageOffset) / PageSize;
  return pages > 0 ? pages * PageDataSize : 0;
}

void TVexDiskPageManager::ReservePages(int32_t count) {
  // Any earlier reservation is given back first. A count of 0 or 1 leaves nothing reserved.
  ReleaseReservedPages();
  if (count <= 1) return;
  FinishPendingRollback();
  try {
    ReservedPages_ = FreeSpaceManager->AllocatePages(count);
  } catch (...) {
    WriteFailed_ = true;  // the map may hold pages that nobody owns now
    throw;
  }
  // Reversed so that pop_back in AllocatePage hands pages out in the order the map returned them.
  std::reverse(ReservedPages_.begin(), ReservedPages_.end());
}

void TVexDiskPageManager::ReleaseReservedPages() {
  if (ReservedPages_.empty()) return;
  // The numbers leave the list first: a failure part way leaves the rest marked in the map
  // (found as leaked later), never handed out or given back twice. They were never handed
  // out, so no cached copy of them needs the stamp FreePage writes.
  std::vector<int32_t> pages;
  pages.swap(ReservedPages_);
  FinishPendingRollback();
  try {
    FreeSpaceManager->FreePages(pages);
  } catch (...) {
    WriteFailed_ = true;
    throw;
  }
}

// Pages come from a reservation run whose length doubles on each refill, up to kMaxPageRun. The
// first refill takes 1 page from AllocatePage; later refills take 2, then 4, and so on. Rollback
// and close set the length back to 1.
void TVexDiskPageManager::AllocatePage(TVexPage* page) {
  if (ReservedPages_.empty()) {
    FinishPendingRollback();
    try {
      if (NextPageRun_ <= 1) {
        page->PageNo = FreeSpaceManager->AllocatePage();
      } else {
        ReservedPages_ = FreeSpaceManager->AllocatePages(NextPageRun_);
        std::reverse(ReservedPages_.begin(), ReservedPages_.end());
      }
    } catch (...) {
      WriteFailed_ = true;  // the map may hold pages that nobody owns now
      throw;
    }
    NextPageRun_ = std::min(NextPageRun_ * 2, kMaxPageRun);
  }
  if (!ReservedPages_.empty()) {
    page->PageNo = ReservedPages_.back();
    ReservedPages_.pop_back();
  }
  // The page number is set by one branch or the other before the buffer is allocated.
  page->AllocBuffer();
}

void TVexDiskPageManager::Rollback(int32_t sessionId) {
  // Run length goes back to 1 and unused reserved pages go back to the map before the base
  // rollback runs. A failed release does not stop the rollback.
  NextPageRun_ = 1;
  try {
    ReleaseReservedPages();
  } catch (const EVexException&) {
    // the rest of the run stays marked and is found as leaked at the next open
  }
  TVexPageManager::Rollback(sessionId);
}

void TVexDiskPageManager::FreePage(int32_t pageNo) {
  uint8_t stamp[4];
  // The freed page's on-disk change counter gets the same value ReadPage stamps on a page it could
  // not read.
  WriteInt32LE(stamp, kChangeCounterReadFailed);
  FinishPendingRollback();
  try {
    WritePageFragment(pageNo, kPhChangeCounter, stamp, 4, 20198);
    // The stamp is written before the map frees the page; either failure marks WriteFailed_ and is
    // raised again.
    FreeSpaceManager->FreePage(pageNo);
  } catch (...) {
    WriteFailed_ = true;
    throw;
  }
}

bool TVexDiskPageManager::PageIsEncrypted(const uint8_t* page) const {
  uint16_t type = PageType(page);
  // Map pages (PFS and EAM) are never enciphered, even in an encrypted database.
  return MainHeader.Encrypted != 0 && type != ptPFS && type != ptEAM;
}

bool TVexDiskPageManager::ReadPage(TVexPage* page) {
  if (!page->Buffer) page->AllocBuffer();
  page->ReadFromDisk = true;
  // A failed read yields a zeroed page with a fresh header and the read-failed counter, and
  // answers false; the error is not raised.
  if (!ReadFileRange(page->Buffer, GetPageOffset(page->PageNo), PageSize)) {
    std::memset(page->Buffer, 0, PageSize);
    page->InitHeader();
    SetPageChangeCounter(page->Buffer, kChangeCounterReadFailed);
    return false;
  }
  OpenPageData(page);
  return true;
}

void TVexDiskPageManager::OpenPageData(TVexPage* page) {
  if (!PageIsEncrypted(page->Buffer)) return;
  uint8_t* data = page->Buffer + kPageHeaderSize;
  CodePageData(false, PageCipherId(page->Buffer), data, PageDataSize);
  // The CRC stored at write time covers the plain data, so a wrong key or damaged page fails here.
  if (PageCRC32(data, PageDataSize) != PageDataCRC(page->Buffer))
    throw EVexException(30446, "Decrypt page error. Check CRC failed. PageNo: %d",
                        {page->PageNo});
}

bool TVexDiskPageManager::CodePageData(bool encrypt, uint8_t cipherId, uint8_t* data,
                                       int32_t length) noexcept {
  std::lock_guard<std::mutex> guard(PageCipherLock_);
  try {
    // The cipher is rebuilt when the cipher id or the password differs from the one it was made
    // for. Building it under the lock keeps concurrent page coding on one cipher.
    if (!PageCipher_ || PageCipher_->CipherId() != cipherId ||
        PageCipherPassword_ != Password.Password) {
      PageCipher_.reset();
      PageCipher_ = std::make_unique<TVexPageCipher>(cipherId, Password.Password);
      PageCipherPassword_ = Password.Password;
    }
  } catch (const std::exception&) {
    // This method is noexcept: a cipher that cannot be built answers false instead of raising.
    return false;
  }
  return encrypt ? PageCipher_->Encrypt(data, length) : PageCipher_->Decrypt(data, length);
}

bool TVexDiskPageManager::PrepareForWrite(TVexPage* page) {
  uint8_t* buffer = page->Buffer;
  // Every write moves the change counter on, encrypted or not. Other processes' RevalidatePage
  // compares this counter.
  SetPageChangeCounter(buffer, NextChangeCounter(PageChangeCounter(buffer)));
  if (!page->EncryptOnWrite || !PageIsEncrypted(buffer)) return false;
  uint8_t* data = buffer + kPageHeaderSize;
  SetPageCipherId(buffer, EncryptionControlRecord.CipherId);
  // The cipher id and the CRC of the plain data go into the header before enciphering.
  // OpenPageData checks the deciphered data against that CRC.
  SetPageDataCRC(buffer, PageCRC32(data, PageDataSize));
  if (!CodePageData(true, EncryptionControlRecord.CipherId, data, PageDataSize)) {
    // The data is deciphered again before raising, so the cached page stays plain.
    CodePageData(false, EncryptionControlRecord.CipherId, data, PageDataSize);
    throw EVexException(10469, "Cannot encrypt page. PageNo: %d", {page->PageNo});
  }
  return true;
}

void TVexDiskPageManager::WritePage(TVexPage* page) {
  if (PrepareForWrite(page)) {
    // Declared before the write, so the buffer is made plain again after the write, and also when
    // the write raises.
    TPlainAgain plain(*this, page->Buffer, PageSize);
    SaveBeforeWrite(page->PageNo);
    DatabaseFile.WriteBuffer(page->Buffer, 10469, GetPageOffset(page->PageNo), PageSize);
    return;
  }
  SaveBeforeWrite(page->PageNo);
  DatabaseFile.WriteBuffer(page->Buffer, 10469, GetPageOffset(page->PageNo), PageSize);
}

// The buffers are written back to back from the first page's offset. The pages must have
// consecutive numbers, in ascending order.
void TVexDiskPageManager::WritePages(std::span<TVexPage* const> pages) {
  if (pages.size() == 1) {
    WritePage(pages[0]);
    return;
  }
  // The enciphered pages of the run, deciphered again when this scope ends.
  std::vector<std::unique_ptr<TPlainAgain>> plain;
  std::vector<OsFile::Piece> pieces;
  pieces.reserve(pages.size());
  for (TVexPage* page : pages) {
    // Each enciphered buffer gets its restorer as it is prepared. If a later step raises, the
    // pages done so far are still made plain.
    if (PrepareForWrite(page)) plain.push_back(std::make_unique<TPlainAgain>(*this, page->Buffer, PageSize));
    SaveBeforeWrite(page->PageNo);
    pieces.push_back({page->Buffer, size_t(PageSize)});
  }
  // One call covers the whole run; the restorers in plain decipher every buffer when the method
  // returns.
  DatabaseFile.WriteBuffers(pieces.data(), pieces.size(), 10469, GetPageOffset(pages[0]->PageNo));
}

void TVexDiskPageManager::RemovePage(int32_t sessionId, int32_t pageNo) {
  // Pages the free-space manager uses for its own map cannot be removed.
  if (FreeSpaceManager && FreeSpaceManager->IsMapPage(pageNo))
    throw EVexException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
  TVexPageManager::RemovePage(sessionId, pageNo);
}

void TVexDiskPageManager::CheckPageNumber(int32_t pageNo) const {
  // Guards the cache lookups below, so a negative number or a map page never reaches the base
  // class.
  if (pageNo < 0) throw EVexException(10471, "Invalid PageNo = %d", {pageNo});
  if (FreeSpaceManager && FreeSpaceManager->IsMapPage(pageNo))
    throw EVexException(30434, "Cannot delete PFS or EAM page. PageNo=%d", {pageNo});
}

TVexPage* TVexDiskPageManager::GetPage(int32_t sessionId, int32_t pageNo, bool validate,
                                       uint16_t expectedType) {
  CheckPageNumber(pageNo);
  return TVexPageManager::GetPage(sessionId, pageNo, validate, expectedType);
}

TVexPage* TVexDiskPageManager::GetScanPage(int32_t sessionId, int32_t pageNo,
                                           uint16_t expectedType) {
  CheckPageNumber(pageNo);
  return TVexPageManager::GetScanPage(sessionId, pageNo, expectedType);
}
