// The main window's settings and the connections to both databases.
#include <QLineEdit>

#include "app/Dialogs.h"
#include "app/Registry.h"
#include "app/brTallyon_DB_JET_SQL.h"
#include "app/uFrmMain.h"
#include "platform/Exception.h"
#include "platform/UncPath.h"

namespace {

// The file path that FileExists checks before any connection attempt; it gets the same server name
// substituted as the Data Source in kConnectionTemplate, so the two must name the same file.
const QString kServerFileTemplate = "\\\\%ServerName%\\Dudir$\\tyx.mdb";
const QString kConnectionTemplate =
    "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\\\\%ServerName%\\Dudir$\\tyx.mdb;Persist "
    "Security Info=False";
// The lowest version ConnectServer accepts; a version of 0, which is what is used when the version
// query returns no row, is rejected too.
constexpr int kMinimumDBVersion = 6;

}  // namespace

// Every match is replaced whatever its case, so "%servername%" works as well; with the name "srv1"
// the file template becomes "\\\\srv1\\Dudir$\\tyx.mdb".
QString ReplaceServerName(QString text, const QString& name) {
  return text.replace("%ServerName%", name, Qt::CaseInsensitive);
}

namespace {

// Closes the query when the scope ends, also on an exception.
struct QueryCloser {
  TADOQuery& query;
  ~QueryCloser() { query.Close(); }
};

}  // namespace

// The server name comes from the main key and the licence database path from its subkey; a
// non-blank ProbeServer value in the subkey overrides the server name already read. A missing key
// clears the edits it would have filled.
void TfrmMain::LoadSettings() {
  TRegistry registry;
  try {
    if (!registry.KeyExists("Software\\Brackwater\\Tallyon")) {
      edtServer->setText(QString());
      edtLicDatabase->setText(QString());
    } else {
      registry.OpenKeyReadOnly("Software\\Brackwater\\Tallyon");
      edtServer->setText(registry.ReadString("DataServer"));
      registry.CloseKey();
      if (!registry.KeyExists("Software\\Brackwater\\Tallyon\\Vivirav Irarude")) {
        edtLicDatabase->setText(QString());
      } else {
        registry.OpenKeyReadOnly("Software\\Brackwater\\Tallyon\\Vivirav Irarude");
        edtLicDatabase->setText(registry.ReadString("DataBase"));
        QString probe = registry.ReadString("ProbeServer");
        if (!TrimText(probe).isEmpty()) edtServer->setText(probe);
      }
    }
  } catch (const Exception&) {
    // A value that cannot be read ends the reading silently; the edits keep what was set.
  }
  // Closes whichever key is still open, including the subkey (the normal path leaves it open) and
  // a key left open by an exception.
  registry.CloseKey();
}

void TfrmMain::DisconnectServer() {
  if (ADOConnection.Connected()) {
    ADOConnection.Close();
    AddLog("OK", "Tallyon Server Database disconnected");
  }
  SetServerStatus("Disconnected", clRed);
  UpdateSteps();
}

// Clears FImported and disconnects first, so a failed or blank attempt always leaves the server
// shown as disconnected; a blank name stops right after that.
void TfrmMain::ConnectServer() {
  FImported = false;
  DisconnectServer();
  const QString name = TrimText(edtServer->text());
  if (name.isEmpty()) return;
  const QString path = ReplaceServerName(kServerFileTemplate, name);
  std::string ambiguity;  // server or share folders that differ only in letter case
  // FileExists also fills ambiguity when server or share folders differ only in letter case; that
  // text is logged before the not-found message.
  if (!FileExists(path.toStdString(), ambiguity)) {
    SetServerStatus("The Database could not be found. Check the Tallyon Server version.", clRed);
    if (!ambiguity.empty()) AddLog("ERROR", QString::fromStdString(ambiguity));
    AddLog("ERROR", "Database file not found : " + path);
    return;
  }
  try {
    // The inner catch marks the status Disconnected only when opening fails, then rethrows to the
    // outer handler for the log and the dialog; a failing version query reaches the outer handler
    // with the status still Connected.
    try {
      ADOConnection.SetConnectionString(ReplaceServerName(kConnectionTemplate, name).toStdString());
      ADOConnection.Open();
    } catch (const Exception&) {
      SetServerStatus("Disconnected", clRed);
      throw;
    }
    SetServerStatus("Connected", clGreen);
    AddLog("OK", "Database connected : " + path);

    int64_t version = 0;
    {
      ADOQuery.SetSQLText(SqlSelectDBVersion());
      // Declared before Open, so the query is closed even when Open or the field read throws.
      QueryCloser closer{ADOQuery};
      ADOQuery.Open();
      if (!ADOQuery.Eof()) version = ADOQuery.FieldByName("Version").AsInteger();
    }
    const QString v = QString::number(version);
    if (version >= kMinimumDBVersion) {
      SetServerStatus("Connected, database version : " + v, clGreen);
      AddLog("OK", "Tallyon database version : " + v);
    } else {
      const QString required = QString::number(kMinimumDBVersion);
      // DisconnectServer sets "Disconnected", which the next line replaces with the reason; for
      // version 5 it reads "Database version too low 5 require 6".
      DisconnectServer();
      SetServerStatus("Database version too low " + v + " require " + required, clRed);
      AddLog("ERROR", "Tallyon database version too low.  Database version : " + v + " require " +
                          required + ".");
    }
  } catch (const Exception& e) {
    const QString message = QString::fromStdString(e.Message());
    AddLog("ERROR", "Tallyon Database error : " + message);
    dialogs_.MessageDlg(
        "The following database error was encountered while connecting to the Tallyon Server : "
        "\r\n" +
            message,
        TMsgDlgType::mtError);
  }
  // Reached after success and after any caught error, so the checklist shows the final state of
  // both connections.
  UpdateSteps();
}

void TfrmMain::DisconnectLicenseDatabase() {
  if (VexDatabase->Connected()) {
    VexDatabase->Close();
    AddLog("OK", "Vivirav Irarude Database disconnected");
  }
  SetLicenseStatus("Disconnected", clRed);
  UpdateSteps();
}

void TfrmMain::ConnectLicenseDatabase() {
  FImported = false;
  // Follows the same order as ConnectServer: clear FImported, disconnect, then stop early on a
  // blank or missing path.
  DisconnectLicenseDatabase();
  const QString path = TrimText(edtLicDatabase->text());
  if (path.isEmpty()) return;
  if (!FileExists(path.toStdString())) {
    SetLicenseStatus("The Vivirav Irarude Database could not be found.", clRed);
    AddLog("ERROR", "Database file not found : " + path);
    return;
  }
  try {
    try {
      VexDatabase->SetFileName(path.toStdString());
      VexDatabase->Open();
    } catch (const Exception&) {
      SetLicenseStatus("Disconnected", clRed);
      throw;
    }
    // Open may return without raising yet leave the database closed; that case only sets the
    // status, with no log entry or dialog.
    if (VexDatabase->Connected()) {
      SetLicenseStatus("Connected", clGreen);
      AddLog("OK", "Database connected : " + path);
    } else {
      SetLicenseStatus("Disconnected", clRed);
    }
  } catch (const Exception& e) {
    const QString message = QString::fromStdString(e.Message());
    AddLog("ERROR", "Vivirav Irarude Database error : " + message);
    dialogs_.MessageDlg(
        "The following database error was encountered while opening the Vivirav Irarude "
        "database : \r\n" +
            message,
        TMsgDlgType::mtError);
  }
  UpdateSteps();
}

void TfrmMain::edtServerPropertiesButtonClick() {
  // A cancelled dialog gives an empty optional and changes nothing; a new name is written and
  // connected at once.
  if (std::optional<QString> name = dialogs_.AskServerName()) {
    edtServer->setText(*name);
    ConnectServer();
  }
}

void TfrmMain::edtLicDatabasePropertiesButtonClick() {
  if (std::optional<QString> file = dialogs_.ChooseDatabase()) {
    edtLicDatabase->setText(*file);
    ConnectLicenseDatabase();
  }
}
