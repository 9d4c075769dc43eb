// TVexIndexBuildRuns: the sorted runs of an index build over more entries than it sorts in
// memory at once. Each run (a key and a record identifier per entry, in the run's order) goes
// to a temporary file as soon as it is sorted; the merge then hands the entries over in one
// order, reading every run through a small buffer, so that the build takes about the memory
// of one run whatever the size of the table. Owned by the build; single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/base/table/VexCursor.h"

class TVexFileStream;

class TVexIndexBuildRuns {
 public:
  // Entries of keySize key bytes each.
  explicit TVexIndexBuildRuns(size_t keySize);
  ~TVexIndexBuildRuns();
  TVexIndexBuildRuns(const TVexIndexBuildRuns&) = delete;
  TVexIndexBuildRuns& operator=(const TVexIndexBuildRuns&) = delete;

  // Writes a run: entry order[k] of keys and ids is the run's k-th entry. The temporary file is
  // made by the first run; a failed write raises the stream's error.
  void AddRun(const std::vector<uint32_t>& order, const std::vector<uint8_t>& keys,
              const std::vector<TVexRecordIDBytes>& ids);
  size_t RunCount() const { return RunEnds_.size(); }
  int64_t EntryCount() const { return RunEnds_.empty() ? 0 : RunEnds_.back(); }

  // The three-way order of two entries (key, record identifier), as the runs were sorted.
  using TCompare = std::function<int(const uint8_t* keyA, const uint8_t* idA,
                                     const uint8_t* keyB, const uint8_t* idB)>;
  using TEmit = std::function<void(const uint8_t* key, const uint8_t* id)>;
  // Hands over every entry of every run in merged order; entries that compare equal come in the
  // order of their runs (an earlier run holds rows read earlier). The runs share bufferBytes
  // of read buffers (one entry each at least).
  void Merge(const TCompare& compare, const TEmit& emit, size_t bufferBytes);

 private:
  size_t KeySize_;
  size_t EntrySize_;  // key bytes, then the record identifier
  std::unique_ptr<TVexFileStream> File_;
  std::vector<int64_t> RunEnds_;  // entry number after each run's last entry
};
