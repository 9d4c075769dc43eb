// Timing and memory figures of the benchmarks: wall-clock and CPU seconds (on a machine shared
// with other work the wall clock also counts the waits for the processor, so both are given)
// and the peak resident memory of the process.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdint>

struct TBenchTime {
  double Wall = 0;
  double Cpu = 0;
};

class TBenchStopwatch {
 public:
  TBenchStopwatch() : Wall_(std::chrono::steady_clock::now()), Cpu_(CpuSeconds()) {}
  TBenchTime Elapsed() const {
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - Wall_).count(),
            CpuSeconds() - Cpu_};
  }
  static double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
  }

 private:
  std::chrono::steady_clock::time_point Wall_;
  double Cpu_;
};

// Peak resident memory of this process so far, in MiB.
inline double PeakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}
