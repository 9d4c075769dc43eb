// Helpers of the client tests: a database file with one table "Items" (ID INTEGER,
// NAME STRING(40), PRICE FLOAT; index IX_ID on ID) made through the components, and prompts
// that answer from a script and record what was asked.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/client/dataset/VexTable.h"
#include "engine/client/prompts/VexPrompts.h"
#include "engine/client/session/VexDatabase.h"
#include "tests/engine/storage/StorageTestUtil.h"

// Defines the Items table on a table component.
inline void DefineItems(TVexTable& table) {
  table.SetTableName("Items");
  TVexFieldDef& id = table.FieldDefs.AddFieldDef();
  id.Name = "ID";
  id.SetDataType(vdtInteger, 0);
  TVexFieldDef& name = table.FieldDefs.AddFieldDef();
  name.Name = "NAME";
  name.SetDataType(vdtString, 40);
  TVexFieldDef& price = table.FieldDefs.AddFieldDef();
  price.Name = "PRICE";
  price.SetDataType(vdtFloat, 0);
  TVexIndexDef& index = table.IndexDefs.AddIndexDef();
  index.Name = "IX_ID";
  index.SetColumns({"ID"}, {""}, {""});
}

inline std::string ItemName(int i) {
  return "item " + std::to_string(i);
}

// Creates fileName with Items holding rows (ID i, NAME "item i", PRICE i / 4; the NAME of
// every tenth row NULL), i = 1..rows, in descending ID order.
inline void MakeItemsDb(const std::string& fileName, int rows, const std::string& password = {},
                        uint8_t cryptoAlgorithm = 0) {
  TVexDatabase db("Maker");
  db.SetDatabaseName("ItemsMaker");
  db.SetDatabaseFileName(fileName);
  db.Password = password;
  db.CryptoAlgorithm = cryptoAlgorithm;
  db.CreateDatabase();
  db.Open();
  TVexTable table;
  table.SetDatabaseName("ItemsMaker");
  DefineItems(table);
  table.CreateTable();
  table.Open();
  for (int i = rows; i >= 1; --i) {
    table.Insert();
    table.FieldByName("ID").SetAsInteger(i);
    if (i % 10 != 0) table.FieldByName("NAME").SetAsString(ItemName(i));
    table.FieldByName("PRICE").SetAsFloat(i / 4.0);
    table.Post();
  }
}

// Prompts that answer from queues and count the questions.
class TScriptedPrompts : public IVexPrompts {
 public:
  TScriptedPrompts() { SetVexPrompts(this); }
  ~TScriptedPrompts() override { SetVexPrompts(nullptr); }

  bool AskPassword(const std::string&, std::string& password) override {
    ++PasswordAsked;
    if (Passwords.empty()) return false;  // Cancel
    password = Passwords.front();
    Passwords.pop_front();
    return true;
  }
  void ShowInformation(const std::string& text) override { Shown.push_back(text); }
  void ShowWarning(const std::string& text) override { Shown.push_back(text); }
  bool Confirm(const std::string& text) override {
    Questions.push_back(text);
    return ConfirmAnswer;
  }
  std::unique_ptr<IVexProgress> StartProgress(const std::string& message) override {
    Shown.push_back(message);
    return std::make_unique<TProgress>(*this);
  }

  std::deque<std::string> Passwords;  // one per OK; empty: Cancel
  bool ConfirmAnswer = false;
  int AbortAtPercent = 1000;  // Report answers false from this percent on
  int PasswordAsked = 0;
  std::vector<std::string> Questions;
  std::vector<std::string> Shown;
  std::vector<int> Reports;

 private:
  class TProgress : public IVexProgress {
   public:
    explicit TProgress(TScriptedPrompts& owner) : Owner_(owner) {}
    bool Report(int percent) override {
      Owner_.Reports.push_back(percent);
      return percent < Owner_.AbortAtPercent;
    }

   private:
    TScriptedPrompts& Owner_;
  };
};

// The rows of Items in index order as "ID|NAME|PRICE" ("<null>" for NULL).
inline std::vector<std::string> ItemRows(TVexTable& table) {
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    TVexField& name = table.FieldByName("NAME");
    rows.push_back(std::to_string(table.FieldByName("ID").AsInteger()) + "|" +
                   (name.IsNull() ? "<null>" : name.AsString()) + "|" +
                   std::to_string(table.FieldByName("PRICE").AsFloat()));
  }
  return rows;
}
