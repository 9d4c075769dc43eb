// Byte-key sorting: the bytes every key starts with are skipped, the next 16 bytes of each key
// sit beside its number, a radix sort orders the first 8 of them and each run of equal ones is
// sorted by the next 8, then by the rest of the keys and the tie rule.
#include "engine/storage/btree/VexKeySort.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

struct TSortEntry {
  uint64_t Head[2];  // 16 key bytes after the common start, big-endian, zero-padded
  uint32_t Index;
};

// Stable LSD radix sort by Head[0], a byte at a time; bytes equal in every entry are skipped.
void RadixSortByFirstHead(std::vector<TSortEntry>& entries) {
  const size_t n = entries.size();
  std::vector<size_t> counts(8 * 256, 0);
  for (const TSortEntry& e : entries)
    for (int b = 0; b < 8; ++b) ++counts[size_t(b) * 256 + ((e.Head[0] >> (8 * b)) & 0xFF)];
  std::vector<TSortEntry> other;
  VexReserveLarge(other, n);
  other.resize(n);
  for (int b = 0; b < 8; ++b) {
    size_t* count = &counts[size_t(b) * 256];
    if (std::any_of(count, count + 256, [n](size_t c) { return c == n; })) continue;
    size_t at = 0;
    for (int d = 0; d < 256; ++d) {
      const size_t c = count[d];
      count[d] = at;
      at += c;
    }
    for (const TSortEntry& e : entries) other[count[(e.Head[0] >> (8 * b)) & 0xFF]++] = e;
    entries.swap(other);
  }
}

}  // namespace

std::vector<uint32_t> VexSortByByteKeys(const std::string& keys, const std::vector<size_t>& ends,
                                        const std::function<bool(uint32_t, uint32_t)>& tieLess) {
  const size_t n = ends.size();
  const auto key = [&](size_t i) {
    const size_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(keys.data() + from, ends[i] - from);
  };
  // The bytes every key starts with decide nothing.
  size_t common = n > 0 ? key(0).size() : 0;
  for (size_t i = 1; i < n && common > 0; ++i) {
    const std::string_view first = key(0), k = key(i);
    const size_t most = std::min(common, k.size());
    size_t same = 0;
    while (same < most && first[same] == k[same]) ++same;
    common = same;
  }
  const auto tail = [&](uint32_t i) { return key(i).substr(common); };
  std::vector<TSortEntry> entries;
  VexReserveLarge(entries, n);
  entries.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string_view k = tail(uint32_t(i));
    uint8_t bytes[16] = {};
    std::memcpy(bytes, k.data(), std::min<size_t>(k.size(), 16));
    TSortEntry& e = entries[i];
    e.Head[0] = e.Head[1] = 0;
    for (int b = 0; b < 8; ++b) {
      e.Head[0] = (e.Head[0] << 8) | bytes[b];
      e.Head[1] = (e.Head[1] << 8) | bytes[8 + b];
    }
    e.Index = uint32_t(i);
  }
  RadixSortByFirstHead(entries);
  // Keys equal in their heads: the rest of the keys (a shorter one first: the zero padding of
  // a head is no byte of its key), then the tie rule.
  const auto rest = [&](const TSortEntry& x, const TSortEntry& y) {
    const std::string_view kx = tail(x.Index), ky = tail(y.Index);
    const int c = kx.size() > 16 || ky.size() > 16
                      ? kx.substr(std::min<size_t>(kx.size(), 16))
                            .compare(ky.substr(std::min<size_t>(ky.size(), 16)))
                      : int(kx.size()) - int(ky.size());
    return c != 0 ? c < 0 : tieLess(x.Index, y.Index);
  };
  for (size_t from = 0; from < n;) {
    size_t to = from + 1;
    while (to < n && entries[to].Head[0] == entries[from].Head[0]) ++to;
    if (to - from > 1)
      std::sort(entries.begin() + std::ptrdiff_t(from), entries.begin() + std::ptrdiff_t(to),
                [&](const TSortEntry& x, const TSortEntry& y) {
                  if (x.Head[1] != y.Head[1]) return x.Head[1] < y.Head[1];
                  return rest(x, y);
                });
    from = to;
  }
  std::vector<uint32_t> order;
  VexReserveLarge(order, n);
  for (const TSortEntry& e : entries) order.push_back(e.Index);
  return order;
}
