// TVexIndexBuildRuns: sorted runs of entries with their byte sort keys in a temporary file,
// merged through a tree of losers over buffered sequential readers of the runs.
#include "engine/storage/btree/VexIndexBuildRuns.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/streams/VexFileStream.h"

namespace {

// Codes of the temporary structures' file: a failed read or write of it.
constexpr int32_t kReadCode = 10396;
constexpr int32_t kWriteCode = 10397;
constexpr size_t kWriteChunk = 64 * 1024;
constexpr size_t kMaxHeader = 10;  // a 64-bit number in 7-bit groups

// An entry in the file: the length of its byte sort key shifted left by one with the exact
// flag in bit 0 (7-bit groups, low first, the high bit set on all but the last), the sort
// key's bytes, the key, the record identifier.
void AppendHeader(std::vector<uint8_t>& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(uint8_t(value | 0x80));
    value >>= 7;
  }
  out.push_back(uint8_t(value));
}

size_t HeaderSize(uint64_t value) {
  size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

// Bytewise order of two byte strings, a shorter one before the longer ones it starts.
int CompareBytes(const uint8_t* a, size_t na, const uint8_t* b, size_t nb) {
  const int c = std::memcmp(a, b, std::min(na, nb));
  if (c != 0) return c;
  return na < nb ? -1 : na > nb ? 1 : 0;
}

}  // namespace

TVexIndexBuildRuns::TVexIndexBuildRuns(size_t keySize) : KeySize_(keySize) {}

TVexIndexBuildRuns::~TVexIndexBuildRuns() = default;

void TVexIndexBuildRuns::AddRun(const std::vector<uint32_t>& order,
                                const std::vector<uint8_t>& keys,
                                const std::vector<TVexRecordIDBytes>& ids,
                                const std::string& sortKeys,
                                const std::vector<size_t>& sortKeyEnds,
                                const std::vector<uint8_t>& exact) {
  if (!File_) File_ = TVexFileStream::CreateTemporary("Vex");
  File_->SeekChecked(FileBytes_, kWriteCode);
  const bool withSortKeys = !sortKeyEnds.empty();
  std::vector<uint8_t> chunk;
  chunk.reserve(kWriteChunk);
  int64_t written = 0;
  const auto flush = [&] {
    if (chunk.empty()) return;
    File_->WriteChecked(chunk.data(), int32_t(chunk.size()), kWriteCode);
    written += int64_t(chunk.size());
    chunk.clear();
  };
  const auto* sortBytes = reinterpret_cast<const uint8_t*>(sortKeys.data());
  for (const uint32_t i : order) {
    size_t from = 0, to = 0;
    bool isExact = false;
    if (withSortKeys) {
      from = i == 0 ? 0 : sortKeyEnds[i - 1];
      to = sortKeyEnds[i];
      isExact = exact[i] != 0;
    }
    const uint64_t header = (uint64_t(to - from) << 1) | (isExact ? 1 : 0);
    const size_t entryBytes = HeaderSize(header) + (to - from) + KeySize_ + kVexRecordIDSize;
    LongestEntry_ = std::max(LongestEntry_, entryBytes);
    if (!chunk.empty() && chunk.size() + entryBytes > kWriteChunk) flush();
    AppendHeader(chunk, header);
    chunk.insert(chunk.end(), sortBytes + from, sortBytes + to);
    const uint8_t* key = keys.data() + size_t(i) * KeySize_;
    chunk.insert(chunk.end(), key, key + KeySize_);
    chunk.insert(chunk.end(), ids[i].begin(), ids[i].end());
    if (chunk.size() >= kWriteChunk) flush();
  }
  flush();
  Runs_.push_back({FileBytes_, FileBytes_ + written, withSortKeys});
  if (!withSortKeys) Trusted_ = false;
  for (size_t i = 0; i < exact.size() && AllExact_ && withSortKeys; ++i) AllExact_ = exact[i] != 0;
  FileBytes_ += written;
  EntryCount_ += int64_t(order.size());
}

bool TVexIndexBuildRuns::Merge(const TCompare& compare, const TTie& tie, const TEmit& emit,
                               size_t bufferBytes, bool byBytes) {
  const size_t runs = Runs_.size();
  if (runs == 0) return true;
  // Byte keys that are all exact decide alone; without byte keys in every run there is
  // nothing to merge by.
  byBytes = byBytes && Trusted_ && !AllExact_;
  const size_t capacity =
      std::min<size_t>(std::max(bufferBytes / runs, 2 * LongestEntry_), size_t(INT32_MAX));
  // One reader per run: its current entry starts at Buffer[At], bytes At .. Size are read,
  // bytes Next .. End of the file are not.
  struct TReader {
    int64_t Next = 0, End = 0;
    std::vector<uint8_t> Buffer;
    size_t At = 0, Size = 0;
    bool Done = false;
    bool HasSortKeys = false;
    // The current entry.
    const uint8_t* Sort = nullptr;
    size_t SortSize = 0;
    const uint8_t* Key = nullptr;
    bool Exact = false;
    size_t Bytes = 0;
  };
  std::vector<TReader> readers(runs);
  const auto refill = [&](TReader& r) {
    const size_t kept = r.Size - r.At;
    if (r.Buffer.size() < capacity) r.Buffer.resize(capacity);
    std::memmove(r.Buffer.data(), r.Buffer.data() + r.At, kept);
    const size_t n = size_t(std::min<int64_t>(int64_t(capacity - kept), r.End - r.Next));
    File_->SeekChecked(r.Next, kReadCode);
    File_->ReadChecked(r.Buffer.data() + kept, int32_t(n), kReadCode);
    r.Next += int64_t(n);
    r.At = 0;
    r.Size = kept + n;
  };
  // Makes the entry at At current (a whole entry in the buffer), or marks the run done.
  const auto parse = [&](TReader& r) {
    if (r.Size - r.At < LongestEntry_ && r.Next < r.End) refill(r);
    if (r.At == r.Size) {
      r.Done = true;
      r.Buffer = std::vector<uint8_t>();
      return;
    }
    const uint8_t* p = r.Buffer.data() + r.At;
    const size_t available = r.Size - r.At;
    uint64_t header = 0;
    size_t used = 0;
    for (int shift = 0;; shift += 7) {
      if (used == available || used == kMaxHeader)
        throw EVexException(kReadCode, "Cannot read temporary index data");
      const uint8_t b = p[used++];
      header |= uint64_t(b & 0x7F) << shift;
      if (!(b & 0x80)) break;
    }
    const uint64_t sortSize = header >> 1;
    if (sortSize > available - used || available - used - sortSize < KeySize_ + kVexRecordIDSize)
      throw EVexException(kReadCode, "Cannot read temporary index data");
    r.Sort = p + used;
    r.SortSize = size_t(sortSize);
    r.Exact = (header & 1) != 0;
    r.Key = r.Sort + r.SortSize;
    r.Bytes = used + r.SortSize + KeySize_ + kVexRecordIDSize;
  };
  // Whether run a's entry goes before run b's; a finished run goes after every other.
  const auto before = [&](size_t a, size_t b) {
    const TReader& x = readers[a];
    const TReader& y = readers[b];
    if (x.Done || y.Done) return !x.Done;
    int c;
    if ((x.Exact && y.Exact) || (byBytes && x.HasSortKeys && y.HasSortKeys)) {
      c = CompareBytes(x.Sort, x.SortSize, y.Sort, y.SortSize);
      if (c == 0) c = tie(x.Key + KeySize_, y.Key + KeySize_);
    } else {
      c = compare(x.Key, x.Key + KeySize_, y.Key, y.Key + KeySize_);
    }
    return c < 0 || (c == 0 && a < b);
  };
  for (size_t k = 0; k < runs; ++k) {
    readers[k].Next = Runs_[k].From;
    readers[k].End = Runs_[k].To;
    readers[k].HasSortKeys = Runs_[k].HasSortKeys;
    parse(readers[k]);
  }
  // A tree of losers over the runs: leaf k (node runs + k) is run k, node n's children are
  // nodes 2n and 2n + 1, losers[n] is the run that lost the match at node n, losers[0] wins.
  std::vector<size_t> losers(runs), winners(2 * runs);
  for (size_t k = 0; k < runs; ++k) winners[runs + k] = k;
  for (size_t n = runs - 1; n >= 1; --n) {
    const size_t a = winners[2 * n], b = winners[2 * n + 1];
    const bool aFirst = before(a, b);
    winners[n] = aFirst ? a : b;
    losers[n] = aFirst ? b : a;
  }
  losers[0] = runs > 1 ? winners[1] : 0;
  winners = std::vector<size_t>();
  // By bytes that are not exact, each entry is checked against the one before it by the
  // comparison (a copy of it: the reader's buffer moves on): entries in order, equal ones in
  // the order of their runs.
  std::vector<uint8_t> previous(KeySize_ + kVexRecordIDSize);
  bool previousExact = true;
  size_t previousRun = 0;
  for (bool first = true;; first = false) {
    const size_t k = losers[0];
    TReader& r = readers[k];
    if (r.Done) break;
    if (byBytes) {
      if (!first && !(previousExact && r.Exact)) {
        const uint8_t* p = previous.data();
        const int c = compare(p, p + KeySize_, r.Key, r.Key + KeySize_);
        if (c > 0 || (c == 0 && previousRun > k)) return false;
      }
      std::memcpy(previous.data(), r.Key, previous.size());
      previousExact = r.Exact;
      previousRun = k;
    }
    emit(r.Key, r.Key + KeySize_);
    r.At += r.Bytes;
    parse(r);
    // The run's next entry plays its way up from its leaf.
    size_t winner = k;
    for (size_t n = (runs + k) / 2; n >= 1; n /= 2)
      if (before(losers[n], winner)) std::swap(losers[n], winner);
    losers[0] = winner;
  }
  return true;
}
