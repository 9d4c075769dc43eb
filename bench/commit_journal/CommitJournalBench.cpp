// Commit cost: a database of 10,000 committed pages; each commit overwrites N of them in place
// (N = 1, 100, 10,000), with and without the rollback journal, flushed (full durability) or
// only ordered. SQLite does the same with one page-sized row per page, journal_mode DELETE (or
// OFF for "without") and synchronous FULL (or OFF). Prints milliseconds per commit for both and
// checks that both sides hold the same values afterwards.
// Usage: bench_commit_journal [DIR]   (default: a new folder under /tmp)
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/file/DiskPageManager.h"
#include "engine/storage/file/FileLayout.h"
#include "platform/LittleEndian.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kPages = 10000;
constexpr uint16_t kPageSize = 4096;
// 3000-byte rows leave room for only one row per 4096-byte page, so updating row i touches one
// page of its own, as writing engine page i does.
constexpr int kRowBytes = 3000;  // one SQLite row per page of 4096 bytes

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// 40 commits for 1 page, 10 for 100, and 2 for any other count, such as 10,000.
int Repeats(int32_t n) {
  return n == 1 ? 40 : n == 100 ? 10 : 2;
}

// The value commit r writes into page (row) i.
int32_t ValueOf(int32_t i, int r) {
  // The value changes with r, so every commit writes new bytes. For example, i = 2 and r = 1 give
  // 14 + 1,000,003 = 1,000,017.
  return i * 7 + r * 1000003;
}

struct Mode {
  const char* Name;
  bool Journal;
  TVexDurability Durability;
};

// Milliseconds per commit of n pages; sum receives the first n values afterwards.
double EngineCommits(const std::string& dir, const Mode& mode, int32_t n, int64_t& sum) {
  std::string file = dir + "/engine.vex";
  std::filesystem::remove(file);
  // Removing the old file and its journal means every mode and size starts from a new database.
  std::filesystem::remove(file + "-journal");
  std::vector<int32_t> pages;
  {
    TVexDiskPageManager pm(int64_t(256) << 20);
    pm.CreateDatabase(file, {}, 8, kPageSize);
    // Setup commits only ordered writes, whatever the mode, since setup is not timed.
    pm.Durability = TVexDurability::OrderOnly;
    for (int32_t i = 0; i < kPages; ++i) {
      TVexPage* p = pm.AddPage(-2, VexLayout::ptTableRecord);
      // The page numbers are kept because the timed loop fetches pages by number.
      pages.push_back(p->PageNo);
      pm.ReleasePage(p);
    }
    pm.Commit(-2);
    pm.CloseDatabase();
  }
  TVexDiskPageManager pm(int64_t(256) << 20);
  TVexPassword password;
  bool multiUser = false, readOnly = false;
  pm.OpenDatabase(file, password, multiUser, true, readOnly);
  pm.UseJournal = mode.Journal;
  // Journal and durability are set after reopening, so they apply only to the timed commits.
  pm.Durability = mode.Durability;
  pm.BeginSingleWriter();
  const int repeats = Repeats(n);
  double total = 0;
  for (int r = 0; r < repeats; ++r) {
    auto start = Clock::now();
    for (int32_t i = 0; i < n; ++i) {
      TVexPageGuard p(pm, pm.GetPage(0, pages[size_t(i)], false, VexLayout::ptTableRecord));
      WriteInt32LE(p->GetData(), ValueOf(i, r));
      // Marking the page dirty is what makes Commit write it.
      p->Dirty = true;
    }
    pm.Commit(0);
    // The time covers both the page writes and the commit.
    total += Seconds(start);
  }
  // After the last commit (r = repeats - 1), the sum is ValueOf(i, repeats - 1) over i < n. For
  // example, n = 1 with 40 repeats gives 39,000,117.
  sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    TVexPageGuard p(pm, pm.GetPage(0, pages[size_t(i)], false, VexLayout::ptTableRecord));
    sum += ReadInt32LE(p->GetData());
  }
  pm.CloseDatabase();
  // Milliseconds per commit, averaged over the repeats.
  return 1000 * total / repeats;
}

void Sql(sqlite3* db, const std::string& text) {
  char* error = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error ? error : "?");
    std::exit(1);
  }
}

double SqliteCommits(const std::string& dir, const Mode& mode, int32_t n, int64_t& sum) {
  std::string file = dir + "/sqlite.db";
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  Sql(db, "PRAGMA page_size=4096");
  Sql(db, "PRAGMA cache_size=-262144");
  // Setup runs unsynchronised; the mode's settings are applied only after the rows exist.
  Sql(db, "PRAGMA synchronous=OFF");
  Sql(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v INTEGER, pad BLOB)");
  Sql(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, 0, zeroblob(?))", -1, &st, nullptr);
  for (int32_t i = 0; i < kPages; ++i) {
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_int(st, 2, kRowBytes);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  Sql(db, "COMMIT");
  // DELETE keeps a rollback journal; OFF drops it. A durability of OrderOnly maps to synchronous
  // OFF.
  Sql(db, std::string("PRAGMA journal_mode=") + (mode.Journal ? "DELETE" : "OFF"));
  Sql(db, std::string("PRAGMA synchronous=") +
              (mode.Durability == TVexDurability::Full ? "FULL" : "OFF"));
  // id is the INTEGER PRIMARY KEY, so each update finds its row, and one page, directly.
  sqlite3_prepare_v2(db, "UPDATE t SET v=? WHERE id=?", -1, &st, nullptr);
  const int repeats = Repeats(n);
  double total = 0;
  for (int r = 0; r < repeats; ++r) {
    auto start = Clock::now();
    Sql(db, "BEGIN");
    for (int32_t i = 0; i < n; ++i) {
      sqlite3_bind_int(st, 1, ValueOf(i, r));
      sqlite3_bind_int(st, 2, i);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    Sql(db, "COMMIT");
    total += Seconds(start);
  }
  sqlite3_finalize(st);
  // Rows at n and above were never updated and keep v = 0. The sum therefore covers only the first
  // n rows, like the engine's read-back.
  sqlite3_prepare_v2(db, "SELECT sum(v) FROM t WHERE id < ?", -1, &st, nullptr);
  sqlite3_bind_int(st, 1, n);
  sqlite3_step(st);
  sum = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return 1000 * total / repeats;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
  } else {
    char tmpl[] = "/tmp/vex_bench_commit_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  const Mode modes[] = {{"journal, full flush", true, TVexDurability::Full},
                        {"journal, order only", true, TVexDurability::OrderOnly},
                        {"no journal, full flush", false, TVexDurability::Full},
                        {"no journal, order only", false, TVexDurability::OrderOnly}};
  std::printf("%-24s %7s %14s %14s %8s\n", "mode", "pages", "engine ms", "SQLite ms",
              "ratio");
  bool same = true;
  for (const Mode& mode : modes) {
    for (int32_t n : {1, 100, 10000}) {
      int64_t engineSum = 0, sqliteSum = 0;
      double e = EngineCommits(dir, mode, n, engineSum);
      double s = SqliteCommits(dir, mode, n, sqliteSum);
      // A single mismatch anywhere makes same false and the exit status 1.
      same = same && engineSum == sqliteSum;
      std::printf("%-24s %7d %14.3f %14.3f %8.2f%s\n", mode.Name, n, e, s, s / e,
                  engineSum == sqliteSum ? "" : "  RESULTS DIFFER");
    }
  }
  std::printf("ratio = SQLite time / engine time (1.0 = as fast as SQLite)\n");
  // Only a directory created here is removed. A DIR given as an argument keeps engine.vex and
  // sqlite.db.
  if (argc <= 1) std::filesystem::remove_all(dir);
  return same ? 0 : 1;
}
