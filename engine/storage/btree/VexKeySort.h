// The order of many entries by byte keys, as an index build needs it: the entries' numbers
// sorted by their keys compared bytewise, equal keys by a caller's rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/HugePages.h"

// Room for n items in a buffer that is filled once, on huge pages where there are some.
template <class Buffer>
void VexReserveLarge(Buffer& buffer, size_t n) {
  buffer.reserve(n);
  VexAdviseHugePages(buffer.data(), buffer.capacity() * sizeof(*buffer.data()));
}

// Entry i's key is keys[ends[i - 1] .. ends[i]) (from 0 for the first). Answers the entry
// numbers in key order; entries with equal keys in the order of tieLess (a strict order).
std::vector<uint32_t> VexSortByByteKeys(const std::string& keys, const std::vector<size_t>& ends,
                                        const std::function<bool(uint32_t, uint32_t)>& tieLess);
