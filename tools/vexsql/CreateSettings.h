// The settings of a database that vexsql creates (--create): page size, extent size, cipher
// and password, checked from their command-line text.
#pragma once

#include <cstdint>
#include <string>

#include "tools/vexsql/ShellOptions.h"

struct TCreateSettings {
  int32_t PageSize = 4096;
  int32_t ExtentSize = 8;
  uint8_t CipherId = 0;  // used only with a password
  std::string Password;  // UTF-8; empty: not encrypted
};

// The settings of the options. Raises EShellError for a page size that is not a power of two
// from 512 to 32768, an extent size outside 1 to 1024, an unknown cipher, a cipher without a
// password, and creation settings given without --create.
TCreateSettings CreateSettings(const TShellOptions& options);
