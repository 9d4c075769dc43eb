// The text form of a GUID value: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 ANSI characters
// of hexadecimal digits in groups of 8, 4, 4, 4 and 12, stored in a CHAR slot of that length.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/base/values/VexTypes.h"

// The declared length of every GUID field: the text form's character count.
constexpr int32_t kGuidTextLength = 38;

// Whether text is exactly a GUID's text form (hexadecimal digits in either letter case).
bool IsGuidText(std::string_view text);

// Raises 30051 "Cannot cast from '%s' to '%s'" (the value's storage type and "GUID") unless
// text is a GUID's text form.
void CheckGuidText(std::string_view text, TVexStorageType sourceType);
