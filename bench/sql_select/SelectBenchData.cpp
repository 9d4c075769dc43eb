// Writing the SELECT benchmark's rows into both files.
#include "bench/sql_select/SelectBenchData.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"

namespace {

// Two shuffles of 0..n-1: row i of t takes A[i] for column a (and for text b) and D[i] for column
// d.
struct TRows {
  std::vector<int32_t> A, D;
};

TRows MakeRows(int32_t n) {
  TRows r;
  // The fixed seed makes every build produce the same rows, and both files are written from this
  // one TRows, so their contents match.
  std::mt19937 rng(11);
  r.A.resize(size_t(n));
  r.D.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) r.A[size_t(i)] = r.D[size_t(i)] = i;
  std::shuffle(r.A.begin(), r.A.end(), rng);
  // D's shuffle continues the generator's state after A's, so the two permutations differ.
  std::shuffle(r.D.begin(), r.D.end(), rng);
  return r;
}

// The parent of child row i: every parent gets three children, far apart from each other.
int32_t ChildKey(int32_t i, int32_t n) {
  // The product is taken in 64 bits so that i * 7919 cannot overflow. The modulo keeps keys in
  // 0..n/3-1, and n must be at least 3 to avoid dividing by zero. Example, n = 9: i = 0..8 gives
  // 0,2,1,0,2,1,0,2,1.
  return int32_t((int64_t(i) * 7919) % (n / 3));
}

void Sql(sqlite3* db, const char* text) {
  char* error = nullptr;
  // Any failing statement ends the process, so a partial file is never marked ready.
  if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

void WriteSqlite(const std::string& file, const TRows& r, int32_t n) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  // Turning synchronous off speeds up the bulk load.
  Sql(db, "PRAGMA synchronous=OFF");
  Sql(db, "CREATE TABLE t(a INTEGER, b VARCHAR(40), c INTEGER, d INTEGER)");
  Sql(db, "CREATE TABLE p(k INTEGER, name VARCHAR(40))");
  Sql(db, "CREATE TABLE u(k INTEGER, v INTEGER)");
  // All inserts of the three tables share one transaction, committed before the indexes are built.
  Sql(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &st, nullptr);
  for (int32_t i = 0; i < n; ++i) {
    const std::string b = SelectBenchText(r.A[size_t(i)]);
    sqlite3_bind_int(st, 1, r.A[size_t(i)]);
    // SQLITE_TRANSIENT makes SQLite copy the text, because b is destroyed at the end of each
    // iteration.
    sqlite3_bind_text(st, 2, b.data(), int(b.size()), SQLITE_TRANSIENT);
    // c = i % 1000 gives the GROUP BY query 1000 groups.
    sqlite3_bind_int(st, 3, i % 1000);
    sqlite3_bind_int(st, 4, r.D[size_t(i)]);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "INSERT INTO p VALUES(?,?)", -1, &st, nullptr);
  for (int32_t k = 0; k < n / 3; ++k) {
    const std::string name = "parent " + std::to_string(k);
    sqlite3_bind_int(st, 1, k);
    sqlite3_bind_text(st, 2, name.data(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "INSERT INTO u VALUES(?,?)", -1, &st, nullptr);
  // Only n / 3 * 3 child rows are written. Example, n = 10: n / 3 = 3 parents and 9 children,
  // three per key.
  for (int32_t i = 0; i < n / 3 * 3; ++i) {
    sqlite3_bind_int(st, 1, ChildKey(i, n));  // the children of one parent lie apart
    sqlite3_bind_int(st, 2, i);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Sql(db, "COMMIT");
  // The indexes are created after COMMIT, so each is built over the full table.
  Sql(db, "CREATE INDEX ix_t_a ON t(a)");
  Sql(db, "CREATE INDEX ix_p_k ON p(k)");
  Sql(db, "CREATE INDEX ix_u_k ON u(k)");
  sqlite3_close(db);
}

void Define(TVexTable& table, const char* name,
            std::initializer_list<std::pair<const char*, TVexDataType>> fields,
            const char* indexName, const char* indexField) {
  table.SetTableName(name);
  for (auto [field, type] : fields) {
    TVexFieldDef& f = table.FieldDefs.AddFieldDef();
    f.Name = field;
    // String fields get length 40, matching the SQLite VARCHAR(40) columns; integer fields get 0.
    f.SetDataType(type, type == vdtString ? 40 : 0);
  }
  TVexIndexDef& index = table.IndexDefs.AddIndexDef();
  index.Name = indexName;
  // Each table gets exactly one single-column index, on indexField.
  index.SetColumns({indexField}, {""}, {""});
}

void WriteEngine(const std::string& file, const TRows& r, int32_t n) {
  TVexDatabase db("SelectBenchMaker");
  db.SetDatabaseName("SelectBenchMaker");
  db.SetDatabaseFileName(file);
  db.CreateDatabase();
  db.Open();
  TVexTable t, p, u;
  // Each table is bound to the database name before it is defined and created.
  for (TVexTable* table : {&t, &p, &u}) table->SetDatabaseName("SelectBenchMaker");
  Define(t, "t", {{"a", vdtInteger}, {"b", vdtString}, {"c", vdtInteger}, {"d", vdtInteger}},
         "ix_t_a", "a");
  Define(p, "p", {{"k", vdtInteger}, {"name", vdtString}}, "ix_p_k", "k");
  Define(u, "u", {{"k", vdtInteger}, {"v", vdtInteger}}, "ix_u_k", "k");
  for (TVexTable* table : {&t, &p, &u}) {
    table->CreateTable();
    table->Open();
  }
  db.StartTransaction();
  for (int32_t i = 0; i < n; ++i) {
    t.Insert();
    t.Fields(0).SetAsInteger(r.A[size_t(i)]);
    t.Fields(1).SetAsString(SelectBenchText(r.A[size_t(i)]));
    t.Fields(2).SetAsInteger(i % 1000);
    t.Fields(3).SetAsInteger(r.D[size_t(i)]);
    t.Post();
  }
  for (int32_t k = 0; k < n / 3; ++k) {
    p.Insert();
    p.Fields(0).SetAsInteger(k);
    p.Fields(1).SetAsString("parent " + std::to_string(k));
    p.Post();
  }
  for (int32_t i = 0; i < n / 3 * 3; ++i) {
    u.Insert();
    u.Fields(0).SetAsInteger(ChildKey(i, n));
    u.Fields(1).SetAsInteger(i);
    u.Post();
  }
  db.Commit();
}

}  // namespace

std::string SelectBenchText(int32_t a) {
  char text[48];
  // a * 7u wraps modulo 2^32, then % 100000000 leaves eight digits, so b's order differs from a's.
  // Example, a = 3: "k00000021-0000000003".
  std::snprintf(text, sizeof text, "k%08d-%010d", int((a * 7u) % 100000000u), int(a));
  return text;
}

TSelectBenchFiles SelectBenchFiles(int32_t rows) {
  namespace fs = std::filesystem;
  // The row count is part of the folder name, so each size keeps its own files.
  const fs::path dir =
      fs::temp_directory_path() / ("vex_bench_sql_select_v2_" + std::to_string(rows));
  TSelectBenchFiles files{(dir / "data.vex").string(), (dir / "data.sqlite").string(), false};
  const fs::path ready = dir / "ready";
  // If the marker exists, the files are reused and Built stays false.
  if (fs::exists(ready)) return files;
  // Otherwise any leftovers of an interrupted build are cleared first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  const TRows r = MakeRows(rows);
  WriteSqlite(files.SqliteFile, r, rows);
  WriteEngine(files.EngineFile, r, rows);
  // The marker is written only after both files are complete.
  std::ofstream(ready) << "complete\n";
  files.Built = true;
  return files;
}
