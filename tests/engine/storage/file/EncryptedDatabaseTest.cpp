// Encrypted databases: the password check for every cipher identifier, enciphered data areas
// with their CRC, and map pages kept in clear.
#include <gtest/gtest.h>

#include "engine/base/crypto/VexDecUtil.h"
#include "engine/storage/file/DiskPageManager.h"
#include "platform/LittleEndian.h"
#include "tests/engine/storage/DiskTestDb.h"
#include "tests/engine/storage/StorageTestUtil.h"

using namespace VexLayout;

namespace {

TEST(EncryptedDatabaseTest, EveryCipherOpensWithTheRightPasswordOnly) {
  TempDir dir;
  for (uint8_t cipher = 0; cipher <= 7; ++cipher) {
    std::string name = dir.File("enc" + std::to_string(cipher) + ".vex");
    MakeDiskDb(name, 2, ptTableRecord, TVexPassword{"secret", cipher});
    std::vector<uint8_t> bytes = ReadAll(name);
    EXPECT_EQ(bytes[43], 0xFF);
    EXPECT_EQ(bytes[76 + 2], cipher);
    const uint8_t* page2 = &bytes[380 + 2 * 4096];
    EXPECT_NE(std::string(reinterpret_cast<const char*>(page2 + 40), 6), "page 2");
    EXPECT_EQ(PageCipherId(page2), cipher);
    EXPECT_EQ(PageType(&bytes[380]), ptPFS);
    EXPECT_EQ(bytes[380 + 40], 0x0D);  // PFS bitmap in clear: pages 0, 2 and 3 in use

    TVexDiskPageManager wrong;
    std::string msg =
        EXPECT_VEX_CODE(OpenDiskDb(wrong, name, TVexPassword{"Secret", cipher}), 30445);
    EXPECT_NE(msg.find("Cannot open database because incorrect password"), std::string::npos);
    EXPECT_FALSE(wrong.IsOpen());

    // The file's cipher replaces the one the caller brings.
    TVexPassword password{"secret", uint8_t((cipher + 3) % 8)};
    TVexDiskPageManager pm;
    bool multiUser = false, readOnly = false;
    EXPECT_FALSE(pm.OpenDatabase(name, password, multiUser, false, readOnly));
    EXPECT_EQ(password.CryptoAlgorithm, cipher);
    TVexPageGuard p(pm, pm.GetPage(0, 3, false, ptTableRecord));
    EXPECT_EQ(PageText(p.get()), "page 3") << int(cipher);
  }
}

// The page manager keys its cipher once, yet every stored data area is exactly EncryptBuffer
// of the plain bytes under the file's identifier and password; a page whose own cipher byte
// names another identifier, and a password changed on the open manager, are followed.
TEST(EncryptedDatabaseTest, StoredDataAreasAreEncryptBufferOfThePlainBytes) {
  TempDir dir;
  constexpr size_t kPage2 = 380 + 2 * 4096, kPage3 = 380 + 3 * 4096, kDataArea = 4096 - 40;
  for (uint8_t cipher = 0; cipher <= 7; ++cipher) {
    SCOPED_TRACE(int(cipher));
    std::string name = dir.File("enc" + std::to_string(cipher) + ".vex");
    MakeDiskDb(name, 2, ptTableRecord, TVexPassword{"secret", cipher});
    std::vector<uint8_t> bytes = ReadAll(name);
    std::vector<uint8_t> plain(&bytes[kPage2 + 40], &bytes[kPage2 + 40] + kDataArea);
    ASSERT_TRUE(DecryptBuffer(cipher, plain.data(), int32_t(kDataArea), "secret"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data()), 6), "page 2");
    EXPECT_EQ(PageCRC32(plain.data(), kDataArea), PageDataCRC(&bytes[kPage2]));
    std::vector<uint8_t> again = plain;
    ASSERT_TRUE(EncryptBuffer(cipher, again.data(), int32_t(kDataArea), "secret"));
    EXPECT_TRUE(std::equal(again.begin(), again.end(), &bytes[kPage2 + 40]));

    // Page 3 re-enciphered under the next identifier, with its cipher byte saying so.
    const uint8_t other = uint8_t((cipher + 1) % 8);
    std::vector<uint8_t> page3(&bytes[kPage3 + 40], &bytes[kPage3 + 40] + kDataArea);
    ASSERT_TRUE(DecryptBuffer(cipher, page3.data(), int32_t(kDataArea), "secret"));
    ASSERT_TRUE(EncryptBuffer(other, page3.data(), int32_t(kDataArea), "secret"));
    std::copy(page3.begin(), page3.end(), &bytes[kPage3 + 40]);
    SetPageCipherId(&bytes[kPage3], other);
    WriteAll(name, bytes);

    TVexDiskPageManager pm(int64_t(4) * 65536);  // a small cache: pages are read again
    OpenDiskDb(pm, name, TVexPassword{"secret", cipher});
    for (int round = 0; round < 2; ++round)
      for (int32_t pageNo : {2, 3}) {
        TVexPageGuard p(pm, pm.GetPage(0, pageNo, false, ptTableRecord));
        EXPECT_EQ(PageText(p.get()), "page " + std::to_string(pageNo));
      }
    pm.CloseDatabase();
    OpenDiskDb(pm, name, TVexPassword{"secret", cipher});
    pm.Password.Password = "changed";
    EXPECT_VEX_CODE(pm.GetPage(0, 2, false, ptTableRecord), 30446);
  }
}

TEST(EncryptedDatabaseTest, DamagedEncryptedPageFailsItsCrc) {
  TempDir dir;
  std::string name = dir.File("enc.vex");
  MakeDiskDb(name, 2, ptTableRecord, TVexPassword{"pw", 0});
  std::vector<uint8_t> bytes = ReadAll(name);
  bytes[380 + 3 * 4096 + 100] ^= 0x01;
  WriteAll(name, bytes);
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name, TVexPassword{"pw", 0});
  std::string msg = EXPECT_VEX_CODE(pm.GetPage(0, 3, false, ptTableRecord), 30446);
  EXPECT_NE(msg.find("PageNo: 3"), std::string::npos) << msg;
  TVexPageGuard p(pm, pm.GetPage(0, 2, false, ptTableRecord));
  EXPECT_EQ(PageText(p.get()), "page 2");
}

TEST(EncryptedDatabaseTest, CommittedPagesStayPlainInMemory) {
  TempDir dir;
  std::string name = dir.File("enc.vex");
  MakeDiskDb(name, 1, ptTableRecord, TVexPassword{"pw", 4});
  TVexDiskPageManager pm;
  OpenDiskDb(pm, name, TVexPassword{"pw", 4});
  {
    TVexPageGuard p(pm, pm.GetPage(0, 2, false, ptTableRecord));
    std::strcpy(reinterpret_cast<char*>(p->GetData()), "rewritten");
    p->Dirty = true;
  }
  pm.Commit(0);
  TVexPageGuard p(pm, pm.GetPage(0, 2, false, ptTableRecord));
  EXPECT_EQ(PageText(p.get()), "rewritten");
}

}  // namespace
