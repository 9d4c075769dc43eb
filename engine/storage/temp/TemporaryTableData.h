// TVexTemporaryTableData: one TEMP table (a result table of a query, or a temporary table):
// append-only rows in a temporary record manager, indexes as B-trees in a temporary page
// manager, BLOB values appended to one BLOB store stream. Rows, pages and BLOB values spill
// to temporary files beyond the shared TEMP budget unless the table is InMemory (created
// with temporary files disabled). Rows cannot be changed or deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/base/table/VexTableData.h"
#include "engine/storage/pages/TemporaryPageManager.h"
#include "engine/storage/temp/TemporaryRecordManager.h"

class TVexTemporaryTableData : public TVexTableData {
 public:
  // Size of the in-memory BLOB store of a memory-only table when it is created.
  static constexpr int32_t kMemoryBlobStoreCapacity = 1048576;

  TVexTemporaryTableData(TVexDatabaseData* database, std::string tableName,
                         int32_t writeBufferSize = 10, int32_t growthStep = 1000);
  ~TVexTemporaryTableData() override;

  // ---- Virtual operations in slot order.
  void CreateRecordManager() override;
  // No fields raise 10132; the table takes the cursor's name and no-temporary-files flag.
  void CreateTable(TVexCursor& cursor, const TVexFieldDefs& fieldDefs,
                   const TVexIndexDefs& indexDefs,
                   const TVexConstraintDefs& constraintDefs) override;
  void DeleteTable(TVexCursor* cursor, bool force) override;
  // A new, empty BLOB store; the counters, indexes and rows emptied.
  void EmptyTable(TVexCursor* cursor) override;
  void RenameTable(TVexCursor* cursor, const std::string& newName) override;
  // The InMemory flag stays the one the table was created with.
  void OpenTable(TVexCursor& cursor) override;
  void CreateIndex(const TVexIndexDef& indexDef, TVexCursor& cursor) override;
  void DropIndex(int32_t indexID, TVexCursor& cursor) override;
  int64_t GetRecordNumberLimit(int32_t sessionID) override;
  int64_t RecordIdToNumber(const TVexRecordIDBytes& recordID) override;
  TVexRecordIDBytes NumberToRecordId(int64_t recordNumber) override;
  void SetBlobFromStream(uint8_t* recordBuffer, int32_t fieldNo, TVexStream& blobStream) override;
  TVexOwned<TVexStream> OpenBlobStream(TVexCursor& cursor, int32_t fieldNo, uint8_t mode) override;
  void ReadBlobValue(int32_t sessionID, const uint8_t* recordBuffer, int32_t fieldNo,
                     TVexBlobValue& value) override;
  void WriteBlobValue(uint8_t* recordBuffer, int32_t fieldNo, TVexBlobValue& value) override;
  void ReleaseBlobValue(TVexBlobValue& value) override;
  // The field manager's next counter value, recorded in the cursor's session.
  int64_t GetNextAutoIncValue(TVexCursor& cursor, int32_t fieldNo) override;
  void ReturnAutoIncValue(TVexCursor& cursor, int32_t fieldNo, int64_t value) override;
  // False when the row cannot be stored (an exception inside the insert included). The row
  // is stored as it stands: result tables keep the NULLs of their autoincrement columns.
  bool InsertRecord(TVexCursor& cursor) override;
  // TEMP rows are never deleted or changed: false.
  bool DeleteRecord(TVexCursor& cursor) override;
  bool UpdateRecord(TVexCursor& cursor) override;
  // Row n (the first for n < 2); the cursor is unchanged when there is no row n.
  void GoToPhysicalRecordNumber(TVexCursor& cursor, int64_t recordNumber) override;
  int64_t GetPhysicalRecordNumber(TVexCursor& cursor) override;
  int64_t GetRecordCount(TVexCursor& cursor) override;

  TVexTemporaryRecordManager& Records();

  std::unique_ptr<TVexStream> BlobStore;  // null when the table has no BLOB fields
  int32_t WriteBufferSize;
  int32_t GrowthStep;
  std::unique_ptr<TVexTemporaryPageManager> Pages;

 protected:
  std::unique_ptr<TVexBaseIndexManager> NewIndexManager() override;

 private:
  void CommitFor(TVexCursor* cursor);
  std::unique_ptr<TVexStream> NewBlobStore() const;
  // Appends a value to the store and points the field's slot at it (size 0: NULL).
  void AppendBlob(uint8_t* recordBuffer, int32_t fieldNo, int32_t blockCount,
                  int64_t uncompressedSize, TVexStream* source, const uint8_t* bytes,
                  int64_t storedSize, int32_t nilCode, int32_t seekCode, int32_t writeCode);
};
