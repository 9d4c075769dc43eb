// The small BLOB page: entries packed one after another behind a 16-bit count.
#include "engine/storage/blob/SmallBlobPage.h"

#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/pages/Page.h"

namespace {
constexpr int32_t kCountSize = 2;
constexpr int32_t kHeader = TVexBlobValueHeader::kSize;

[[noreturn]] void InvalidSize() {
  throw EVexException(20248, "Invalid blob field size");
}
}  // namespace

TVexSmallBlobPage::TVexSmallBlobPage(TVexPage* page) : Page(page) {}

uint8_t* TVexSmallBlobPage::Area() const {
  return Page->GetData();
}

int32_t TVexSmallBlobPage::DataSize() const {
  return Page->GetDataSize();
}

int32_t TVexSmallBlobPage::GetBlobCount() const {
  return ReadUInt16LE(Area());
}

void TVexSmallBlobPage::SetBlobCount(int32_t count) {
  WriteUInt16LE(Area(), uint16_t(count));
}

int32_t TVexSmallBlobPage::CheckedCount() const {
  const int32_t count = GetBlobCount();
  // The count is checked before any walk: every entry takes at least a header, so a count whose
  // headers alone would not fit behind the 2-byte count is treated as a damaged page (20248).
  if (int64_t(count) * kHeader > int64_t(DataSize()) - kCountSize) InvalidSize();
  return count;
}

TVexSmallBlobPage::TEntry TVexSmallBlobPage::Next(const TEntry* previous) const {
  // Entries have no offset table. The first entry starts right after the count, and each later one
  // starts right after the previous entry's header and stored bytes.
  const int64_t offset = previous ? int64_t(previous->Offset) + kHeader + previous->Header.StoredSize
                                  : kCountSize;
  if (offset + kHeader > DataSize()) InvalidSize();
  TEntry entry;
  entry.Offset = int32_t(offset);
  entry.Header = TVexBlobValueHeader::Load(Area() + offset);
  const int64_t stored = entry.Header.StoredSize;
  // A negative size, or stored bytes that would run past the page's data area, raises 20248 before
  // Data points at them.
  if (stored < 0 || stored > int64_t(DataSize()) - offset - kHeader) InvalidSize();
  entry.Data = Area() + offset + kHeader;
  return entry;
}

TVexSmallBlobPage::TEntry TVexSmallBlobPage::EntryAt(int32_t k) const {
  const int32_t count = CheckedCount();
  if (k < 0 || k >= count) throw EVexException(20171, "Cannot find blob field");
  TEntry entry = Next(nullptr);
  // Entries vary in size, so reaching entry k means walking k steps from the first.
  for (int32_t i = 0; i < k; ++i) entry = Next(&entry);
  return entry;
}

bool TVexSmallBlobPage::FindEntry(int16_t blobId, TEntry& entry) const {
  const int32_t count = CheckedCount();
  for (int32_t k = 0; k < count; ++k) {
    entry = k == 0 ? Next(nullptr) : Next(&entry);
    if (entry.Header.BlobId == blobId) return true;
  }
  return false;
}

int32_t TVexSmallBlobPage::UsedBytes() const {
  const int32_t count = CheckedCount();
  if (count == 0) return 0;
  TEntry last = EntryAt(count - 1);
  // These are the bytes in use behind the count. Example: with a single entry of 10 stored bytes
  // at offset 2, the result is 2 + kHeader + 10 - 2 = kHeader + 10.
  return int32_t(last.Offset + kHeader + last.Header.StoredSize - kCountSize);
}

int16_t TVexSmallBlobPage::NewBlobId() const {
  TEntry unused;
  // The search for a free id starts at the current count and goes up to INT16_MAX. It then wraps
  // to the ids below the count, skipping kAmbiguousId. Each candidate costs a full FindEntry scan;
  // 20172 is raised only when every id is taken.
  for (int32_t id = GetBlobCount(); id <= INT16_MAX; ++id) {
    if (id == TVexBlobReference::kAmbiguousId) continue;
    if (!FindEntry(int16_t(id), unused)) return int16_t(id);
  }
  for (int32_t id = 0; id < GetBlobCount(); ++id) {
    if (id == TVexBlobReference::kAmbiguousId) continue;
    if (!FindEntry(int16_t(id), unused)) return int16_t(id);
  }
  throw EVexException(20172, "Invalid blob field ID");
}

int16_t TVexSmallBlobPage::AddEntry(const TVexBlobValueHeader& header, const uint8_t* data,
                                    int32_t indexed) {
  const int32_t count = CheckedCount();
  // A new entry is always appended right after the last one, keeping the entries packed.
  const int32_t offset = kCountSize + UsedBytes();
  if (header.StoredSize < 0 || int64_t(offset) + kHeader + header.StoredSize > DataSize())
    throw EVexException(20290,
                        "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, "
                        "BlobSize=%d, PageDataSize=%d, SizeInBlobPageIndex=%d",
                        {count, offset, header.StoredSize, DataSize(), indexed});
  TVexBlobValueHeader stored = header;
  stored.BlobId = NewBlobId();
  stored.Store(Area() + offset);
  if (stored.StoredSize > 0)
    std::memcpy(Area() + offset + kHeader, data, size_t(stored.StoredSize));
  SetBlobCount(count + 1);
  Page->Dirty = true;
  return stored.BlobId;
}

int32_t TVexSmallBlobPage::RemoveEntry(int16_t blobId) {
  TEntry entry;
  if (!FindEntry(blobId, entry)) throw EVexException(20171, "Cannot find blob field");
  const int32_t end = kCountSize + UsedBytes();
  const int32_t size = int32_t(kHeader + entry.Header.StoredSize);
  const int32_t next = entry.Offset + size;
  // The entries behind the removed one are moved down over it, and the freed tail is zeroed. The
  // entries stay packed, so Next and UsedBytes stay correct. The answer is the number of bytes
  // freed: the header plus the stored bytes.
  std::memmove(Area() + entry.Offset, Area() + next, size_t(end - next));
  std::memset(Area() + end - size, 0, size_t(size));
  SetBlobCount(GetBlobCount() - 1);
  Page->Dirty = true;
  return size;
}
