// TVexSmallBlobPage: the view of a BLOB page (type 11) that holds small values: BlobCount, then
// the entries packed in insertion order, each a value header followed by its stored bytes.
// Every size read from the page is checked against the data area before it is used.
#pragma once

#include <cstdint>

#include "engine/storage/blob/BlobStoredForm.h"

class TVexPage;

class TVexSmallBlobPage {
 public:
  // One entry: where its header starts in the data area, and the header.
  struct TEntry {
    int32_t Offset = 0;
    TVexBlobValueHeader Header;
    const uint8_t* Data = nullptr;  // its StoredSize bytes
  };

  explicit TVexSmallBlobPage(TVexPage* page);

  int32_t GetBlobCount() const;
  void SetBlobCount(int32_t count);
  // Entry k (0-based) of the BlobCount entries; entries that pass the data area raise 20248.
  TEntry EntryAt(int32_t k) const;
  // The entry of an id; false when the id is not on the page.
  bool FindEntry(int16_t blobId, TEntry& entry) const;
  // Bytes the entries occupy (the sum of 22 + StoredSize), without the count.
  int32_t UsedBytes() const;
  // The smallest id counting up from BlobCount not used on the page; -1 and 255 are never
  // handed out (20172 when none is left).
  int16_t NewBlobId() const;
  // Appends an entry with a new id after the last one and answers the id; an entry that
  // would pass the end of the data area raises 20290 (indexed: the page's bytes as the BLOB
  // page index counts them).
  int16_t AddEntry(const TVexBlobValueHeader& header, const uint8_t* data, int32_t indexed);
  // Removes the entry, moves the following ones down and answers the bytes freed (22 +
  // StoredSize); an id not on the page raises 20171.
  int32_t RemoveEntry(int16_t blobId);

  TVexPage* Page;

 private:
  uint8_t* Area() const;
  int32_t DataSize() const;
  // The entry count, bounded by what the data area can hold (20248 beyond).
  int32_t CheckedCount() const;
  // The entry after previous (the first one for null), checked against the data area.
  TEntry Next(const TEntry* previous) const;
};
