// TVexLocalCursor: the cursor that datasets use on a table of a database object of this
// process. Every table operation runs inside the database object's critical section; in
// multi-user mode edits take the table and record locks between processes, with retries.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/table/VexCursor.h"

class TVexDatabaseData;
class TVexDiskTableData;
class TVexTableData;

class TVexLocalCursor : public TVexCursor {
 public:
  // The cursor works on database (not owned), in session (not owned).
  TVexLocalCursor(TVexDatabaseData& database, TVexBaseSession* session);
  // Closes the cursor; errors while closing are dropped (a destructor never throws).
  ~TVexLocalCursor() override;

  // ---- The 46 operations, in slot order.
  void CreateTable(const TVexFieldDefs& fieldDefs, const TVexIndexDefs& indexDefs,
                   const TVexConstraintDefs& constraintDefs) override;
  void DeleteTable() override;
  void EmptyTable() override;
  void RenameTable(const std::string& newName) override;
  void InitFieldDefs() override;
  void OpenCursor() override;
  void CloseCursor() override;
  void LockData() override;
  void UnlockData() override;
  bool LockTable(int32_t lockType, int32_t retryCount, int32_t delayMs) override;
  void UnlockTable(int32_t lockType) override;
  void RenameField(const std::string& oldName, const std::string& newName) override;
  TVexIndexDefs& GetIndexDefs() override;
  void CreateIndex(const TVexIndexDef& indexDef) override;
  void DropIndex(const std::string& indexName) override;
  void DropAllIndexes() override;
  bool PrepareIndexForFields(const std::vector<std::string>& fieldNames,
                             const std::vector<std::string>& directions,
                             const std::vector<std::string>& caseModes,
                             std::string& indexName) override;
  bool IndexExistsForFields(const std::vector<std::string>& fieldNames,
                            const std::vector<std::string>& directions,
                            const std::vector<std::string>& caseModes,
                            std::string& indexName) override;
  void CopyFieldValue(int32_t fieldNo, bool physical, TVexCursor& destination,
                      int32_t destinationFieldNo) override;
  void InitRecord(uint8_t* buffer, bool applyDefaults) override;
  void FreeRecordBuffer(TVexMemoryBlock& buffer) override;
  int32_t GetRecordCount() override;
  int32_t GetRecord(TVexGetRecordMode mode) override;
  // From the start (BOF) in physical order: the rows come a run at a time from the table, each
  // run tested while the table is held once; otherwise step by step.
  void ScanForward(const std::function<bool()>& visit) override;
  // The table's rows and index entries dropped at once; the cursor stays open.
  void RemoveAllRows() override;
  void SetRecNo(int32_t recNo) override;
  int32_t GetRecNo() override;
  void First() override;
  void Last() override;
  void Refresh() override {}
  int32_t BeginEdit() override;
  void CancelEdit(bool cancelInsert) override;
  int32_t Post(bool insert) override;
  int32_t DeleteRecord() override;
  // Outside multi-user mode the read, the edit and the post (or the delete) run while the
  // database object's critical section is held throughout: no other cursor can change the
  // row in between, so the stored row is the one read, and the post's or delete's check
  // against the stored row uses that image instead of reading the row again (unless the
  // change callback ran a table operation of its own: then the post reads and compares). In
  // multi-user mode the steps and their checks are those of the base cursor.
  int32_t ChangeRecord(const TVexRecordIDBytes& recordID,
                       const std::function<void()>& change) override;
  int32_t DeleteRecordAt(const TVexRecordIDBytes& recordID) override;
  void SetIndex(const std::vector<std::string>& fieldNames,
                const std::vector<std::string>& directions,
                const std::vector<std::string>& caseModes, int32_t keyFieldCount) override;
  // Compiles the filter text as an SQL condition over the cursor's fields.
  void SetFilter(const std::string& filterText, uint32_t options) override;
  void ResetFilterCache() override;
  // options: bit 0 case-insensitive, bit 1 partial key (prefix of texts).
  bool Locate(const std::vector<std::string>& fieldNames,
              std::span<const TVexVariant* const> values, uint32_t options) override;
  bool FindKey(std::span<const TVexVariant* const> keyValues) override;
  bool Lookup(const std::vector<std::string>& fieldNames,
              std::span<const TVexVariant* const> values) override;
  TVexStream* OpenBlob(int32_t fieldNo, uint8_t mode, bool insert, bool edit, bool browse) override;
  void WriteBlob(int32_t fieldNo) override;
  void ReadBlobFieldValue(int32_t fieldNo, const uint8_t* recordBuffer,
                          TVexVariant& value) override;
  void CloseBlobs(bool onlyWritable) override;
  int64_t GetNextAutoIncValue(int32_t fieldNo) override;
  void BeginSession() override;
  void CommitSession() override;
  void RollbackSession() override;
  void SetStatementSavepoint() override;
  void ReleaseStatementSavepoint() override;
  void RollbackToStatementSavepoint() override;
  void CheckConstraints() override;

  // A stream that reads the whole value of a BLOB field of recordBuffer (the record buffer or
  // another buffer of this cursor), owned by the caller and not in the list of open streams.
  std::unique_ptr<TVexStream> OpenBlobReader(int32_t fieldNo, const uint8_t* recordBuffer);
  // Assigns size bytes to a BLOB field of the record buffer (written with the field's
  // compression settings), as OpenBlob for writing, a write and WriteBlob do.
  void StoreBlob(int32_t fieldNo, const void* data, int64_t size);
  // Frees one open stream (no work for a stream that is not open).
  void CloseBlob(TVexStream* stream);
  bool IsBlobField(int32_t fieldNo) const;

  // A key buffer for the active index holding the values of its first columns (count comes
  // back: at most the index's column count). 20258 without an active index.
  TVexMemoryBlock BuildKey(std::span<const TVexVariant* const> values, int32_t& count);

  // ---- Local state.
  TVexDatabaseData* Database;          // not owned
  TVexTableData* TableData = nullptr;  // while open; owned by the database object
  bool Temporary = false;              // a result table of the temporary database
  bool Verify = false;                 // load the table with verification (repair)
  bool UncommittedChanges = false;     // BeginSession outside a transaction
  // Retry bounds of the multi-user locks: tries × pause is the longest wait for each.
  struct TLockRetry {
    int32_t Tries;
    int32_t PauseMs;
  };
  TLockRetry EditTableLock{900, 100};
  TLockRetry RecordLock{100, 15};
  TLockRetry PostTableLock{2250, 40};

 private:
  TVexDiskTableData* DiskTable() const;
  bool MultiUserDisk() const;
  int32_t SessionId() const;
  void CheckOpen() const;
  // Retries an attempt that another process refuses: pauses grow from 1 ms up to the given
  // pause, the whole wait stays within tries × pause and ends at the cursor's LockDeadline.
  // Errors other than a refusal pass on.
  bool Retry(const std::function<bool()>& attempt, TLockRetry bounds) const;
  bool TakeTableLock(uint8_t lockType, TLockRetry bounds);
  // The table lock for a change. Inside a transaction it is the session's transaction lock,
  // taken once and held by the database object until the commit or rollback (so no other
  // process writes the table between the transaction's statements); outside, lockType for
  // this operation only.
  bool TakeWriteLock(uint8_t lockType, TLockRetry bounds);
  bool TakeRecordLock();
  // Whether the table keeps statement savepoints for this cursor now.
  bool KeepsStatementSavepoint() const;
  void ReleaseRecordLock();
  // In multi-user mode a change outside a transaction is committed while its locks are held.
  void CommitUnderLocks();
  // Gives every NULL autoincrement field of the record buffer the table's next counter value,
  // taken through the table object under its lock, so that the constraint check before an
  // insert sees the row as it will be stored; taken gets each field and its value. Result
  // tables are left as they are.
  void FillAutoIncs(std::vector<std::pair<int32_t, int64_t>>& taken);
  // Reads the stored row of the current record into the record buffer; false when it is gone.
  bool ReReadCurrent();
  // Whether two record buffers hold the same row (bytes after text terminators ignored).
  bool SameRow(const uint8_t* a, const uint8_t* b) const;
  void RefreshIndexDefs();
  // Before a value is assigned to a field of a MEMORY table's record buffer: the buffer lets
  // go of the stored row's value, which must outlive a cancelled edit.
  void KeepStoredBlob(uint8_t* recordBuffer, int32_t fieldNo);
  // After an edit of a MEMORY table: posted frees the replaced values of the row, cancelled
  // frees the values assigned since the edit began.
  void DropWrittenBlobs(bool posted);
  void NoteWrittenBlob(int32_t fieldNo);
  // A BLOB value into another cursor's record buffer (either field may be a BLOB).
  void CopyBlobValue(int32_t fieldNo, TVexLocalCursor& target, int32_t targetFieldNo);
  std::vector<int32_t> WrittenBlobFields_;  // BLOB fields assigned in the record buffer
  bool TableLockHeld_ = false;
  uint8_t HeldTableLockType_ = 0;
  bool RecordLockHeld_ = false;
  // Set while ChangeRecord or DeleteRecordAt holds the critical section since the row was read
  // and the edit began: the stored row is the one OldRecordBuffer (an edit) or the record
  // buffer (a delete) holds.
  bool RowAsRead_ = false;
  // Whether the table object KindOf_ keeps its rows in memory.
  const TVexTableData* KindOf_ = nullptr;
  bool MemoryTable_ = false;
  // Reads the row of recordID into the record buffer under the caller's critical section.
  bool ReadRowAt(const TVexRecordIDBytes& recordID);
};
