// TVexIndexBuildRuns: the sorted runs of an index build over more entries than it sorts in
// memory at once. Each run goes to a temporary file as soon as it is sorted, every entry with
// its key, its record identifier and the byte sort key it was sorted by (with the flag saying
// whether that byte string alone decides the entry's order); the merge then hands the entries
// over in one order, reading every run sequentially through a small buffer, so that the build
// takes about the memory of one run whatever the size of the table. Entries whose byte keys
// are exact are merged by comparing those bytes; the others by the caller's full comparison.
// Owned by the build; single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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

  // Writes a run: entry order[k] of keys and ids is the run's k-th entry. Entry i's byte sort
  // key is sortKeys[sortKeyEnds[i - 1] .. sortKeyEnds[i]) (from 0 for the first), and exact[i]
  // is nonzero when it decides the entry's order against any other exact one; sortKeyEnds
  // empty: the run has no byte keys (its entries are merged by the full comparison). The
  // temporary file is made by the first run; a failed write raises the stream's error.
  void AddRun(const std::vector<uint32_t>& order, const std::vector<uint8_t>& keys,
              const std::vector<TVexRecordIDBytes>& ids, const std::string& sortKeys,
              const std::vector<size_t>& sortKeyEnds, const std::vector<uint8_t>& exact);
  size_t RunCount() const { return Runs_.size(); }
  int64_t EntryCount() const { return EntryCount_; }

  // The three-way order of two entries (key, record identifier), as the runs were sorted.
  using TCompare = std::function<int(const uint8_t* keyA, const uint8_t* idA,
                                     const uint8_t* keyB, const uint8_t* idB)>;
  // The three-way order of two entries whose exact byte keys are equal (by their record
  // identifiers where the tree keeps them, else 0).
  using TTie = std::function<int(const uint8_t* idA, const uint8_t* idB)>;
  using TEmit = std::function<void(const uint8_t* key, const uint8_t* id)>;
  // Hands over every entry of every run in merged order: two entries with exact byte keys by
  // those bytes (equal ones by tie), any other pair by compare; entries still equal come in
  // the order of their runs (an earlier run holds rows read earlier). The runs share
  // bufferBytes of read buffers (two of the longest entries each at least).
  // With byBytes, where every run has byte keys, the keys that are not exact order the merge
  // too (as they ordered each run), and compare checks each entry they placed against the
  // one before it: false at the first pair out of order, the entries handed over so far to
  // be dropped and merged again without byBytes (which always answers true).
  bool Merge(const TCompare& compare, const TTie& tie, const TEmit& emit, size_t bufferBytes,
             bool byBytes);

 private:
  struct TRun {
    int64_t From, To;  // byte range in the file
    bool HasSortKeys;
  };
  size_t KeySize_;
  std::unique_ptr<TVexFileStream> File_;
  std::vector<TRun> Runs_;
  int64_t EntryCount_ = 0;
  int64_t FileBytes_ = 0;
  size_t LongestEntry_ = 0;  // bytes of the longest entry written
  bool Trusted_ = true;      // every run has byte keys
  bool AllExact_ = true;     // and every one of them is exact
};
