// Checking the text form of GUID values before they reach a GUID field.
#include "engine/base/values/VexGuidText.h"

#include <cctype>
#include <string>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypesRoutines.h"

bool IsGuidText(std::string_view text) {
  if (text.size() != size_t(kGuidTextLength) || text.front() != '{' || text.back() != '}')
    return false;
  // Braces sit at 0 and 37, dashes at 9, 14, 19 and 24, and hexadecimal digits at every other
  // index.
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (dash ? c != '-' : !std::isxdigit(c)) return false;
  }
  return true;
}

void CheckGuidText(std::string_view text, TVexStorageType sourceType) {
  // The message names the value's storage type as the source and GUID as the target.
  if (!IsGuidText(text))
    throw EVexException(30051, "Cannot cast from '%s' to '%s'",
                        {StorageTypeName(sourceType), std::string("GUID")});
}
