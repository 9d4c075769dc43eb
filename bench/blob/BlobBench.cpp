// One run comparing BLOB values of disk tables with SQLite on the same bytes: writing values
// of 100 KB and of 10 MB (committed in batches of about 64 MB on both sides) and reading them
// all back, each side's bytes summed and the sums compared; then 10 bytes at an offset of a
// zlib-compressed 10 MB value against reading the whole value. Prints each time and the ratio
// SQLite time / engine time (1.0 = as fast as SQLite; the goal is 0.5 or better). Both sides
// journal their commits without flushing them to the disk. Last, 10 bytes at an offset of a
// MEMORY table's 10 MB value (read in place) against reading the whole value.
// Usage: bench_blob [SMALL_COUNT [LARGE_COUNT]]   (defaults 10000 and 1000; the full run
// writes about 11 GB on each side)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/core/VexMemory.h"
#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/base/streams/VexMemoryStream.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/client/cursor/VexLocalCursor.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "platform/LittleEndian.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The bytes of value k: a fast pseudo-random sequence (incompressible, like packed data).
void FillValue(std::vector<uint8_t>& v, int64_t k) {
  uint64_t x = 0x9E3779B97F4A7C15ull * uint64_t(k + 1);
  for (size_t i = 0; i + 8 <= v.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    WriteInt64LE(v.data() + i, int64_t(x));
  }
}

// What a side read, summed so that both sides provably read the same bytes.
uint64_t Sum(const uint8_t* p, size_t n) {
  uint64_t s = n;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) s = s * 31 + uint64_t(ReadInt64LE(p + i));
  for (; i < n; ++i) s = s * 31 + p[i];
  return s;
}

struct Times {
  double Write = 0, Read = 0;
  uint64_t Check = 0;
};

void Sql(sqlite3* db, const char* text) {
  char* error = nullptr;
  if (sqlite3_exec(db, text, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "SQLite: %s\n", error);
    std::exit(1);
  }
}

Times RunSqlite(const std::string& file, int64_t count, int64_t size) {
  std::filesystem::remove(file);
  Times t;
  sqlite3* db;
  sqlite3_open(file.c_str(), &db);
  Sql(db, "PRAGMA synchronous=OFF");
  Sql(db, "PRAGMA cache_size=-65536");  // 64 MiB, in line with the engine's page cache
  Sql(db, "CREATE TABLE t(n INTEGER, b BLOB)");
  std::vector<uint8_t> value(static_cast<size_t>(size));
  const int64_t batch = std::max<int64_t>(1, (int64_t(64) << 20) / size);
  sqlite3_stmt* insert;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
  auto start = Clock::now();
  for (int64_t k = 0; k < count; ++k) {
    if (k % batch == 0) Sql(db, "BEGIN");
    FillValue(value, k);
    sqlite3_bind_int64(insert, 1, k);
    sqlite3_bind_blob64(insert, 2, value.data(), uint64_t(size), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) std::exit(1);
    sqlite3_reset(insert);
    if (k % batch == batch - 1 || k == count - 1) Sql(db, "COMMIT");
  }
  t.Write = Seconds(start);
  sqlite3_finalize(insert);
  sqlite3_close(db);

  sqlite3_open(file.c_str(), &db);
  Sql(db, "PRAGMA cache_size=-65536");
  sqlite3_stmt* select;
  sqlite3_prepare_v2(db, "SELECT b FROM t ORDER BY rowid", -1, &select, nullptr);
  start = Clock::now();
  while (sqlite3_step(select) == SQLITE_ROW) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(select, 0));
    t.Check += Sum(p, size_t(sqlite3_column_bytes(select, 0)));
  }
  t.Read = Seconds(start);
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::filesystem::remove(file);
  return t;
}

struct TEngine {
  TVexDiskDatabaseCatalog Db;
  std::unique_ptr<TVexDiskTableStorage> Table;
  int32_t Session = 0;
  TEngine(const std::string& file) {
    TVexPassword password;
    bool multiUser = false, readOnly = false;
    Db.Open(file, password, multiUser, false, readOnly);
    // At SQLite's level (synchronous=OFF): commits are journaled and ordered, not flushed.
    Db.PageManager->Durability = TVexDurability::OrderOnly;
    Session = Db.ConnectSession(false);
    Table = std::make_unique<TVexDiskTableStorage>(&Db, "t");
  }
  ~TEngine() { Db.DisconnectSession(Session); }
};

// Table t: n INTEGER, b BLOB (stored as it is, or with zlib level 1 in blocks of 100 KB).
void CreateEngineTable(const std::string& file, bool compressed) {
  std::filesystem::remove(file);
  TVexDiskDatabaseCatalog::CreateDatabase(file, {}, TVexCreateOptions{4096, 8, 4});
  TEngine e(file);
  TVexFieldDefs fields;
  fields.AddFieldDef().Name = "n";
  fields[0].SetDataType(vdtInteger, 0);
  fields.AddFieldDef().Name = "b";
  fields[1].SetDataType(vdtBlob, 0);
  if (compressed) {
    fields[1].BlobCompressionAlgorithm = 1;
    fields[1].BlobCompressionMode = 1;
  }
  e.Table->Create(fields, {}, {});
}

Times RunEngine(const std::string& file, int64_t count, int64_t size) {
  CreateEngineTable(file, false);
  Times t;
  std::vector<uint8_t> value(static_cast<size_t>(size));
  const int64_t batch = std::max<int64_t>(1, (int64_t(64) << 20) / size);
  {
    TEngine e(file);
    e.Table->Open(e.Session, false);
    const TVexRecordLayout& layout = e.Table->Metadata.FieldDefs.Layout();
    std::vector<uint8_t> row(size_t(layout.RecordBufferSize));
    auto start = Clock::now();
    for (int64_t k = 0; k < count; ++k) {
      FillValue(value, k);
      std::fill(row.begin(), row.end(), 0);
      WriteInt32LE(row.data() + layout.Fields[0].BufferOffset, int32_t(k));
      // Stored as it is: the stored bytes are the value's bytes (no stream blocks).
      e.Table->BlobManager->WriteBlobValue(row.data(), 1, value.data(), size, 0, size);
      e.Table->BlobManager->FlushRecordBlobs(e.Session, row.data(), nullptr);
      TVexDiskRecordId id;
      if (!e.Table->RecordManager->AddRecord(e.Session, row.data(), id)) std::exit(1);
      if (k % batch == batch - 1 || k == count - 1) {
        e.Table->SaveHeader(e.Session);
        e.Table->SaveMetadata(e.Session);
        e.Db.PageManager->Commit(e.Session);
      }
    }
    t.Write = Seconds(start);
  }
  {
    TEngine e(file);
    e.Table->Open(e.Session, false);
    std::vector<uint8_t> row(size_t(e.Table->Metadata.FieldDefs.RecordBufferSize()));
    TVexNavigationRequest nav;
    nav.Mode = 1;
    nav.Bof = true;
    nav.RecordBuffer = row.data();
    auto start = Clock::now();
    for (;;) {
      e.Table->RecordManager->NavigateRecord(e.Session, nav);
      if (nav.Result != vnrFound) break;
      TVexBlobValue v;
      e.Table->BlobManager->ReadBlobValue(e.Session, row.data(), 1, v);
      t.Check += Sum(v.Data.Data(), size_t(v.StoredSize));
    }
    t.Read = Seconds(start);
  }
  std::filesystem::remove(file);
  return t;
}

void Report(const char* what, double engine, double sqlite) {
  std::printf("%-34s %10.3f %10.3f %8.2f\n", what, engine, sqlite, sqlite / engine);
}

bool Compare(const char* what, int64_t count, int64_t size, const std::string& dir) {
  const Times e = RunEngine(dir + "/blob.vex", count, size);
  const Times s = RunSqlite(dir + "/blob.sqlite", count, size);
  char label[96];
  std::snprintf(label, sizeof label, "write %lld x %s", static_cast<long long>(count), what);
  Report(label, e.Write, s.Write);
  std::snprintf(label, sizeof label, "read %lld x %s", static_cast<long long>(count), what);
  Report(label, e.Read, s.Read);
  if (e.Check != s.Check) {
    std::printf("MISMATCH: the two sides read different bytes (%llx, %llx)\n",
                static_cast<unsigned long long>(e.Check), static_cast<unsigned long long>(s.Check));
    return false;
  }
  return true;
}

// 10 bytes at an offset of a compressed 10 MB value, against reading it whole.
void PartialRead(const std::string& dir) {
  const std::string file = dir + "/partial.vex";
  CreateEngineTable(file, true);
  const int64_t size = 10 << 20;
  std::vector<uint8_t> value(static_cast<size_t>(size));
  for (int64_t i = 0; i < size; ++i) value[size_t(i)] = uint8_t("licence text "[i % 13] + i / 100000 % 7);
  TEngine e(file);
  e.Table->Open(e.Session, false);
  std::vector<uint8_t> row(size_t(e.Table->Metadata.FieldDefs.RecordBufferSize()), 0);
  TVexMemoryStream plain;
  plain.WriteChecked(value.data(), int32_t(size), 1);
  e.Table->BlobManager->SetBlobFromStream(row.data(), 1, plain);
  e.Table->BlobManager->FlushRecordBlobs(e.Session, row.data(), nullptr);
  TVexDiskRecordId id;
  e.Table->RecordManager->AddRecord(e.Session, row.data(), id);
  e.Table->SaveHeader(e.Session);
  e.Table->SaveMetadata(e.Session);
  e.Db.PageManager->Commit(e.Session);
  const int reps = 200;
  uint8_t ten[10];
  bool same = true;
  auto start = Clock::now();
  for (int r = 0; r < reps; ++r) {
    auto s = e.Table->BlobManager->OpenValueStream(e.Session, row.data(), 1, nullptr);
    const int64_t at = (int64_t(r) * 7919 * 1031) % (size - 10);
    s->SetPosition(at);
    s->ReadChecked(ten, 10, 1);
    same = same && std::memcmp(ten, value.data() + at, 10) == 0;
  }
  const double partial = Seconds(start) / reps;
  int64_t blocks = 0;
  {
    auto s = e.Table->BlobManager->OpenValueStream(e.Session, row.data(), 1, nullptr);
    s->SetPosition(size / 2);
    s->ReadChecked(ten, 10, 1);
    blocks = dynamic_cast<TVexCompressedBLOBStream&>(*s).DecompressedBlockCount();
  }
  std::vector<uint8_t> whole(static_cast<size_t>(size));
  start = Clock::now();
  const int wholeReps = 5;
  for (int r = 0; r < wholeReps; ++r) {
    auto s = e.Table->BlobManager->OpenValueStream(e.Session, row.data(), 1, nullptr);
    s->ReadChecked(whole.data(), int32_t(size), 1);
  }
  const double full = Seconds(start) / wholeReps;
  same = same && whole == value;
  std::printf("%-34s %10.6f   (%lld block decompressed)\n%-34s %10.6f   (%s)\n",
              "10 bytes of 10 MB zlib value, s", partial, static_cast<long long>(blocks),
              "whole 10 MB zlib value, s", full, same ? "bytes checked" : "MISMATCH");
  std::filesystem::remove(file);
}

// A MEMORY table's stored 10 MB value (as it is): opening a stream and reading 10 bytes at an
// offset reads them in place, against reading the whole value.
void MemoryPartialRead() {
  const int64_t size = 10 << 20;
  std::string value(static_cast<size_t>(size), '\0');
  for (int64_t i = 0; i < size; ++i) value[size_t(i)] = char(i * 31 + i / 4096);
  TVexTable table("BenchMemory");
  table.SetDatabaseName("MEMORY");
  table.SetTableName("BenchBlobs");
  for (const auto& [name, type] : {std::pair{"ID", vdtInteger}, std::pair{"B", vdtBlob}}) {
    TVexFieldDef& def = table.FieldDefs.AddFieldDef();
    def.Name = name;
    def.SetDataType(type, 0);
  }
  table.CreateTable();
  table.Open();
  table.Insert();
  table.FieldByName("ID").SetAsInteger(1);
  table.FieldByName("B").SetAsBytes(value);
  table.Post();
  table.First();
  auto& cursor = static_cast<TVexLocalCursor&>(*table.Cursor());
  const int reps = 2000;
  char ten[10];
  bool same = true;
  const int64_t allocated = VexMemoryManager().TotalAllocated();
  int64_t most = 0;
  auto start = Clock::now();
  for (int r = 0; r < reps; ++r) {
    TVexStream* s = cursor.OpenBlob(1, 1, false, false, true);
    const int64_t at = (int64_t(r) * 7919 * 1031) % (size - 10);
    s->SetPosition(at);
    s->ReadChecked(ten, 10, 1);
    most = std::max(most, VexMemoryManager().TotalAllocated() - allocated);
    cursor.CloseBlobs(false);
    same = same && std::memcmp(ten, value.data() + at, 10) == 0;
  }
  const double partial = Seconds(start) / reps;
  start = Clock::now();
  const int wholeReps = 10;
  for (int r = 0; r < wholeReps; ++r) same = same && table.FieldByName("B").AsBytes() == value;
  const double full = Seconds(start) / wholeReps;
  std::printf("%-34s %10.6f   (at most %lld bytes allocated while open)\n%-34s %10.6f   (%s)\n",
              "10 bytes of 10 MB MEMORY value, s", partial, static_cast<long long>(most),
              "whole 10 MB MEMORY value, s", full, same ? "bytes checked" : "MISMATCH");
  table.Close();
  table.DeleteTable();
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t small = argc > 1 ? std::atoll(argv[1]) : 10000;
  const int64_t large = argc > 2 ? std::atoll(argv[2]) : 1000;
  char tmpl[] = "/tmp/vex_blob_bench_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::printf("%-34s %10s %10s %8s\n", "", "engine s", "SQLite s", "ratio");
  bool ok = Compare("100 KB", small, 100 * 1024, dir);
  ok = Compare("10 MB", large, 10 << 20, dir) && ok;
  PartialRead(dir);
  MemoryPartialRead();
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}
