// A connection of the disk table tests: a database object with its session and cursors on
// one table opened through the table slots, and a field-definition helper.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/VexConstraintManager.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/storage/table/DiskDatabaseData.h"
#include "engine/storage/table/DiskTableData.h"
#include "tests/engine/base/MemoryTableDoubles.h"
#include "tests/engine/base/TestCursor.h"

class TDiskSession : public TMemSession, public TVexDiskSessionOptions {};

// One connection: a database object, its session and a cursor on one table.
struct TConnection {
  TConnection(const std::string& file, bool multiUser = false) : Database(file) {
    Session.MultiUser = multiUser;
    Database.ConnectSession(Session);
  }
  ~TConnection() {
    for (auto& c : Cursors)
      if (Table && c->Opened) Table->CloseTable(*c);
    Database.DisconnectSession(Session);
  }
  TTestCursor& NewCursor(const std::string& tableName = "T", bool exclusive = false) {
    Cursors.push_back(std::make_unique<TTestCursor>());
    TTestCursor& c = *Cursors.back();
    c.TableName = tableName;
    c.Session = &Session;
    c.Exclusive = exclusive;
    return c;
  }
  TVexDiskTableData& TableFor(TTestCursor& c) {
    Table = &static_cast<TVexDiskTableData&>(Database.GetTableData(c));
    return *Table;
  }
  // Opens the table for the cursor and sets up the cursor's record buffer.
  TTestCursor& Open(const std::string& tableName = "T", bool exclusive = false) {
    TTestCursor& c = NewCursor(tableName, exclusive);
    TableFor(c).OpenTable(c);
    c.Opened = true;
    c.TableFields.AssignDefs(Table->FieldManager->FieldDefs());
    c.TableConstraints.AssignDefs(Table->ConstraintManager->ConstraintDefs());
    c.InitFieldDefs();
    Table->GetRecordLayout(c);
    c.RecordBuffer = c.AllocRecordBuffer();
    c.Bof = true;
    return c;
  }
  void Create(const TVexFieldDefs& fields, const TVexIndexDefs& indexes = {},
              const TVexConstraintDefs& constraints = {}, const std::string& name = "T") {
    TTestCursor& c = NewCursor(name);
    TableFor(c).CreateTable(c, fields, indexes, constraints);
  }
  // Table T of one INTEGER field with the user index IX on it.
  void CreateIndexed(const char* field) {
    TVexFieldDefs fields;
    TVexFieldDef& f = fields.AddFieldDef();
    f.Name = field;
    f.SetDataType(vdtInteger, 0);
    TVexIndexDefs indexes;
    indexes.AddIndexDef().Name = "IX";
    indexes[0].SetColumns({field}, {""}, {""});
    Create(fields, indexes);
  }
  // Makes the named index the cursor's active one.
  void UseIndex(TTestCursor& c, const std::string& name) {
    c.IndexDefs = std::make_unique<TVexIndexDefs>();
    c.IndexDefs->AssignDefs(Table->IndexManager->IndexDefs());
    c.SetIndexName(name);
  }
  std::vector<std::string> TableNames() {
    std::vector<std::string> names;
    Database.GetTableNames(names);
    return names;
  }
  void Commit() { Table->CommitSession(Session, false); }

  TVexDiskDatabaseData Database;
  TDiskSession Session;
  std::vector<std::unique_ptr<TTestCursor>> Cursors;
  TVexDiskTableData* Table = nullptr;
};

inline TVexFieldDef& AddField(TVexFieldDefs& defs, const char* name, TVexDataType type,
                              int32_t length = 0) {
  TVexFieldDef& f = defs.AddFieldDef();
  f.Name = name;
  f.SetDataType(type, length);
  return f;
}

