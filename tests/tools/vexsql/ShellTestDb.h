// A small database for the shell's tests: table Notes (ID INTEGER, NAME STRING(40), BODY MEMO,
// PRICE FLOAT; primary key PK_Notes on ID, index IX_Name on NAME descending and
// case-insensitive) with rows that hold NULL, the empty text (which the engine keeps as NULL),
// accents, quotes and line breaks, and an empty table [Order Lines] whose name needs brackets.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"

struct TShellNote {
  int Id;
  const char* Name;  // UTF-8; null for NULL
  const char* Body;  // UTF-8; null for NULL
  double Price;
};

inline constexpr TShellNote kShellNotes[] = {
    {1, "Crème brûlée", "first line\nsecond line", 2.5},
    {2, nullptr, nullptr, 0},
    {3, "", "", -1.25},
    {4, "say \"hi\", 'x'", "a,b", 1e20},
};

// A temporary folder removed with the object.
class TShellTempDir {
 public:
  TShellTempDir() {
    char pattern[] = "/tmp/vexsql_test_XXXXXX";
    Path = mkdtemp(pattern);
  }
  ~TShellTempDir() { std::filesystem::remove_all(Path); }
  TShellTempDir(const TShellTempDir&) = delete;
  TShellTempDir& operator=(const TShellTempDir&) = delete;
  std::string Path;
};

// Makes the database; answers whether the MEMO values could be written (an engine without
// MEMO writes leaves BODY NULL).
inline bool MakeShellTestDb(const std::string& fileName, const std::string& password = {}) {
  bool memoWritten = true;
  const std::string name = VexUniqueName("ShellTestDb");
  TVexDatabase db(name);
  db.SetDatabaseName(name);
  db.SetDatabaseFileName(fileName);
  db.Password = password;
  db.CryptoAlgorithm = password.empty() ? 0 : 1;
  db.CreateDatabase();
  db.Open();
  TVexTable notes;
  notes.SetDatabaseName(name);
  notes.SetTableName("Notes");
  const auto add = [&](const char* field, TVexDataType type, int32_t length) {
    TVexFieldDef& f = notes.FieldDefs.AddFieldDef();
    f.Name = field;
    f.SetDataType(type, length);
  };
  add("ID", vdtInteger, 0);
  add("NAME", vdtString, 40);
  add("BODY", vdtMemo, 0);
  add("PRICE", vdtFloat, 0);
  TVexIndexDef& pk = notes.IndexDefs.AddIndexDef();
  pk.Name = "PK_Notes";
  pk.SetColumns({"ID"}, {""}, {""});
  pk.Primary = 1;
  pk.Unique = 1;
  TVexIndexDef& byName = notes.IndexDefs.AddIndexDef();
  byName.Name = "IX_Name";
  byName.SetColumns({"NAME"}, {"DESC"}, {"NO_CASE"});
  notes.CreateTable();
  notes.Open();
  for (const TShellNote& note : kShellNotes) {
    notes.Insert();
    notes.FieldByName("ID").SetAsInteger(note.Id);
    if (note.Name) notes.FieldByName("NAME").SetAsString(Utf8ToAnsi(note.Name));
    if (note.Body && memoWritten) {
      try {
        notes.FieldByName("BODY").SetAsString(Utf8ToAnsi(note.Body));
      } catch (const EVexException&) {
        memoWritten = false;
      }
    }
    if (note.Name || note.Body) notes.FieldByName("PRICE").SetAsFloat(note.Price);
    notes.Post();
  }
  notes.Close();
  TVexTable lines;
  lines.SetDatabaseName(name);
  lines.SetTableName("Order Lines");
  TVexFieldDef& f = lines.FieldDefs.AddFieldDef();
  f.Name = "Qty";
  f.SetDataType(vdtSmallInt, 0);
  lines.CreateTable();
  return memoWritten;
}
