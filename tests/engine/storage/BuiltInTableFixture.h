// A table of one of the built-in databases (TEMP or MEMORY) opened by one cursor, with
// helpers to insert rows of integer and text fields, move the cursor and read rows back in the
// cursor's order; and a guard that sets the shared TEMP memory budget for one test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/table/VexTableData.h"
#include "engine/storage/temp/TemporaryMemoryBudget.h"
#include "tests/engine/base/MemoryTableDoubles.h"
#include "tests/engine/base/TestCursor.h"

// Sets the shared TEMP budget for the life of the object (and computes it again afterwards).
class TTempBudgetGuard {
 public:
  explicit TTempBudgetGuard(int64_t bytes) { TVexTemporaryMemoryBudget::Instance().SetLimit(bytes); }
  ~TTempBudgetGuard() { TVexTemporaryMemoryBudget::Instance().SetLimit(-1); }
  TTempBudgetGuard(const TTempBudgetGuard&) = delete;
  TTempBudgetGuard& operator=(const TTempBudgetGuard&) = delete;
};

template <class TDatabase, class TTable>
class TBuiltInTable {
 public:
  explicit TBuiltInTable(TDatabase& database, const std::string& name = "T")
      : Database(database) {
    Cursor.TableName = name;
    Cursor.Session = &Session;
    Database.ConnectSession(Session);
  }
  ~TBuiltInTable() {
    if (Table && Cursor.Opened) Table->CloseTable(Cursor);
    Database.DisconnectSession(Session);
  }

  TBuiltInTable& Field(const char* name, TVexDataType type, int32_t length = 0) {
    TVexFieldDef& def = Fields.AddFieldDef();
    def.Name = name;
    def.SetDataType(type, length);
    return *this;
  }
  TBuiltInTable& Index(const char* name, const std::vector<std::string>& columns) {
    TVexIndexDef& def = Indexes.AddIndexDef();
    def.Name = name;
    def.SetColumns(columns, std::vector<std::string>(columns.size()),
                   std::vector<std::string>(columns.size()));
    return *this;
  }

  // Creates the table from the fields and indexes given so far and opens it for the cursor.
  TTable& Create() {
    Table = &static_cast<TTable&>(Database.GetTableData(Cursor));
    Table->CreateTable(Cursor, Fields, Indexes, Constraints);
    Table->OpenTable(Cursor);
    Cursor.Opened = true;
    Cursor.TableFields.AssignDefs(Table->FieldManager->FieldDefs());
    Cursor.InitFieldDefs();
    Table->GetRecordLayout(Cursor);
    Cursor.RecordBuffer = Cursor.AllocRecordBuffer();
    Cursor.Bof = true;
    return *Table;
  }

  // Inserts a row: field 0 = a (NULL when absent), field 1 = text when given.
  bool Insert(std::optional<int64_t> a, const std::optional<std::string>& text = std::nullopt) {
    Cursor.InitRecord(Cursor.RecordBuffer.Data(), false);
    SetInt(0, a);
    if (text) SetText(1, *text);
    return Table->InsertRecord(Cursor);
  }
  void SetInt(int32_t fieldNo, std::optional<int64_t> value) {
    TVexVariant v;
    if (value) v.SetAsLargeInt(*value);
    Cursor.SetFieldValue(v, fieldNo, nullptr, true);
  }
  void SetText(int32_t fieldNo, const std::string& text) {
    TVexVariant v;
    v.SetAsString(text);
    Cursor.SetFieldValue(v, fieldNo, nullptr, true);
  }
  std::optional<int64_t> Int(int32_t fieldNo = 0) const {
    TVexVariant v;
    Cursor.GetFieldValue(v, fieldNo, true);
    if (v.IsNull()) return std::nullopt;
    return v.AsLargeInt();
  }
  std::string Text(int32_t fieldNo = 1) const {
    TVexVariant v;
    Cursor.GetFieldValue(v, fieldNo, true);
    return v.IsNull() ? "<null>" : v.AsString();
  }

  // Makes the named index the cursor's active one (empty name: physical order).
  void UseIndex(const std::string& name) {
    Cursor.IndexDefs = std::make_unique<TVexIndexDefs>();
    Cursor.IndexDefs->AssignDefs(Table->IndexManager->IndexDefs());
    Cursor.SetIndexName(name);
  }
  void First() {
    Cursor.Bof = true;
    Cursor.Eof = false;
  }
  void Last() {
    Cursor.Bof = false;
    Cursor.Eof = true;
  }
  // Field fieldNo of every row from First (grmNext) or Last (grmPrior); -1 for NULL.
  std::vector<int64_t> Scan(int32_t fieldNo = 0, TVexGetRecordMode mode = grmNext) {
    mode == grmNext ? First() : Last();
    std::vector<int64_t> values;
    while (Table->GetRecord(Cursor, mode) == vgrOK) values.push_back(Int(fieldNo).value_or(-1));
    return values;
  }
  // Puts the cursor on the row with physical record number n.
  void GoTo(int64_t n) { Table->GoToPhysicalRecordNumber(Cursor, n); }

  TDatabase& Database;
  TMemSession Session;
  TTestCursor Cursor;
  TVexFieldDefs Fields;
  TVexIndexDefs Indexes;
  TVexConstraintDefs Constraints;
  TTable* Table = nullptr;
};
