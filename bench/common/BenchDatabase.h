// A database of record pages in the temporary directory for the page benchmarks, made once
// per page count and password and removed when the benchmark ends.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file/DiskPageManager.h"

class TBenchDb {
 public:
  // pages record pages of 4096 bytes; an empty password makes an unencrypted database.
  explicit TBenchDb(int pages, const TVexPassword& password = {}) : password_(password) {
    char tmpl[] = "/tmp/vex_bench_XXXXXX";
    dir_ = mkdtemp(tmpl);
    Name = dir_ + "/bench.vex";
    TVexDiskPageManager pm(int64_t(1) << 30);
    pm.CreateDatabase(Name, password, 8, 4096);
    for (int i = 0; i < pages; ++i) {
      TVexPage* p = pm.AddPage(0, VexLayout::ptTableRecord);
      std::memset(p->GetData(), i & 0xFF, 64);
      Pages.push_back(p->PageNo);
      pm.ReleasePage(p);
      if (i % 1000 == 999) pm.Commit(0);
    }
    pm.Commit(0);
    pm.CloseDatabase();
  }
  ~TBenchDb() { std::filesystem::remove_all(dir_); }
  TBenchDb(const TBenchDb&) = delete;
  TBenchDb& operator=(const TBenchDb&) = delete;

  // The database opened with a cache of memory bytes.
  std::unique_ptr<TVexDiskPageManager> Open(int64_t memory) {
    auto pm = std::make_unique<TVexDiskPageManager>(memory);
    TVexPassword password = password_;
    bool multiUser = false, readOnly = false;
    pm->OpenDatabase(Name, password, multiUser, false, readOnly);
    return pm;
  }

  std::string Name;
  std::vector<int32_t> Pages;

 private:
  TVexPassword password_;
  std::string dir_;
};

// The unencrypted database of a page count, made on first use.
inline TBenchDb& BenchDb(int pages) {
  static std::map<int, std::unique_ptr<TBenchDb>> dbs;
  auto& db = dbs[pages];
  if (!db) db = std::make_unique<TBenchDb>(pages);
  return *db;
}
