// The BLOB manager of a disk table: values by reference, the cache of assigned values and the
// work done when a record is stored or deleted.
#include "engine/storage/blob/DiskBlobManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/streams/VexCompressedBLOBStream.h"
#include "engine/base/streams/VexMemoryStream.h"
#include "engine/base/table/VexNavigation.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/storage/blob/BlobPageStream.h"
#include "engine/storage/blob/SmallBlobPage.h"
#include "engine/storage/pages/Page.h"
#include "engine/storage/pages/PageManager.h"

namespace {
// Every stored value, small or large, starts with this 22-byte header.
constexpr int32_t kHeader = TVexBlobValueHeader::kSize;
// Bytes a stored value may have to be held in memory whole.
constexpr int64_t kMaxInMemory = INT32_MAX;

[[noreturn]] void InvalidSize() {
  throw EVexException(20248, "Invalid blob field size");
}

TVexMemoryBlock NewData(int64_t size) {
  // Negative sizes and sizes too large to hold in one block raise 20248. A zero size gives an
  // empty block, which counts as false.
  if (size < 0 || size > kMaxInMemory) InvalidSize();
  return size > 0 ? TVexMemoryBlock(int32_t(size)) : TVexMemoryBlock();
}
}  // namespace

TVexDiskBlobManager::TVexDiskBlobManager(TVexPageManager& pageManager, const TVexFieldDefs& fields,
                                         int32_t tableId)
    : PageManager(pageManager),
      Fields(fields),
      TableId(tableId),
      PageIndex(pageManager, -1, tableId),
      Chain_(pageManager, tableId) {}

bool TVexDiskBlobManager::IsSmall(int64_t storedSize) const {
  // With a page data size of 4096, stored sizes up to 4071 are small. The entry of 22 + storedSize
  // bytes then stays below DS - 2, the bound FindPageWithRoom uses for an empty page.
  return storedSize + 24 < PageManager.PageDataSize;
}

bool TVexDiskBlobManager::IsBlobField(int32_t fieldNo) const {
  return fieldNo >= 0 && fieldNo < Fields.Count() &&
         IsBlobStorageType(Fields[fieldNo].StorageType());
}

void TVexDiskBlobManager::CheckField(int32_t fieldNo) const {
  if (!IsBlobField(fieldNo)) throw EVexException(20171, "Cannot find blob field");
}

int32_t TVexDiskBlobManager::SlotOffset(int32_t fieldNo) const {
  // The field's slot holds the 6-byte stored reference followed by a 4-byte cache handle.
  return Fields.Layout().Fields[size_t(fieldNo)].BufferOffset;
}

TVexBlobCacheEntry* TVexDiskBlobManager::EntryOf(const uint8_t* recordBuffer, int32_t fieldNo) {
  // The handle after the reference links the record buffer to a cache entry; 0 means the field has
  // no assigned value in the cache.
  const int32_t handle =
      ReadInt32LE(recordBuffer + SlotOffset(fieldNo) + TVexBlobReference::kSize);
  if (handle == 0) return nullptr;
  auto it = Cache.find(handle);
  // A handle with no entry behind it is treated like 0, so the stored reference is used.
  return it == Cache.end() ? nullptr : it->second.get();
}

// ---- Stored values by reference

TVexDiskBlobManager::TKind TVexDiskBlobManager::KindOf(int32_t sessionId,
                                                        TVexBlobReference reference) {
  if (reference.BlobId == TVexBlobReference::kLargeId) return TKind::Large;
  if (reference.BlobId != TVexBlobReference::kAmbiguousId) return TKind::Small;
  // Id 255 was written by older programs for both kinds: the head page's sizes decide which
  // is tried first, the other one when that fails.
  TVexBlobValueHeader header;
  TVexBlobPageList list;
  {
    // The head page is released before either probe opens it again.
    TVexPageGuard page(PageManager, Chain_.GetBlobPage(sessionId, reference.PageNo));
    header = TVexBlobValueHeader::Load(page->GetData());
    list = TVexBlobPageList::Load(page->GetData() + kHeader);
  }
  const int64_t ds = PageManager.PageDataSize;
  // With DS 4000 and ListCount 3, a stored size of 4001 to 11999 makes the large form the first
  // one tried; otherwise the small form is tried first.
  const bool largeFirst = (int64_t(list.ListCount) - 2) * ds < header.StoredSize &&
                          header.StoredSize < int64_t(list.ListCount) * ds;
  auto isLarge = [&] {
    // Each probe turns a read error into false, so a failed first guess falls back to the other
    // form.
    try {
      Chain_.ReadLayout(sessionId, reference.PageNo);
      return true;
    } catch (const EVexException&) {
      return false;
    }
  };
  auto isSmall = [&] {
    try {
      TVexPageGuard page(PageManager, Chain_.GetBlobPage(sessionId, reference.PageNo));
      TVexSmallBlobPage::TEntry entry;
      return TVexSmallBlobPage(page.get()).FindEntry(reference.BlobId, entry);
    } catch (const EVexException&) {
      return false;
    }
  };
  if (largeFirst ? isLarge() : isSmall()) return largeFirst ? TKind::Large : TKind::Small;
  if (largeFirst ? isSmall() : isLarge()) return largeFirst ? TKind::Small : TKind::Large;
  // When neither form can be read, the value is reported as unreadable (20162).
  throw EVexException(20162, "Cannot read BLOB field value");
}

TVexBlobValueHeader TVexDiskBlobManager::ReadSmall(int32_t sessionId, TVexBlobReference reference,
                                                   TVexMemoryBlock& data) {
  TVexPageGuard page(PageManager, Chain_.GetBlobPage(sessionId, reference.PageNo));
  TVexSmallBlobPage view(page.get());
  TVexSmallBlobPage::TEntry entry;
  if (!view.FindEntry(reference.BlobId, entry))
    throw EVexException(20162, "Cannot read BLOB field value");
  data = NewData(entry.Header.StoredSize);
  // memcpy is skipped for an empty value, whose block has no data.
  if (entry.Header.StoredSize > 0)
    std::memcpy(data.Data(), entry.Data, size_t(entry.Header.StoredSize));
  return entry.Header;
}

TVexBlobValueHeader TVexDiskBlobManager::ReadValue(int32_t sessionId, TVexBlobReference reference,
                                                   TVexMemoryBlock& data) {
  // A reference of page 0 or -1 has nothing to read and gives 20162, the code that ReadBlobValue
  // translates to 20291.
  if (!reference.HasValue()) throw EVexException(20162, "Cannot read BLOB field value");
  if (KindOf(sessionId, reference) == TKind::Small) return ReadSmall(sessionId, reference, data);
  // A large value is read whole into memory, which is bounded by NewData's limit.
  const TVexLargeBlobChain::TLayout layout = Chain_.ReadLayout(sessionId, reference.PageNo);
  data = NewData(layout.Header.StoredSize);
  Chain_.ReadBytes(sessionId, layout, 0, data.Data(), layout.Header.StoredSize);
  return layout.Header;
}

TVexBlobReference TVexDiskBlobManager::StoreSmall(int32_t sessionId,
                                                  const TVexBlobValueHeader& header,
                                                  const uint8_t* data) {
  // The room needed counts the entry's 22-byte header as well as its bytes, matching what the page
  // index adds up for each page.
  const int32_t needed = int32_t(header.StoredSize) + kHeader;
  // The page index is created on the first small value stored.
  if (PageIndex.RootPageNo() < 0) PageIndex.Create(sessionId);
  const int32_t found = PageIndex.FindPageWithRoom(sessionId, needed, PageManager.PageDataSize);
  // When no listed page has room, a new BLOB page is added and its entries start from an indexed
  // count of 0.
  TVexPageGuard page(PageManager, found == -1 ? Chain_.AddBlobPage(sessionId)
                                              : Chain_.GetBlobPage(sessionId, found));
  // A negative count from the index is passed to AddEntry as 0.
  const int32_t indexed = found == -1 ? 0 : std::max(PageIndex.GetPageCount(sessionId, found), 0);
  const int16_t id = TVexSmallBlobPage(page.get()).AddEntry(header, data, indexed);
  // The page's occupied bytes grow by the same amount that was looked for, so later searches see
  // the new entry.
  PageIndex.AddToPage(sessionId, page->PageNo, needed);
  return {page->PageNo, id};
}

TVexBlobReference TVexDiskBlobManager::StoreValue(int32_t sessionId,
                                                  const TVexBlobValueHeader& header,
                                                  const uint8_t* data) {
  if (header.StoredSize < 0 || header.UncompressedSize < 0) InvalidSize();
  // The size alone decides the form, so a value that fits a page never gets a page chain of its
  // own.
  if (IsSmall(header.StoredSize)) return StoreSmall(sessionId, header, data);
  return {Chain_.Write(sessionId, header, data), TVexBlobReference::kLargeId};
}

void TVexDiskBlobManager::DeleteSmall(int32_t sessionId, TVexBlobReference reference) {
  int32_t freed, left;
  {
    TVexPageGuard page(PageManager, Chain_.GetBlobPage(sessionId, reference.PageNo));
    TVexSmallBlobPage view(page.get());
    freed = view.RemoveEntry(reference.BlobId);
    left = view.GetBlobCount();
  }
  // A page left with no entries is returned to the page manager, and its count in the index is set
  // to 0 below.
  if (left == 0) PageManager.RemovePage(sessionId, reference.PageNo);
  if (PageIndex.RootPageNo() < 0) return;
  const int32_t indexed = PageIndex.GetPageCount(sessionId, reference.PageNo);
  // A page that the index does not list has no count to adjust.
  if (indexed < 0) return;
  PageIndex.SetPageCount(sessionId, reference.PageNo,
                         left == 0 ? uint16_t(0) : uint16_t(std::max(indexed - freed, 0)));
}

void TVexDiskBlobManager::DeleteValue(int32_t sessionId, TVexBlobReference reference) {
  // An empty reference is ignored, so a null field or an unstored value can be deleted without an
  // error.
  if (!reference.HasValue()) return;
  if (KindOf(sessionId, reference) == TKind::Small)
    DeleteSmall(sessionId, reference);
  else
    Chain_.Delete(sessionId, reference.PageNo);
}

// ---- Reading a field

void TVexDiskBlobManager::ReadBlobValue(int32_t sessionId, const uint8_t* recordBuffer,
                                        int32_t fieldNo, TVexBlobValue& value) {
  CheckField(fieldNo);
  // The output is cleared first, so a null field answers an empty value with all sizes 0.
  value.Data.Reset();
  value.StoredSize = value.UncompressedSize = 0;
  value.BlockCount = 0;
  if (GetNullBit(recordBuffer, fieldNo)) return;
  // A value assigned since the record was read takes precedence over the stored reference.
  if (TVexBlobCacheEntry* entry = EntryOf(recordBuffer, fieldNo)) {
    value.Data = NewData(entry->StoredSize);
    if (entry->StoredSize > 0)
      std::memcpy(value.Data.Data(), entry->Data.Data(), size_t(entry->StoredSize));
    value.StoredSize = entry->StoredSize;
    value.UncompressedSize = entry->UncompressedSize;
    value.BlockCount = entry->StreamValueA;
    return;
  }
  const TVexBlobReference reference =
      TVexBlobReference::Load(recordBuffer + SlotOffset(fieldNo));
  // A non-null field with no stored reference is reported as unreadable.
  if (!reference.HasValue()) throw EVexException(20291, "Cannot read BLOB field value");
  TVexBlobValueHeader header;
  try {
    header = ReadValue(sessionId, reference, value.Data);
  } catch (const EVexException& e) {
    // Only the unreadable case is mapped to 20291; every other error passes on unchanged.
    if (e.NativeError() == 20162) throw EVexException(20291, "Cannot read BLOB field value");
    throw;
  }
  value.StoredSize = header.StoredSize;
  value.UncompressedSize = header.UncompressedSize;
  value.BlockCount = header.StreamValueA;
}

TVexStoredBlobReader TVexDiskBlobManager::OpenStoredValue(int32_t sessionId,
                                                          const uint8_t* recordBuffer,
                                                          int32_t fieldNo,
                                                          std::recursive_mutex* lock) {
  CheckField(fieldNo);
  TVexStoredBlobReader reader;
  // A null field answers a reader with no stream, which OpenValueStream turns into an empty new
  // value.
  if (GetNullBit(recordBuffer, fieldNo)) return reader;
  TVexMemoryBlock data;
  if (TVexBlobCacheEntry* entry = EntryOf(recordBuffer, fieldNo)) {
    data = NewData(entry->StoredSize);
    if (entry->StoredSize > 0)
      std::memcpy(data.Data(), entry->Data.Data(), size_t(entry->StoredSize));
    reader.StreamValueA = entry->StreamValueA;
    reader.UncompressedSize = entry->UncompressedSize;
  } else {
    const TVexBlobReference reference =
        TVexBlobReference::Load(recordBuffer + SlotOffset(fieldNo));
    if (!reference.HasValue()) throw EVexException(20162, "Cannot read BLOB field value");
    // A large stored value is not loaded here; the page stream reads its pages under lock while
    // the caller reads.
    if (KindOf(sessionId, reference) == TKind::Large) {
      // Only the pages a reader asks for are read, when it asks.
      TVexLargeBlobChain::TLayout layout = Chain_.ReadLayout(sessionId, reference.PageNo);
      reader.StreamValueA = layout.Header.StreamValueA;
      reader.UncompressedSize = layout.Header.UncompressedSize;
      reader.Stored = std::make_unique<TVexBlobPageStream>(PageManager, TableId, sessionId,
                                                           std::move(layout), lock);
      return reader;
    }
    const TVexBlobValueHeader header = ReadSmall(sessionId, reference, data);
    reader.StreamValueA = header.StreamValueA;
    reader.UncompressedSize = header.UncompressedSize;
  }
  // A small or cached value is served from memory; an empty one gets an empty memory stream.
  reader.Stored = data ? std::make_unique<TVexMemoryStream>(std::move(data))
                       : std::make_unique<TVexMemoryStream>();
  return reader;
}

std::unique_ptr<TVexStream> TVexDiskBlobManager::OpenValueStream(int32_t sessionId,
                                                                const uint8_t* recordBuffer,
                                                                int32_t fieldNo,
                                                                std::recursive_mutex* lock) {
  CheckField(fieldNo);
  const TVexFieldDef& def = Fields[fieldNo];
  // A field with a block size of 0 cannot be opened as a stream and raises 20149.
  if (def.BlobBlockSize == 0) throw EVexException(20149, "Stream block size = 0 is not allowed");
  TVexBLOBDescriptor descriptor;
  descriptor.BlockSize = def.BlobBlockSize;
  descriptor.CompressionAlgorithm = def.BlobCompressionAlgorithm;
  descriptor.CompressionMode = def.BlobCompressionMode;
  TVexStoredBlobReader reader = OpenStoredValue(sessionId, recordBuffer, fieldNo, lock);
  if (reader.UncompressedSize < 0) InvalidSize();
  // A null field gets an empty compressed stream over memory, with no block count or size taken
  // from storage.
  if (!reader.Stored)
    return std::make_unique<TVexCompressedBLOBStream>(std::make_unique<TVexMemoryStream>(), false,
                                                      true, descriptor);
  descriptor.BlockCount = reader.StreamValueA;
  descriptor.UncompressedSize = reader.UncompressedSize;
  return std::make_unique<TVexCompressedBLOBStream>(std::move(reader.Stored), false, false,
                                                    descriptor);
}

void TVexDiskBlobManager::ReadBlobToStream(int32_t sessionId, const uint8_t* recordBuffer,
                                           int32_t fieldNo, TVexStream& stream,
                                           int64_t& streamValueA, int64_t& uncompressedSize) {
  TVexStoredBlobReader reader = OpenStoredValue(sessionId, recordBuffer, fieldNo, nullptr);
  streamValueA = reader.StreamValueA;
  uncompressedSize = reader.UncompressedSize;
  if (!reader.Stored) return;
  // The copy buffer is 16 pages large, and at least 64 KiB. With a page data size of 8192 it holds
  // 131072 bytes.
  std::vector<uint8_t> chunk(size_t(std::max<int32_t>(PageManager.PageDataSize, 4096)) * 16);
  int64_t left = reader.Stored->GetSize();
  // Each chunk is read and then written with checks, so a short read or write raises 20162 instead
  // of truncating the value.
  while (left > 0) {
    const int32_t n = int32_t(std::min<int64_t>(left, int64_t(chunk.size())));
    reader.Stored->ReadChecked(chunk.data(), n, 20162);
    stream.WriteChecked(chunk.data(), n, 20162);
    left -= n;
  }
}

// ---- Assigning values

void TVexDiskBlobManager::FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo, bool force) {
  if (!IsBlobField(fieldNo)) return;
  uint8_t* handleBytes = recordBuffer + SlotOffset(fieldNo) + TVexBlobReference::kSize;
  const int32_t handle = ReadInt32LE(handleBytes);
  if (handle == 0) return;
  auto it = Cache.find(handle);
  if (it != Cache.end()) {
    // Without force, an assigned value that has not been stored yet is kept along with its handle.
    if (it->second->Modified && !force) return;
    Cache.erase(it);
  }
  // The handle is cleared even when no entry was found, so a stale handle never points at a later
  // entry.
  WriteInt32LE(handleBytes, 0);
}

void TVexDiskBlobManager::FreeBlobCaches(uint8_t* recordBuffer) {
  // Every assigned value is dropped, stored or not.
  for (int32_t i = 0; i < Fields.Count(); ++i) FreeBlobCache(recordBuffer, i, true);
}

void TVexDiskBlobManager::WriteBlobValue(uint8_t* recordBuffer, int32_t fieldNo,
                                         const uint8_t* data, int64_t storedSize,
                                         int32_t streamValueA, int64_t uncompressedSize) {
  CheckField(fieldNo);
  if (storedSize < 0 || uncompressedSize < 0) InvalidSize();
  TVexMemoryBlock bytes = NewData(storedSize);
  // The caller's bytes are copied, so the caller keeps ownership of data.
  if (storedSize > 0) std::memcpy(bytes.Data(), data, size_t(storedSize));
  AssignEntry(recordBuffer, fieldNo, std::move(bytes), storedSize, streamValueA, uncompressedSize);
}

void TVexDiskBlobManager::AssignEntry(uint8_t* recordBuffer, int32_t fieldNo, TVexMemoryBlock data,
                                      int64_t storedSize, int32_t streamValueA,
                                      int64_t uncompressedSize) {
  // Any earlier assigned value of the field is discarded, even one that has not been stored yet.
  FreeBlobCache(recordBuffer, fieldNo, true);
  auto entry = std::make_unique<TVexBlobCacheEntry>();
  entry->StreamValueA = streamValueA;
  entry->UncompressedSize = uncompressedSize;
  entry->StoredSize = storedSize;
  entry->Modified = true;
  entry->Data = std::move(data);
  int32_t handle = NextHandle_;
  while (handle == 0 || Cache.count(handle)) ++handle;
  NextHandle_ = handle + 1;
  Cache.emplace(handle, std::move(entry));
  WriteInt32LE(recordBuffer + SlotOffset(fieldNo) + TVexBlobReference::kSize, handle);
  // An uncompressed size of 0 makes the field null, so an empty value is never stored.
  SetNullBit(recordBuffer, fieldNo, uncompressedSize == 0);
}

void TVexDiskBlobManager::SetBlobFromStream(uint8_t* recordBuffer, int32_t fieldNo,
                                            TVexStream& blobStream) {
  CheckField(fieldNo);
  auto* compressed = dynamic_cast<TVexCompressedBLOBStream*>(&blobStream);
  std::unique_ptr<TVexCompressedBLOBStream> packed;
  if (!compressed) {
    // A plain stream: its bytes are compressed with the field's settings.
    const TVexFieldDef& def = Fields[fieldNo];
    TVexBLOBDescriptor descriptor;
    descriptor.BlockSize = def.BlobBlockSize;
    descriptor.CompressionAlgorithm = def.BlobCompressionAlgorithm;
    descriptor.CompressionMode = def.BlobCompressionMode;
    packed = std::make_unique<TVexCompressedBLOBStream>(std::make_unique<TVexMemoryStream>(),
                                                        false, true, descriptor);
    // The caller's stream position is restored once its bytes have been read from position 0.
    TVexStreamPositionGuard keep(blobStream);
    blobStream.SetPosition(0);
    std::vector<uint8_t> chunk(size_t(std::max(descriptor.BlockSize, 65536)));
    for (int32_t n; (n = blobStream.Read(chunk.data(), int32_t(chunk.size()))) > 0;)
      packed->WriteChecked(chunk.data(), n, 10147);
    compressed = packed.get();
  }
  TVexStream& base = compressed->BaseStream();
  const int64_t start = compressed->Descriptor().StartPosition;
  // Only the bytes after the descriptor's start position are kept, and a base shorter than that
  // start gives 0 bytes.
  const int64_t stored = std::max<int64_t>(base.GetSize() - start, 0);
  TVexMemoryBlock bytes = NewData(stored);
  if (stored > 0) {
    TVexStreamPositionGuard keep(base);
    base.SeekChecked(start, 10146);
    base.ReadChecked(bytes.Data(), int32_t(stored), 10146);
  }
  const int64_t blocks = compressed->BlockCount();
  // The stored form keeps the block count in 32 bits, so a larger count raises 20248.
  if (blocks > INT32_MAX) InvalidSize();
  if (compressed->GetSize() < 0) InvalidSize();
  AssignEntry(recordBuffer, fieldNo, std::move(bytes), stored, int32_t(blocks),
              compressed->GetSize());
}

// ---- Storing and deleting with the record

std::unique_ptr<TVexBlobCacheEntry> TVexDiskBlobManager::LoadEntry(int32_t sessionId,
                                                                   TVexBlobReference reference) {
  auto entry = std::make_unique<TVexBlobCacheEntry>();
  const TVexBlobValueHeader header = ReadValue(sessionId, reference, entry->Data);
  entry->StreamValueA = header.StreamValueA;
  entry->UncompressedSize = header.UncompressedSize;
  entry->StoredSize = header.StoredSize;
  // Marked modified, so FlushRecordBlobs stores it as a new value of the record's own.
  entry->Modified = true;
  return entry;
}

void TVexDiskBlobManager::FlushRecordBlobs(int32_t sessionId, uint8_t* recordBuffer,
                                           const uint8_t* storedRow) {
  for (int32_t i = 0; i < Fields.Count(); ++i) {
    if (!IsBlobField(i)) continue;
    uint8_t* slot = recordBuffer + SlotOffset(i);
    const TVexBlobReference current = TVexBlobReference::Load(slot);
    // Without a stored row every reference the buffer carries is one the record does not own yet.
    const TVexBlobReference kept =
        storedRow ? TVexBlobReference::Load(storedRow + SlotOffset(i)) : TVexBlobReference{};
    TVexBlobCacheEntry* entry = EntryOf(recordBuffer, i);
    std::unique_ptr<TVexBlobCacheEntry> copy;
    // A reference that equals the stored row's is the record's own and is kept. Any other
    // reference, such as one carried over from another record's buffer, is loaded so that it can
    // be stored again.
    if ((!entry || !entry->Modified) && !GetNullBit(recordBuffer, i) && current.HasValue() &&
        !(storedRow && current == kept)) {
      // A reference this record does not own yet: the record gets a copy of its own.
      copy = LoadEntry(sessionId, current);
      entry = copy.get();
    }
    TVexBlobReference result = current;
    if (entry && entry->Modified) {
      // A modified value always gets a new reference, or none when it is empty or null.
      // DeleteReplacedBlobs then sees the old reference as replaced.
      result = TVexBlobReference{};
      if (entry->UncompressedSize > 0 && !GetNullBit(recordBuffer, i)) {
        TVexBlobValueHeader header;
        header.StreamValueA = entry->StreamValueA;
        header.StoredSize = entry->StoredSize;
        header.UncompressedSize = entry->UncompressedSize;
        result = StoreValue(sessionId, header, entry->Data.Data());
      }
    } else if (GetNullBit(recordBuffer, i)) {
      result = TVexBlobReference{};
    }
    result.Store(slot);
    // After flushing, the buffer holds only references, and the copy loaded above is freed when
    // the loop turns.
    FreeBlobCache(recordBuffer, i, true);
  }
}

void TVexDiskBlobManager::DeleteReplacedBlobs(int32_t sessionId, const uint8_t* oldRow,
                                              const uint8_t* newRow) {
  for (int32_t i = 0; i < Fields.Count(); ++i) {
    if (!IsBlobField(i)) continue;
    const TVexBlobReference before = TVexBlobReference::Load(oldRow + SlotOffset(i));
    const TVexBlobReference after = TVexBlobReference::Load(newRow + SlotOffset(i));
    // Only references that changed between the old and the new row are deleted, so a value the
    // update kept stays stored.
    if (before.HasValue() && !(before == after)) DeleteValue(sessionId, before);
  }
}

void TVexDiskBlobManager::DeleteRecordBlobs(int32_t sessionId, const uint8_t* recordBuffer) {
  for (int32_t i = 0; i < Fields.Count(); ++i)
    if (IsBlobField(i))
      DeleteValue(sessionId, TVexBlobReference::Load(recordBuffer + SlotOffset(i)));
}

void TVexDiskBlobManager::DeleteAllBlobs(int32_t sessionId, TVexBaseRecordManager& records) {
  std::vector<uint8_t> row(size_t(Fields.Layout().RecordBufferSize), 0);
  TVexNavigationRequest request;
  request.Mode = 1;
  request.Bof = true;
  request.RecordBuffer = row.data();
  for (;;) {
    // Each call fills row with the next record's data and sets Result.
    records.NavigateRecord(sessionId, request);
    // The loop stops at the first result other than vnrFound.
    if (request.Result != vnrFound) break;
    DeleteRecordBlobs(sessionId, row.data());
  }
  // The small page index is emptied once every record's values have been deleted.
  if (PageIndex.RootPageNo() >= 0) PageIndex.Clear(sessionId);
}
