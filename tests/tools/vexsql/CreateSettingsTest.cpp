// The settings of a database to create, from their command-line text: the values taken, and
// a clear error for a bad value, a cipher without password or a setting without --create.
#include <gtest/gtest.h>

#include "tools/vexsql/CreateSettings.h"
#include "tools/vexsql/DotCommands.h"

namespace {

// Appends "new.vex" as the database argument so every case parses; the parse must succeed, so each
// refusal in BadValuesAreRefused comes from CreateSettings and not from the parser.
TShellOptions Options(const std::vector<std::string>& args) {
  TShellOptions options;
  std::string error;
  std::vector<std::string> all = args;
  all.push_back("new.vex");
  EXPECT_TRUE(ParseShellOptions(all, options, error)) << error;
  return options;
}

// Unset values fall back to page size 4096, extent size 8, cipher 0 and no password, and both
// "--opt value" and "--opt=value" forms are read. A cipher may be named in any case ("twofish_256"
// gives 6) or given by its number ("7").
TEST(CreateSettingsTest, ValuesTaken) {
  struct Case {
    std::vector<std::string> Args;
    int32_t PageSize, ExtentSize;
    uint8_t Cipher;
    std::string Password;
  };
  const Case cases[] = {
      {{"--create"}, 4096, 8, 0, ""},
      {{"--create", "--page-size", "512", "--extent-size=1"}, 512, 1, 0, ""},
      {{"--create", "--page-size=32768", "--extent-size", "1024"}, 32768, 1024, 0, ""},
      {{"--create", "--password", "pw"}, 4096, 8, 0, "pw"},
      {{"--create", "--cipher", "twofish_256", "--password", "pw"}, 4096, 8, 6, "pw"},
      {{"--create", "--cipher=7", "--password=pw"}, 4096, 8, 7, "pw"},
      {{"--password", "pw"}, 4096, 8, 0, "pw"},  // opening an encrypted file, no creation
  };
  for (const Case& c : cases) {
    const TShellOptions options = Options(c.Args);
    const TCreateSettings settings = CreateSettings(options);
    // The last argument labels each case, so a failure shows which command line it came from.
    const std::string label = c.Args.back();
    EXPECT_EQ(settings.PageSize, c.PageSize) << label;
    EXPECT_EQ(settings.ExtentSize, c.ExtentSize) << label;
    // Without --create only the two sizes are checked; they still come out as the defaults while
    // the password serves to open a file.
    if (options.Create) {
      EXPECT_EQ(settings.CipherId, c.Cipher) << label;
      EXPECT_EQ(settings.Password, c.Password) << label;
    }
  }
}

// CreateSettings throws EShellError with the exact message. A page size of 1000, 256, 65536 or
// "4k" fails the power-of-two range; an extent size of 0, 1025 or -3 fails its range. "8" and
// "AES" are not ciphers; a valid cipher still needs a password; and any size or cipher without
// --create is refused.
TEST(CreateSettingsTest, BadValuesAreRefused) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--create", "--page-size", "1000"},
       "--page-size \"1000\" is not a power of two from 512 to 32768"},
      {{"--create", "--page-size", "256"},
       "--page-size \"256\" is not a power of two from 512 to 32768"},
      {{"--create", "--page-size", "65536"},
       "--page-size \"65536\" is not a power of two from 512 to 32768"},
      {{"--create", "--page-size", "4k"},
       "--page-size \"4k\" is not a power of two from 512 to 32768"},
      {{"--create", "--extent-size", "0"},
       "--extent-size \"0\" is not a whole number from 1 to 1024"},
      {{"--create", "--extent-size", "1025"},
       "--extent-size \"1025\" is not a whole number from 1 to 1024"},
      {{"--create", "--extent-size", "-3"},
       "--extent-size \"-3\" is not a whole number from 1 to 1024"},
      {{"--create", "--cipher", "8", "--password", "x"},
       "--cipher \"8\" is not a cipher: give one of Rijndael_128, Rijndael_256, DES_Single, "
       "DES_Triple, Blowfish, Twofish_128, Twofish_256, Square or its number 0 to 7"},
      {{"--create", "--cipher", "AES"},
       "--cipher \"AES\" is not a cipher: give one of Rijndael_128, Rijndael_256, DES_Single, "
       "DES_Triple, Blowfish, Twofish_128, Twofish_256, Square or its number 0 to 7"},
      {{"--create", "--cipher", "Blowfish"},
       "--cipher needs --password: a database without password is not encrypted"},
      {{"--page-size", "4096"}, "--page-size is used only with --create"},
      {{"--cipher", "1", "--password", "x"}, "--cipher is used only with --create"},
  };
  for (const auto& [args, message] : cases) {
    try {
      CreateSettings(Options(args));
      // Reached only when CreateSettings returns instead of throwing.
      ADD_FAILURE() << "no error for " << args.back();
    } catch (const EShellError& e) {
      EXPECT_EQ(e.Message(), message);
    }
  }
}

}  // namespace
