// The import from licence databases whose text fields are MEMO or WIDEMEMO fields, as another
// program may declare them: the licence names and titles reach the server database exactly as
// from the demo's STRING fields. The engine database is opened as the tool opens it; the two
// statements of the import run through the tool's query, and also answered by reading the
// tables through table datasets, every value going through the tool's own field conversion.
#include <sqlite3.h>

#include <QLineEdit>
#include <QPushButton>

#include "app/DemoData.h"
#include "app/VexLicenseDatabase.h"
#include "engine/client/dataset/VexTable.h"
#include "tests/app/AppFixture.h"

namespace {

// The import's two statements over tLicense and tLicenseTitles of the database component
// "LicenseManager": the licence IDs, and one licence with each of its titles.
class TTableLicenseQuery : public ILicenseQuery {
 public:
  TTableLicenseQuery() {
    licences_.SetDatabaseName("LicenseManager");
    licences_.SetTableName("tLicense");
    titles_.SetDatabaseName("LicenseManager");
    titles_.SetTableName("tLicenseTitles");
  }
  void SetSQLText(const std::string& text) override {
    Close();
    sql_ = text;
  }
  std::string SQLText() const override { return sql_ + "\r\n"; }
  void SetParamInteger(const std::string&, int64_t value) override { id_ = value; }
  void Open() override {
    licences_.Open();
    join_ = sql_.find(":ID") != std::string::npos;
    if (!join_) return;
    TVexVariant key;
    key.SetAsLargeInt(id_);
    titles_.Open();
    if (!licences_.Locate("fLicenseID", {key})) titles_.Last();
    First();
  }
  void First() override {
    if (!join_) return licences_.First();
    titles_.First();
    Skip();
  }
  void Next() override {
    if (!join_) return licences_.Next();
    titles_.Next();
    Skip();
  }
  bool Eof() const override { return join_ ? titles_.Eof() : licences_.Eof(); }
  void Close() override {
    titles_.Close();
    licences_.Close();
  }
  TADOValue FieldValue(const std::string& name) const override {
    const bool title = join_ && name == "fTitleString";
    return LicenseFieldValue((title ? titles_ : licences_).FieldByName(name));
  }

 private:
  void Skip() {
    while (!titles_.Eof() && titles_.FieldByName("fLicenseID").AsInteger() != id_) titles_.Next();
  }
  std::string sql_;
  int64_t id_ = 0;
  bool join_ = false;
  TVexTable licences_{"tLicense"};
  TVexTable titles_{"tLicenseTitles"};
};

// The tool's engine database, with the statements answered as above.
class TTableLicenseDatabase : public ILicenseDatabase {
 public:
  void SetFileName(const std::string& path) override { database_.SetFileName(path); }
  void Open() override { database_.Open(); }
  void Close() override {
    query_.Close();
    database_.Close();
  }
  bool Connected() const override { return database_.Connected(); }
  ILicenseQuery& Query() override { return query_; }

 private:
  TVexLicenseDatabase database_;
  TTableLicenseQuery query_;
};

class MemoLicenceImportTest : public AppFixture {
 protected:
  // Imports the demo licences stored with the given text fields into a new server database
  // and answers its rows as "licence|quantity|title" texts.
  // throughQuery: the tool's own database and query run the statements (SQL); otherwise
  // table datasets answer them.
  std::vector<std::string> Import(TLicenseTextFields fields, const std::string& name,
                                  bool throughQuery = false) {
    const std::string server = ServerFile(name);
    CreateServerDatabase(server, 6);
    const std::string file = dir_ + "/" + name + ".vex";
    CreateLicenseDatabase(file, fields);
    std::unique_ptr<ILicenseDatabase> database;
    if (throughQuery)
      database = std::make_unique<TVexLicenseDatabase>();
    else
      database = std::make_unique<TTableLicenseDatabase>();
    form_ = std::make_unique<TfrmMain>(dialogs_, SelfPath(), std::move(database));
    form_->edtServer->setText(QString::fromStdString(name));
    form_->ConnectServer();
    form_->edtLicDatabase->setText(QString::fromStdString(file));
    form_->ConnectLicenseDatabase();
    EXPECT_TRUE(form_->btnImport->isEnabled());
    form_->btnImportClick();
    EXPECT_TRUE(form_->Imported()) << LogMessages().join("\n").toStdString();
    form_.reset();
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_open(server.c_str(), &db);
    sqlite3_exec(
        db,
        "SELECT l.Description, l.LicenseQty, t.Title FROM Licenses l JOIN LicenseTitles t ON "
        "t.LicenseID = l.ID ORDER BY t.ID",
        [](void* out, int n, char** values, char**) {
          std::string row;
          for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i]);
          static_cast<std::vector<std::string>*>(out)->push_back(row);
          return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    return rows;
  }
};

TEST_F(MemoLicenceImportTest, MemoAndWideMemoTextsImportAsTheirStringForm) {
  const std::vector<std::string> expected = Import(TLicenseTextFields::String, "PLAIN");
  ASSERT_GE(expected.size(), 40u);
  EXPECT_EQ(expected.front(), "Atlas Cartographie|8|Seat 1 of Atlas Cartographie");
  EXPECT_NE(std::find(expected.begin(), expected.end(),
                      "Bodø Survey Suite|15|Seat 1 of Bodø Survey Suite"),
            expected.end());
  EXPECT_EQ(Import(TLicenseTextFields::Memo, "MEMO"), expected);
  EXPECT_EQ(Import(TLicenseTextFields::WideMemo, "WIDE"), expected);
}

TEST_F(MemoLicenceImportTest, MemoTextsImportThroughTheToolsQueries) {
  const std::vector<std::string> expected = Import(TLicenseTextFields::String, "PLAIN", true);
  ASSERT_GE(expected.size(), 40u);
  EXPECT_EQ(expected.front(), "Atlas Cartographie|8|Seat 1 of Atlas Cartographie");
  EXPECT_EQ(Import(TLicenseTextFields::Memo, "MEMO", true), expected);
  EXPECT_EQ(Import(TLicenseTextFields::WideMemo, "WIDE", true), expected);
}

}  // namespace
