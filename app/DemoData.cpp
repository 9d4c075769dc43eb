// The bundled demo databases and settings.
#include "app/DemoData.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "platform/UncPath.h"
#include "platform/ado/AdoError.h"

void CreateServerDatabase(const std::string& path, int version) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The guard closes the handle on every way out, the throws below included. It is built before
  // the result check because sqlite3_open_v2 can hand back a handle even when opening fails.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
  if (rc != SQLITE_OK) throw EADOError("Cannot create " + path + ": " + sqlite3_errstr(rc));
  // The three CREATE TABLE statements and the optional INSERT run as one batch through a single
  // sqlite3_exec call.
  std::string sql =
      "CREATE TABLE DBVersions (Version INTEGER);"
      "CREATE TABLE Licenses (ID INTEGER PRIMARY KEY AUTOINCREMENT, Description TEXT, "
      "LicenseQty INTEGER);"
      "CREATE TABLE LicenseTitles (ID INTEGER PRIMARY KEY AUTOINCREMENT, LicenseID INTEGER, "
      "Title TEXT);";
  // A negative version leaves DBVersions empty. CreateDemo passes 6, which gives DBVersions one
  // row holding 6.
  if (version >= 0)
    sql += "INSERT INTO DBVersions (Version) VALUES (" + std::to_string(version) + ");";
  char* error = nullptr;
  rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // SQLite's own message is preferred when there is one; otherwise the generic text for the
    // result code is used. sqlite3_free on a null pointer does nothing.
    std::string text = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw EADOError("Cannot create " + path + ": " + text);
  }
}

void CreateLicenseDatabase(const std::string& path, TLicenseTextFields textFields) {
  // Names in UTF-8 here; the engine stores ANSI text.
  const char* const products[] = {
      "Atlas Cartographie",  "Bodø Survey Suite", "Café Ledger",     "Cúram Scheduler",
      "Dürer Graphics",      "Éclair Mail",       "Fjörd Backup",    "Grüner Office",
      "Håkon Notes",         "Île Translate",     "Jalapeño Studio", "Kraków Planner",
      "Lumière Photo",       "Måne Accounting",   "Niño Learning",   "Øresund Archive",
      "Pâtisserie POS",      "Québec Forms",      "Rhône CAD",       "São Paulo CRM",
      "Tórshavn Timesheets", "Über Sync",         "Vänern Reports",  "Göteborg Designer",
      "Xàbia Sites",         "Ypérite Security",  "Zürich Payroll",  "ZÜRICH PAYROLL",
      "Ålesund Viewer",      "Øl Inventory",      "Señor Helpdesk",  "Crème Compiler"};
  // count is 32, the number of names above.
  const int count = int(std::size(products));
  // The component's unique name also serves as its database name, and both queries below find the
  // database by that name.
  TVexDatabase db(VexUniqueName("DemoLicenses"));
  db.SetDatabaseName(db.Name);
  db.SetDatabaseFileName(path);
  db.CreateDatabase();
  db.Open();
  {
    TVexQuery schema;
    schema.SetDatabaseName(db.Name);
    // Both text columns take their type from textFields: STRING(60) and STRING(80) for String, or
    // an unsized MEMO or WIDEMEMO for the other two values.
    auto textType = [textFields](const char* sized) -> std::string {
      switch (textFields) {
        case TLicenseTextFields::Memo:
          return "MEMO";
        case TLicenseTextFields::WideMemo:
          return "WIDEMEMO";
        default:
          return sized;
      }
    };
    schema.SetSQLText("CREATE TABLE tLicense (fLicenseID INTEGER, fLicenseDesc " +
                      textType("STRING(60)") +
                      ", fLicenseQty INTEGER, PRIMARY KEY PK_tLicense (fLicenseID));\n"
                      "CREATE TABLE tLicenseTitles (fLicenseID INTEGER, fTitleString " +
                      textType("STRING(80)") +
                      ");\n"
                      "CREATE INDEX IX_tLicenseTitles_fLicenseID ON tLicenseTitles (fLicenseID);");
    schema.ExecSQL();
  }
  // The rows go in through INSERT statements with parameters, in one transaction.
  TVexQuery addLicence, addTitle;
  for (TVexQuery* q : {&addLicence, &addTitle}) q->SetDatabaseName(db.Name);
  addLicence.SetSQLText(
      "INSERT INTO tLicense (fLicenseID, fLicenseDesc, fLicenseQty) VALUES (:ID, :Desc, :Qty)");
  addTitle.SetSQLText("INSERT INTO tLicenseTitles (fLicenseID, fTitleString) VALUES (:ID, :Title)");
  // All licences and titles are inserted between StartTransaction and Commit.
  db.StartTransaction();
  for (int i = 0; i < count; ++i) {
    const int id = i + 1;
    addLicence.ParamByName("ID").SetAsInteger(id);
    // Each name goes in as ANSI text. "Zürich Payroll" (ID 27) and "ZÜRICH PAYROLL" (ID 28) are
    // both inserted as separate licences.
    addLicence.ParamByName("Desc").SetAsString(Utf8ToAnsi(products[i]));
    // The quantity is always between 1 and 25. For example, ID 1 gives 1 + 7 % 25 = 8, and ID 4
    // gives 1 + 28 % 25 = 4.
    addLicence.ParamByName("Qty").SetAsInteger(1 + (id * 7) % 25);
    addLicence.ExecSQL();
    // ID 5 is "Dürer Graphics", the one licence left without titles.
    if (id == 5) continue;  // a licence without titles
    // Each licence gets 1 + id % 3 titles. ID 1 gets 2, ID 2 gets 3 and ID 3 gets 1.
    for (int t = 0; t < 1 + id % 3; ++t) {
      std::ostringstream title;
      title << "Seat " << (t + 1) << " of " << products[i];
      addTitle.ParamByName("ID").SetAsInteger(id);
      addTitle.ParamByName("Title").SetAsString(Utf8ToAnsi(title.str()));
      addTitle.ExecSQL();
    }
  }
  db.Commit();
}

void CreateDemo(const std::string& folder) {
  namespace fs = std::filesystem;
  // The root is made absolute so that the paths written into the settings file do not depend on
  // the working directory.
  const fs::path root = fs::absolute(folder);
  const fs::path config = root / "config" / "Brackwater";
  const fs::path share = root / "shares" / "DEMO" / "Dudir$";
  fs::create_directories(config);
  fs::create_directories(share);
  // An existing server database is kept as it is, and only a missing one is created.
  if (!fs::exists(share / "tyx.mdb")) CreateServerDatabase((share / "tyx.mdb").string(), 6);
  const fs::path licenses = root / "licenses" / "demo.vex";
  fs::create_directories(licenses.parent_path());
  if (!fs::exists(licenses)) CreateLicenseDatabase(licenses.string());
  const fs::path iniFile = config / "Tallyon.ini";
  if (fs::exists(iniFile)) {
    // Settings of an earlier demo without a licence database get the demo's.
    std::ifstream in(iniFile);
    std::stringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    // Only the first "DataBase=" line with nothing after it is matched. It must have a line break
    // on both sides, so an empty key on the file's first line or on a last line without a line
    // break is not replaced.
    const std::string empty = "\nDataBase=\n";
    if (const size_t at = content.find(empty); at != std::string::npos) {
      content.replace(at, empty.size(), "\nDataBase=" + licenses.string() + "\n");
      // The file is rewritten only when a replacement was made. Otherwise it is left untouched.
      std::ofstream(iniFile, std::ios::trunc) << content;
    }
  }
  // The block above never removes the file, so this runs only when no settings file existed
  // before.
  if (!fs::exists(iniFile)) {
    std::ofstream ini(iniFile);
    // "%20" is how QSettings' ini format writes the space in a group name, so the program reads
    // this section back as "Vivirav Irarude".
    ini << "[General]\nDataServer=DEMO\n\n"
        << "[Vivirav%20Irarude]\nDataBase=" << licenses.string() << "\nProbeServer=\n\n"
        << "[Shares]\nMountRoot=" << (root / "shares").string() << "\n";
    // The stream is checked once, after all the writes, so a failure to open the file and a failed
    // write both end in this error.
    if (!ini) throw EADOError("Cannot write " + (config / "Tallyon.ini").string());
  }
}
