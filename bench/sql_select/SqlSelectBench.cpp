// One run comparing SELECT through the query component (TVexQuery: SQL text in, rows read with
// First/Next and fields) with SQLite on the same rows: a filtered scan on an unindexed column,
// a point query by indexed key with a parameter (one prepared statement executed many times),
// a 1:3 join on an indexed key, GROUP BY with COUNT and SUM, and ORDER BY on a text column.
// Both sides read every value of every row into a digest; the digests must be equal. Prints
// wall-clock and CPU seconds and the ratio SQLite time / engine time (1.0: as fast as SQLite).
// The data files are made once per row count in the temporary directory.
// Usage: bench_sql_select [ROWS [EXECUTIONS [--cold]]]   (defaults 1000000 and 100000)
// The engine's tables are held open by table components during the runs (see main); --cold
// leaves every query to open them itself. BENCH_ONLY=<part of a label> runs only those
// queries, BENCH_REPEAT=<n> runs each engine query n times.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/common/BenchClock.h"
#include "bench/sql_select/SelectBenchData.h"
#include "engine/base/core/VexExcept.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"

namespace {

// What both sides read: the row count, a hash that depends on the order of the rows and a sum
// of row hashes that does not.
struct TDigest {
  int64_t Rows = 0;
  uint64_t Ordered = 14695981039346656037ull;
  uint64_t Unordered = 0;

  void AddRow(uint64_t rowHash) {
    ++Rows;
    Ordered = (Ordered ^ rowHash) * 1099511628211ull;
    Unordered += rowHash;
  }
};

uint64_t HashBytes(uint64_t h, const void* data, size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Column kinds of a query: 'i' integer, 't' text.
struct TQuery {
  const char* Label;
  std::string Sql;
  const char* Kinds;
  bool Ordered;  // the order of the rows is part of the result
};

struct TSide {
  TBenchTime Time;
  TDigest Digest;
  std::string Error;
};

// ---- SQLite

uint64_t SqliteRowHash(sqlite3_stmt* st, const char* kinds) {
  uint64_t h = 1469598103934665603ull;
  for (int c = 0; kinds[c]; ++c) {
    if (kinds[c] == 'i') {
      const int64_t v = sqlite3_column_int64(st, c);
      h = HashBytes(h, &v, sizeof v);
    } else {
      const unsigned char* text = sqlite3_column_text(st, c);
      h = HashBytes(h, text, size_t(sqlite3_column_bytes(st, c)));
    }
  }
  return h;
}

TSide SqliteRun(sqlite3* db, const TQuery& q) {
  TSide side;
  TBenchStopwatch watch;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, q.Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    side.Error = sqlite3_errmsg(db);
    return side;
  }
  while (sqlite3_step(st) == SQLITE_ROW) side.Digest.AddRow(SqliteRowHash(st, q.Kinds));
  sqlite3_finalize(st);
  side.Time = watch.Elapsed();
  return side;
}

TSide SqlitePoint(sqlite3* db, const TQuery& q, const std::vector<int32_t>& keys) {
  TSide side;
  TBenchStopwatch watch;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, q.Sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    side.Error = sqlite3_errmsg(db);
    return side;
  }
  for (int32_t key : keys) {
    sqlite3_bind_int(st, 1, key);
    while (sqlite3_step(st) == SQLITE_ROW) side.Digest.AddRow(SqliteRowHash(st, q.Kinds));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  side.Time = watch.Elapsed();
  return side;
}

// ---- The engine

uint64_t EngineRowHash(const std::vector<TVexField*>& fields, const char* kinds) {
  uint64_t h = 1469598103934665603ull;
  for (size_t c = 0; kinds[c]; ++c) {
    if (kinds[c] == 'i') {
      const int64_t v = fields[c]->AsInteger();
      h = HashBytes(h, &v, sizeof v);
    } else {
      const std::string text = fields[c]->AsString();
      h = HashBytes(h, text.data(), text.size());
    }
  }
  return h;
}

std::vector<TVexField*> BindFields(const TVexQuery& query, const char* kinds) {
  std::vector<TVexField*> fields;
  for (int32_t c = 0; kinds[c]; ++c) {
    if (c >= query.FieldCount())
      throw EVexException(1, "the result has fewer columns than the benchmark reads");
    fields.push_back(&query.Fields(c));
  }
  return fields;
}

std::string EngineError(const std::exception& e) {
  if (const auto* vex = dynamic_cast<const EVexException*>(&e)) {
    char code[16];
    std::snprintf(code, sizeof code, "%05d", int(vex->NativeError()));
    std::string message = vex->Message();
    if (const size_t at = message.rfind(" - Native error: "); at != std::string::npos)
      message.resize(at);
    return std::string("Error ") + code + ": " + message;
  }
  return e.what();
}

TSide EngineRun(const std::string& databaseName, const TQuery& q) {
  TSide side;
  try {
    TBenchStopwatch watch;
    TVexQuery query;
    query.SetDatabaseName(databaseName);
    query.ReadOnly = true;
    query.SetSQLText(q.Sql);
    query.Open();
    const std::vector<TVexField*> fields = BindFields(query, q.Kinds);
    for (query.First(); !query.Eof(); query.Next())
      side.Digest.AddRow(EngineRowHash(fields, q.Kinds));
    query.Close();
    side.Time = watch.Elapsed();
  } catch (const std::exception& e) {
    side.Error = EngineError(e);
  }
  return side;
}

TSide EnginePoint(const std::string& databaseName, const TQuery& q,
                  const std::vector<int32_t>& keys) {
  TSide side;
  try {
    TBenchStopwatch watch;
    TVexQuery query;
    query.SetDatabaseName(databaseName);
    query.ReadOnly = true;
    query.SetSQLText(q.Sql);
    query.Prepare();
    TVexParam& key = query.ParamByName("A");
    for (int32_t value : keys) {
      key.SetAsInteger(value);
      query.Open();
      const std::vector<TVexField*> fields = BindFields(query, q.Kinds);
      for (query.First(); !query.Eof(); query.Next())
        side.Digest.AddRow(EngineRowHash(fields, q.Kinds));
      query.Close();
    }
    side.Time = watch.Elapsed();
  } catch (const std::exception& e) {
    side.Error = EngineError(e);
  }
  return side;
}

void Print(const TQuery& q, const TSide& engine, const TSide& sqlite) {
  std::printf("%-24s", q.Label);
  if (!sqlite.Error.empty()) {
    std::printf("SQLite failed: %s\n", sqlite.Error.c_str());
    return;
  }
  if (!engine.Error.empty()) {
    std::printf("engine failed: %s | SQLite %.3f s (cpu %.3f), %lld rows\n", engine.Error.c_str(),
                sqlite.Time.Wall, sqlite.Time.Cpu, static_cast<long long>(sqlite.Digest.Rows));
    return;
  }
  const bool same = engine.Digest.Rows == sqlite.Digest.Rows &&
                    (q.Ordered ? engine.Digest.Ordered == sqlite.Digest.Ordered
                               : engine.Digest.Unordered == sqlite.Digest.Unordered);
  std::printf(
      "engine %8.3f s (cpu %8.3f)  SQLite %8.3f s (cpu %8.3f)  ratio %5.2f (cpu %5.2f)  "
      "%9lld rows  %s\n",
      engine.Time.Wall, engine.Time.Cpu, sqlite.Time.Wall, sqlite.Time.Cpu,
      sqlite.Time.Wall / engine.Time.Wall, sqlite.Time.Cpu / engine.Time.Cpu,
      static_cast<long long>(engine.Digest.Rows), same ? "results equal" : "RESULTS DIFFER");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
  const int32_t rows = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int32_t executions = argc > 2 ? std::atoi(argv[2]) : 100000;
  if (rows < 3 || executions < 1) {
    std::fprintf(stderr, "Usage: bench_sql_select [ROWS [EXECUTIONS]]   (ROWS >= 3)\n");
    return 2;
  }
  TBenchStopwatch build;
  const TSelectBenchFiles files = SelectBenchFiles(rows);
  if (files.Built)
    std::printf("data made in %.1f s: %s, %s\n", build.Elapsed().Wall, files.EngineFile.c_str(),
                files.SqliteFile.c_str());
  std::printf("rows %d (t, u), %d (p); point query executions %d\n", rows, rows / 3, executions);

  sqlite3* db = nullptr;
  sqlite3_open_v2(files.SqliteFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(db, "PRAGMA cache_size=-262144", nullptr, nullptr, nullptr);
  TVexDatabase engine("SelectBench");
  engine.SetDatabaseName("SelectBench");
  engine.SetDatabaseFileName(files.EngineFile);
  engine.ReadOnly = true;
  engine.Open();
  // The engine keeps a table's indexes in memory and builds them from the rows when the table
  // is first opened; a query opens its tables and closes them again. Tables held open here,
  // as an application keeps them, make that build happen once, before the timed runs (the
  // first, cold run of each query is printed too).
  const bool holdTables = !(argc > 3 && std::string(argv[3]) == "--cold");
  std::vector<std::unique_ptr<TVexTable>> held;
  if (holdTables) {
    for (const char* name : {"t", "p", "u"}) {
      held.push_back(std::make_unique<TVexTable>());
      held.back()->SetDatabaseName(engine.DatabaseName());
      held.back()->SetTableName(name);
      held.back()->ReadOnly = true;
      held.back()->Open();
    }
  }
  std::printf("engine tables %s\n", holdTables ? "held open during the runs (indexes built once)"
                                               : "opened by each query (--cold)");

  const TQuery queries[] = {
      {"filtered scan", "SELECT a, b FROM t WHERE d < " + std::to_string(rows / 10), "it", false},
      {"join 1:3 on index", "SELECT p.k, p.name, u.v FROM p JOIN u ON p.k = u.k", "iti", false},
      {"group by count, sum", "SELECT c, COUNT(*), SUM(d) FROM t GROUP BY c", "iii", false},
      {"order by text", "SELECT b FROM t ORDER BY b", "t", true},
      // A correlated subquery for each outer row (ROWS / 3 of them; 30000 rows give 10,000):
      // every outer key distinct, then keys that repeat (at most 1,000 of them).
      {"subquery, distinct keys", "SELECT k, (SELECT COUNT(*) FROM u WHERE u.k = p.k) FROM p",
       "ii", false},
      {"subquery, repeated keys",
       "SELECT a, (SELECT name FROM p WHERE p.k = t.c) FROM t WHERE d < " +
           std::to_string(rows / 3),
       "it", false},
  };
  // Each query once on each side before the timed run, so both read from a warm cache.
  // BENCH_ONLY=<part of a label> runs only the queries whose label holds it (for profiling).
  // BENCH_REPEAT=<n> runs each engine query n times (for profiling).
  const char* only = std::getenv("BENCH_ONLY");
  const int32_t repeat = std::getenv("BENCH_REPEAT") ? std::atoi(std::getenv("BENCH_REPEAT")) : 1;
  const auto chosen = [&](const TQuery& q) {
    return !only || std::string(q.Label).find(only) != std::string::npos;
  };
  for (const TQuery& q : queries) {
    if (!chosen(q)) continue;
    SqliteRun(db, q);
    const TSide first = EngineRun(engine.DatabaseName(), q);
    if (first.Error.empty())
      std::printf("%-24s(first engine run %.3f s)\n", q.Label, first.Time.Wall);
    const TSide sqliteSide = SqliteRun(db, q);
    const TSide engineSide = EngineRun(engine.DatabaseName(), q);
    Print(q, engineSide, sqliteSide);
    for (int32_t again = 1; again < repeat; ++again) Print(q, EngineRun(engine.DatabaseName(), q), sqliteSide);
  }
  std::mt19937 rng(5);
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < executions; ++i) keys.push_back(int32_t(rng() % uint32_t(rows)));
  const TQuery point{"point query (prepared)", "SELECT b, d FROM t WHERE a = :A", "ti", false};
  if (!chosen(point)) {
    sqlite3_close(db);
    return 0;
  }
  const TSide sqliteSide = SqlitePoint(db, point, keys);
  const TSide engineSide = EnginePoint(engine.DatabaseName(), point, keys);
  Print(point, engineSide, sqliteSide);
  sqlite3_close(db);
  return 0;
}
