// The silent prompts and the process-wide choice of prompts.
#include "engine/client/prompts/VexPrompts.h"

#include <atomic>

namespace {
class TSilentProgress : public IVexProgress {
 public:
  // Always answers true, so a silent progress never stops an operation.
  bool Report(int) override { return true; }
};

// Atomic, so installing and reading the pointer from different threads does not race on it.
std::atomic<IVexPrompts*> gPrompts{nullptr};
}  // namespace

std::unique_ptr<IVexProgress> TVexSilentPrompts::StartProgress(const std::string&) {
  return std::make_unique<TSilentProgress>();
}

IVexPrompts& VexPrompts() {
  // The fallback is a function-local static, built on first use and never replaced.
  static TVexSilentPrompts silent;
  IVexPrompts* installed = gPrompts.load();
  return installed ? *installed : silent;
}

void SetVexPrompts(IVexPrompts* prompts) {
  gPrompts.store(prompts);
}
