// A cursor for tests of the cursor's own state: the table operations do nothing, and
// InitFieldDefs takes its table's definitions from the test.
#pragma once

#include "engine/base/table/VexCursor.h"

// Table definitions come from the public TableFields and TableConstraints; every table, index,
// blob, edit and session operation is a stub that answers a fixed value.
class TTestCursor : public TVexCursor {
 public:
  // Filled through Field or by direct AddFieldDef calls, and read only when InitFieldDefs runs.
  TVexFieldDefs TableFields;
  TVexConstraintDefs TableConstraints;

  // Hands both lists to SetupFieldDefs, so fields and constraints must be added before this call;
  // later additions are not seen until it runs again.
  void InitFieldDefs() override { SetupFieldDefs(TableFields, TableConstraints); }

  void CreateTable(const TVexFieldDefs&, const TVexIndexDefs&, const TVexConstraintDefs&) override {
  }
  void DeleteTable() override {}
  void EmptyTable() override {}
  void RenameTable(const std::string&) override {}
  void OpenCursor() override {}
  void CloseCursor() override {}
  void LockData() override {}
  void UnlockData() override {}
  // Any lock request is granted, whatever its arguments.
  bool LockTable(int32_t, int32_t, int32_t) override { return true; }
  void UnlockTable(int32_t) override {}
  void CreateIndex(const TVexIndexDef&) override {}
  void DropIndex(const std::string&) override {}
  void DropAllIndexes() override {}
  // Answers false and leaves the name output as passed; IndexExistsForFields does the same.
  bool PrepareIndexForFields(const std::vector<std::string>&, const std::vector<std::string>&,
                             const std::vector<std::string>&, std::string&) override {
    return false;
  }
  bool IndexExistsForFields(const std::vector<std::string>&, const std::vector<std::string>&,
                            const std::vector<std::string>&, std::string&) override {
    return false;
  }
  void CopyFieldValue(int32_t, bool, TVexCursor&, int32_t) override {}
  // With no rows, a record count of 0 and a record number of 0, any walk over this cursor ends at
  // once.
  int32_t GetRecordCount() override { return 0; }
  // Answers vgrEOF in every mode, so a loop driven by this cursor's own GetRecord never delivers a
  // row.
  int32_t GetRecord(TVexGetRecordMode) override { return vgrEOF; }
  void SetRecNo(int32_t) override {}
  int32_t GetRecNo() override { return 0; }
  void First() override {}
  void Last() override {}
  void Refresh() override {}
  int32_t BeginEdit() override { return 0; }
  void CancelEdit(bool) override {}
  int32_t Post(bool) override { return 0; }
  int32_t DeleteRecord() override { return 0; }
  void SetIndex(const std::vector<std::string>&, const std::vector<std::string>&,
                const std::vector<std::string>&, int32_t) override {}
  void SetFilter(const std::string&, uint32_t) override {}
  void ResetFilterCache() override {}
  bool Locate(const std::vector<std::string>&, std::span<const TVexVariant* const>,
              uint32_t) override {
    return false;
  }
  bool FindKey(std::span<const TVexVariant* const>) override { return false; }
  bool Lookup(const std::vector<std::string>&, std::span<const TVexVariant* const>) override {
    return false;
  }
  // No blob stream is ever opened: the answer is always nullptr.
  TVexStream* OpenBlob(int32_t, uint8_t, bool, bool, bool) override { return nullptr; }
  void WriteBlob(int32_t) override {}
  void CloseBlobs(bool) override {}
  // Always 0, so no auto-increment sequence advances.
  int64_t GetNextAutoIncValue(int32_t) override { return 0; }
  void BeginSession() override {}
  void CommitSession() override {}
  void RollbackSession() override {}
  void CheckConstraints() override {}

  // Adds a field of the table.
  TTestCursor& Field(const char* name, TVexDataType type, int32_t length = 0) {
    // Appends a definition with the given name, type and length (0 when omitted) and returns
    // *this, so calls chain as Field(...).Field(...).
    TVexFieldDef& def = TableFields.AddFieldDef();
    def.Name = name;
    def.SetDataType(type, length);
    return *this;
  }
};
