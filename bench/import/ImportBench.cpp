// The tool's import of N licences x 3 titles, its source read through the engine (the tool's
// query component on the .vex file) against the same source read from SQLite through the
// server connection layer, each run in a process of its own so that its peak resident memory
// is its own. Two measures: the read side alone (the ID list, then per licence the
// licence-with-titles statement with its parameter, every row and field the import reads) and
// the whole import into a new server database in one transaction. Both for N and 2N licences:
// the engine should take at most 2x SQLite's time, 2N at most 2.2x the time of N, with peak
// memory within 10%. Sources are made once per count in the temporary directory.
// The server database gets an index on UCASE(Description): the tool's duplicate test would
// otherwise scan every licence already imported, for every licence, on both sides alike.
// Usage: bench_import [LICENCES [OPTIONS]], LICENCES 100000 by default; runs LICENCES and
// 2 x LICENCES. Options: --hold keeps the engine's two tables open while the import runs;
// --sqlite-only measures the SQLite side alone; --profile runs the engine's whole import of
// LICENCES once in this process, for a memory or time profiler to follow; --cache-mib N,
// --index-mib N and --run-mib N set the page cache's ceiling, the memory of a table's index
// pages (-1: no bound of its own) and the size of an index build's sorted runs.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/DemoData.h"
#include "app/VexLicenseDatabase.h"
#include "bench/common/BenchClock.h"
#include "bench/import/AdoLicenseDatabase.h"
#include "bench/import/ImportBenchData.h"
#include "bench/import/ImportRun.h"
#include "engine/base/core/VexExcept.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/storage/btree/VexBTreeRecordIndex.h"
#include "engine/storage/pages/PageManager.h"
#include "engine/storage/table/DiskTableData.h"
#include "platform/ado/AdoQuery.h"

namespace {

const char kUsage[] =
    "Usage: bench_import [LICENCES [--hold] [--sqlite-only] [--profile] [--cache-mib N] "
    "[--index-mib N] [--run-mib N]]\n";

struct TRunResult {
  bool Ok = false;
  std::string Error;
  TBenchTime Time;
  double PeakMiB = 0;
  TImportFigures Figures;
};

std::string ErrorOf(const std::exception& e) {
  std::string text = e.what();
  if (const auto* vex = dynamic_cast<const EVexException*>(&e)) {
    if (const size_t at = text.rfind(" - Native error: "); at != std::string::npos) text.resize(at);
    char code[16];
    std::snprintf(code, sizeof code, "%05d", int(vex->NativeError()));
    text = std::string("Error ") + code + ": " + text;
  }
  return text;
}

// Runs work in a child process and answers its figures; the child's peak memory is its own.
// Whether runs stay in this process (--profile): a profiler then sees the work itself.
bool gInProcess = false;

template <typename Work>
TRunResult InChild(Work work) {
  if (gInProcess) {
    TRunResult r;
    TBenchStopwatch watch;
    r.Figures = work();
    r.Time = watch.Elapsed();
    r.PeakMiB = PeakResidentMiB();
    r.Ok = true;
    return r;
  }
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::string line;
    try {
      TBenchStopwatch watch;
      const TImportFigures f = work();
      const TBenchTime t = watch.Elapsed();
      char text[512];
      std::snprintf(text, sizeof text, "ok %.6f %.6f %.3f %lld %lld %lld %lld %lld %llu", t.Wall,
                    t.Cpu, PeakResidentMiB(), static_cast<long long>(f.Licences),
                    static_cast<long long>(f.JoinRows), static_cast<long long>(f.Imported),
                    static_cast<long long>(f.Skipped), static_cast<long long>(f.Titles),
                    static_cast<unsigned long long>(f.Check));
      line = text;
    } catch (const std::exception& e) {
      line = "error " + ErrorOf(e);
    }
    if (write(fds[1], line.data(), line.size()) < 0) _exit(1);
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  TRunResult r;
  if (line.rfind("ok ", 0) == 0) {
    long long licences, rows, imported, skipped, titles;
    unsigned long long check;
    if (std::sscanf(line.c_str() + 3, "%lf %lf %lf %lld %lld %lld %lld %lld %llu", &r.Time.Wall,
                    &r.Time.Cpu, &r.PeakMiB, &licences, &rows, &imported, &skipped, &titles,
                    &check) == 9) {
      r.Ok = true;
      r.Figures = {licences, rows, imported, skipped, titles, check};
    }
  } else {
    r.Error = line.rfind("error ", 0) == 0 ? line.substr(6) : "the run ended without a result";
  }
  return r;
}

std::unique_ptr<ILicenseDatabase> OpenSource(bool engine, const TImportBenchFiles& files) {
  std::unique_ptr<ILicenseDatabase> source;
  if (engine)
    source = std::make_unique<TVexLicenseDatabase>();
  else
    source = std::make_unique<TAdoLicenseDatabase>();
  source->SetFileName(engine ? files.EngineFile : files.SqliteFile);
  source->Open();
  return source;
}

// Whether the engine's two tables are held open by table components while the import runs
// (--hold): the engine keeps a table's indexes in memory and builds them from the rows when
// the table is first opened, and each of the import's queries opens and closes its tables.
bool gHoldTables = false;

TRunResult Measure(bool engine, bool wholeImport, const TImportBenchFiles& files) {
  return InChild([&]() -> TImportFigures {
    std::unique_ptr<ILicenseDatabase> source = OpenSource(engine, files);
    std::vector<std::unique_ptr<TVexTable>> held;
    if (engine && gHoldTables) {
      auto& database = static_cast<TVexLicenseDatabase&>(*source).Database();
      for (const char* name : {"tLicense", "tLicenseTitles"}) {
        held.push_back(std::make_unique<TVexTable>());
        held.back()->SetDatabaseName(database.DatabaseName());
        held.back()->SetTableName(name);
        held.back()->ReadOnly = true;
        held.back()->Open();
      }
    }
    if (!wholeImport) return ReadSource(source->Query());
    const std::string server = files.Folder + "/server_" + std::to_string(getpid()) + ".mdb";
    std::filesystem::remove(server);
    CreateServerDatabase(server, 6);
    struct TRemove {
      std::string File;
      ~TRemove() { std::filesystem::remove(File); }
    } remove{server};
    TADOConnection connection;
    connection.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + server);
    connection.Open();
    TADOQuery index(&connection);
    index.SetSQLText("CREATE INDEX IX_Licenses_UDesc ON Licenses (UCASE(Description));");
    index.ExecSQL();
    return ImportInto(source->Query(), connection);
  });
}

void PrintRun(const char* label, const TRunResult& r) {
  if (!r.Ok) {
    std::printf("  %-8s failed: %s\n", label, r.Error.c_str());
    return;
  }
  std::printf(
      "  %-8s %8.3f s (cpu %8.3f)  peak %7.1f MiB  %lld licences, %lld rows, "
      "%lld imported, %lld skipped\n",
      label, r.Time.Wall, r.Time.Cpu, r.PeakMiB, static_cast<long long>(r.Figures.Licences),
      static_cast<long long>(r.Figures.JoinRows), static_cast<long long>(r.Figures.Imported),
      static_cast<long long>(r.Figures.Skipped));
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure shows as soon as it is measured
  const int32_t licences = argc > 1 ? std::atoi(argv[1]) : 100000;
  bool sqliteOnly = false;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--hold") {
      gHoldTables = true;
    } else if (option == "--profile") {
      gInProcess = true;
    } else if ((option == "--cache-mib" || option == "--index-mib" || option == "--run-mib") &&
               i + 1 < argc) {
      const int64_t bytes = int64_t(std::atoi(argv[++i])) << 20;
      if (option == "--cache-mib")
        TVexPageManager::CacheCeilingBytes = bytes;
      else if (option == "--index-mib")
        TVexDiskTableData::IndexPagesMemoryBytes = bytes;
      else
        TVexBTreeRecordIndex::BuildRunBytes = bytes;
    } else if (option == "--sqlite-only") {
      sqliteOnly = true;  // the baseline alone, for counts the engine cannot reach yet
    } else {
      std::fprintf(stderr, "%s", kUsage);
      return 2;
    }
  }
  if (licences < 2) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  if (gInProcess) {
    const TImportBenchFiles files = ImportBenchFiles(licences);
    const TRunResult r = Measure(true, true, files);
    PrintRun("engine", r);
    return r.Ok ? 0 : 1;
  }
  std::printf("engine tables %s\n", gHoldTables ? "held open by table components (--hold)"
                                                : "opened by each query, as the tool runs");
  const int32_t counts[2] = {licences, 2 * licences};
  TImportBenchFiles files[2];
  for (int i = 0; i < 2; ++i) {
    TBenchStopwatch watch;
    // Made in a child process, so that the memory the writing takes is not counted in the
    // peak of the runs, which are children of this process.
    InChild([&]() -> TImportFigures {
      ImportBenchFiles(counts[i]);
      return {};
    });
    files[i] = ImportBenchFiles(counts[i]);
    std::printf("source of %d licences x 3 titles: %s (%.1f s)\n", counts[i],
                files[i].Folder.c_str(), watch.Elapsed().Wall);
  }
  for (const bool whole : {false, true}) {
    std::printf("\n%s\n", whole ? "Whole import into a new server database:"
                                : "Read side (the import's source statements only):");
    TRunResult results[2][2];  // [count][engine?]
    for (int i = 0; i < 2; ++i) {
      std::printf(" %d licences\n", counts[i]);
      results[i][0] = Measure(false, whole, files[i]);
      PrintRun("SQLite", results[i][0]);
      if (sqliteOnly) continue;
      results[i][1] = Measure(true, whole, files[i]);
      PrintRun("engine", results[i][1]);
      const TRunResult& s = results[i][0];
      const TRunResult& e = results[i][1];
      if (s.Ok && e.Ok) {
        const bool same = s.Figures.Check == e.Figures.Check &&
                          s.Figures.JoinRows == e.Figures.JoinRows &&
                          s.Figures.Imported == e.Figures.Imported;
        std::printf("  engine / SQLite time %.2f (cpu %.2f; goal <= 2)  %s\n",
                    e.Time.Wall / s.Time.Wall, e.Time.Cpu / s.Time.Cpu,
                    same ? "same rows read" : "ROWS DIFFER");
      }
    }
    for (int side = 0; side < 2; ++side) {
      const TRunResult& a = results[0][side];
      const TRunResult& b = results[1][side];
      if (a.Ok && b.Ok)
        std::printf(
            " %s growth %d -> %d: time x%.2f (cpu x%.2f; goal <= 2.2), peak memory "
            "x%.2f (goal <= 1.1)\n",
            side ? "engine" : "SQLite", counts[0], counts[1], b.Time.Wall / a.Time.Wall,
            b.Time.Cpu / a.Time.Cpu, b.PeakMiB / a.PeakMiB);
    }
  }
  return 0;
}
