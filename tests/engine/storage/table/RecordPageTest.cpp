// Record page geometry and slots: records per page, slot offsets, the bitmap, adding into the
// lowest free slot, stepping between occupied slots and counting them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/storage/file/FileLayout.h"
#include "engine/storage/pages/PageManager.h"
#include "engine/storage/table/SmallRecordPage.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

// A page manager that only supplies the page geometry for a page view.
class GeometryOnlyPageManager : public TVexPageManager {
 public:
  // Passes the page size through with the engine's page header size, so a page's data area is the
  // page size minus that header; the last argument is passed as it stands.
  explicit GeometryOnlyPageManager(uint16_t pageSize)
      : TVexPageManager(pageSize, VexLayout::kPageHeaderSize, int64_t(16) << 20) {}
  // Every I/O override does nothing, and ReadPage reports success, so pages live only in the
  // buffers the tests allocate with AllocBuffer.
  void AllocatePage(TVexPage*) override {}
  void FreePage(int32_t) override {}
  bool ReadPage(TVexPage*) override { return true; }
  void WritePage(TVexPage*) override {}
};

// Builds one page in memory and a record view over it, sized to the most records of recordSize
// that fit in the page's data area.
struct PageFixture {
  explicit PageFixture(int32_t recordSize, uint16_t pageSize = 4096)
      : manager(pageSize), page(&manager, 7) {
    page.AllocBuffer();
    n = ComputeRecordsPerPage(page.GetDataSize(), recordSize);
    view = std::make_unique<TVexSmallRecordPage>(&page, recordSize, n);
  }
  std::vector<uint8_t> Record(uint8_t fill) const {
    return std::vector<uint8_t>(size_t(view->RecordSize), fill);
  }
  // Declared before page, so the manager is built first and page can keep a pointer to it.
  GeometryOnlyPageManager manager;
  TVexPage page;
  int32_t n;
  // Created in the constructor body, after AllocBuffer has given the page its buffer.
  std::unique_ptr<TVexSmallRecordPage> view;
};

TEST(RecordPageGeometryTest, RecordsPerPage) {
  struct Case {
    int32_t dataSize, recordSize, n;
  };
  // Each count matches floor((dataSize − 1) × 8 / (8 × recordSize + 1)): every slot costs its
  // bytes plus one bitmap bit. For example, 4055 × 8 = 32440 bits, and 32440 / 801 leaves 40 slots
  // of 100 bytes; size 0 gives 32440.
  const Case cases[] = {
      {4056, 100, 40}, {4056, 4054, 1}, {4056, 1, 3604}, {4056, 0, 32440}, {984, 10, 97}};
  for (const Case& c : cases)
    EXPECT_EQ(ComputeRecordsPerPage(c.dataSize, c.recordSize), c.n) << c.recordSize;
  // A record needs its bytes, one bitmap byte and the reserved byte, so 4054 is the largest size
  // that fits in 4056.
  for (int32_t tooLarge : {4055, 4056, 100000})
    EXPECT_VEX_CODE(ComputeRecordsPerPage(4056, tooLarge), 20174);
}

TEST(RecordPageGeometryTest, HundredByteRecordsOnFourKilobytePages) {
  PageFixture f(100);
  EXPECT_EQ(f.n, 40);
  // 40 slots need 40 bits, so the bitmap takes ceil(40 / 8) = 5 bytes, and slots start right after
  // it.
  EXPECT_EQ(f.view->BitmapSize, 5);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(f.view->AddRecord(f.Record(uint8_t(i + 1)).data()), i);
  }
  const uint8_t* data = f.page.GetData();
  // Slot i starts at byte 5 + 100 × i, so slot 39 ends at byte 4004 and byte 4005 is past the last
  // slot.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(data[5 + 100 * i], i + 1) << i;
  EXPECT_EQ(data[3905 + 99], 40);
  EXPECT_EQ(data[4005], 0);  // past the last slot
  for (int b = 0; b < 5; ++b) EXPECT_EQ(data[b], 0xFF);
  EXPECT_VEX_CODE(f.view->AddRecord(f.Record(0).data()), 20141);
  EXPECT_EQ(f.view->CountRecords(), 40);
}

TEST(RecordPageGeometryTest, ViewThatDoesNotFitIsRefused) {
  GeometryOnlyPageManager manager(4096);
  TVexPage page(&manager, 3);
  page.AllocBuffer();
  // 41 slots of 100 bytes and a negative record size both make the constructor raise the engine
  // error instead of building the view.
  EXPECT_VEX_CODE(TVexSmallRecordPage(&page, 100, 41), 20140);
  EXPECT_VEX_CODE(TVexSmallRecordPage(&page, -1, 4), 20140);
  TVexSmallRecordPage fits(&page, 100, 40);
  EXPECT_EQ(fits.BitmapSize, 5);
}

TEST(RecordPageSlotsTest, AddTakesLowestFreeSlotAndBitsAreLeastSignificantFirst) {
  PageFixture f(100);
  for (int i = 0; i < 12; ++i) f.view->AddRecord(f.Record(uint8_t(i)).data());
  // After twelve adds, slots 0–11 are full. A second delete of the same slot returns false because
  // its bit is already clear.
  EXPECT_TRUE(f.view->DeleteRecord(3));
  EXPECT_TRUE(f.view->DeleteRecord(9));
  EXPECT_FALSE(f.view->DeleteRecord(9));
  EXPECT_EQ(f.page.GetData()[0], 0xF7);  // slots 0-7 but 3
  EXPECT_EQ(f.page.GetData()[1], 0x0D);  // slots 8, 10, 11
  // Adding fills the lowest clear bit first, so the two freed slots are reused before slot 12.
  EXPECT_EQ(f.view->FindFreeSlot(), 3);
  EXPECT_EQ(f.view->AddRecord(f.Record(0xAA).data()), 3);
  EXPECT_EQ(f.view->AddRecord(f.Record(0xBB).data()), 9);
  EXPECT_EQ(f.view->AddRecord(f.Record(0xCC).data()), 12);
  std::vector<uint8_t> out(100);
  EXPECT_TRUE(f.view->ReadRecord(9, out.data()));
  EXPECT_EQ(out, f.Record(0xBB));
}

TEST(RecordPageSlotsTest, EmptySlotsAreNotReadWrittenOrDeleted) {
  PageFixture f(20);
  std::vector<uint8_t> out(20, 0x55);
  f.page.Dirty = false;
  // These are empty slots in range, a negative slot, slots at and past the count, and one value
  // past the uint16_t range.
  for (int32_t slot : {0, 5, -1, f.n, f.n + 100, 0x10000}) {
    EXPECT_FALSE(f.view->ReadRecord(slot, out.data())) << slot;
    EXPECT_FALSE(f.view->WriteRecord(slot, out.data())) << slot;
    EXPECT_FALSE(f.view->DeleteRecord(slot)) << slot;
  }
  EXPECT_FALSE(f.page.Dirty);
  EXPECT_EQ(out, std::vector<uint8_t>(20, 0x55));
  f.view->AddRecord(f.Record(1).data());
  EXPECT_TRUE(f.view->WriteRecord(0, f.Record(2).data()));
  EXPECT_TRUE(f.page.Dirty);
  EXPECT_TRUE(f.view->ReadRecord(0, out.data()));
  EXPECT_EQ(out, f.Record(2));
}

TEST(RecordPageSlotsTest, SteppingCountingAndPositions) {
  PageFixture f(100);
  // On an empty page, first, last and positional lookups raise errors instead of returning a slot.
  EXPECT_VEX_CODE(f.view->FirstRecord(), 20143);
  EXPECT_VEX_CODE(f.view->LastRecord(), 20144);
  EXPECT_VEX_CODE(f.view->RecordAt(0), 20146);
  for (int i = 0; i < 40; ++i) f.view->AddRecord(f.Record(1).data());
  // Keep slots 2, 17, 39.
  for (int i = 0; i < 40; ++i)
    if (i != 2 && i != 17 && i != 39) f.view->DeleteRecord(i);
  EXPECT_EQ(f.view->CountRecords(), 3);
  EXPECT_EQ(f.view->FirstRecord(), 2);
  EXPECT_EQ(f.view->LastRecord(), 39);
  uint16_t s = 0;
  ASSERT_TRUE(f.view->NextRecord(2, s));
  EXPECT_EQ(s, 17);
  ASSERT_TRUE(f.view->NextRecord(17, s));
  EXPECT_EQ(s, 39);
  EXPECT_FALSE(f.view->NextRecord(39, s));
  ASSERT_TRUE(f.view->PriorRecord(39, s));
  EXPECT_EQ(s, 17);
  ASSERT_TRUE(f.view->PriorRecord(17, s));
  EXPECT_EQ(s, 2);
  EXPECT_FALSE(f.view->PriorRecord(2, s));
  // Stepping starts from any slot number and goes to the next occupied slot above it, whether or
  // not the start is occupied.
  ASSERT_TRUE(f.view->NextRecord(5, s));  // from an empty slot too
  EXPECT_EQ(s, 17);
  // RecordAt takes the 0-based position among occupied slots: position 2 is the third kept slot,
  // 39.
  EXPECT_EQ(f.view->RecordAt(0), 2);
  EXPECT_EQ(f.view->RecordAt(2), 39);
  EXPECT_VEX_CODE(f.view->RecordAt(3), 20146);
  EXPECT_VEX_CODE(f.view->RecordAt(-1), 20146);
  // RecordsBefore counts occupied slots strictly below the given slot. For example, slot 3 has
  // only slot 2 below it, and 40 counts all three.
  EXPECT_EQ(f.view->RecordsBefore(2), 0);
  EXPECT_EQ(f.view->RecordsBefore(3), 1);
  EXPECT_EQ(f.view->RecordsBefore(39), 2);
  EXPECT_EQ(f.view->RecordsBefore(40), 3);
}

TEST(RecordPageSlotsTest, StrayBitsPastTheLastSlotAreIgnored) {
  // 32440 / 961 leaves 33 slots; their bitmap is ceil(33 / 8) = 5 bytes, and slot 32 is bit 0 of
  // byte 4.
  PageFixture g(120);  // 33 slots: bits 1..7 of byte 4 lie past the last slot
  ASSERT_EQ(g.n, 33);
  // 0xFE leaves slot 32's bit clear and sets only the bits that lie past the last slot.
  g.page.GetData()[4] = 0xFE;
  EXPECT_EQ(g.view->CountRecords(), 0);
  uint16_t s;
  // Slot −1 starts the walk before slot 0, so a false result means no occupied slot is seen.
  EXPECT_FALSE(g.view->NextRecord(-1, s));
  EXPECT_VEX_CODE(g.view->LastRecord(), 20144);
  for (int i = 0; i < 32; ++i) g.view->AddRecord(g.Record(1).data());
  // Once 32 slots are filled, slot 32 is the only free one. After it is filled, -1 reports a full
  // page.
  EXPECT_EQ(g.view->FindFreeSlot(), 32);
  g.view->AddRecord(g.Record(1).data());
  EXPECT_EQ(g.view->FindFreeSlot(), -1);
  EXPECT_EQ(g.view->CountRecords(), 33);
}

}  // namespace
