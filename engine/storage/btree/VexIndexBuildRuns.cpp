// TVexIndexBuildRuns: sorted runs in a temporary file, merged through a heap of run readers.
#include "engine/storage/btree/VexIndexBuildRuns.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <queue>

#include "engine/base/streams/VexFileStream.h"

namespace {

// Codes of the temporary structures' file: a failed read or write of it.
constexpr int32_t kReadCode = 10396;
constexpr int32_t kWriteCode = 10397;
constexpr size_t kWriteChunk = 64 * 1024;

}  // namespace

TVexIndexBuildRuns::TVexIndexBuildRuns(size_t keySize)
    : KeySize_(keySize), EntrySize_(keySize + kVexRecordIDSize) {}

TVexIndexBuildRuns::~TVexIndexBuildRuns() = default;

void TVexIndexBuildRuns::AddRun(const std::vector<uint32_t>& order,
                                const std::vector<uint8_t>& keys,
                                const std::vector<TVexRecordIDBytes>& ids) {
  if (!File_) File_ = TVexFileStream::CreateTemporary("Vex");
  File_->SeekChecked(EntryCount() * int64_t(EntrySize_), kWriteCode);
  std::vector<uint8_t> chunk;
  chunk.reserve(std::max(EntrySize_, kWriteChunk / EntrySize_ * EntrySize_));
  const auto flush = [&] {
    if (!chunk.empty()) File_->WriteChecked(chunk.data(), int32_t(chunk.size()), kWriteCode);
    chunk.clear();
  };
  for (const uint32_t i : order) {
    const uint8_t* key = keys.data() + size_t(i) * KeySize_;
    chunk.insert(chunk.end(), key, key + KeySize_);
    chunk.insert(chunk.end(), ids[i].begin(), ids[i].end());
    if (chunk.size() + EntrySize_ > chunk.capacity()) flush();
  }
  flush();
  RunEnds_.push_back(EntryCount() + int64_t(order.size()));
}

void TVexIndexBuildRuns::Merge(const TCompare& compare, const TEmit& emit, size_t bufferBytes) {
  if (RunEnds_.empty()) return;
  const size_t runs = RunEnds_.size();
  const size_t perRun = std::max<size_t>(1, std::min<size_t>(bufferBytes / runs / EntrySize_,
                                                             size_t(INT32_MAX) / EntrySize_));
  // One reader per run: its next entry sits at Buffer[At], entries Next .. End are unread.
  struct TReader {
    int64_t Next, End;
    std::vector<uint8_t> Buffer;
    size_t At = 0, Count = 0;
  };
  std::vector<TReader> readers(runs);
  const auto fill = [&](TReader& r) {
    const int64_t n = std::min<int64_t>(int64_t(perRun), r.End - r.Next);
    r.Buffer.resize(size_t(n) * EntrySize_);
    File_->SeekChecked(r.Next * int64_t(EntrySize_), kReadCode);
    File_->ReadChecked(r.Buffer.data(), int32_t(r.Buffer.size()), kReadCode);
    r.Next += n;
    r.At = 0;
    r.Count = size_t(n);
  };
  for (size_t k = 0; k < runs; ++k) {
    readers[k].Next = k == 0 ? 0 : RunEnds_[k - 1];
    readers[k].End = RunEnds_[k];
  }
  const auto entry = [&](size_t k) { return readers[k].Buffer.data() + readers[k].At * EntrySize_; };
  // The heap's top is the run whose entry goes first; equal entries go by run number.
  const auto later = [&](size_t a, size_t b) {
    const uint8_t* x = entry(a);
    const uint8_t* y = entry(b);
    const int c = compare(x, x + KeySize_, y, y + KeySize_);
    return c > 0 || (c == 0 && a > b);
  };
  std::priority_queue<size_t, std::vector<size_t>, decltype(later)> heap(later);
  for (size_t k = 0; k < runs; ++k) {
    if (readers[k].Next == readers[k].End) continue;  // an empty run
    fill(readers[k]);
    heap.push(k);
  }
  while (!heap.empty()) {
    const size_t k = heap.top();
    heap.pop();
    const uint8_t* e = entry(k);
    emit(e, e + KeySize_);
    TReader& r = readers[k];
    if (++r.At == r.Count) {
      if (r.Next == r.End) {
        r.Buffer = std::vector<uint8_t>();
        continue;
      }
      fill(r);
    }
    heap.push(k);
  }
}
