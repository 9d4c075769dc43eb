// TVexDiskDatabaseData: opening and closing the database file with the sessions, creating a
// database, and commits that lock the tables a session changed.
#include "engine/storage/table/DiskDatabaseData.h"

#include <algorithm>
#include <exception>

#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/core/VexExcept.h"
#include "engine/storage/table/DatabaseCheck.h"
#include "engine/storage/table/DiskTableData.h"

// Only the file name is kept here; nothing is opened until the first ConnectSession.
TVexDiskDatabaseData::TVexDiskDatabaseData(std::string fileName)
    : TVexDatabaseData(std::move(fileName)) {}

TVexDiskDatabaseData::~TVexDiskDatabaseData() {
  // The table objects use the catalogue's page manager: they go first.
  Tables.clear();
}

// Runs only from the first ConnectSession, under CriticalSection. A session that is not a
// TVexDiskSessionOptions opens single-user and not exclusive, with the stored Password. Password,
// multiUser and readOnly are copied back after Catalog.Open, so whatever values it settles on
// become the database's. The create options are then read from the open file, so a later
// CreateDatabase uses its page and extent sizes.
void TVexDiskDatabaseData::OpenDatabase(TVexBaseSession& session) {
  auto* options = dynamic_cast<TVexDiskSessionOptions*>(&session);
  TVexPassword password = options ? options->Password : Password;
  bool multiUser = options && options->MultiUser;
  const bool exclusive = options && options->Exclusive;
  bool readOnly = ReadOnly;
  const bool repairNeeded = Catalog.Open(FileName, password, multiUser, exclusive, readOnly);
  Password = password;
  MultiUser = multiUser;
  ReadOnly = readOnly;
  PageManager = Catalog.PageManager.get();
  // A session's own durability replaces the stored one. The page manager gets the resulting value
  // either way.
  if (options && options->Durability) Durability = *options->Durability;
  Catalog.PageManager->Durability = Durability;
  CreateOptions.PageSize = Catalog.PageSizeForCreate;
  CreateOptions.ExtentSize = Catalog.ExtentSizeForCreate;
  CreateOptions.MaxConnections = Catalog.MaxConnections;
  // The repair flag can only be handed back to a session that carries options.
  if (options) options->RepairNeeded = repairNeeded;
}

// Tables go before the catalogue closes, because they use its page manager. The three bookkeeping
// maps hold table pointers, so they are cleared with the tables.
void TVexDiskDatabaseData::CloseDatabase() {
  Tables.clear();
  Modified_.clear();
  CommitLocks_.clear();
  TransactionLocks_.clear();
  PageManager = nullptr;
  Catalog.Close();
}

void TVexDiskDatabaseData::ConnectSession(TVexBaseSession& session) {
  std::lock_guard guard(CriticalSection);
  // Decided under the lock, so only one connecting session opens the file.
  const bool firstOpen = !Catalog.IsOpen();
  if (firstOpen) OpenDatabase(session);
  auto* options = dynamic_cast<TVexDiskSessionOptions*>(&session);
  const bool multiUser = options && options->MultiUser;
  try {
    const int32_t sessionId = Catalog.ConnectSession(multiUser);
    // ReadOnly only ever turns on. Once the catalogue reports it, later sessions stay read-only.
    ReadOnly = ReadOnly || Catalog.ReadOnly;
    // The single writer of a file that was not closed cleanly gives back the pages that
    // transactions took and never committed.
    if (firstOpen && Catalog.SingleUserLockHeld && !ReadOnly && Catalog.PageManager->UncleanClose) {
      // The flag is cleared before the attempt, whether or not the freeing succeeds.
      Catalog.PageManager->UncleanClose = false;
      try {
        LeakedPagesFreed = FreeLeakedPages(Catalog);
      } catch (const EVexException&) {
        // A file too damaged to be walked opens all the same; the repair deals with it.
      }
    }
    TVexDatabaseData::ConnectSession(session);
    session.SessionID = sessionId;
  } catch (...) {
    // A failed first connect closes the file again, so the next connect starts from a fresh open.
    // The error still reaches the caller.
    if (Sessions.empty()) CloseDatabase();
    throw;
  }
}

void TVexDiskDatabaseData::DisconnectSession(TVexBaseSession& session) {
  std::lock_guard guard(CriticalSection);
  // A session not listed returns quietly, so a second disconnect does nothing.
  if (std::find(Sessions.begin(), Sessions.end(), &session) == Sessions.end()) return;
  // Changes the session leaves uncommitted go with it.
  DiscardTableHeaders(session.SessionID);
  try {
    Catalog.DisconnectSession(session.SessionID);
  } catch (const Exception&) {
    // When errors are not ignored, the session is still removed before the error propagates, and
    // the last session still closes the file.
    if (!IgnoreDisconnectErrors) {
      TVexDatabaseData::DisconnectSession(session);
      if (Sessions.empty()) CloseDatabase();
      throw;
    }
  }
  Modified_.erase(session.SessionID);
  try {
    ReleaseTransactionLocks(session.SessionID);
  } catch (const Exception&) {
    // The session's lock bytes go with its slot.
  }
  TVexDatabaseData::DisconnectSession(session);
  if (Sessions.empty()) CloseDatabase();
}

bool TVexDiskDatabaseData::FreeIfUnused() {
  return TVexDatabaseData::FreeIfUnused();
}

void TVexDiskDatabaseData::GetTableNames(std::vector<std::string>& names) {
  std::lock_guard guard(CriticalSection);
  // No table list (the file is not open) leaves names untouched.
  if (!Catalog.TableList) return;
  for (const std::string& name : Catalog.TableList->GetTableNames(-2)) names.push_back(name);
}

void TVexDiskDatabaseData::CreateDatabase() {
  std::lock_guard guard(CriticalSection);
  TVexDiskDatabaseCatalog::CreateDatabase(FileName, Password, CreateOptions);
}

TVexTableData& TVexDiskDatabaseData::CreateTableData(TVexCursor& cursor) {
  std::lock_guard guard(CriticalSection);
  // A table object needs the open catalogue's page manager; without it this fails with 20176.
  if (!Catalog.IsOpen()) throw EVexException(20176, "Pointer is nil");
  auto table = std::make_unique<TVexDiskTableData>(this, cursor.TableName);
  table->ReadLockTries = ReadLockTries;
  table->ReadLockDelayMs = ReadLockDelayMs;
  return AddTableData(std::move(table));
}

int32_t TVexDiskDatabaseData::GetNextObjectId() {
  std::lock_guard guard(CriticalSection);
  if (!Catalog.IsOpen()) throw EVexException(20176, "Pointer is nil");
  return Catalog.PageManager->GetNextObjectId();
}

void TVexDiskDatabaseData::TableModified(int32_t sessionId, TVexDiskTableData* table) {
  std::lock_guard guard(CriticalSection);
  // Only multi-user commits lock tables, so single-user mode records nothing.
  if (MultiUser) Modified_[sessionId].insert(table);
}

void TVexDiskDatabaseData::FlushTableHeaders(int32_t sessionId) {
  std::lock_guard guard(CriticalSection);
  for (const auto& table : Tables)
    if (auto* disk = dynamic_cast<TVexDiskTableData*>(table.get());
        disk && disk->HeaderKeptFor(sessionId))
      disk->FlushHeader();
}

void TVexDiskDatabaseData::DiscardTableHeaders(int32_t sessionId) {
  std::lock_guard guard(CriticalSection);
  for (const auto& table : Tables)
    if (auto* disk = dynamic_cast<TVexDiskTableData*>(table.get())) disk->DiscardHeader(sessionId);
}

// Takes no lock of its own: its callers already hold CriticalSection or run inside a commit.
// Releases lock type 4 on each table in the session's commit list.
void TVexDiskDatabaseData::ReleaseCommitLocks(int32_t sessionId) {
  auto it = CommitLocks_.find(sessionId);
  if (it == CommitLocks_.end()) return;
  for (TVexDiskTableData* table : it->second)
    if (table->Storage)
      Catalog.TableLockManager->UnlockTable(sessionId, table->Storage->LocksFile, 4);
  CommitLocks_.erase(it);
}

bool TVexDiskDatabaseData::HoldsTransactionLock(int32_t sessionId,
                                                const TVexDiskTableData* table) {
  std::lock_guard guard(CriticalSection);
  auto it = TransactionLocks_.find(sessionId);
  return it != TransactionLocks_.end() &&
         std::find(it->second.begin(), it->second.end(), table) != it->second.end();
}

void TVexDiskDatabaseData::KeepTransactionLock(int32_t sessionId, TVexDiskTableData* table) {
  std::lock_guard guard(CriticalSection);
  TransactionLocks_[sessionId].push_back(table);
  // The hold count keeps the table loaded while the lock lasts; ReleaseTransactionLocks drops it.
  ++table->TransactionHolds;
}

void TVexDiskDatabaseData::ReleaseTransactionLocks(int32_t sessionId) {
  auto it = TransactionLocks_.find(sessionId);
  if (it == TransactionLocks_.end()) return;
  // The entry is moved out and erased first, so a failed unlock leaves nothing to release twice.
  // Every table still has its hold dropped, and the first failure is rethrown only after all
  // tables are handled.
  std::vector<TVexDiskTableData*> tables = std::move(it->second);
  TransactionLocks_.erase(it);
  std::exception_ptr failure;
  for (TVexDiskTableData* table : tables) {
    try {
      if (table->Storage && table->Storage->LocksFile.StartPageNo() >= 0)
        Catalog.TableLockManager->UnlockTable(sessionId, table->Storage->LocksFile, 3);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    table->DropTransactionHold();
  }
  if (failure) std::rethrow_exception(failure);
}

void TVexDiskDatabaseData::CommitTransaction(TVexBaseSession& session, bool flush) {
  std::lock_guard guard(CriticalSection);
  const int32_t sessionId = session.SessionID;
  // The guard releases the commit locks on every exit, including a failed lock or a failed base
  // commit.
  struct TRelease {
    TVexDiskDatabaseData* Self;
    int32_t SessionId;
    ~TRelease() { Self->ReleaseCommitLocks(SessionId); }
  } release{this, sessionId};
  FlushTableHeaders(sessionId);
  if (MultiUser) {
    // Each modified table with a locks file is locked with type 4, trying CommitLockTries times
    // with the delay given. If one fails, 20233 is raised and the guard frees the locks already
    // taken. The Modified_ entry is erased only when every lock succeeded.
    std::vector<TVexDiskTableData*>& locked = CommitLocks_[sessionId];
    for (TVexDiskTableData* table : Modified_[sessionId]) {
      if (!table->Storage || table->Storage->LocksFile.StartPageNo() < 0) continue;
      if (!Catalog.TableLockManager->LockTable(sessionId, table->Storage->LocksFile, 4,
                                               CommitLockTries, CommitLockDelayMs))
        throw EVexException(20233, "Cannot commit changes. Locks of modified tables failed");
      locked.push_back(table);
    }
    Modified_.erase(sessionId);
  }
  // The base commit runs while the commit locks are held, so no other process writes these tables
  // in between.
  TVexDatabaseData::CommitTransaction(session, flush);
  // The user indexes keep their pages per process: their changes are committed alongside.
  for (const auto& table : Tables)
    if (auto* disk = dynamic_cast<TVexDiskTableData*>(table.get()); disk && disk->IndexPageManager)
      disk->IndexPageManager->Commit(sessionId);
  if (flush && Catalog.PageManager) Catalog.PageManager->DatabaseFile.FlushFileBuffers();
  // Committed: other processes may write the tables again (after the commit locks go).
  ReleaseCommitLocks(sessionId);
  ReleaseTransactionLocks(sessionId);
}

// Headers, commit locks and the modified list are dropped before the rollback. The transaction
// locks are released by the guard only after the base rollback, even when it throws.
void TVexDiskDatabaseData::RollbackTransaction(TVexBaseSession& session) {
  std::lock_guard guard(CriticalSection);
  DiscardTableHeaders(session.SessionID);
  ReleaseCommitLocks(session.SessionID);
  Modified_.erase(session.SessionID);
  // The changes are undone before other processes may write the tables again.
  struct TRelease {
    TVexDiskDatabaseData* Self;
    int32_t SessionId;
    ~TRelease() {
      try {
        Self->ReleaseTransactionLocks(SessionId);
      } catch (const Exception&) {
        // Reported by nobody: a lock byte that cannot be released goes with the session.
      }
    }
  } release{this, session.SessionID};
  TVexDatabaseData::RollbackTransaction(session);
}

void TVexDiskDatabaseData::FlushBuffers() {
  std::lock_guard guard(CriticalSection);
  if (Catalog.PageManager) Catalog.PageManager->DatabaseFile.FlushFileBuffers();
}
