// TVexDatabaseFile: mode mapping, open and closed checks, positioned I/O errors and the byte
// locks with their probes.
#include <gtest/gtest.h>

#include "engine/storage/file/DatabaseFile.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

TEST(DatabaseFileTest, ModesAndStateChecks) {
  TempDir dir;
  std::string name = dir.File("a.vex");
  WriteAll(name, std::vector<uint8_t>(100, 7));
  TVexDatabaseFile f;
  // Second-argument value 2 and third-argument value 3 are each rejected with their own code while
  // the handle is still closed.
  EXPECT_VEX_CODE(f.OpenFile(name, 2, 1), 30366);
  EXPECT_VEX_CODE(f.OpenFile(name, 0, 3), 30367);
  EXPECT_VEX_CODE(f.GetSize(), 30376);
  EXPECT_VEX_CODE(f.CreateFile(""), 30374);
  // EXPECT_VEX_CODE hands back the exception message, so its text can be checked as well as its
  // code.
  std::string msg = EXPECT_VEX_CODE(f.OpenFile(dir.File("missing.vex"), 0, 1), 30364);
  EXPECT_NE(msg.find("Cannot open file:'"), std::string::npos) << msg;
  f.OpenFile(name, 0, 1);
  // Opening a handle that is already open fails; it does not replace the open file.
  EXPECT_VEX_CODE(f.OpenFile(name, 0, 1), 30377);
  EXPECT_EQ(f.GetSize(), 100);
  // Writes through a read-only handle fail with the caller's code.
  std::string w = EXPECT_VEX_CODE(f.WriteBuffer("x", 12345, 0, 1), 12345);
  EXPECT_NE(w.find("Cannot Write to file: '"), std::string::npos) << w;
  uint8_t buf[10];
  // Ten bytes at position 95 of the 100-byte file run five bytes past the end. ReadBuffer only
  // reports false, while ReadBufferChecked raises the code it is given and names the position and
  // count.
  EXPECT_FALSE(f.ReadBuffer(buf, 95, 10));
  std::string r = EXPECT_VEX_CODE(f.ReadBufferChecked(buf, 10464, 95, 10), 10464);
  EXPECT_NE(r.find("Position = 95, Count = 10"), std::string::npos) << r;
  f.CloseFile();
  EXPECT_FALSE(f.IsOpen);
}

TEST(DatabaseFileTest, ExclusiveShareModeKeepsOthersOut) {
  TempDir dir;
  std::string name = dir.File("a.vex");
  TVexDatabaseFile creator;
  creator.CreateFile(name);  // creation is exclusive
  TVexDatabaseFile other;
  // While the creating handle holds the file, another open fails with the same code as a missing
  // file.
  EXPECT_VEX_CODE(other.OpenFile(name, 0, 1), 30364);
  creator.CloseFile();
  other.OpenFile(name, 1, 1);
  TVexDatabaseFile reader;
  reader.OpenFile(name, 0, 1);
  TVexDatabaseFile exclusive;
  // Third argument 0 cannot be granted while the two other handles have the file open.
  EXPECT_VEX_CODE(exclusive.OpenFile(name, 1, 0), 30364);
}

TEST(DatabaseFileTest, ByteLocksAndProbes) {
  ShortLockWaits waits;
  TempDir dir;
  std::string name = dir.File("a.vex");
  WriteAll(name, std::vector<uint8_t>(500, 0));
  TVexDatabaseFile a, b;
  a.OpenFile(name, 1, 1);
  b.OpenFile(name, 0, 1);
  // The first argument is a byte count and the second an offset, so this locks byte 360 alone.
  EXPECT_TRUE(a.LockByte(1, 360));
  EXPECT_TRUE(b.IsByteLocked(360));
  EXPECT_TRUE(a.IsByteLocked(360));  // the own lock counts too, and survives the probe
  EXPECT_FALSE(b.LockByte(1, 360));
  // A 10-byte region from 355 covers 355..364 and so includes 360. From 361 it misses 360, and a
  // zero count covers nothing.
  EXPECT_TRUE(b.IsRegionLocked(10, 355));
  EXPECT_FALSE(b.IsRegionLocked(10, 361));
  EXPECT_FALSE(b.IsRegionLocked(0, 360));
  // Byte 361 was never locked, so unlocking it fails. Unlocking 360 frees it for the other handle.
  EXPECT_FALSE(a.UnlockByte(1, 361));
  EXPECT_TRUE(a.UnlockByte(1, 360));
  EXPECT_FALSE(b.IsByteLocked(360));
  EXPECT_TRUE(b.LockByte(1, 360));
}

}  // namespace
