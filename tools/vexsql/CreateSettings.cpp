// Checking the settings of a database to create.
#include "tools/vexsql/CreateSettings.h"

#include <charconv>

#include "engine/base/crypto/VexDecUtil.h"
#include "engine/base/values/VexStrUtils.h"
#include "tools/vexsql/DotCommands.h"

namespace {

constexpr int32_t kMinPageSize = 512;
constexpr int32_t kMaxPageSize = 32768;  // the file keeps the page size in 16 bits
// The free-space map counts the pages of one map page in 32 bits: 4 x page data size x
// extent size stays far below that up to here.
constexpr int32_t kMaxExtentSize = 1024;
constexpr uint8_t kCipherCount = 8;

// The whole text must be the number: "" fails, "12x" fails because ptr stops before end, a leading
// space or '+' fails, and a value beyond int32 fails with result_out_of_range.
bool ParseWhole(const std::string& text, int32_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// A number from 0 to 7 is taken as it is. Otherwise the text is matched against the cipher names
// without regard to case, and ids with no identifier are skipped. The error lists every name
// found.
uint8_t ParseCipher(const std::string& text) {
  int32_t id = -1;
  if (ParseWhole(text, id) && id >= 0 && id < kCipherCount) return uint8_t(id);
  for (uint8_t i = 0; i < kCipherCount; ++i) {
    const TVexCipherIdentifier* cipher = FindCipherIdentifier(i);
    if (cipher && VexAnsiUpperCase(cipher->Name) == VexAnsiUpperCase(text)) return i;
  }
  std::string names;
  for (uint8_t i = 0; i < kCipherCount; ++i)
    if (const TVexCipherIdentifier* cipher = FindCipherIdentifier(i))
      names += (names.empty() ? "" : ", ") + std::string(cipher->Name);
  throw EShellError("--cipher \"" + Utf8ToAnsi(text) + "\" is not a cipher: give one of " + names +
                    " or its number 0 to 7");
}

}  // namespace

TCreateSettings CreateSettings(const TShellOptions& options) {
  TCreateSettings settings;
  // Without --create, any creation option is an error. The message names the first one given, in
  // the order page size, extent size, cipher.
  if (!options.Create) {
    const char* given = options.PageSize     ? "--page-size"
                        : options.ExtentSize ? "--extent-size"
                        : options.Cipher     ? "--cipher"
                                             : nullptr;
    if (given) throw EShellError(std::string(given) + " is used only with --create");
    return settings;
  }
  if (options.PageSize) {
    int32_t size = 0;
    // size & (size - 1) is zero only for a power of two: 4096 & 4095 = 0, but 3000 & 2999 is not
    // zero.
    if (!ParseWhole(*options.PageSize, size) || size < kMinPageSize || size > kMaxPageSize ||
        (size & (size - 1)) != 0)
      throw EShellError("--page-size \"" + Utf8ToAnsi(*options.PageSize) +
                        "\" is not a power of two from 512 to 32768");
    settings.PageSize = size;
  }
  if (options.ExtentSize) {
    int32_t size = 0;
    if (!ParseWhole(*options.ExtentSize, size) || size < 1 || size > kMaxExtentSize)
      throw EShellError("--extent-size \"" + Utf8ToAnsi(*options.ExtentSize) +
                        "\" is not a whole number from 1 to 1024");
    settings.ExtentSize = size;
  }
  // A password without --cipher keeps CipherId 0.
  if (options.Password) settings.Password = *options.Password;
  if (options.Cipher) {
    settings.CipherId = ParseCipher(*options.Cipher);
    // This check comes after the password is copied, so --password given anywhere on the line
    // counts.
    if (settings.Password.empty())
      throw EShellError(
          "--cipher needs --password: a database without password is not "
          "encrypted");
  }
  return settings;
}
