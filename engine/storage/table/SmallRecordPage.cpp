// Record page slots: bitmap bookkeeping and copies of stored records in and out of slots.
#include "engine/storage/table/SmallRecordPage.h"

#include <bit>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/pages/Page.h"

// Each slot costs RS bytes plus one bitmap bit (1/8 byte), and one byte of the data area is held
// back, so both sides are multiplied by 8 to stay in integers: n = 8(DS-1) / (8RS+1). For example,
// DS=4096 and RS=100 give 32760 / 801 = 40 slots, which use a 5-byte bitmap plus 4000 bytes and so
// fit in 4096.
int32_t ComputeRecordsPerPage(int32_t dataSize, int32_t storedRecordSize) {
  // (DS - 1) / (RS + 0.125) in exact integer arithmetic.
  int64_t n = 0;
  // A data area of at most one byte, or a negative record size, leaves n at 0 and so raises 20174.
  if (dataSize > 1 && storedRecordSize >= 0)
    n = (int64_t(dataSize - 1) * 8) / (int64_t(storedRecordSize) * 8 + 1);
  if (n <= 0)
    throw EVexException(20174,
                        "Cannot create table. Record is too large to fit in current database page. "
                        "Please increase page size of database file or decrease record size");
  return int32_t(n);
}

// BitmapSize is derived from recordsPerPage in the initializer before the check below uses it. The
// 0xFFFF bound keeps every slot number representable in the uint16_t values that AddRecord,
// FirstRecord and the others answer.
TVexSmallRecordPage::TVexSmallRecordPage(TVexPage* page, int32_t recordSize, int32_t recordsPerPage)
    : Page(page),
      RecordSize(recordSize),
      RecordsPerPage(recordsPerPage),
      BitmapSize(RecordPageBitmapSize(recordsPerPage)) {
  // The sum is taken in 64 bits so that recordsPerPage * recordSize cannot overflow before the
  // comparison.
  if (recordSize < 0 || recordsPerPage < 0 || recordsPerPage > 0xFFFF ||
      int64_t(BitmapSize) + int64_t(recordsPerPage) * recordSize > page->GetDataSize())
    throw EVexException(20140, "Invalid number of records on page");
}

// The bitmap starts the data area: slot s is bit s%8 of byte s/8, and a set bit means occupied.
uint8_t* TVexSmallRecordPage::Bitmap() const {
  return Page->GetData();
}

// There is no range check here; callers pass a slot that IsOccupied or FindFreeSlot has already
// accepted.
uint8_t* TVexSmallRecordPage::SlotData(int32_t slot) const {
  return Page->GetData() + BitmapSize + size_t(slot) * size_t(RecordSize);
}

// A slot outside 0..RecordsPerPage-1 counts as free, so WriteRecord, DeleteRecord and ReadRecord
// answer false for it without touching memory.
bool TVexSmallRecordPage::IsOccupied(int32_t slot) const {
  if (slot < 0 || slot >= RecordsPerPage) return false;
  return (Bitmap()[slot / 8] >> (slot % 8)) & 1;
}

void TVexSmallRecordPage::SetOccupied(int32_t slot, bool occupied) {
  uint8_t mask = uint8_t(1u << (slot % 8));
  if (occupied)
    Bitmap()[slot / 8] |= mask;
  else
    Bitmap()[slot / 8] &= uint8_t(~mask);
}

// Full bytes are skipped, and countr_one gives the lowest clear bit of the first byte that is not
// full: for example, byte 2 = 0x07 gives slot 19. Only the last byte can yield a slot at or past
// RecordsPerPage (its padding bits are clear), and that slot answers -1: with 10 slots and bytes
// FF 03, the result is slot 10, so the answer is -1.
int32_t TVexSmallRecordPage::FindFreeSlot() const {
  const uint8_t* bits = Bitmap();
  for (int32_t byte = 0; byte < BitmapSize; ++byte) {
    if (bits[byte] == 0xFF) continue;
    int32_t slot = byte * 8 + std::countr_one(bits[byte]);
    return slot < RecordsPerPage ? slot : -1;
  }
  return -1;
}

int64_t TVexSmallRecordPage::CountRecords() const {
  return RecordsBefore(RecordsPerPage);
}

// The record is copied into the slot, the slot is marked occupied, and the page is marked dirty.
uint16_t TVexSmallRecordPage::AddRecord(const uint8_t* storedRecord) {
  int32_t slot = FindFreeSlot();
  if (slot < 0) throw EVexException(20141, "Cannot add record to page. Page is full");
  std::memcpy(SlotData(slot), storedRecord, size_t(RecordSize));
  SetOccupied(slot, true);
  Page->Dirty = true;
  return uint16_t(slot);
}

bool TVexSmallRecordPage::WriteRecord(int32_t slot, const uint8_t* storedRecord) {
  if (!IsOccupied(slot)) return false;
  std::memcpy(SlotData(slot), storedRecord, size_t(RecordSize));
  Page->Dirty = true;
  return true;
}

// Only the bitmap bit is cleared; the old bytes stay in the slot until AddRecord reuses it.
bool TVexSmallRecordPage::DeleteRecord(int32_t slot) {
  if (!IsOccupied(slot)) return false;
  SetOccupied(slot, false);
  Page->Dirty = true;
  return true;
}

bool TVexSmallRecordPage::ReadRecord(int32_t slot, uint8_t* destination) const {
  if (!IsOccupied(slot)) return false;
  std::memcpy(destination, SlotData(slot), size_t(RecordSize));
  return true;
}

// Starting from -1 makes NextRecord look from slot 0.
uint16_t TVexSmallRecordPage::FirstRecord() const {
  uint16_t slot;
  if (!NextRecord(-1, slot))
    throw EVexException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                        {Page->PageNo, RecordsPerPage});
  return slot;
}

uint16_t TVexSmallRecordPage::LastRecord() const {
  uint16_t slot;
  if (!PriorRecord(RecordsPerPage, slot)) throw EVexException(20144, "Record not found");
  return slot;
}

// The current byte is shifted right by s%8 so that bit 0 stands for slot s, and countr_zero then
// jumps straight to the next set bit. For example, at s=10 with byte 1 = 0xA0, the shifted value
// is 0x28, countr_zero is 3, and the result is slot 13.
bool TVexSmallRecordPage::NextRecord(int32_t slot, uint16_t& next) const {
  // A byte of the bitmap at a time: the lowest set bit at or after s (bits past the last slot
  // are no slots, even when a damaged page has them set).
  const uint8_t* bitmap = Bitmap();
  for (int32_t s = slot < -1 ? 0 : slot + 1; s < RecordsPerPage;) {
    const unsigned bits = unsigned(bitmap[s / 8]) >> (s % 8);
    if (bits != 0) {
      s += std::countr_zero(bits);
      if (s >= RecordsPerPage) return false;
      next = uint16_t(s);
      return true;
    }
    // An empty remainder moves s to the next byte boundary, for example 13 → 16.
    s = (s / 8 + 1) * 8;
  }
  return false;
}

// The start is clamped to RecordsPerPage, and the scan goes down one bit at a time. A slot of 0 or
// below gives no iterations and answers false.
bool TVexSmallRecordPage::PriorRecord(int32_t slot, uint16_t& prior) const {
  for (int32_t s = (slot > RecordsPerPage ? RecordsPerPage : slot) - 1; s >= 0; --s) {
    if (IsOccupied(s)) {
      prior = uint16_t(s);
      return true;
    }
  }
  return false;
}

// The cost is k+1 NextRecord steps from slot -1. With slots 1, 4 and 9 occupied, k=2 answers 9; a
// negative k, or a k beyond the records, raises 20146.
uint16_t TVexSmallRecordPage::RecordAt(int64_t k) const {
  if (k < 0) throw EVexException(20146, "Record not found");
  int32_t slot = -1;
  for (int64_t i = 0; i <= k; ++i) {
    uint16_t next;
    if (!NextRecord(slot, next)) throw EVexException(20146, "Record not found");
    slot = next;
  }
  return uint16_t(slot);
}

// The whole bytes below slot are counted with popcount, then the low slot%8 bits of the partial
// byte are added. For example, slot=11 counts byte 0 plus byte 1 & 0b111 (slots 8–10). Clamping to
// RecordsPerPage keeps padding bits out of CountRecords.
int32_t TVexSmallRecordPage::RecordsBefore(int32_t slot) const {
  if (slot > RecordsPerPage) slot = RecordsPerPage;
  if (slot <= 0) return 0;
  const uint8_t* bits = Bitmap();
  int32_t count = 0;
  for (int32_t byte = 0; byte < slot / 8; ++byte) count += std::popcount(bits[byte]);
  if (slot % 8) count += std::popcount(uint8_t(bits[slot / 8] & ((1u << (slot % 8)) - 1)));
  return count;
}
