// Byte-key sorting against a plain stable sort: keys with zero bytes, long shared starts, keys
// that are the start of others and equal keys ordered by the tie rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/btree/VexKeySort.h"

TEST(VexKeySort, OrdersAsAStableSortOfTheKeys) {
  struct Case {
    const char* what;
    std::string start;  // every key begins with it
    size_t longest;     // random bytes after it
    int alphabet;       // byte values 0 .. alphabet - 1
  };
  const Case cases[] = {{"short keys with zero bytes", "", 6, 3},
                        {"a long shared start", std::string(40, 'k'), 30, 4},
                        {"keys longer than the head", "\x01", 40, 2},
                        {"one byte alphabet", "ab", 20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 rng(5);
    std::vector<std::string> keyList;
    for (int i = 0; i < 5000; ++i) {
      std::string k = c.start;
      const size_t n = rng() % (c.longest + 1);
      for (size_t j = 0; j < n; ++j) k.push_back(char(rng() % unsigned(c.alphabet)));
      // Many keys again: equal keys must follow the tie rule.
      keyList.push_back(i % 4 == 3 ? keyList[rng() % keyList.size()] : k);
    }
    std::string keys;
    std::vector<size_t> ends;
    for (const std::string& k : keyList) {
      keys += k;
      ends.push_back(keys.size());
    }
    // The tie rule: odd numbers before even ones, then descending.
    const auto tieLess = [](uint32_t a, uint32_t b) {
      return (a % 2) != (b % 2) ? a % 2 > b % 2 : a > b;
    };
    std::vector<uint32_t> expected(keyList.size());
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint32_t(i);
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
      return keyList[a] != keyList[b] ? keyList[a] < keyList[b] : tieLess(a, b);
    });
    EXPECT_EQ(VexSortByByteKeys(keys, ends, tieLess), expected);
  }
  EXPECT_TRUE(VexSortByByteKeys("", {}, [](uint32_t, uint32_t) { return false; }).empty());
}
