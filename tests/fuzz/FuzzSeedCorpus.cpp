// Start-up of a harness under libFuzzer: an empty corpus folder named on the command line
// receives the harness's well-formed seeds, so that a coverage-guided run starts from valid
// inputs (a database file, a stream) instead of from nothing.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/fuzz/FuzzDriver.h"

__attribute__((weak)) std::vector<std::vector<uint8_t>> VexFuzzSeeds() {
  return {};
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  namespace fs = std::filesystem;
  for (int i = 1; i < *argc; ++i) {
    const char* arg = (*argv)[i];
    if (arg[0] == '-') continue;
    std::error_code ec;
    if (!fs::is_directory(arg, ec) || !fs::is_empty(arg, ec)) continue;
    const std::vector<std::vector<uint8_t>> seeds = VexFuzzSeeds();
    for (size_t n = 0; n < seeds.size(); ++n) {
      const std::string name = (fs::path(arg) / ("seed-" + std::to_string(n))).string();
      if (FILE* f = std::fopen(name.c_str(), "wb")) {
        std::fwrite(seeds[n].data(), 1, seeds[n].size(), f);
        std::fclose(f);
      }
    }
  }
  return 0;
}
