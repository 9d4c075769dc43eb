// Writing the import benchmark's licence source into both files.
#include "bench/import/ImportBenchData.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"

namespace {

// The name of a licence, in UTF-8.
std::string LicenceName(int32_t id) {
  // Ids ending in 999 (999, 1999, ...) take the name of id - 1 in capitals, so it differs from the
  // name before it only by case. id - 1 never ends in 999, so the recursion is one level deep.
  // toupper goes byte by byte over the UTF-8 text.
  if (id % 1000 == 999) {
    std::string previous = LicenceName(id - 1);
    for (char& c : previous) c = char(std::toupper(static_cast<unsigned char>(c)));
    return previous;
  }
  return "Licence " + std::to_string(id) + " Crème Bodø";
}

std::string TitleName(int32_t id, int32_t t) {
  return "Seat " + std::to_string(t + 1) + " of licence " + std::to_string(id) + " – Zürich";
}

// The owner of title row i: the three titles of a licence lie far apart.
int32_t TitleOwner(int32_t i, int32_t licences) {
  // The product is taken in 64 bits: at n = 100000, i reaches 299999 and i * 7919 is about 2.4e9,
  // past the int32 range. Rows i, i + n and i + 2n share an owner. For example, at n = 100000, i =
  // 1 and i = 100001 both give 1 + 7919 = 7920.
  return 1 + int32_t((int64_t(i) * 7919) % licences);
}

// Any failure prints SQLite's message and ends the process, so the writers need no error path.
void Sql(sqlite3* db, const char* text) {
  char* error = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

// Synchronous writes are off and the rows go in under one transaction. The titles index is built
// after the commit, over all rows at once.
void WriteSqlite(const std::string& file, int32_t n) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Sql(db, "PRAGMA synchronous=OFF");
  Sql(db,
      "CREATE TABLE tLicense(fLicenseID INTEGER PRIMARY KEY, fLicenseDesc VARCHAR(60), "
      "fLicenseQty INTEGER)");
  Sql(db, "CREATE TABLE tLicenseTitles(fLicenseID INTEGER, fTitleString VARCHAR(80))");
  Sql(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO tLicense VALUES(?,?,?)", -1, &st, nullptr);
  for (int32_t id = 1; id <= n; ++id) {
    const std::string name = LicenceName(id);
    sqlite3_bind_int(st, 1, id);
    // SQLITE_TRANSIENT makes SQLite copy the text, because name is destroyed at the end of the
    // iteration.
    sqlite3_bind_text(st, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, 1 + id % 25);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "INSERT INTO tLicenseTitles VALUES(?,?)", -1, &st, nullptr);
  for (int32_t i = 0; i < 3 * n; ++i) {
    const int32_t id = TitleOwner(i, n);
    // i / n is 0, 1 or 2, the seat for this pass over the licences.
    const std::string title = TitleName(id, i / n);
    sqlite3_bind_int(st, 1, id);
    sqlite3_bind_text(st, 2, title.data(), int(title.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Sql(db, "COMMIT");
  Sql(db, "CREATE INDEX IX_tLicenseTitles_fLicenseID ON tLicenseTitles(fLicenseID)");
  sqlite3_close(db);
}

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

// The tables and rows are the same as in WriteSqlite. Here the indexes are defined with the
// tables, before any row is inserted, and every row goes in under one engine transaction.
void WriteEngine(const std::string& file, int32_t n) {
  TVexDatabase db("ImportBenchMaker");
  db.SetDatabaseName("ImportBenchMaker");
  db.SetDatabaseFileName(file);
  db.CreateDatabase();
  db.Open();
  TVexTable licences, titles;
  licences.SetDatabaseName("ImportBenchMaker");
  licences.SetTableName("tLicense");
  AddField(licences, "fLicenseID", vdtInteger);
  AddField(licences, "fLicenseDesc", vdtString, 60);
  AddField(licences, "fLicenseQty", vdtInteger);
  AddIndex(licences, "PK_tLicense", "fLicenseID", true);
  licences.CreateTable();
  titles.SetDatabaseName("ImportBenchMaker");
  titles.SetTableName("tLicenseTitles");
  AddField(titles, "fLicenseID", vdtInteger);
  AddField(titles, "fTitleString", vdtString, 80);
  AddIndex(titles, "IX_tLicenseTitles_fLicenseID", "fLicenseID", false);
  titles.CreateTable();
  licences.Open();
  titles.Open();
  db.StartTransaction();
  for (int32_t id = 1; id <= n; ++id) {
    licences.Insert();
    // Fields are addressed by position, in the order AddField declared them.
    licences.Fields(0).SetAsInteger(id);
    // The engine gets the name through Utf8ToAnsi, while SQLite stores the UTF-8 bytes directly.
    licences.Fields(1).SetAsString(Utf8ToAnsi(LicenceName(id)));
    licences.Fields(2).SetAsInteger(1 + id % 25);
    licences.Post();
  }
  for (int32_t i = 0; i < 3 * n; ++i) {
    const int32_t id = TitleOwner(i, n);
    titles.Insert();
    titles.Fields(0).SetAsInteger(id);
    titles.Fields(1).SetAsString(Utf8ToAnsi(TitleName(id, i / n)));
    titles.Post();
  }
  db.Commit();
}

}  // namespace

// The directory is named by the licence count alone, so runs with the same count share it. The
// ready marker is written last: a directory without it, left by an interrupted build, is wiped and
// rebuilt, and one with it is reused as it is.
TImportBenchFiles ImportBenchFiles(int32_t licences) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vex_bench_import_" + std::to_string(licences));
  TImportBenchFiles files{(dir / "source.vex").string(), (dir / "source.sqlite").string(),
                          dir.string()};
  const fs::path ready = dir / "ready";
  if (fs::exists(ready)) return files;
  fs::remove_all(dir);
  fs::create_directories(dir);
  WriteSqlite(files.SqliteFile, licences);
  WriteEngine(files.EngineFile, licences);
  std::ofstream(ready) << "complete\n";
  return files;
}
