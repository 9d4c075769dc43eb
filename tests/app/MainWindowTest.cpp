// The main window: start-up, settings, the server connection and its version check, the
// steps list, the log and its clipboard form, with real SQLite server files.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/DemoData.h"
#include "app/brFileVer.h"
#include "platform/FileVersion.h"
#include "tests/app/AppFixture.h"

namespace {

// Status labels show their state by the window-text colour of their palette, which the tests
// compare with clRed and clGreen.
QColor LabelColour(QLabel* label) {
  return label->palette().color(QPalette::WindowText);
}

// The UNC path the window builds for server SRV; with the fixture's mount root and no GVfs mount,
// it maps to the file ServerFile("SRV") returns.
const char kServerPath[] = "\\\\SRV\\Dudir$\\tyx.mdb";

}  // namespace

// SetUp removed the settings file, so FormCreate starts with empty edits: both statuses are red,
// no step is done, Import is disabled and the licence database is never opened.
TEST_F(AppFixture, StartWithoutSettings) {
  form_->FormCreate();
  EXPECT_EQ(form_->edtServer->text(), "");
  EXPECT_EQ(form_->edtLicDatabase->text(), "");
  EXPECT_EQ(form_->lbServerStatus->text(), "Disconnected");
  EXPECT_EQ(form_->lbLicenseStatus->text(), "Disconnected");
  EXPECT_EQ(LabelColour(form_->lbServerStatus), clRed);
  EXPECT_EQ(LabelColour(form_->lbLicenseStatus), clRed);
  EXPECT_EQ(form_->StepImageIndexes(), (QList<int>{0, 0, 2}));
  EXPECT_FALSE(form_->btnImport->isEnabled());
  EXPECT_TRUE(form_->lbLog->Items().isEmpty());
  EXPECT_EQ(license_->Opens, 0);
  EXPECT_TRUE(dialogs_.Messages.isEmpty());
  // The caption carries this program file's own version record.
  EXPECT_EQ(form_->windowTitle(), "Tallyon 2 Vivirav Irarude Import Tool : 2.0.0.1");
  EXPECT_EQ(form_->PageControl->tabText(0), "Import");
  EXPECT_EQ(form_->PageControl->tabText(1), "Log");
  EXPECT_EQ(form_->PageControl->currentIndex(), 0);
  // Both timeouts of the server connection are already 10 after creation, with no connect made.
  EXPECT_EQ(form_->ADOConnection.CommandTimeout, 10);
  EXPECT_EQ(form_->ADOConnection.ConnectionTimeout, 10);
}

// /bin/sh stands in as a program file without this program's version record. The server connection
// from the settings still completes, then FormCreate throws EOSError and the caption has no
// version suffix.
TEST_F(AppFixture, ProgramFileWithoutVersionRaisesAfterConnecting) {
  CreateServerDatabase(ServerFile("SRV"), 6);
  WriteSettings("[General]\nDataServer=SRV\n");
  TfrmMain form(dialogs_, "/bin/sh");
  EXPECT_THROW(form.FormCreate(), EOSError);
  EXPECT_EQ(form.windowTitle(), "Tallyon 2 Vivirav Irarude Import Tool");
  EXPECT_EQ(form.lbServerStatus->text(), "Connected, database version : 6");
}

TEST_F(AppFixture, SettingsEdgeCases) {
  struct Case {
    const char* ini;  // nullptr: no settings file at all
    const char* server;
    const char* database;
  };
  // ProbeServer wins over DataServer unless it is only spaces (the quoted "   " falls back to
  // MAIN). ProbeServer counts even without a [General] section, and a quoted DataBase keeps its
  // surrounding spaces.
  const Case cases[] = {
      {nullptr, "", ""},
      {"[General]\nDataServer=MAIN\n", "MAIN", ""},
      {"[General]\nDataServer=MAIN\n[Vivirav%20Irarude]\nDataBase=/data/swdb.vex\nProbeServer=\"   "
       "\"\n",
       "MAIN", "/data/swdb.vex"},
      {"[General]\nDataServer=MAIN\n[Vivirav%20Irarude]\nDataBase=/data/"
       "swdb.vex\nProbeServer=PROBE\n",
       "PROBE", "/data/swdb.vex"},
      {"[Vivirav%20Irarude]\nProbeServer=PROBE\n", "PROBE", ""},
      {"[General]\nDataServer=MAIN\n[Vivirav%20Irarude]\nDataBase=\"  /my data/sw db.vex  \"\n",
       "MAIN", "  /my data/sw db.vex  "},
  };
  for (const Case& c : cases) {
    // Removing the file first keeps a previous case's settings out of the nullptr case.
    std::filesystem::remove(TRegistry::SettingsFileName().toStdString());
    if (c.ini) WriteSettings(c.ini);
    form_->LoadSettings();
    EXPECT_EQ(form_->edtServer->text(), c.server) << (c.ini ? c.ini : "no file");
    EXPECT_EQ(form_->edtLicDatabase->text(), c.database) << (c.ini ? c.ini : "no file");
  }
}

TEST_F(AppFixture, ServerVersionAccepted) {
  CreateServerDatabase(ServerFile("SRV"), 6);
  // Spaces and a tab surround the name: the path is built from the trimmed name, while the edit
  // keeps the text as typed (checked below).
  form_->edtServer->setText("  SRV \t");
  form_->ConnectServer();
  EXPECT_TRUE(form_->ADOConnection.Connected());
  EXPECT_EQ(form_->lbServerStatus->text(), "Connected, database version : 6");
  EXPECT_EQ(LabelColour(form_->lbServerStatus), clGreen);
  EXPECT_EQ(LogMessages(), (QStringList{QString("Database connected : ") + kServerPath,
                                        "Tallyon database version : 6"}));
  EXPECT_EQ(LogStatuses(), (QStringList{"OK", "OK"}));
  EXPECT_EQ(form_->edtServer->text(), "  SRV \t");
  // The connection string carries the UNC path as written, not the local path it resolves to.
  EXPECT_NE(form_->ADOConnection.ConnectionString().find("Data Source=\\\\SRV\\Dudir$\\tyx.mdb;"),
            std::string::npos);
  EXPECT_EQ(form_->ADOConnection.ConnectionString(),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\\\\SRV\\Dudir$\\tyx.mdb;Persist "
            "Security Info=False");
  // {0, 1, 2}: compared with the start-up list {0, 0, 2}, only the server entry has changed.
  EXPECT_EQ(form_->StepImageIndexes(), (QList<int>{0, 1, 2}));
  EXPECT_FALSE(form_->btnImport->isEnabled());

  // Reconnecting logs the disconnection first.
  form_->ConnectServer();
  // Entries 3 and 4: the second ConnectServer closes the first connection before it opens again.
  EXPECT_EQ(LogMessages().mid(2, 2), (QStringList{"Tallyon Server Database disconnected",
                                                  QString("Database connected : ") + kServerPath}));
}

TEST_F(AppFixture, ServerVersionTooLow) {
  struct Case {
    int version;  // -1: DBVersions is empty
    const char* shown;
  };
  // Version 5 and an empty DBVersions table (shown as 0) both fall below the required 6.
  for (const Case& c : {Case{5, "5"}, Case{-1, "0"}}) {
    // Each case starts from a fresh share tree, so CreateServerDatabase writes a new file.
    std::filesystem::remove_all(dir_ + "/shares");
    CreateServerDatabase(ServerFile("SRV"), c.version);
    form_->lbLog->ClearItems();
    form_->edtServer->setText("SRV");
    form_->ConnectServer();
    EXPECT_FALSE(form_->ADOConnection.Connected());
    EXPECT_EQ(form_->lbServerStatus->text(),
              QString("Database version too low ") + c.shown + " require 6");
    EXPECT_EQ(LabelColour(form_->lbServerStatus), clRed);
    // The file opens first and is then closed because of its version, so the connect line comes
    // before the disconnect line and the error.
    EXPECT_EQ(LogMessages(),
              (QStringList{QString("Database connected : ") + kServerPath,
                           "Tallyon Server Database disconnected",
                           QString("Tallyon database version too low.  Database version : ") +
                               c.shown + " require 6."}));
    EXPECT_EQ(LogStatuses().last(), "ERROR");
    EXPECT_TRUE(dialogs_.Messages.isEmpty());
  }
}

TEST_F(AppFixture, ServerFailures) {
  // No file on the share.
  form_->edtServer->setText("NOWHERE");
  form_->ConnectServer();
  EXPECT_EQ(form_->lbServerStatus->text(),
            "The Database could not be found. Check the Tallyon Server version.");
  // A missing file is only logged, with the UNC path rather than the local one; no dialog appears.
  EXPECT_EQ(LogMessages(), QStringList{"Database file not found : \\\\NOWHERE\\Dudir$\\tyx.mdb"});
  EXPECT_TRUE(dialogs_.Messages.isEmpty());

  // A file that is not a database: open fails.
  std::ofstream(ServerFile("TEXT")) << "not a database at all, only some words in a text file";
  form_->lbLog->ClearItems();
  form_->edtServer->setText("TEXT");
  form_->ConnectServer();
  EXPECT_FALSE(form_->ADOConnection.Connected());
  EXPECT_EQ(form_->lbServerStatus->text(), "Disconnected");
  // Exactly one entry: a failed open logs no connect line.
  ASSERT_EQ(LogMessages().size(), 1);
  EXPECT_TRUE(LogMessages()[0].startsWith("Tallyon Database error : "))
      << LogMessages()[0].toStdString();
  ASSERT_EQ(dialogs_.Messages.size(), 1);
  EXPECT_TRUE(
      dialogs_.Messages[0].startsWith("The following database error was encountered while "
                                      "connecting to the Tallyon Server : \r\n"));
  EXPECT_EQ(dialogs_.Types[0], TMsgDlgType::mtError);

  // No DBVersions table: the error is reported, the connection stays open.
  std::string path = ServerFile("NOVER");
  CreateServerDatabase(path, 6);
  {
    TADOConnection c;
    c.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path);
    c.Open();
    TADOQuery q(&c);
    q.SetSQLText("DROP TABLE DBVersions;");
    q.ExecSQL();
  }
  form_->lbLog->ClearItems();
  // Cleared so that the count below holds only this case's dialog.
  dialogs_.Messages.clear();
  form_->edtServer->setText("NOVER");
  form_->ConnectServer();
  // A missing DBVersions table leaves the connection open and the status without a version, and
  // the server step still counts as done.
  EXPECT_TRUE(form_->ADOConnection.Connected());
  EXPECT_EQ(form_->lbServerStatus->text(), "Connected");
  ASSERT_EQ(LogMessages().size(), 2);
  EXPECT_TRUE(LogMessages()[1].startsWith("Tallyon Database error : "));
  EXPECT_TRUE(LogMessages()[1].contains("DBVersions")) << LogMessages()[1].toStdString();
  EXPECT_EQ(dialogs_.Messages.size(), 1);
  EXPECT_EQ(form_->StepImageIndexes(), (QList<int>{0, 1, 2}));
}

// Server and share folders are matched without regard to letter case (an exact match
// first); two folders that differ only in case and none exact: the ambiguity is logged.
TEST_F(AppFixture, ServerNameInAnyLetterCase) {
  CreateServerDatabase(ServerFile("V6"), 6);
  // "v6" has no exact folder, and V6 is the one folder equal to it without regard to case.
  form_->edtServer->setText("v6");
  form_->ConnectServer();
  EXPECT_EQ(form_->lbServerStatus->text(), "Connected, database version : 6");

  // Twin and TWIN both equal "twin" without regard to case and neither equals it exactly, so the
  // name stays as written and the file is not found.
  CreateServerDatabase(ServerFile("Twin"), 6);
  CreateServerDatabase(ServerFile("TWIN"), 7);
  form_->lbLog->ClearItems();
  form_->edtServer->setText("twin");
  form_->ConnectServer();
  EXPECT_EQ(form_->lbServerStatus->text(),
            "The Database could not be found. Check the Tallyon Server version.");
  // The ambiguity lists the folders sorted: "TWIN" comes before "Twin" because 'W' (0x57) sorts
  // before 'w' (0x77).
  EXPECT_EQ(LogMessages().mid(1),
            (QStringList{QString::fromStdString(
                             "The name \"twin\" matches several folders that differ only in "
                             "letter case in " +
                             dir_ + "/shares: \"TWIN\" \"Twin\""),
                         "Database file not found : \\\\twin\\Dudir$\\tyx.mdb"}));
  EXPECT_EQ(LogStatuses().mid(1), (QStringList{"ERROR", "ERROR"}));
  // An exact folder name wins over case-insensitive matches, so TWIN with version 7 is reached.
  form_->edtServer->setText("TWIN");
  form_->ConnectServer();
  EXPECT_EQ(form_->lbServerStatus->text(), "Connected, database version : 7");
}

TEST_F(AppFixture, ServerNameDialog) {
  CreateServerDatabase(ServerFile("SRV"), 7);
  dialogs_.NextServer = std::nullopt;  // Cancel changes nothing and logs nothing.
  form_->edtServerPropertiesButtonClick();
  EXPECT_EQ(form_->edtServer->text(), "");
  EXPECT_TRUE(form_->lbLog->Items().isEmpty());
  // Choosing a name writes it into the edit and connects at once.
  dialogs_.NextServer = "SRV";
  form_->edtServerPropertiesButtonClick();
  EXPECT_EQ(form_->edtServer->text(), "SRV");
  EXPECT_EQ(form_->lbServerStatus->text(), "Connected, database version : 7");
}

TEST(AppServerName, PlaceholderInAnyLetterCase) {
  // Both spellings of the placeholder are replaced, so the match ignores letter case and covers
  // every occurrence.
  EXPECT_EQ(ReplaceServerName("\\\\%servername%\\a\\%SERVERNAME%", "X"), "\\\\X\\a\\X");
}

TEST_F(AppFixture, LicenseDatabaseConnection) {
  std::string file = dir_ + "/swdb.vex";
  // One byte is enough, because the fake database connects whatever the file holds as long as it
  // exists.
  std::ofstream(file) << "x";
  // Missing file: status and log line, the engine is not called.
  form_->edtLicDatabase->setText(QString::fromStdString(dir_ + "/none.vex"));
  form_->ConnectLicenseDatabase();
  EXPECT_EQ(form_->lbLicenseStatus->text(), "The Vivirav Irarude Database could not be found.");
  EXPECT_EQ(LogMessages(),
            QStringList{QString::fromStdString("Database file not found : " + dir_ + "/none.vex")});
  // The existence check runs before the database object is used, so Opens stays 0.
  EXPECT_EQ(license_->Opens, 0);

  // Surrounding spaces stay in the edit; the trimmed path is opened and logged.
  form_->lbLog->ClearItems();
  dialogs_.NextFile = QString::fromStdString("  " + file + " ");
  form_->edtLicDatabasePropertiesButtonClick();
  EXPECT_EQ(license_->FileName, file);
  EXPECT_EQ(form_->lbLicenseStatus->text(), "Connected");
  EXPECT_EQ(LabelColour(form_->lbLicenseStatus), clGreen);
  EXPECT_EQ(LogMessages(), QStringList{QString::fromStdString("Database connected : " + file)});
  // {1, 0, 2}: the licence entry is done and the server entry is not, the mirror of the
  // server-only case.
  EXPECT_EQ(form_->StepImageIndexes(), (QList<int>{1, 0, 2}));
  EXPECT_FALSE(form_->btnImport->isEnabled());

  // Choosing it again closes and reopens it.
  form_->edtLicDatabasePropertiesButtonClick();
  EXPECT_EQ(LogMessages().mid(1),
            (QStringList{"Vivirav Irarude Database disconnected",
                         QString::fromStdString("Database connected : " + file)}));
  // Cancelling the chooser changes nothing.
  dialogs_.NextFile = std::nullopt;
  form_->edtLicDatabasePropertiesButtonClick();
  // Still three entries: the cancelled chooser neither disconnects nor logs.
  EXPECT_EQ(LogMessages().size(), 3);

  // Both connected: the import step is ready and Import is enabled.
  CreateServerDatabase(ServerFile("SRV"), 6);
  form_->edtServer->setText("SRV");
  form_->ConnectServer();
  // With both connections up, the third entry changes from 2 to 0 and Import is enabled.
  EXPECT_EQ(form_->StepImageIndexes(), (QList<int>{1, 1, 0}));
  EXPECT_TRUE(form_->btnImport->isEnabled());
}

TEST_F(AppFixture, UnavailableEngineNeverReportsConnected) {
  std::string file = dir_ + "/swdb.vex";
  std::ofstream(file) << "x";
  // Built without a database object; whatever stands behind VexDatabase, a one-byte file must give
  // the open-error dialog and never Connected.
  TfrmMain form(dialogs_, SelfPath());
  form.edtLicDatabase->setText(QString::fromStdString(file));
  form.ConnectLicenseDatabase();
  EXPECT_FALSE(form.VexDatabase->Connected());
  EXPECT_EQ(form.lbLicenseStatus->text(), "Disconnected");
  ASSERT_EQ(dialogs_.Messages.size(), 1);
  EXPECT_TRUE(
      dialogs_.Messages[0].startsWith("The following database error was encountered while opening "
                                      "the Vivirav Irarude database : \r\n"));
}

// Newest first; time, status and message joined by " | " on the clipboard. A message with
// "È" (character 200, the separator of the log's old stored form) is ordinary text: it stays
// in its one Message cell, which also shows it whole as its tooltip, and copies as it is.
TEST_F(AppFixture, LogAndClipboard) {
  // The message holds QChar(0xC8) twice, once joined to a word and once alone between spaces.
  const QString withE200 = QString("Licence ") + QChar(0xC8) + "quipe " + QChar(0xC8) + " crème";
  form_->AddLog("OK", "first");
  form_->AddLog("WARNING", withE200);
  ASSERT_EQ(form_->lbLog->topLevelItemCount(), 2);
  EXPECT_EQ(form_->lbLog->columnCount(), 3);
  // Item 0 is the newest entry; LogField walks the items and prepends each, so LogMessages comes
  // out oldest first.
  QTreeWidgetItem* top = form_->lbLog->topLevelItem(0);
  EXPECT_EQ(top->text(1), "WARNING");
  EXPECT_EQ(top->text(2), withE200);
  EXPECT_EQ(top->toolTip(2), withE200);
  EXPECT_EQ(form_->lbLog->topLevelItem(1)->text(2), "first");
  EXPECT_EQ(LogMessages(), (QStringList{"first", withE200}));

  const QString time = top->text(0);
  EXPECT_FALSE(time.isEmpty());
  // The text ends with "\r\n", so splitting two lines gives three parts, the last one empty.
  QStringList lines = form_->LogClipboardText().split("\r\n");
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], time + " | WARNING | " + withE200);
  EXPECT_EQ(lines[1], form_->lbLog->topLevelItem(1)->text(0) + " | OK | first");
  EXPECT_EQ(lines[2], "");
  form_->cxButton1Click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), form_->LogClipboardText());
}

TEST_F(AppFixture, StepsListKeepsNoSelection) {
  form_->UpdateSteps();
  // Selecting an item through the API does not stick, and the list stays without a selection.
  form_->ListView->topLevelItem(1)->setSelected(true);
  EXPECT_TRUE(form_->ListView->selectedItems().isEmpty());
}

TEST_F(AppFixture, ProgressShowsTextAndPosition) {
  form_->ShowProgress("Importing \"A\"", 100.0 / 3);
  EXPECT_EQ(form_->ProgressBar->format(), "Importing \"A\"");
  EXPECT_DOUBLE_EQ(form_->ProgressPosition(), 100.0 / 3);
  // The bar's value is the position times 100, so 33.333… gives 3333.
  EXPECT_EQ(form_->ProgressBar->value(), 3333);
}
