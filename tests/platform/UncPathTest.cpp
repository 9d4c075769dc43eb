// Server and share names below the mount root in any letter case: the exact folder first,
// else the one folder that differs only in letter case; two such folders and no exact one
// are reported as ambiguous.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/UncPath.h"

namespace fs = std::filesystem;

TEST(UncPath, ServerAndShareNamesInAnyLetterCase) {
  char pattern[] = "/tmp/uncnamesXXXXXX";
  const std::string root = mkdtemp(pattern);
  SetUncMountRoot(root);
  for (const char* folder :
       {"V6/Dudir$", "Mixed/DUDIR$", "Both/Dudir$", "both/Dudir$", "Twin/dudir$", "Twin/DUDIR$"})
    fs::create_directories(root + "/" + folder);
  std::ofstream(root + "/v7") << "a file, not a server folder";
  std::ofstream(root + "/V6/Dudir$/tyx.mdb") << "x";

  struct Case {
    const char* unc;
    const char* local;  // below the root
    bool ambiguous;
  };
  const Case cases[] = {
      {"\\\\v6\\Dudir$\\tyx.mdb", "/V6/Dudir$/tyx.mdb", false},
      {"\\\\V6\\dudir$\\tyx.mdb", "/V6/Dudir$/tyx.mdb", false},
      {"//v6/DUDIR$/tyx.mdb", "/V6/Dudir$/tyx.mdb", false},
      {"\\\\mixed\\dudir$\\a\\b", "/Mixed/DUDIR$/a/b", false},
      {"\\\\Both\\Dudir$\\f", "/Both/Dudir$/f", false},  // exact match beats the other
      {"\\\\both\\Dudir$\\f", "/both/Dudir$/f", false},
      {"\\\\BOTH\\Dudir$\\f", "/BOTH/Dudir$/f", true},  // two differ only in case, none exact
      {"\\\\twin\\dudir$\\f", "/Twin/dudir$/f", false},
      {"\\\\twin\\Dudir$\\f", "/Twin/Dudir$/f", true},
      {"\\\\V7\\Dudir$\\f", "/V7/Dudir$/f", false},  // a file is no server folder
      {"\\\\none\\Dudir$\\f", "/none/Dudir$/f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unc);
    const TUncResolution r = ResolveUncPathChecked(c.unc);
    EXPECT_EQ(r.Path, root + c.local);
    EXPECT_EQ(!r.Ambiguity.empty(), c.ambiguous) << r.Ambiguity;
    EXPECT_EQ(ResolveUncPath(c.unc), r.Path);
  }
  EXPECT_EQ(ResolveUncPathChecked("\\\\BOTH\\Dudir$\\f").Ambiguity,
            "The name \"BOTH\" matches several folders that differ only in letter case in " + root +
                ": \"Both\" \"both\"");

  std::string ambiguity = "stale";
  EXPECT_TRUE(FileExists("\\\\v6\\dudir$\\tyx.mdb", ambiguity));
  EXPECT_EQ(ambiguity, "");
  EXPECT_FALSE(FileExists("\\\\BOTH\\Dudir$\\tyx.mdb", ambiguity));
  EXPECT_NE(ambiguity.find("\"BOTH\""), std::string::npos);
  SetUncMountRoot("/mnt");
  fs::remove_all(root);
}
