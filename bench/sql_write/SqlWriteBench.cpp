// Timed SQL writes on both engines: N inserts in one transaction (one parameterised statement
// on each side), CREATE INDEX over the N rows, UPDATE of the rows whose indexed key lies in a
// 10% range, DELETE of the rows that an unindexed filter picks (10%). Prints each time, the
// ratio, and the checked counts; the processor time of each side is printed as well, as the
// steadier figure on a loaded machine.
// Usage: bench_sql_write [rows [--cache-mib N] [--index-mib N] [--run-mib N] [--accented]
// [--only insert] [--update-rounds N]] (default 100000 rows): the options set the page cache's
// ceiling, the memory of a table's index pages and the size of an index build's sorted runs, to
// see what each costs; --accented gives every text an accented letter, so that the text index
// orders by the collator's keys; --only insert stops after the inserts (to profile them alone);
// the update rounds are untimed pairs of UPDATEs after the timed one that leave the rows as they
// were, to give a profiler enough of the update path.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/common/BenchClock.h"
#include "engine/storage/btree/VexBTreeRecordIndex.h"
#include "engine/storage/pages/PageManager.h"
#include "engine/storage/table/DiskTableData.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Processor seconds the process has used so far.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor seconds of the last timed run of each side, printed next to its wall time.
double gVexCpu = 0, gLiteCpu = 0;

bool gAccented = false;

// The start of every text (the accented letter as the engine's texts hold it, one byte).
std::string TextStart() { return gAccented ? "row t\xE9xt number " : "row text number "; }

std::string Text(int32_t i) { return TextStart() + std::to_string(i * 7919 % 100000); }

void Sql(sqlite3* db, const std::string& text) {
  char* error = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

int64_t SqliteCount(sqlite3* db, const std::string& text) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
  sqlite3_step(st);
  const int64_t v = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return v;
}

int32_t VexExec(const std::string& sql) {
  TVexQuery query;
  query.SetDatabaseName("Bench");
  query.SetSQLText(sql);
  query.ExecSQL();
  return query.RowsAffected();
}

int64_t VexCount(const std::string& sql) {
  TVexQuery query;
  query.SetDatabaseName("Bench");
  query.SetSQLText(sql);
  query.Open();
  return query.Fields(0).AsInteger();
}

void Report(const char* what, double vex, double sqlite, int64_t vexRows, int64_t sqliteRows) {
  std::printf("%-34s vex %8.3f s  sqlite %8.3f s  ratio %.2fx  (cpu %.3f/%.3f s, %.2fx)  "
              "rows %lld/%lld%s\n",
              what, vex, sqlite, vex > 0 ? sqlite / vex : 0.0, gVexCpu, gLiteCpu,
              gVexCpu > 0 ? gLiteCpu / gVexCpu : 0.0, (long long)vexRows, (long long)sqliteRows,
              vexRows == sqliteRows ? "" : "  MISMATCH");
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t n = argc > 1 ? std::atoi(argv[1]) : 100000;
  bool insertOnly = false;
  int32_t updateRounds = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--accented") {
      gAccented = true;
      continue;
    }
    if (i + 1 == argc) {
      std::fprintf(stderr, "option %s needs a value\n", argv[i]);
      return 2;
    }
    if (option == "--only" && std::string(argv[i + 1]) == "insert") {
      insertOnly = true;
      ++i;
      continue;
    }
    const int64_t bytes = int64_t(std::atoi(argv[++i])) << 20;
    if (option == "--cache-mib") {
      TVexPageManager::CacheCeilingBytes = bytes;
    } else if (option == "--index-mib") {
      TVexDiskTableData::IndexPagesMemoryBytes = bytes;
    } else if (option == "--run-mib") {
      TVexBTreeRecordIndex::BuildRunBytes = bytes;
    } else if (option == "--update-rounds") {
      updateRounds = int32_t(bytes >> 20);
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.c_str());
      return 2;
    }
  }
  // One folder per run: runs side by side on one machine do not remove each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vex_sql_write_bench_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);

  sqlite3* lite = nullptr;
  sqlite3_open((dir / "bench.sqlite").c_str(), &lite);
  Sql(lite, "PRAGMA synchronous=OFF");
  Sql(lite, "CREATE TABLE t(a INTEGER, b VARCHAR(40), c INTEGER)");
  Sql(lite, "CREATE INDEX ix_a ON t(a)");

  TVexDatabase db("BenchComponent");
  db.SetDatabaseName("Bench");
  db.SetDatabaseFileName((dir / "bench.vex").string());
  db.Durability = TVexDurability::OrderOnly;
  db.CreateDatabase();
  db.Open();
  {
    TVexTable table;
    table.SetDatabaseName("Bench");
    table.SetTableName("t");
    const struct { const char* Name; TVexDataType Type; int32_t Length; } columns[] = {
        {"a", vdtInteger, 0}, {"b", vdtString, 40}, {"c", vdtInteger, 0}};
    for (const auto& c : columns) {
      TVexFieldDef& def = table.FieldDefs.AddFieldDef();
      def.Name = c.Name;
      def.SetDataType(c.Type, c.Length);
    }
    TVexIndexDef& index = table.IndexDefs.AddIndexDef();
    index.Name = "ix_a";
    index.SetColumns({"a"}, {""}, {""});
    table.CreateTable();
  }

  // Inserts.
  auto start = Clock::now();
  double cpuStart = CpuNow();
  db.StartTransaction();
  {
    TVexQuery insert;
    insert.SetDatabaseName("Bench");
    insert.SetSQLText("INSERT INTO t VALUES (:a, :b, :c)");
    for (int32_t i = 0; i < n; ++i) {
      insert.ParamByName("a").SetAsInteger(i);
      insert.ParamByName("b").SetAsString(Text(i));
      insert.ParamByName("c").SetAsInteger(i % 10);
      insert.ExecSQL();
    }
  }
  db.Commit(false);
  const double vexInsert = Seconds(start);
  gVexCpu = CpuNow() - cpuStart;
  start = Clock::now();
  cpuStart = CpuNow();
  Sql(lite, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(lite, "INSERT INTO t VALUES(?,?,?)", -1, &st, nullptr);
  for (int32_t i = 0; i < n; ++i) {
    const std::string b = Text(i);
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_text(st, 2, b.data(), int(b.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, i % 10);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Sql(lite, "COMMIT");
  const double liteInsert = Seconds(start);
  gLiteCpu = CpuNow() - cpuStart;
  Report("INSERT (one transaction)", vexInsert, liteInsert, VexCount("SELECT COUNT(*) FROM t"),
         SqliteCount(lite, "SELECT COUNT(*) FROM t"));
  if (insertOnly) {
    sqlite3_close(lite);
    db.Close();
    std::filesystem::remove_all(dir);
    return 0;
  }

  // CREATE INDEX over every row (on the text column; dropped again, untimed, so that the
  // changes below maintain the same indexes as before).
  start = Clock::now();
  cpuStart = CpuNow();
  VexExec("CREATE INDEX ix_b ON t (b)");
  const double vexIndex = Seconds(start);
  gVexCpu = CpuNow() - cpuStart;
  start = Clock::now();
  cpuStart = CpuNow();
  Sql(lite, "CREATE INDEX ix_b ON t(b)");
  const double liteIndex = Seconds(start);
  gLiteCpu = CpuNow() - cpuStart;
  Report("CREATE INDEX (text column)", vexIndex, liteIndex,
         VexCount("SELECT COUNT(*) FROM t WHERE b >= '" + TextStart() + "5'"),
         SqliteCount(lite, "SELECT COUNT(*) FROM t WHERE b >= '" + TextStart() + "5'"));
  VexExec("DROP INDEX t.ix_b");
  Sql(lite, "DROP INDEX ix_b");

  // UPDATE of 10% by an indexed range.
  const std::string range = " WHERE a >= " + std::to_string(n / 2) + " AND a < " +
                            std::to_string(n / 2 + n / 10);
  start = Clock::now();
  cpuStart = CpuNow();
  const int64_t inRange = VexCount("SELECT COUNT(*) FROM t" + range);
  std::printf("(reading the range: %lld rows in %.3f s)\n", (long long)inRange, Seconds(start));
  start = Clock::now();
  cpuStart = CpuNow();
  const int32_t vexUpdated = VexExec("UPDATE t SET c = c + 100" + range);
  const double vexUpdate = Seconds(start);
  gVexCpu = CpuNow() - cpuStart;
  start = Clock::now();
  cpuStart = CpuNow();
  Sql(lite, "UPDATE t SET c = c + 100" + range);
  const double liteUpdate = Seconds(start);
  gLiteCpu = CpuNow() - cpuStart;
  Report("UPDATE 10% by indexed range", vexUpdate, liteUpdate, vexUpdated,
         SqliteCount(lite, "SELECT COUNT(*) FROM t WHERE c >= 100"));
  if (updateRounds > 0) {
    start = Clock::now();
    for (int32_t round = 0; round < updateRounds; ++round) {
      VexExec("UPDATE t SET c = c + 100" + range);
      VexExec("UPDATE t SET c = c - 100" + range);
    }
    std::printf("(%d untimed update pairs in %.3f s)\n", updateRounds, Seconds(start));
  }

  // DELETE of 10% by an unindexed filter.
  start = Clock::now();
  cpuStart = CpuNow();
  const int32_t vexDeleted = VexExec("DELETE FROM t WHERE c = 3");
  const double vexDelete = Seconds(start);
  gVexCpu = CpuNow() - cpuStart;
  const int64_t liteBefore = SqliteCount(lite, "SELECT COUNT(*) FROM t");
  start = Clock::now();
  cpuStart = CpuNow();
  Sql(lite, "DELETE FROM t WHERE c = 3");
  const double liteDelete = Seconds(start);
  gLiteCpu = CpuNow() - cpuStart;
  Report("DELETE 10% by unindexed filter", vexDelete, liteDelete, vexDeleted,
         liteBefore - SqliteCount(lite, "SELECT COUNT(*) FROM t"));
  std::printf("remaining rows: vex %lld sqlite %lld\n", (long long)VexCount("SELECT COUNT(*) FROM t"),
              (long long)SqliteCount(lite, "SELECT COUNT(*) FROM t"));
  sqlite3_close(lite);
  db.Close();
  std::filesystem::remove_all(dir);
  return 0;
}
