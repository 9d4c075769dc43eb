// TVexTable: a dataset on one table by name, with its index, key searches, ranges, and the
// table operations (create, delete, empty) and the row copy that the repair uses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/client/dataset/VexDataSet.h"

class TVexLocalCursor;

class TVexTable : public TVexDataSet {
 public:
  explicit TVexTable(std::string name = {});
  ~TVexTable() override;

  const std::string& TableName() const { return TableName_; }
  void SetTableName(const std::string& name);
  // The active index by name, or an index for the fields "A;B" (found or made temporary).
  const std::string& IndexName() const { return IndexName_; }
  void SetIndexName(const std::string& name);
  const std::string& IndexFieldNames() const { return IndexFieldNames_; }
  void SetIndexFieldNames(const std::string& names);
  bool Exclusive = false;
  bool DisableTempFiles = false;
  // Marks a result table of the temporary database ("TEMP").
  void SetTemporary(bool temporary);
  // Opening loads the table with verification and repairs its record page index.
  bool Verify = false;
  bool Exists();

  // Definitions for CreateTable (also filled from the table when it opens).
  TVexFieldDefs FieldDefs;
  TVexIndexDefs IndexDefs;
  TVexConstraintDefs ConstraintDefs;

  // ---- Table operations (the dataset must be closed).
  // 20182 "Cannot perform '%s' operation on a database in transaction".
  void CreateTable();
  void DeleteTable();
  void EmptyTable();
  // Structure changes on the closed table, through an exclusive cursor of their own (another
  // user of the table makes them fail with the engine's error).
  void RenameTable(const std::string& newName);
  void RenameField(const std::string& oldName, const std::string& newName);
  void AddIndex(const TVexIndexDef& indexDef);
  void DeleteIndex(const std::string& indexName);

  // ---- Key searches and ranges on the active index.
  bool FindKey(const std::vector<TVexVariant>& keyValues);
  void SetRange(const std::vector<TVexVariant>& startValues,
                const std::vector<TVexVariant>& endValues);
  void CancelRange();

  // Appends every row of this (open) table to destination (open, same field layout or
  // convertible field by field); progress gets the rows done so far and answers whether to
  // go on. Answers false when stopped. The rows are committed once at the end.
  bool CopyRowsTo(TVexTable& destination, const std::function<bool(int64_t)>& progress = {});
  // Appends every row of this (open) table to destination (open), each field into the field
  // of the same name (converted); destination fields without a source start with their
  // defaults. A row the destination refuses raises its error and nothing is committed.
  void CopyRowsByNameTo(TVexTable& destination);

 protected:
  std::unique_ptr<TVexCursor> CreateCursor() override;
  void AfterCursorOpened() override;

 private:
  std::unique_ptr<TVexLocalCursor> NewCursor();
  TVexMemoryBlock KeyBuffer(const std::vector<TVexVariant>& values, int32_t& count);
  void ApplyIndex();
  std::string TableName_;
  std::string IndexName_;
  std::string IndexFieldNames_;
  bool Temporary_ = false;
};
