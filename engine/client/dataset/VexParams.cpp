// Query parameters and the ":name" markers of SQL text.
#include "engine/client/dataset/VexParams.h"

#include <cctype>

#include "engine/base/values/VexStrUtils.h"
#include "platform/DatabaseError.h"
#include "platform/Format.h"

// The declared type is set only by the first setter on a parameter of unknown type. A later
// SetAsString on a vdtLargeInt parameter changes the value but keeps vdtLargeInt. Bound marks that
// a value was given.
void TVexParam::SetAsInteger(int64_t value) {
  Value.SetAsLargeInt(value);
  if (DataType == vdtUnknown) DataType = vdtLargeInt;
  Bound = true;
}

void TVexParam::SetAsString(const std::string& value) {
  Value.SetAsString(value);
  if (DataType == vdtUnknown) DataType = vdtString;
  Bound = true;
}

void TVexParam::SetAsFloat(double value) {
  Value.SetAsFloat(value);
  if (DataType == vdtUnknown) DataType = vdtFloat;
  Bound = true;
}

// DataType stays as it was, so the next setter leaves the type alone.
void TVexParam::Clear() {
  Value.SetNull();
  Bound = false;
}

TVexParam& TVexParams::Add(const std::string& name) {
  // Each parameter is its own heap object, so the returned reference stays valid when later Adds
  // grow the vector; Clear destroys them all.
  Items_.push_back(std::make_unique<TVexParam>(name));
  return *Items_.back();
}

namespace {

// Whether two names are the same but for case, as their upper-case forms compare: ASCII
// letters directly (looked up for every value set by name), other characters through the
// case mapping.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;  // the mapping keeps the length
  for (size_t i = 0; i < a.size(); ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 0x80 || y >= 0x80) return VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
    auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : int(c); };
    if (upper(x) != upper(y)) return false;
  }
  return true;
}

}  // namespace

// The list is scanned in insertion order, so when two names are equal but for case, the first one
// added wins.
TVexParam* TVexParams::FindParam(const std::string& name) const {
  for (const auto& item : Items_)
    if (SameName(item->Name, name)) return item.get();
  return nullptr;
}

TVexParam& TVexParams::ParamByName(const std::string& name) const {
  if (TVexParam* param = FindParam(name)) return *param;
  throw EDatabaseError(Format("Parameter '%s' not found", {name}));
}

// Parameters whose names are absent from old keep their own values, and names only in old are
// dropped. Type, value and bound flag all carry over, so a bound NULL stays bound.
void TVexParams::AssignValues(const TVexParams& old) {
  for (const auto& item : Items_)
    if (const TVexParam* before = old.FindParam(item->Name)) {
      item->DataType = before->DataType;
      item->Value.Assign(before->Value, true);
      item->Bound = before->Bound;
    }
}

std::vector<std::string> ParseParamNames(const std::string& text) {
  std::vector<std::string> names;
  // Bytes of 128 and above count as name characters, so a name in a multibyte encoding is read
  // whole.
  auto isNameChar = [](unsigned char c) { return std::isalnum(c) || c == '_' || c >= 128; };
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside a quote, every character up to the closing one is skipped; a doubled quote such as
    // 'it''s' simply closes and reopens.
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"' || c == '[') {
      quote = c == '[' ? ']' : c;
      continue;
    }
    if (c != ':') continue;
    // "::" is skipped as a pair, so in "a::int" neither colon starts a name.
    if (i + 1 < text.size() && text[i + 1] == ':') {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < text.size() && isNameChar(static_cast<unsigned char>(text[end]))) ++end;
    // A colon followed by no name character, as in ": x", is not a marker.
    if (end == i + 1) continue;
    std::string name = text.substr(i + 1, end - i - 1);
    bool seen = false;
    // Duplicates are matched case-insensitively: for ":Id OR :ID" only "Id" is kept, spelled as it
    // first appears.
    for (const std::string& n : names) seen = seen || VexAnsiUpperCase(n) == VexAnsiUpperCase(name);
    if (!seen) names.push_back(name);
    // i moves to the name's last character, and the loop's ++i resumes after it.
    i = end - 1;
  }
  return names;
}
