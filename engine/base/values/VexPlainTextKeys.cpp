// Plain-text keys: ranks taken from the collator's elements and checked against its comparison.
#include "engine/base/values/VexPlainTextKeys.h"

#include <unicode/coleitr.h>
#include <unicode/tblcoll.h>
#include <unicode/ucol.h>
#include <unicode/uniset.h>
#include <unicode/usetiter.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/base/values/VexCollator.h"

namespace {

// The collator's order of two short texts of ASCII characters: <0, 0, >0 (2 when it cannot
// tell, which no key order equals).
int CollatorOrder(const icu::Collator& collator, std::string_view a, std::string_view b) {
  char16_t wa[8], wb[8];
  if (a.size() > std::size(wa) || b.size() > std::size(wb)) return 2;
  for (size_t i = 0; i < a.size(); ++i) wa[i] = char16_t(static_cast<unsigned char>(a[i]));
  for (size_t i = 0; i < b.size(); ++i) wb[i] = char16_t(static_cast<unsigned char>(b[i]));
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult r =
      collator.compare(wa, int32_t(a.size()), wb, int32_t(b.size()), status);
  if (U_FAILURE(status)) return 2;
  return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
}

}  // namespace

const TVexPlainTextKeys* TVexPlainTextKeys::For(bool caseInsensitive) {
  thread_local std::unique_ptr<TVexPlainTextKeys> keys[2];
  thread_local bool built[2] = {false, false};
  const int mode = caseInsensitive ? 1 : 0;
  if (!built[mode]) {
    built[mode] = true;
    auto candidate = std::make_unique<TVexPlainTextKeys>(caseInsensitive);
    if (candidate->Build()) keys[mode] = std::move(candidate);
  }
  return keys[mode].get();
}

bool TVexPlainTextKeys::Append(std::string_view text, std::string& out) const {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 128 || primary_[c] == 0) return false;
  }
  const size_t at = out.size(), n = text.size();
  out.resize(at + n + (caseInsensitive_ ? 1 : n + 2));
  char* p = out.data() + at;
  for (const char ch : text) *p++ = char(primary_[static_cast<unsigned char>(ch)]);
  if (!caseInsensitive_) {
    // Tertiary ranks are compared only between texts of equal primary ranks, so of equal
    // length: trailing lowest ranks decide nothing that the closing byte does not.
    *p++ = 1;
    size_t end = n;
    while (end > 0 && tertiary_[static_cast<unsigned char>(text[end - 1])] == kLowestTertiary)
      --end;
    for (size_t i = 0; i < end; ++i) *p++ = char(tertiary_[static_cast<unsigned char>(text[i])]);
  }
  *p++ = 0;
  out.resize(size_t(p - out.data()));
  return true;
}

bool TVexPlainTextKeys::Build() {
  icu::Collator& collator = VexTextCollator(caseInsensitive_);
  auto* rules = dynamic_cast<icu::RuleBasedCollator*>(&collator);
  if (!rules) return false;
  UErrorCode status = U_ZERO_ERROR;
  if (collator.getAttribute(UCOL_NUMERIC_COLLATION, status) != UCOL_OFF ||
      collator.getAttribute(UCOL_CASE_LEVEL, status) != UCOL_OFF ||
      collator.getAttribute(UCOL_ALTERNATE_HANDLING, status) != UCOL_NON_IGNORABLE ||
      U_FAILURE(status))
    return false;
  // A contraction or prefix context made of ASCII characters alone weighs them together.
  icu::UnicodeSet contractions;
  ucol_getContractionsAndExpansions(rules->toUCollator(), contractions.toUSet(), nullptr, true,
                                    &status);
  if (U_FAILURE(status)) return false;
  for (icu::UnicodeSetIterator it(contractions); it.next();) {
    const icu::UnicodeString& s = it.getString();
    bool ascii = s.length() > 0;
    for (int32_t i = 0; i < s.length(); ++i) ascii = ascii && s.charAt(i) < 0x80;
    if (ascii) return false;
  }
  // Each character's collation elements: plain when there is one, with a primary weight and
  // the secondary weight of the letter a.
  struct TElement {
    int32_t Primary = 0, Secondary = -1;
  };
  TElement elements[128];
  for (char16_t c = 1; c < 128; ++c) {
    std::unique_ptr<icu::CollationElementIterator> it(
        rules->createCollationElementIterator(icu::UnicodeString(c)));
    if (!it) return false;
    int32_t count = 0, element = 0;
    for (int32_t e = it->next(status);
         U_SUCCESS(status) && e != icu::CollationElementIterator::NULLORDER;
         e = it->next(status)) {
      if (e == 0) continue;
      ++count;
      element = e;
    }
    if (U_FAILURE(status)) return false;
    if (count == 1 && icu::CollationElementIterator::primaryOrder(element) != 0)
      elements[c] = {icu::CollationElementIterator::primaryOrder(element),
                     icu::CollationElementIterator::secondaryOrder(element)};
  }
  const int32_t commonSecondary = elements[int('a')].Secondary;
  if (commonSecondary < 0) return false;
  std::vector<int32_t> primaries;
  for (int c = 1; c < 128; ++c)
    if (elements[c].Secondary == commonSecondary) primaries.push_back(elements[c].Primary);
  std::sort(primaries.begin(), primaries.end());
  primaries.erase(std::unique(primaries.begin(), primaries.end()), primaries.end());
  for (int c = 1; c < 128; ++c)
    if (elements[c].Secondary == commonSecondary)
      primary_[c] = uint8_t(2 + (std::lower_bound(primaries.begin(), primaries.end(),
                                                  elements[c].Primary) -
                                 primaries.begin()));
  // Tertiary ranks only ever meet within one primary weight: the characters sharing one are
  // ranked by the collator's order of them alone, equal ones alike.
  for (const int32_t p : primaries) {
    std::vector<char> group;
    for (int c = 1; c < 128; ++c)
      if (primary_[c] != 0 && elements[c].Primary == p) group.push_back(char(c));
    std::stable_sort(group.begin(), group.end(), [&](char x, char y) {
      return CollatorOrder(collator, {&x, 1}, {&y, 1}) < 0;
    });
    uint8_t rank = kLowestTertiary;
    for (size_t i = 0; i < group.size(); ++i) {
      if (i > 0 && CollatorOrder(collator, {&group[i - 1], 1}, {&group[i], 1}) != 0) ++rank;
      tertiary_[static_cast<unsigned char>(group[i])] = rank;
    }
  }
  return Verify();
}

bool TVexPlainTextKeys::Verify() const {
  std::string plain, sample;
  for (int c = 1; c < 128; ++c)
    if (primary_[c] != 0) plain.push_back(char(c));
  for (const char c : std::string_view("aAbBzZ09 -_.,'~")) {
    if (primary_[static_cast<unsigned char>(c)] != 0) sample.push_back(c);
  }
  std::vector<std::string> texts;
  texts.emplace_back();
  for (const char a : plain) {
    texts.emplace_back(1, a);
    for (const char b : plain) texts.push_back({a, b});
  }
  for (const char a : sample)
    for (const char b : sample)
      for (const char c : sample) texts.push_back({a, b, c});
  std::vector<std::string> keys(texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    if (!Append(texts[i], keys[i])) return false;
  std::vector<uint32_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
  std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });
  // Both orders are total, so agreeing on every neighbouring pair they agree on every pair.
  const icu::Collator& collator = VexTextCollator(caseInsensitive_);
  for (size_t i = 1; i < order.size(); ++i) {
    const std::string &a = texts[order[i - 1]], &b = texts[order[i]];
    const int byKey = keys[order[i - 1]] == keys[order[i]] ? 0 : -1;
    if (CollatorOrder(collator, a, b) != byKey) return false;
  }
  return true;
}
