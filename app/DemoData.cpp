// The bundled demo databases and settings.
#include "app/DemoData.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "platform/UncPath.h"
#include "platform/ado/AdoError.h"

void CreateServerDatabase(const std::string& path, int version) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close);
  if (rc != SQLITE_OK) throw EADOError("Cannot create " + path + ": " + sqlite3_errstr(rc));
  std::string sql =
      "CREATE TABLE DBVersions (Version INTEGER);"
      "CREATE TABLE Licenses (ID INTEGER PRIMARY KEY AUTOINCREMENT, Description TEXT, "
      "LicenseQty INTEGER);"
      "CREATE TABLE LicenseTitles (ID INTEGER PRIMARY KEY AUTOINCREMENT, LicenseID INTEGER, "
      "Title TEXT);";
  if (version >= 0)
    sql += "INSERT INTO DBVersions (Version) VALUES (" + std::to_string(version) + ");";
  char* error = nullptr;
  rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    std::string text = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw EADOError("Cannot create " + path + ": " + text);
  }
}

namespace {

void AddField(TVexTable& table, const char* name, TVexDataType type, int32_t length = 0) {
  TVexFieldDef& field = table.FieldDefs.AddFieldDef();
  field.Name = name;
  field.SetDataType(type, length);
}

void AddIndex(TVexTable& table, const char* name, const char* field, bool primary) {
  TVexIndexDef& index = table.IndexDefs.AddIndexDef();
  index.Name = name;
  index.SetColumns({field}, {""}, {""});
  index.Unique = primary ? 1 : 0;
  index.Primary = primary ? 1 : 0;
}

// Stores UTF-8 text: ANSI in STRING and MEMO fields, UTF-16 in WIDEMEMO fields.
void SetText(TVexField& field, const std::string& utf8) {
  if (field.DataType() == vdtWideMemo)
    field.SetAsWideString(Utf8ToWide(utf8));
  else
    field.SetAsString(Utf8ToAnsi(utf8));
}

}  // namespace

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
  const int count = int(std::size(products));
  TVexDatabase db(VexUniqueName("DemoLicenses"));
  db.SetDatabaseName(db.Name);
  db.SetDatabaseFileName(path);
  db.CreateDatabase();
  db.Open();
  TVexTable licences;
  licences.SetDatabaseName(db.Name);
  licences.SetTableName("tLicense");
  AddField(licences, "fLicenseID", vdtInteger);
  const TVexDataType textType = textFields == TLicenseTextFields::Memo       ? vdtMemo
                                : textFields == TLicenseTextFields::WideMemo ? vdtWideMemo
                                                                             : vdtString;
  const bool inBlob = textType != vdtString;
  AddField(licences, "fLicenseDesc", textType, inBlob ? 0 : 60);
  AddField(licences, "fLicenseQty", vdtInteger);
  AddIndex(licences, "PK_tLicense", "fLicenseID", true);
  licences.CreateTable();
  TVexTable titles;
  titles.SetDatabaseName(db.Name);
  titles.SetTableName("tLicenseTitles");
  AddField(titles, "fLicenseID", vdtInteger);
  AddField(titles, "fTitleString", textType, inBlob ? 0 : 80);
  AddIndex(titles, "IX_tLicenseTitles_fLicenseID", "fLicenseID", false);
  titles.CreateTable();
  licences.Open();
  titles.Open();
  for (int i = 0; i < count; ++i) {
    const int id = i + 1;
    licences.Insert();
    licences.FieldByName("fLicenseID").SetAsInteger(id);
    SetText(licences.FieldByName("fLicenseDesc"), products[i]);
    licences.FieldByName("fLicenseQty").SetAsInteger(1 + (id * 7) % 25);
    licences.Post();
    if (id == 5) continue;  // a licence without titles
    for (int t = 0; t < 1 + id % 3; ++t) {
      std::ostringstream title;
      title << "Seat " << (t + 1) << " of " << products[i];
      titles.Insert();
      titles.FieldByName("fLicenseID").SetAsInteger(id);
      SetText(titles.FieldByName("fTitleString"), title.str());
      titles.Post();
    }
  }
}

void CreateDemo(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path root = fs::absolute(folder);
  const fs::path config = root / "config" / "Brackwater";
  const fs::path share = root / "shares" / "DEMO" / "Dudir$";
  fs::create_directories(config);
  fs::create_directories(share);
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
    const std::string empty = "\nDataBase=\n";
    if (const size_t at = content.find(empty); at != std::string::npos) {
      content.replace(at, empty.size(), "\nDataBase=" + licenses.string() + "\n");
      std::ofstream(iniFile, std::ios::trunc) << content;
    }
  }
  if (!fs::exists(iniFile)) {
    std::ofstream ini(iniFile);
    ini << "[General]\nDataServer=DEMO\n\n"
        << "[Vivirav%20Irarude]\nDataBase=" << licenses.string() << "\nProbeServer=\n\n"
        << "[Shares]\nMountRoot=" << (root / "shares").string() << "\n";
    if (!ini) throw EADOError("Cannot write " + (config / "Tallyon.ini").string());
  }
}
