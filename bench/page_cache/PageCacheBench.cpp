// Page reads per second through the page cache (hits, and misses that read the file) and the
// time of commits of 1, 100 and 10000 dirty pages, on a database in the temporary directory.
#include <benchmark/benchmark.h>

#include "bench/common/BenchDatabase.h"

namespace {

using namespace VexLayout;

void BM_PageReadCacheHit(benchmark::State& state) {
  TBenchDb& db = BenchDb(500);
  auto pm = db.Open(int64_t(1000) * 65536);  // capacity 1000: every page stays cached
  for (int32_t n : db.Pages) pm->ReleasePage(pm->GetPage(0, n, false, ptTableRecord));
  size_t i = 0;
  for (auto _ : state) {
    TVexPage* p = pm->GetPage(0, db.Pages[i], false, ptTableRecord);
    benchmark::DoNotOptimize(p->GetData()[0]);
    pm->ReleasePage(p);
    i = (i * 7 + 13) % db.Pages.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageReadCacheHit);

void BM_PageReadCacheMiss(benchmark::State& state) {
  TBenchDb& db = BenchDb(2000);
  auto pm = db.Open(int64_t(100) * 65536);  // capacity 100: a cycle over 2000 pages misses
  size_t i = 0;
  for (auto _ : state) {
    TVexPage* p = pm->GetPage(0, db.Pages[i], false, ptTableRecord);
    benchmark::DoNotOptimize(p->GetData()[0]);
    pm->ReleasePage(p);
    i = (i + 1) % db.Pages.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PageReadCacheMiss);

// One commit of state.range(0) dirty pages (the pages are changed outside the timing).
void BM_CommitDirtyPages(benchmark::State& state) {
  const int count = int(state.range(0));
  TBenchDb& db = BenchDb(10000);
  auto pm = db.Open(int64_t(1000) * 65536);
  uint8_t value = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++value;
    for (int i = 0; i < count; ++i) {
      TVexPage* p = pm->GetPage(0, db.Pages[size_t(i)], false, ptTableRecord);
      p->GetData()[0] = value;
      p->Dirty = true;
      pm->ReleasePage(p);
    }
    state.ResumeTiming();
    pm->Commit(0);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CommitDirtyPages)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
