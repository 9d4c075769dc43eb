// TVexMemoryTableData: one MEMORY table: rows in a memory record manager, indexes as B-trees
// in the table's own memory page manager, BLOB values in memory blocks. Rows can be inserted,
// changed and deleted; everything lives as long as the table object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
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

  std::unique_ptr<TVexMemoryBlobStore> Blobs_;
};
