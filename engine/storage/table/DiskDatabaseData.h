// TVexDiskDatabaseData: a database file shared by every session of the process. Opens the
// file with its catalogue at the first session, connects sessions in single-user or
// multi-user mode, creates databases and commits with the locks of the modified tables.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/base/table/VexDatabaseData.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"

class TVexDiskTableData;

// What a session brings to the disk engine when it connects; a session class that works on
// disk databases derives from it as well. RepairNeeded is handed back by the first connect.
struct TVexDiskSessionOptions {
  virtual ~TVexDiskSessionOptions() = default;
  TVexPassword Password;
  bool MultiUser = false;
  bool Exclusive = false;
  bool RepairNeeded = false;
  // The durability of commits, when the session asks for one: applied as the file is opened.
  std::optional<TVexDurability> Durability;
};

class TVexDiskDatabaseData : public TVexDatabaseData {
 public:
  explicit TVexDiskDatabaseData(std::string fileName);
  ~TVexDiskDatabaseData() override;

  // Virtual operations in slot order.
  void ConnectSession(TVexBaseSession& session) override;
  void DisconnectSession(TVexBaseSession& session) override;
  bool FreeIfUnused() override;
  void GetTableNames(std::vector<std::string>& names) override;
  void CreateDatabase() override;
  TVexTableData& CreateTableData(TVexCursor& cursor) override;
  int32_t GetNextObjectId() override;
  // Multi-user: the modified tables are locked first (20233), released afterwards.
  void CommitTransaction(TVexBaseSession& session, bool flush) override;
  void RollbackTransaction(TVexBaseSession& session) override;
  void FlushBuffers() override;

  bool IsOpen() const { return Catalog.IsOpen(); }
  // A table changed by the session in its transaction (its lock is needed at commit).
  void TableModified(int32_t sessionId, TVexDiskTableData* table);
  // The table headers the session changed and kept in memory: saved into its pages before
  // it commits, dropped when its changes are undone.
  void FlushTableHeaders(int32_t sessionId);
  void DiscardTableHeaders(int32_t sessionId);
  // Multi-user: the transaction table lock (type 3) the session holds on the table since its
  // first change in the open transaction. It keeps other processes from writing the table
  // until the commit or rollback, and the table stays loaded for it meanwhile.
  bool HoldsTransactionLock(int32_t sessionId, const TVexDiskTableData* table);
  // Records a type 3 lock the session has just taken on the table for its transaction.
  void KeepTransactionLock(int32_t sessionId, TVexDiskTableData* table);

  TVexDiskDatabaseCatalog Catalog;  // page manager, directory, sessions, table list, locks
  TVexPassword Password;
  TVexCreateOptions CreateOptions;  // page size, extent size, sessions of a new database
  // Errors while disconnecting are ignored (the design-time transient mode).
  bool IgnoreDisconnectErrors = false;
  // How far a commit goes to survive failures (full flushes by default).
  TVexDurability Durability = TVexDurability::Full;
  // Pages that leaked (taken by transactions that never committed) were given back at the
  // open, which found that the file had not been closed cleanly.
  int32_t LeakedPagesFreed = 0;
  int32_t CommitLockTries = 2250;
  int32_t CommitLockDelayMs = 40;
  // Tries and base delay of the read lock that table objects made from now on take in
  // multi-user mode before a read gives up with "Table is locked".
  int32_t ReadLockTries = 2250;
  int32_t ReadLockDelayMs = 40;

 private:
  void OpenDatabase(TVexBaseSession& session);
  void CloseDatabase();
  // Releases the table locks taken for the session's commit.
  void ReleaseCommitLocks(int32_t sessionId);
  // Releases the session's transaction locks; tables that no cursor uses are unloaded.
  void ReleaseTransactionLocks(int32_t sessionId);
  std::map<int32_t, std::set<TVexDiskTableData*>> Modified_;
  std::map<int32_t, std::vector<TVexDiskTableData*>> CommitLocks_;
  std::map<int32_t, std::vector<TVexDiskTableData*>> TransactionLocks_;
};
