// Byte keys for plain text: texts made only of characters that the user's collation weighs one
// by one (each character one collation element with a primary weight of its own and the common
// secondary weight, no contraction among them; in practice ASCII letters, digits, punctuation
// and spaces). The collation orders such texts by their characters' primary weights in turn,
// then (case-sensitive) by their tertiary weights in turn, so a key of small ranks in that
// layout compares bytewise exactly as the collator compares the texts, at a fraction of the
// cost of the collator's own sort key. The ranks come from the collator, and the layout is
// checked against the collator once per thread and case mode; a collation that fails the
// check has no plain-text keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TVexPlainTextKeys {
 public:
  // The keys of a case mode, or null when the collation does not order plain text this way.
  static const TVexPlainTextKeys* For(bool caseInsensitive);

  // Appends the key of a text: the primary ranks of its characters (each at least 2), then
  // for case-sensitive order a 1 and the tertiary ranks without the trailing lowest ones, then
  // a closing 0 byte (the key holds no other 0 byte, so no key is the start of another). Two
  // keys compare bytewise as the collator compares their texts. False, nothing appended, when
  // the text holds a character that is not plain.
  bool Append(std::string_view text, std::string& out) const;

  explicit TVexPlainTextKeys(bool caseInsensitive) : caseInsensitive_(caseInsensitive) {}
  // Ranks from the collator, checked against it on every text of one and two plain characters
  // and of three from a sample of them; false when the collation is not of this kind.
  bool Build();

 private:
  bool Verify() const;

  static constexpr uint8_t kLowestTertiary = 2;
  bool caseInsensitive_;
  uint8_t primary_[128] = {};  // 0: not a plain character
  uint8_t tertiary_[128] = {};
};
