// The engine's exception.
#include "engine/base/core/VexExcept.h"

#include <cstdio>

// "%05d" pads with zeros: 2011 becomes "02011". The base is built with an empty text and the full
// message is set afterwards.
EVexException::EVexException(int32_t code, std::string_view text)
    : Exception(""), NativeError_(code) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%05d", int(code));
  SetMessage(std::string(text) + " - Native error: " + digits);
}

// Only a std::exception thrown by Format is caught. Unlike the other form, "%5d" pads with spaces,
// so the two constructors print the same code differently.
EVexException::EVexException(int32_t code, std::string_view format,
                             std::initializer_list<TVarRec> args)
    : Exception(""), NativeError_(code) {
  std::string text;
  try {
    text = Format(format, args);
  } catch (const std::exception&) {
    text = std::string(format) + " Arguments are invalid!";
  }
  char digits[32];
  std::snprintf(digits, sizeof digits, "%5d", int(code));
  SetMessage(text + " - Native error: " + digits);
}
