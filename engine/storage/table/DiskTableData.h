// TVexDiskTableData: one table of a disk database shared by every cursor of the process. Its
// stores are a TVexDiskTableStorage; its definitions and counters are kept by the base field,
// index and constraint managers, its user indexes are B-trees in a per-process temporary
// page manager. Implements the table slots with the table locks of multi-user mode.
#pragma once

#include <cstdint>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/VexTableData.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "engine/storage/pages/TemporaryPageManager.h"

class TVexDiskDatabaseData;

class TVexDiskTableData : public TVexTableData {
 public:
  TVexDiskTableData(TVexDiskDatabaseData* database, std::string tableName);
  ~TVexDiskTableData() override;

  // ---- Virtual operations in slot order.
  void CreateRecordManager() override;
  void CreateIndexManager(const TVexIndexDefs& indexDefs) override;
  // Constraint kinds other than primary key, unique, not null and check raise 30040.
  void CreateConstraintManager(const TVexConstraintDefs& constraintDefs) override;
  void CommitSession(TVexBaseSession& session, bool inTransaction) override;
  void RollbackSession(TVexBaseSession& session, bool inTransaction) override;
  // The mark is one in the file's page manager; the undo reads the header (counts, counters,
  // version) as it was and builds the user indexes again from the rows.
  void SetStatementSavepoint(TVexCursor& cursor) override;
  void ReleaseStatementSavepoint(TVexCursor& cursor) override;
  void RollbackToStatementSavepoint(TVexCursor& cursor) override;
  void CreateTable(TVexCursor& cursor, const TVexFieldDefs& fieldDefs,
                   const TVexIndexDefs& indexDefs,
                   const TVexConstraintDefs& constraintDefs) override;
  void DeleteTable(TVexCursor* cursor, bool force) override;
  void EmptyTable(TVexCursor* cursor) override;
  void RenameTable(TVexCursor* cursor, const std::string& newName) override;
  void OpenTable(TVexCursor& cursor) override;
  void CloseTable(TVexCursor& cursor) override;
  void RenameField(const std::string& oldName, const std::string& newName) override;
  void CreateIndex(const TVexIndexDef& indexDef, TVexCursor& cursor) override;
  void DropIndex(int32_t indexID, TVexCursor& cursor) override;
  int64_t GetRecordNumberLimit(int32_t sessionID) override;
  int64_t RecordIdToNumber(const TVexRecordIDBytes& recordID) override;
  TVexRecordIDBytes NumberToRecordId(int64_t recordNumber) override;
  int32_t GetRecord(TVexCursor& cursor, TVexGetRecordMode mode) override;
  int32_t ReadRowRun(TVexCursor& cursor, TVexRowRun& run) override;
  bool FindByCondition(TVexCursor& cursor, TVexExpression* expression,
                       TVexGetRecordMode mode) override;
  bool FindByKey(TVexCursor& cursor, TVexScanSearchCondition& keyCondition,
                 TVexGetRecordMode mode) override;
  // Releases every BLOB cache entry of the record buffer (after checking the BLOB fields).
  void FreeBlobCaches(uint8_t* recordBuffer) override;
  // The BLOB slots: values through the table's BLOB manager, under the table lock.
  void SetBlobFromStream(uint8_t* recordBuffer, int32_t fieldNo, TVexStream& blobStream) override;
  void FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo) override;
  // mode 0 starts a new value, 1 reads the stored one (its pages as the reader asks), 2 reads
  // and changes it (20149 for a field of block size 0, 20248 for a negative size).
  TVexOwned<TVexStream> OpenBlobStream(TVexCursor& cursor, int32_t fieldNo, uint8_t mode) override;
  void ReadBlobValue(int32_t sessionID, const uint8_t* recordBuffer, int32_t fieldNo,
                     TVexBlobValue& value) override;
  void WriteBlobValue(uint8_t* recordBuffer, int32_t fieldNo, TVexBlobValue& value) override;
  void ReleaseBlobValue(TVexBlobValue& value) override;
  bool InsertRecord(TVexCursor& cursor) override;
  bool DeleteRecord(TVexCursor& cursor) override;
  bool UpdateRecord(TVexCursor& cursor) override;
  void GoToRecordNumber(TVexCursor& cursor, int64_t recordNumber) override;
  int64_t GetRecordNumber(TVexCursor& cursor) override;
  void GoToPhysicalRecordNumber(TVexCursor& cursor, int64_t recordNumber) override;
  int64_t GetPhysicalRecordNumber(TVexCursor& cursor) override;
  int64_t GetRecordCount(TVexCursor& cursor) override;
  int64_t GetNextAutoIncValue(TVexCursor& cursor, int32_t fieldNo) override;
  // The counter as the header holds it steps back, and the header is saved in the session.
  void ReturnAutoIncValue(TVexCursor& cursor, int32_t fieldNo, int64_t value) override;
  void RefreshSession(TVexBaseSession& session) override;
  // A restricted cursor's count under the read lock, from a bitmap that follows the header.
  int64_t GetCursorRecordCount(TVexCursor& cursor) override;

  // ---- Stores.
  // The header (row count, counters, version) as the session sees it; a header changed in
  // memory and not yet saved is saved first when another session asks, and is the session's
  // own view when it asks itself.
  void LoadHeader(int32_t sessionId);
  void SaveHeader(int32_t sessionId);
  // Row changes keep the header in memory; it goes to the session's pages before anything
  // reads them as a whole: the session's commit, another session's load, the table's close.
  void FlushHeader();
  // The session's changes are undone: a header kept in memory for it is not saved.
  void DiscardHeader(int32_t sessionId);
  bool HeaderKeptFor(int32_t sessionId) const { return HeaderDirtySession_ == sessionId; }
  void SaveMetadata(int32_t sessionId);

  TVexDiskDatabaseData* DiskDatabase;  // not owned
  std::unique_ptr<TVexDiskTableStorage> Storage;
  std::unique_ptr<TVexTemporaryPageManager> IndexPageManager;
  // Bytes of user index pages a table keeps in memory, and as many again of cached pages of
  // its temporary file; the rest stay in that file (a setting for the process, read when the
  // indexes are built; benchmarks change it).
  static inline int64_t IndexPagesMemoryBytes = int64_t(2) << 20;
  bool StructureChangeInProgress = false;
  // Set by the opening cursor: the first load checks and repairs the record page index.
  bool Verify = false;
  int32_t TableVersion = -1;
  // Sessions holding a transaction lock on the table: it stays loaded while they do, even
  // without a cursor, so that the lock can be released and the commit finds the table.
  int32_t TransactionHolds = 0;
  // One session's transaction lock is gone: without holders and cursors the table unloads.
  void DropTransactionHold();
  // Tries and base delay of the read lock of multi-user mode.
  int32_t ReadLockTries = 2250;
  int32_t ReadLockDelayMs = 40;

 protected:
  std::unique_ptr<TVexBaseIndexManager> NewIndexManager() override;

 private:
  static std::unique_ptr<TVexTemporaryPageManager> NewIndexPageManager();
  TVexDiskRecordManager& Records();
  TVexDiskBlobManager& Blobs();
  // Whether any field keeps its values in the BLOB store.
  bool HasBlobFields() const;
  // The record as stored now (empty when it is gone), for the BLOB values it references.
  void ReadStoredRow(int32_t sessionId, const TVexRecordIDBytes& id, std::vector<uint8_t>& row);
  // Runs op with read lock type 1 of the cursor's session in multi-user mode (code when the
  // lock is refused), with the header reloaded first.
  template <class F>
  auto WithReadLock(TVexCursor& cursor, int32_t code, F&& op) -> decltype(op());
  // Managers from the loaded metadata and header; the user indexes built from the rows.
  void CreateManagersFromStorage(TVexCursor& cursor);
  void FreeManagers();
  void RebuildUserIndexes(TVexCursor* cursor);
  // The header's content changed by the row operation of the cursor: saved in its session.
  void RowChanged(TVexCursor& cursor);
  // Proves nobody else uses the table: its exclusive lock is taken and released at once.
  void ProveUnused(int32_t sessionId);
  // A cursor other than the given one has the table open: 20242.
  void CheckNoOtherCursor(const TVexCursor* cursor) const;
  // Notes the header as it stands before a row change when the session has a statement mark
  // the table has no note of yet, so that an undo to the mark can put it back.
  void NoteHeaderAtMark(int32_t sessionId);
  // The header of the mark being undone, back in memory; false when none was noted for it.
  bool RestoreHeaderAtMark(int32_t sessionId, uint32_t markEpoch);
  static constexpr int32_t kNoSession = INT32_MIN;
  // The session whose header changes are in memory only (kNoSession: none).
  int32_t HeaderDirtySession_ = kNoSession;
  // The header in memory when a session's current statement mark was first passed by a
  // change of the header (one entry per session with a mark).
  struct THeaderAtMark {
    int32_t SessionId = kNoSession;
    uint32_t Epoch = 0;
    bool Dirty = false;
    int64_t RecordCount = 0;
    int32_t TableVersion = 0;
    std::vector<int64_t> Counters;
  };
  std::vector<THeaderAtMark> HeadersAtMark_;
  // The session's entry, moved out of the list (SessionId kNoSession when it has none).
  THeaderAtMark TakeHeaderAtMark(int32_t sessionId);
  int32_t IndexesVersion_ = -1;           // the TableVersion the user indexes were built at
  std::vector<TVexCursor*> LockHolders_;  // cursors that hold their table lock
};
