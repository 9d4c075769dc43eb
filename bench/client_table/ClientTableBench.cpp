// One run comparing the table dataset (TVexTable over the local cursor) with SQLite on the same
// rows (INTEGER, STRING(40), INTEGER): reading every row with First/Next and three fields
// against stepping "SELECT *", and positioning by key through an index (FindKey) against an
// indexed lookup. Prints the times and the ratio SQLite time / engine time (the goal: 0.5 or
// better). Both sides sum what they read; the sums must be equal.
// Usage: bench_client_table [ROWS [LOOKUPS]]   (defaults 1000000 and 100000)
//        bench_client_table --inspect-file FILE ROWS   (a table "t" of (INTEGER, STRING(255))
//        rows for timing vexinspect --rows)
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// CPU seconds of the process: on a machine shared with other work, the wall clock also
// counts the waits for the processor, so both are printed.
double CpuNow() {
  // CPU time used by all threads of the process, in seconds, from the POSIX per-process clock.
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A holds a shuffled permutation of 0..n-1, so each probe value matches exactly one row on both
// sides. C holds i × 3, and B holds text per row.
struct Rows {
  std::vector<int32_t> A, C;
  std::vector<std::string> B;
  std::vector<int32_t> Probes;
};

Rows MakeRows(int32_t n, int32_t lookups) {
  Rows r;
  std::mt19937 rng(7);
  r.A.resize(size_t(n));
  for (int32_t i = 0; i < n; ++i) r.A[size_t(i)] = i;
  std::shuffle(r.A.begin(), r.A.end(), rng);
  for (int32_t i = 0; i < n; ++i) {
    // i × 3 fits in int32_t while n stays at or below 715,827,882.
    r.C.push_back(i * 3);
    char text[48];
    // The text is "row ", eight digits of i, a space and twenty digits of A: 33 characters. For
    // example, i = 5 and A = 12 give "row 00000005 00000000000000000012", which fits the 48-byte
    // buffer and the STRING(40) column.
    std::snprintf(text, sizeof text, "row %08d %020d", i, r.A[size_t(i)]);
    r.B.emplace_back(text);
  }
  // Probes are drawn from [0, n), so n must be positive whenever lookups are requested, since the
  // draw is taken modulo n.
  for (int32_t i = 0; i < lookups; ++i) r.Probes.push_back(int32_t(rng() % uint32_t(n)));
  return r;
}

// Wall and CPU seconds for each phase. The two check sums are compared between the engines at the
// end of main.
struct Times {
  double Load = 0, Scan = 0, Lookup = 0;
  double LoadCpu = 0, ScanCpu = 0, LookupCpu = 0;
  int64_t ScanCheck = 0, LookupCheck = 0;
};

// On any SQLite error, prints its message and ends the process with status 1.
void Sql(sqlite3* db, const char* text) {
  char* error = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

Times RunSqlite(const std::string& file, const Rows& rows) {
  Times t;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Sql(db, "PRAGMA synchronous=OFF");
  // The negative cache size is in KiB: 65,536 KiB is 64 MiB.
  Sql(db, "PRAGMA cache_size=-65536");
  Sql(db, "CREATE TABLE t(a INTEGER, b VARCHAR(40), c INTEGER)");
  // The index exists before the load, so the load time includes maintaining it, as on the engine
  // side, where ix_a is defined before the rows are posted.
  Sql(db, "CREATE INDEX ix_a ON t(a)");
  sqlite3_stmt* st = nullptr;
  auto start = Clock::now();
  double cpu = CpuNow();
  Sql(db, "BEGIN");
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?)", -1, &st, nullptr);
  for (size_t i = 0; i < rows.A.size(); ++i) {
    sqlite3_bind_int(st, 1, rows.A[i]);
    // SQLITE_STATIC means SQLite does not copy the text. rows.B outlives every step, so the
    // pointer stays valid.
    sqlite3_bind_text(st, 2, rows.B[i].data(), int(rows.B[i].size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 3, rows.C[i]);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Sql(db, "COMMIT");
  t.Load = Seconds(start);
  t.LoadCpu = CpuNow() - cpu;

  start = Clock::now();
  cpu = CpuNow();
  sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const std::string b(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                        size_t(sqlite3_column_bytes(st, 1)));
    // Adds a + c + the length of b, the same sum that RunEngine builds in its scan.
    t.ScanCheck += sqlite3_column_int(st, 0) + sqlite3_column_int(st, 2) + int64_t(b.size());
  }
  sqlite3_finalize(st);
  t.Scan = Seconds(start);
  t.ScanCpu = CpuNow() - cpu;

  start = Clock::now();
  cpu = CpuNow();
  sqlite3_prepare_v2(db, "SELECT * FROM t WHERE a = ?", -1, &st, nullptr);
  for (int32_t probe : rows.Probes) {
    sqlite3_bind_int(st, 1, probe);
    // A is unique, so at most one row matches. The lookup sum leaves out a and adds c + the length
    // of b, matching RunEngine.
    if (sqlite3_step(st) == SQLITE_ROW) {
      const std::string b(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)),
                          size_t(sqlite3_column_bytes(st, 1)));
      t.LookupCheck += sqlite3_column_int(st, 2) + int64_t(b.size());
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  t.Lookup = Seconds(start);
  t.LookupCpu = CpuNow() - cpu;
  sqlite3_close(db);
  return t;
}

// With withIndex false, field c and the index ix_a are both left out, which gives the two-field
// table of the inspect file. textLength applies only to the string field.
void DefineTable(TVexTable& table, int32_t textLength, bool withIndex) {
  table.SetTableName("t");
  const std::pair<const char*, TVexDataType> defs[] = {
      {"a", vdtInteger}, {"b", vdtString}, {"c", vdtInteger}};
  for (auto [name, type] : defs) {
    if (!withIndex && std::strcmp(name, "c") == 0) continue;
    TVexFieldDef& f = table.FieldDefs.AddFieldDef();
    f.Name = name;
    f.SetDataType(type, type == vdtString ? textLength : 0);
  }
  if (withIndex) {
    TVexIndexDef& index = table.IndexDefs.AddIndexDef();
    index.Name = "ix_a";
    index.SetColumns({"a"}, {""}, {""});
  }
}

Times RunEngine(const std::string& file, const Rows& rows) {
  Times t;
  TVexDatabase db("Bench");
  db.SetDatabaseName("Bench");
  db.SetDatabaseFileName(file);
  db.CreateDatabase();
  db.Open();
  auto start = Clock::now();
  double cpu = CpuNow();
  {
    TVexTable table;
    table.SetDatabaseName("Bench");
    DefineTable(table, 40, true);
    table.CreateTable();
    table.Open();
    // All posts share one transaction, matching SQLite's single BEGIN/COMMIT.
    db.StartTransaction();
    for (size_t i = 0; i < rows.A.size(); ++i) {
      table.Insert();
      // Fields are set by position, in the order a, b, c given by DefineTable.
      table.Fields(0).SetAsInteger(rows.A[i]);
      table.Fields(1).SetAsString(rows.B[i]);
      table.Fields(2).SetAsInteger(rows.C[i]);
      table.Post();
    }
    db.Commit();
  }
  t.Load = Seconds(start);
  t.LoadCpu = CpuNow() - cpu;

  // The table is reopened by name alone, without definitions, to read what the load stored.
  TVexTable table;
  table.SetDatabaseName("Bench");
  table.SetTableName("t");
  table.Open();
  // The field references are taken once, outside the timed loop, so name lookups are not measured.
  TVexField& a = table.FieldByName("a");
  TVexField& b = table.FieldByName("b");
  TVexField& c = table.FieldByName("c");
  start = Clock::now();
  cpu = CpuNow();
  for (table.First(); !table.Eof(); table.Next())
    t.ScanCheck += a.AsInteger() + c.AsInteger() + int64_t(b.AsString().size());
  t.Scan = Seconds(start);
  t.ScanCpu = CpuNow() - cpu;

  // The index must be selected before FindKey so that the key vector is matched against column a.
  table.SetIndexName("ix_a");
  std::vector<TVexVariant> key(1);
  start = Clock::now();
  cpu = CpuNow();
  for (int32_t probe : rows.Probes) {
    key[0].SetAsInteger(probe);
    // On a hit, the current row is the one found, and the same c + length of b sum is added as on
    // the SQLite side.
    if (table.FindKey(key)) t.LookupCheck += c.AsInteger() + int64_t(b.AsString().size());
  }
  t.Lookup = Seconds(start);
  t.LookupCpu = CpuNow() - cpu;
  return t;
}

// A table "t" of (INTEGER, STRING(255)) with n rows, for timing vexinspect.
int MakeInspectFile(const std::string& file, int32_t n) {
  TVexDatabase db("Inspect");
  db.SetDatabaseName("Inspect");
  db.SetDatabaseFileName(file);
  db.CreateDatabase();
  db.Open();
  TVexTable table;
  table.SetDatabaseName("Inspect");
  DefineTable(table, 255, false);
  table.CreateTable();
  table.Open();
  db.StartTransaction();
  for (int32_t i = 0; i < n; ++i) {
    table.Insert();
    table.Fields(0).SetAsInteger(i);
    // For example, i = 7 stores "name number 7 with some text after it".
    table.Fields(1).SetAsString("name number " + std::to_string(i) + " with some text after it");
    table.Post();
  }
  db.Commit();
  return 0;
}

// Reads every row of table "t" of file ten times (for profiling the read path alone).
int ScanFile(const std::string& file) {
  TVexDatabase db("Scan");
  db.SetDatabaseName("Scan");
  db.SetDatabaseFileName(file);
  // ReadOnly is set before Open so that the file is opened read-only.
  db.ReadOnly = true;
  db.Open();
  TVexTable table;
  table.SetDatabaseName("Scan");
  table.SetTableName("t");
  table.Open();
  int64_t check = 0;
  const double cpu = CpuNow();
  for (int pass = 0; pass < 10; ++pass)
    for (table.First(); !table.Eof(); table.Next())
      for (int32_t i = 0; i < table.FieldCount(); ++i) {
        const TVexField& field = table.Fields(i);
        check +=
            field.DataType() == vdtString ? int64_t(field.AsString().size()) : field.AsInteger();
      }
  std::printf("%lld characters, %.3f cpu s\n", (long long)check, CpuNow() - cpu);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // "--scan-file FILE" and "--inspect-file FILE ROWS" are recognised only with exactly that
  // argument count. Any other form runs the comparison.
  if (argc == 3 && std::strcmp(argv[1], "--scan-file") == 0) return ScanFile(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--inspect-file") == 0)
    return MakeInspectFile(argv[2], std::atoi(argv[3]));
  // atoi gives 0 for text that is not a number.
  const int32_t n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int32_t lookups = argc > 2 ? std::atoi(argv[2]) : 100000;
  char tmpl[] = "/tmp/vex_client_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  Rows rows = MakeRows(n, lookups);
  // The engine runs first, then SQLite. Each uses its own file in the same temporary directory,
  // which is removed before printing.
  Times vex = RunEngine(dir + "/bench.vex", rows);
  Times lite = RunSqlite(dir + "/bench.sqlite", rows);
  std::filesystem::remove_all(dir);
  std::printf("%d rows of (INTEGER, STRING(40), INTEGER), %d key positionings\n", n, lookups);
  std::printf("%-36s %9s %9s %6s | %9s %9s %6s\n", "", "engine s", "SQLite s", "ratio", "eng cpu",
              "SQL cpu", "ratio");
  auto line = [](const char* what, double engine, double sqlite, double engineCpu,
                 double sqliteCpu) {
    // The ratio is SQLite time over engine time. For example, engine 2.0 s and SQLite 1.0 s print
    // 0.50.
    std::printf("%-36s %9.3f %9.3f %6.2f | %9.3f %9.3f %6.2f\n", what, engine, sqlite,
                sqlite / engine, engineCpu, sqliteCpu, sqliteCpu / engineCpu);
  };
  line("load (one transaction, index kept)", vex.Load, lite.Load, vex.LoadCpu, lite.LoadCpu);
  line("read all rows, three fields", vex.Scan, lite.Scan, vex.ScanCpu, lite.ScanCpu);
  line("position by key through the index", vex.Lookup, lite.Lookup, vex.LookupCpu, lite.LookupCpu);
  const bool same = vex.ScanCheck == lite.ScanCheck && vex.LookupCheck == lite.LookupCheck;
  std::printf("checksums: scan %lld / %lld, lookups %lld / %lld%s\n", (long long)vex.ScanCheck,
              (long long)lite.ScanCheck, (long long)vex.LookupCheck, (long long)lite.LookupCheck,
              same ? "" : "  (DIFFERENT)");
  // A checksum mismatch makes the exit status 1.
  return same ? 0 : 1;
}
