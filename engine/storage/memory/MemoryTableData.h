// TVexMemoryTableData: one MEMORY table: rows in a memory record manager, indexes as B-trees
// in the table's own memory page manager, BLOB values in memory blocks. Rows can be inserted,
// changed and deleted; everything lives as long as the table object. Changes take effect at
// once; while a statement runs, an undo log lets a failed statement take its changes back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/base/table/VexTableData.h"
#include "engine/storage/memory/MemoryRecordManager.h"
#include "engine/storage/pages/MemoryPageManager.h"

class TVexMemoryBlobStore;

class TVexMemoryTableData : public TVexTableData {
 public:
  TVexMemoryTableData(TVexDatabaseData* database, std::string tableName, int32_t growthStep = 1000);
  ~TVexMemoryTableData() override;

  // ---- Virtual operations in slot order.
  void CreateRecordManager() override;
  // Constraint kinds other than primary key, unique, not null and check raise 30040.
  void CreateConstraintManager(const TVexConstraintDefs& constraintDefs) override;
  // No fields raise 10025 (not for a per-operation cursor).
  void CreateTable(TVexCursor& cursor, const TVexFieldDefs& fieldDefs,
                   const TVexIndexDefs& indexDefs,
                   const TVexConstraintDefs& constraintDefs) override;
  // The base check, then the table object frees itself unless forced while cursors are open.
  void DeleteTable(TVexCursor* cursor, bool force) override;
  void EmptyTable(TVexCursor* cursor) override;
  void RenameTable(TVexCursor* cursor, const std::string& newName) override;
  void CreateIndex(const TVexIndexDef& indexDef, TVexCursor& cursor) override;
  void DropIndex(int32_t indexID, TVexCursor& cursor) override;
  // Slots in use (record numbers of the bitmaps are slots, which may exceed the count).
  int64_t GetRecordNumberLimit(int32_t sessionID) override;
  int64_t RecordIdToNumber(const TVexRecordIDBytes& recordID) override;
  TVexRecordIDBytes NumberToRecordId(int64_t recordNumber) override;
  void SetBlobFromStream(uint8_t* recordBuffer, int32_t fieldNo, TVexStream& blobStream) override;
  void FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo) override;
  TVexOwned<TVexStream> OpenBlobStream(TVexCursor& cursor, int32_t fieldNo, uint8_t mode) override;
  void ReadBlobValue(int32_t sessionID, const uint8_t* recordBuffer, int32_t fieldNo,
                     TVexBlobValue& value) override;
  void WriteBlobValue(uint8_t* recordBuffer, int32_t fieldNo, TVexBlobValue& value) override;
  void ReleaseBlobValue(TVexBlobValue& value) override;
  bool InsertRecord(TVexCursor& cursor) override;
  bool DeleteRecord(TVexCursor& cursor) override;
  bool UpdateRecord(TVexCursor& cursor) override;
  void GoToPhysicalRecordNumber(TVexCursor& cursor, int64_t recordNumber) override;
  int64_t GetPhysicalRecordNumber(TVexCursor& cursor) override;
  int64_t GetRecordCount(TVexCursor& cursor) override;
  int64_t GetNextAutoIncValue(TVexCursor& cursor, int32_t fieldNo) override;
  void ReturnAutoIncValue(TVexCursor& cursor, int32_t fieldNo, int64_t value) override;
  // A statement's changes (inside a transaction or not) are logged from the savepoint on: its
  // release forgets them, its rollback takes them back, newest first (rows, keys and BLOB
  // values). Savepoints nest; each release or rollback ends the newest.
  void SetStatementSavepoint(TVexCursor& cursor) override;
  void ReleaseStatementSavepoint(TVexCursor& cursor) override;
  void RollbackToStatementSavepoint(TVexCursor& cursor) override;

  TVexMemoryRecordManager& Records();

  std::unique_ptr<TVexMemoryPageManager> Pages;
  int32_t GrowthStep;

 protected:
  std::unique_ptr<TVexBaseIndexManager> NewIndexManager() override;

 private:
  // Commit of the page manager for the cursor's session unless it is in a transaction.
  void CommitFor(TVexCursor* cursor);
  // Frees the BLOB values a stored row refers to.
  void FreeRowBlobs(uint8_t* row);
  // Frees a BLOB value, or, while a row image of the undo log names it, keeps it until the
  // statement ends (its rollback may put the value back into the row). False for a value
  // that is not there.
  bool FreeBlob(int64_t handle);
  // Adds the handles of the BLOB values the row names to handles.
  void CollectRowBlobs(const uint8_t* row, std::unordered_set<int64_t>& handles) const;
  // The row of a slot into the cursor's record buffer and position (for its index keys).
  void LoadRow(TVexCursor& cursor, int32_t slot, const uint8_t* row) const;

  // One logged change: the slot, and the row as it was before for a deletion or an update.
  // Insertions into consecutive slots share one step (Count slots from Slot on).
  struct TUndoStep {
    enum class TKind : uint8_t { Inserted, Deleted, Updated };
    TKind Kind;
    int32_t Slot;
    TVexMemoryBlock Before;
    int32_t Count = 1;
  };
  bool Logging() const { return !SavepointMarks_.empty(); }
  void LogBefore(TUndoStep::TKind kind, int32_t slot, const uint8_t* row);

  std::unique_ptr<TVexMemoryBlobStore> Blobs_;
  std::vector<TUndoStep> Undo_;
  std::vector<size_t> SavepointMarks_;      // Undo_'s size at each open savepoint
  std::unordered_set<int64_t> LoggedBlobs_;  // values named by a logged row image
  std::vector<int64_t> DeferredFrees_;       // freed while logged: freed when the log ends
};
