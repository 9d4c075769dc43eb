// The stored forms of a BLOB value: the 6-byte reference a stored record keeps, the 22-byte
// value header in front of every stored value, and the 10-byte page-list descriptor of a large
// value's head page. Read and written field by field, little-endian.
#pragma once

#include <cstdint>

#include "platform/LittleEndian.h"

// Where a value is stored. PageNo 0 or -1: no stored value. BlobId -1: a large value whose
// head page is PageNo; any other id: a small value with that id on the small BLOB page PageNo
// (id 255 may be either, as older files wrote it; it is never written here).
struct TVexBlobReference {
  static constexpr int32_t kSize = 6;
  static constexpr int16_t kLargeId = -1;
  static constexpr int16_t kAmbiguousId = 255;

  int32_t PageNo = -1;
  int16_t BlobId = -1;

  bool HasValue() const { return PageNo != 0 && PageNo != -1; }
  bool operator==(const TVexBlobReference&) const = default;
  static TVexBlobReference Load(const uint8_t* bytes) {
    return {ReadInt32LE(bytes), ReadInt16LE(bytes + 4)};
  }
  void Store(uint8_t* bytes) const {
    WriteInt32LE(bytes, PageNo);
    WriteInt16LE(bytes + 4, BlobId);
  }
};

// The header in front of every stored value: StreamValueA is the compressed stream's block
// count (kept for the stream), StoredSize the bytes that follow, UncompressedSize the size of
// the value as the stream presents it.
struct TVexBlobValueHeader {
  static constexpr int32_t kSize = 22;

  int16_t BlobId = 0;
  int32_t StreamValueA = 0;
  int64_t StoredSize = 0;
  int64_t UncompressedSize = 0;

  static TVexBlobValueHeader Load(const uint8_t* bytes) {
    return {ReadInt16LE(bytes), ReadInt32LE(bytes + 2), ReadInt64LE(bytes + 6),
            ReadInt64LE(bytes + 14)};
  }
  void Store(uint8_t* bytes) const {
    WriteInt16LE(bytes, BlobId);
    WriteInt32LE(bytes + 2, StreamValueA);
    WriteInt64LE(bytes + 6, StoredSize);
    WriteInt64LE(bytes + 14, UncompressedSize);
  }
};

// Where the page list of a large value lies: ListCount page numbers from ListOffset of
// ListPageNo on, continued at offset 0 of the pages chained through NextPageNo.
struct TVexBlobPageList {
  static constexpr int32_t kSize = 10;
  // The head page's stored bytes start after the value header and this descriptor.
  static constexpr int32_t kHeadDataOffset = TVexBlobValueHeader::kSize + kSize;

  int32_t ListPageNo = -1;
  uint16_t ListOffset = 0;
  int32_t ListCount = 0;

  static TVexBlobPageList Load(const uint8_t* bytes) {
    return {ReadInt32LE(bytes), ReadUInt16LE(bytes + 4), ReadInt32LE(bytes + 6)};
  }
  void Store(uint8_t* bytes) const {
    WriteInt32LE(bytes, ListPageNo);
    WriteUInt16LE(bytes + 4, ListOffset);
    WriteInt32LE(bytes + 6, ListCount);
  }
};
