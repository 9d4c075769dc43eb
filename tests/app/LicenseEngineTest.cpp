// The window on real Vivirav Irarude files through the engine's components: the demo licence
// database connects, a file of another format shows the error and the red status, an
// encrypted copy asks for its password through the engine's prompts, and the Qt prompt
// windows carry their captions.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <map>
#include <set>
#include <tuple>


#include "app/DemoData.h"
#include "app/VexLicenseDatabase.h"
#include "app/VexPassDialog.h"
#include "app/frmWait.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexTable.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ServerRows.h"
#include "tests/engine/client/ClientTestDb.h"

namespace {

class LicenseEngineTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    form_ =
        std::make_unique<TfrmMain>(dialogs_, SelfPath(), std::make_unique<TVexLicenseDatabase>());
  }
  void Connect(const std::string& file) {
    form_->edtLicDatabase->setText(QString::fromStdString(file));
    form_->ConnectLicenseDatabase();
  }
  QColor StatusColour() const {
    return form_->lbLicenseStatus->palette().color(QPalette::WindowText);
  }
  TScriptedPrompts prompts_;
};

TEST_F(LicenseEngineTest, DemoDatabaseConnectsAndHoldsTheDemoLicences) {
  const std::string file = dir_ + "/demo.vex";
  CreateLicenseDatabase(file);
  Connect(file);
  EXPECT_EQ(form_->lbLicenseStatus->text(), "Connected");
  EXPECT_EQ(StatusColour(), clGreen);
  EXPECT_EQ(LogMessages(), QStringList{QString::fromStdString("Database connected : " + file)});
  EXPECT_TRUE(dialogs_.Messages.isEmpty());
  EXPECT_EQ(form_->StepImageIndexes().value(0), 1);
  // The demo's content: a few dozen licences, one name differing only in case, one licence
  // without titles, names with accents.
  TVexTable licences, titles;
  for (TVexTable* t : {&licences, &titles}) t->SetDatabaseName("LicenseManager");
  licences.SetTableName("tLicense");
  titles.SetTableName("tLicenseTitles");
  licences.Open();
  titles.Open();
  // Its structure: a primary index on the licence ID, an index on the titles' licence ID.
  const auto* primary = licences.IndexDefs.FindByName("PK_tLicense");
  ASSERT_NE(primary, nullptr);
  EXPECT_TRUE(primary->Primary);
  ASSERT_EQ(primary->Columns.size(), 1u);
  EXPECT_EQ(primary->Columns[0].FieldName, "fLicenseID");
  ASSERT_NE(titles.IndexDefs.FindByName("IX_tLicenseTitles_fLicenseID"), nullptr);
  ASSERT_EQ(licences.FieldDefs.Count(), 3);
  EXPECT_EQ(licences.FieldDefs[1].Length(), 60);
  EXPECT_EQ(titles.FieldDefs[1].Length(), 80);
  EXPECT_GE(licences.RecordCount(), 24);
  std::set<std::string> upper;
  bool accents = false;
  for (licences.First(); !licences.Eof(); licences.Next()) {
    const std::string name = licences.FieldByName("fLicenseDesc").AsString();
    upper.insert(VexAnsiUpperCase(name));
    for (unsigned char c : name) accents = accents || c >= 0xC0;
  }
  EXPECT_EQ(upper.size(), size_t(licences.RecordCount()) - 1);
  EXPECT_TRUE(accents);
  std::set<int64_t> withTitles;
  for (titles.First(); !titles.Eof(); titles.Next())
    withTitles.insert(titles.FieldByName("fLicenseID").AsInteger());
  EXPECT_EQ(withTitles.size(), size_t(licences.RecordCount()) - 1);
  titles.Close();
  licences.Close();
  // Disconnecting logs and turns red.
  form_->DisconnectLicenseDatabase();
  EXPECT_EQ(form_->lbLicenseStatus->text(), "Disconnected");
  EXPECT_EQ(LogMessages().last(), "Vivirav Irarude Database disconnected");
}

TEST_F(LicenseEngineTest, FileOfAnotherFormatShowsTheErrorAndStaysDisconnected) {
  const std::string file = dir_ + "/notes.txt";
  std::ofstream(file) << std::string(5000, 'x');
  Connect(file);
  EXPECT_EQ(form_->lbLicenseStatus->text(), "Disconnected");
  EXPECT_EQ(StatusColour(), clRed);
  ASSERT_EQ(dialogs_.Messages.size(), 1);
  EXPECT_TRUE(dialogs_.Messages[0].startsWith(
      "The following database error was encountered while opening the Vivirav Irarude "
      "database : \r\n"));
  EXPECT_TRUE(LogMessages().last().startsWith("Vivirav Irarude Database error : "));
  EXPECT_EQ(ReadAll(file), std::vector<uint8_t>(5000, 'x'));
  // The tool stays usable: a good file connects afterwards.
  const std::string good = dir_ + "/good.vex";
  CreateLicenseDatabase(good);
  Connect(good);
  EXPECT_EQ(form_->lbLicenseStatus->text(), "Connected");
}

TEST_F(LicenseEngineTest, EncryptedDatabaseAsksForItsPassword) {
  const std::string file = dir_ + "/secret.vex";
  MakeItemsDb(file, 3, "open sesame", 1);
  prompts_.Passwords = {"wrong", "open sesame"};
  Connect(file);
  EXPECT_EQ(prompts_.PasswordAsked, 2);
  EXPECT_EQ(form_->lbLicenseStatus->text(), "Connected");
  // The component keeps the accepted password: connecting again asks nothing.
  Connect(file);
  EXPECT_EQ(prompts_.PasswordAsked, 2);
  // A fresh window whose question is cancelled: the password error, red status.
  form_.reset();
  form_ = std::make_unique<TfrmMain>(dialogs_, SelfPath(), std::make_unique<TVexLicenseDatabase>());
  prompts_.Passwords.clear();
  Connect(file);
  EXPECT_EQ(form_->lbLicenseStatus->text(), "Disconnected");
  ASSERT_EQ(dialogs_.Messages.size(), 1);
  EXPECT_TRUE(dialogs_.Messages[0].contains("30445"));
}

TEST(LicenseEnginePrompts, WindowsCarryTheirCaptions) {
  TVexPassDialog pass;
  EXPECT_EQ(pass.windowTitle(), "Database authentication");
  EXPECT_EQ(pass.Pass->echoMode(), QLineEdit::Password);
  EXPECT_EQ(pass.cbOk->text(), "OK");
  EXPECT_TRUE(pass.cbOk->isDefault());
  TfrmWait wait;
  EXPECT_EQ(wait.windowTitle(), "Please Wait...");
  wait.Start("Repairing Database...");
  EXPECT_EQ(wait.lbMessage->text(), "Repairing Database...");
  EXPECT_TRUE(wait.Progress(30));
  EXPECT_EQ(wait.pbProgress->value(), 30);
  wait.btnAbort->click();
  EXPECT_FALSE(wait.Progress(40));
  wait.Finish();
  EXPECT_FALSE(wait.isVisible());
}

}  // namespace

namespace {

// The import of the demo licence database through the engine's query: every licence with
// titles arrives with its titles and accents, the case-duplicate is skipped with its warning,
// and the licence without titles is neither imported nor logged.
TEST_F(LicenseEngineTest, DemoDatabaseImportsThroughTheEngine) {
  const std::string server = ServerFile("SRV");
  CreateServerDatabase(server, 6);
  const std::string file = dir_ + "/demo.vex";
  CreateLicenseDatabase(file);
  form_->edtServer->setText("SRV");
  form_->ConnectServer();
  Connect(file);
  ASSERT_TRUE(form_->btnImport->isEnabled());
  form_->lbLog->ClearItems();
  form_->btnImportClick();
  const QStringList log = LogMessages();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.last(), "Import complete");
  EXPECT_EQ(log.count("Skipping [already exisits] \"ZÜRICH PAYROLL\""), 1) << log.join("\n").toStdString();
  EXPECT_EQ(log.filter("Importing \"").size(), 30);  // 32 licences, one without titles, one skipped
  EXPECT_TRUE(log.contains("Importing \"Bodø Survey Suite\""));
  ASSERT_EQ(dialogs_.Messages.size(), 1);
  EXPECT_EQ(dialogs_.Types[0], TMsgDlgType::mtWarning);

  // The server holds the source's rows, read here through the tables themselves: every
  // licence with titles once (the case duplicate and the licence without titles left out),
  // each with its quantity and its titles, accents intact.
  using TRow = TServerTitleRow;
  std::multiset<TRow> expected;
  {
    TVexTable licences, titles;
    for (TVexTable* t : {&licences, &titles}) t->SetDatabaseName("LicenseManager");
    licences.SetTableName("tLicense");
    titles.SetTableName("tLicenseTitles");
    licences.Open();
    titles.Open();
    std::map<int64_t, std::pair<std::string, int64_t>> byId;
    for (licences.First(); !licences.Eof(); licences.Next()) {
      const std::string name = AnsiToUtf8(licences.FieldByName("fLicenseDesc").AsString());
      if (name == "ZÜRICH PAYROLL") continue;
      byId[licences.FieldByName("fLicenseID").AsInteger()] = {
          name, licences.FieldByName("fLicenseQty").AsInteger()};
    }
    for (titles.First(); !titles.Eof(); titles.Next()) {
      const auto it = byId.find(titles.FieldByName("fLicenseID").AsInteger());
      if (it == byId.end()) continue;
      expected.emplace(it->second.first, it->second.second,
                       AnsiToUtf8(titles.FieldByName("fTitleString").AsString()));
    }
  }
  const std::multiset<TRow> imported = ServerTitleRows(server);
  EXPECT_EQ(imported.size(), expected.size());
  EXPECT_TRUE(imported == expected);
  EXPECT_TRUE(imported.count({"Bodø Survey Suite", 1 + (2 * 7) % 25, "Seat 1 of Bodø Survey Suite"}));
}

}  // namespace
