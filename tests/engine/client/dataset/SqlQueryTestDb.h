// A small database for the SELECT tests: tables T (people with a group), U (their orders),
// E (empty), L (long texts) and the licence tables tLicense and tLicenseTitles, and a helper that runs a statement through a query and
// answers its rows as "a|b|c" texts ("<null>" for NULL) after a header row of column names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "tests/engine/storage/StorageTestUtil.h"

struct TSqlTestColumn {
  const char* Name;
  TVexDataType Type;
  int32_t Length;
};

inline void MakeSqlTable(const std::string& databaseName, const std::string& tableName,
                         const std::vector<TSqlTestColumn>& columns, const char* indexField,
                         const std::vector<std::vector<const char*>>& rows) {
  TVexTable table;
  table.SetDatabaseName(databaseName);
  table.SetTableName(tableName);
  for (const TSqlTestColumn& c : columns) {
    TVexFieldDef& def = table.FieldDefs.AddFieldDef();
    def.Name = c.Name;
    def.SetDataType(c.Type, c.Length);
  }
  if (indexField) {
    TVexIndexDef& index = table.IndexDefs.AddIndexDef();
    index.Name = std::string("IX_") + tableName;
    index.SetColumns({indexField}, {""}, {""});
  }
  table.CreateTable();
  table.Open();
  for (const auto& row : rows) {
    table.Insert();
    for (size_t i = 0; i < row.size(); ++i)
      if (row[i]) table.FieldByName(columns[i].Name).SetAsString(row[i]);
    table.Post();
  }
}

// A statement and the rows it answers.
struct TRowsCase {
  const char* Sql;
  std::vector<std::string> Expected;  // header, then rows in order
};

// A statement and the code of the engine error it raises.
struct TSqlErrorCase {
  const char* Sql;
  int32_t Code;
};

class SqlQueryTest : public ::testing::Test {
 protected:
  // Each statement raises its engine error.
  void ExpectErrorCodes(const std::vector<TSqlErrorCase>& cases) {
    for (const TSqlErrorCase& c : cases) {
      try {
        Run(c.Sql);
        ADD_FAILURE() << c.Sql << ": no error";
      } catch (const EVexException& e) {
        EXPECT_EQ(e.NativeError(), c.Code) << c.Sql << ": " << e.what();
      }
    }
  }

  // Each statement answers its rows; an engine error fails the case and the next one runs.
  void ExpectRows(const std::vector<TRowsCase>& cases) {
    for (const TRowsCase& c : cases) {
      try {
        EXPECT_EQ(Run(c.Sql), c.Expected) << c.Sql;
      } catch (const EVexException& e) {
        ADD_FAILURE() << c.Sql << ": " << e.NativeError() << " " << e.what();
      }
    }
  }

  void SetUp() override {
    file_ = dir_.File("sql.vex");
    db_.SetDatabaseName("SqlDb");
    db_.SetDatabaseFileName(file_);
    db_.CreateDatabase();
    db_.Open();
    MakeSqlTable("SqlDb", "T",
                 {{"ID", vdtInteger, 0}, {"NAME", vdtString, 20}, {"GRP", vdtInteger, 0}}, "ID",
                 {{"3", "cy", "1"},
                  {"1", "ann", "1"},
                  {"2", "bob", "2"},
                  {"5", nullptr, "2"},
                  {"4", "dan", nullptr}});
    MakeSqlTable("SqlDb", "U",
                 {{"OID", vdtInteger, 0}, {"TID", vdtInteger, 0}, {"ITEM", vdtString, 20}},
                 nullptr,
                 {{"10", "1", "pen"},
                  {"11", "1", "ink"},
                  {"12", "3", "cup"},
                  {"13", "9", "mug"},
                  {"14", nullptr, "box"}});
    MakeSqlTable("SqlDb", "E", {{"ID", vdtInteger, 0}, {"NAME", vdtString, 20}}, nullptr, {});
    MakeSqlTable("SqlDb", "L", {{"ID", vdtInteger, 0}, {"TXT", vdtString, 60}}, nullptr,
                 {{"1", "abcdefghijklmnopqrstuvwxyz-2"},
                  {"2", "abcdefghijklmnopqrstuvwxyz-1"},
                  {"3", "abcdefghijklmnopqrstuvwxyz-2"},
                  {"4", "abcdefghijklmnopqrstuvwxyz-1"},
                  {"5", "abcdefghijklmnopqrstuvwxyz-3"}});
    MakeSqlTable("SqlDb", "tLicense",
                 {{"fLicenseID", vdtInteger, 0},
                  {"fLicenseDesc", vdtString, 60},
                  {"fLicenseQty", vdtInteger, 0}},
                 "fLicenseID",
                 {{"1", "Caf\xE9 Ledger", "3"},
                  {"2", "No Titles", "1"},
                  {"3", "Atlas", "7"},
                  {"4", "Z\xFCrich Payroll", "2"}});
    MakeSqlTable("SqlDb", "tLicenseTitles",
                 {{"fLicenseID", vdtInteger, 0}, {"fTitleString", vdtString, 80}}, "fLicenseID",
                 {{"4", "Seat 1"}, {"1", "Seat A"}, {"3", "Seat X"}, {"4", "Seat 2"},
                  {"1", "Seat B"}, {"4", "Seat 3"}});
  }

  // The header (column names joined by "|") followed by the rows.
  std::vector<std::string> Run(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("SqlDb");
    query.SetSQLText(sql);
    for (const auto& [name, value] : Params)
      if (TVexParam* p = query.Params().FindParam(name)) p->SetAsInteger(value);
    query.Open();
    std::vector<std::string> rows;
    std::string header;
    for (int32_t i = 0; i < query.FieldCount(); ++i)
      header += (i ? "|" : "") + query.Fields(i).FieldName();
    rows.push_back(header);
    for (query.First(); !query.Eof(); query.Next()) {
      std::string row;
      for (int32_t i = 0; i < query.FieldCount(); ++i) {
        TVexField& f = query.Fields(i);
        row += (i ? "|" : "") + (f.IsNull() ? std::string("<null>") : f.AsString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  TempDir dir_;
  std::string file_;
  TVexDatabase db_{"SqlDbComponent"};
  std::vector<std::pair<std::string, int64_t>> Params;
};
