// TVexTemporaryMemoryBudget: the one allowance of memory that every TEMP table of the process
// draws on for its rows and pages before it spills to its temporary file. By default a tenth
// of the memory available to the engine when the budget is first used.
#pragma once

#include <cstdint>
#include <mutex>

class TVexTemporaryMemoryBudget {
 public:
  static TVexTemporaryMemoryBudget& Instance();

  // The budget in bytes (computed on first use).
  int64_t Limit();
  // Sets the budget (tests and benchmarks lower it); a negative value computes it again.
  void SetLimit(int64_t bytes);
  int64_t Used();
  // Grants as many whole units of unitSize bytes as fit, at most wanted bytes; answers the
  // bytes granted (a multiple of unitSize, possibly 0).
  int64_t Reserve(int64_t wanted, int64_t unitSize);
  // Gives granted bytes back.
  void Release(int64_t bytes);

 private:
  TVexTemporaryMemoryBudget() = default;
  int64_t LimitLocked();

  std::mutex Mutex_;
  int64_t Limit_ = -1;
  int64_t Used_ = 0;
};
