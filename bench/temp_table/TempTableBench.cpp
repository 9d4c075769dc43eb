// One run over the row stores of the built-in engines:
//  1. a TEMP table filled far beyond a lowered memory budget: the rows past the budget go to
//     the temporary file, and the peak resident memory of the fill and of a full scan is
//     printed next to the bytes of rows stored;
//  2. a TEMP table of 1,000,000 rows within its budget: fill and scan times;
//  3. a MEMORY table of 1,000,000 rows: fill, scan, deleting every other row, and looking up
//     every row by record number.
// Every pass checks a sum over what it read against the sum of what was written.
// Usage: bench_temp_table [SPILL_ROWS [BUDGET_MB [ROWS]]]   (defaults 3000000, 32, 1000000)
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/storage/memory/MemoryRecordManager.h"
#include "engine/storage/temp/TemporaryMemoryBudget.h"
#include "engine/storage/temp/TemporaryRecordManager.h"
#include "platform/LittleEndian.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kRowSize = 120;  // an INTEGER, a STRING(100) and the null bitmap, rounded

// Wall time and this process's CPU time since a starting point (the machine is shared, so
// the CPU time is the steadier figure).
struct TTimer {
  Clock::time_point Wall = Clock::now();
  std::clock_t Cpu = std::clock();
};
struct TTime {
  double Wall, Cpu;
};
TTime Since(const TTimer& t) {
  return {std::chrono::duration<double>(Clock::now() - t.Wall).count(),
          double(std::clock() - t.Cpu) / CLOCKS_PER_SEC};
}
std::string Show(TTime t) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (CPU %.3f s)", t.Wall, t.Cpu);
  return text;
}

// A /proc/self/status figure in MB (VmRSS, VmHWM).
double StatusMB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key) + 1) / 1024.0;
  return -1;
}

// Starts a new peak-RSS measurement (VmHWM back to the current RSS).
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void MakeRow(uint8_t* row, int32_t i) {
  std::memset(row, 0, kRowSize);
  WriteInt32LE(row + 1, i);
  std::snprintf(reinterpret_cast<char*>(row + 5), 100, "row %010d of the benchmark", i);
}

int64_t RowValue(const uint8_t* row) {
  return ReadInt32LE(row + 1);
}

// Reads every row in physical order; answers the sum of the row values.
int64_t ScanSum(TVexBaseRecordManager& records, int64_t& rows) {
  std::vector<uint8_t> buffer(kRowSize);
  TVexNavigationRequest request;
  request.Mode = grmNext;
  request.Bof = true;
  request.RecordBuffer = buffer.data();
  int64_t sum = 0;
  rows = 0;
  for (;;) {
    records.NavigateRecord(0, request);
    if (request.Result != 0) break;
    sum += RowValue(buffer.data());
    ++rows;
  }
  return sum;
}

bool Check(const char* what, int64_t got, int64_t want) {
  if (got == want) return true;
  std::printf("MISMATCH in %s: %lld, expected %lld\n", what, (long long)got, (long long)want);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t spillRows = argc > 1 ? std::atoi(argv[1]) : 3000000;
  const int64_t budgetMB = argc > 2 ? std::atoll(argv[2]) : 32;
  const int32_t rows = argc > 3 ? std::atoi(argv[3]) : 1000000;
  bool ok = true;
  std::vector<uint8_t> row(kRowSize);
  TVexRecordIDBytes id;

  std::printf("Row size %d bytes. Shared machine: other builds may run at the same time.\n",
              kRowSize);

  // 1. Spilling past a lowered budget.
  {
    TVexTemporaryMemoryBudget::Instance().SetLimit(budgetMB << 20);
    ResetPeak();
    const double before = StatusMB("VmRSS:");
    TVexTemporaryRecordManager records(kRowSize);
    int64_t sum = 0;
    TTimer start;
    for (int32_t i = 0; i < spillRows; ++i) {
      MakeRow(row.data(), i);
      sum += i;
      if (!records.AddRecord(0, row.data(), id)) return std::printf("insert failed\n"), 1;
    }
    const TTime fill = Since(start);
    const double fillPeak = StatusMB("VmHWM:");
    int64_t read = 0;
    start = TTimer();
    ok &= Check("spilled scan", ScanSum(records, read), sum) && Check("spilled rows", read, spillRows);
    const TTime scan = Since(start);
    std::printf(
        "TEMP spill: %d rows (%.0f MB of rows), budget %lld MB: %lld rows in memory, the rest in "
        "the temporary file\n",
        spillRows, double(spillRows) * kRowSize / 1048576.0, (long long)budgetMB,
        (long long)records.InMemoryCount());
    std::printf("  fill %s, %.0f rows/s of CPU; scan %s\n", Show(fill).c_str(),
                spillRows / fill.Cpu, Show(scan).c_str());
    std::printf("  resident memory: %.1f MB before, peak %.1f MB during the fill, peak %.1f MB "
                "after the scan\n",
                before, fillPeak, StatusMB("VmHWM:"));
    TVexTemporaryMemoryBudget::Instance().SetLimit(-1);
  }

  // 2. A TEMP table within its budget.
  {
    TVexTemporaryRecordManager records(kRowSize);
    int64_t sum = 0;
    TTimer start;
    for (int32_t i = 0; i < rows; ++i) {
      MakeRow(row.data(), i);
      sum += i;
      records.AddRecord(0, row.data(), id);
    }
    const TTime fill = Since(start);
    int64_t read = 0;
    start = TTimer();
    ok &= Check("TEMP scan", ScanSum(records, read), sum) && Check("TEMP rows", read, rows);
    const TTime scan = Since(start);
    std::printf("TEMP in memory: %d rows: fill %s, %.0f rows/s of CPU; scan %s; file used: %s\n",
                rows, Show(fill).c_str(), rows / fill.Cpu, Show(scan).c_str(),
                records.HasFile() ? "yes" : "no");
  }

  // 3. A MEMORY table: fill, scan, delete every other row, record numbers.
  {
    TVexMemoryRecordManager records(kRowSize);
    int64_t sum = 0;
    TTimer start;
    for (int32_t i = 0; i < rows; ++i) {
      MakeRow(row.data(), i);
      sum += i;
      records.AddRecord(0, row.data(), id);
    }
    const TTime fill = Since(start);
    int64_t read = 0;
    start = TTimer();
    ok &= Check("MEMORY scan", ScanSum(records, read), sum);
    const TTime scan = Since(start);
    start = TTimer();
    for (int32_t slot = 0; slot < rows; slot += 2) {
      records.RemoveRecord(0, TVexMemoryRecordManager::SlotToRecordId(slot));
      sum -= slot;
    }
    const TTime remove = Since(start);
    start = TTimer();
    int64_t byNumber = 0;
    for (int64_t n = 1; n <= records.RecordCount; ++n)
      byNumber += RowValue(records.RowOf(records.SlotOfRecordNumber(n)));
    const TTime numbers = Since(start);
    ok &= Check("MEMORY rows by number", byNumber, sum);
    std::printf("MEMORY: %d rows: fill %s, %.0f rows/s of CPU; scan %s\n", rows,
                Show(fill).c_str(), rows / fill.Cpu, Show(scan).c_str());
    std::printf("  delete every other row %s; every row left by record number %s\n",
                Show(remove).c_str(), Show(numbers).c_str());
  }
  std::printf(ok ? "All results checked.\n" : "RESULTS DIFFER\n");
  return ok ? 0 : 1;
}
