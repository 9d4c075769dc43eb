// TVexDiskBlobManager: the BLOB values of one disk table. Small values share BLOB pages listed
// in the table's BLOB page index; larger ones get page chains of their own. Values assigned to
// a record buffer wait in a cache entry (named by the handle after the reference in the
// buffer's BLOB slot) until the record is stored. Called under the table's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "engine/base/core/VexMemory.h"
#include "engine/storage/blob/BlobPageIndex.h"
#include "engine/storage/blob/BlobStoredForm.h"
#include "engine/storage/blob/LargeBlobChain.h"

class TVexBaseRecordManager;
class TVexFieldDefs;
class TVexPageManager;
class TVexStream;
struct TVexBlobValue;

// A value assigned to a record buffer and not stored yet.
struct TVexBlobCacheEntry {
  int32_t StreamValueA = 0;
  int64_t UncompressedSize = 0;
  bool Modified = false;
  int64_t StoredSize = 0;
  TVexMemoryBlock Data;  // StoredSize bytes (none when 0)
};

// A stored value opened for reading: a stream over its stored bytes and the header values the
// compressed BLOB stream needs.
struct TVexStoredBlobReader {
  std::unique_ptr<TVexStream> Stored;  // null for an empty value
  int32_t StreamValueA = 0;
  int64_t UncompressedSize = 0;
};

class TVexDiskBlobManager {
 public:
  // fields: the table's definitions (their layout and BLOB settings), which must outlive it.
  TVexDiskBlobManager(TVexPageManager& pageManager, const TVexFieldDefs& fields, int32_t tableId);
  TVexDiskBlobManager(const TVexDiskBlobManager&) = delete;
  TVexDiskBlobManager& operator=(const TVexDiskBlobManager&) = delete;

  // The field's stored bytes and header values (empty for NULL); a value that cannot be read
  // raises 20291.
  void ReadBlobValue(int32_t sessionId, const uint8_t* recordBuffer, int32_t fieldNo,
                     TVexBlobValue& value);
  // Writes the field's stored bytes to the stream and answers its header values (20162).
  void ReadBlobToStream(int32_t sessionId, const uint8_t* recordBuffer, int32_t fieldNo,
                        TVexStream& stream, int64_t& streamValueA, int64_t& uncompressedSize);
  // The field's stored bytes as a stream that reads pages on demand (20162).
  TVexStoredBlobReader OpenStoredValue(int32_t sessionId, const uint8_t* recordBuffer,
                                       int32_t fieldNo, std::recursive_mutex* lock);
  // The field's value as its readers see it: a compressed BLOB stream with the field's
  // settings over the stored bytes (read on demand), empty for NULL (20149 for a field of
  // block size 0, 20248 for a negative size).
  std::unique_ptr<TVexStream> OpenValueStream(int32_t sessionId, const uint8_t* recordBuffer,
                                              int32_t fieldNo, std::recursive_mutex* lock);
  // Assigns a value to the field of the record buffer (a new modified cache entry); the null
  // bit is set for an empty value and cleared otherwise.
  void WriteBlobValue(uint8_t* recordBuffer, int32_t fieldNo, const uint8_t* data,
                      int64_t storedSize, int32_t streamValueA, int64_t uncompressedSize);
  // The same from a stream: a compressed BLOB stream hands over its stored bytes and block
  // count; any other stream is compressed with the field's settings first.
  void SetBlobFromStream(uint8_t* recordBuffer, int32_t fieldNo, TVexStream& blobStream);

  // Stores the record's assigned values and writes their references into the buffer.
  // storedRow: the record as stored now (an update), or null (an insert). A value referenced
  // by the buffer that the stored row does not hold (a buffer copied from another record) is
  // stored again as the new record's own copy, so that no two records share one.
  void FlushRecordBlobs(int32_t sessionId, uint8_t* recordBuffer, const uint8_t* storedRow);
  // After an update: deletes the stored values of the old row that the new row no longer
  // references.
  void DeleteReplacedBlobs(int32_t sessionId, const uint8_t* oldRow, const uint8_t* newRow);
  // Deletes every stored value the record references.
  void DeleteRecordBlobs(int32_t sessionId, const uint8_t* recordBuffer);
  // Frees the field's cache entry (when not modified, or always with force) and clears the
  // handle.
  void FreeBlobCache(uint8_t* recordBuffer, int32_t fieldNo, bool force);
  void FreeBlobCaches(uint8_t* recordBuffer);
  // Deletes the values of every record of the table, then empties the index.
  void DeleteAllBlobs(int32_t sessionId, TVexBaseRecordManager& records);

  // The index root as the table metadata keeps it.
  void LoadFromMetadata(int32_t rootPageNo) { PageIndex.SetRootPageNo(rootPageNo); }
  int32_t SaveToMetadata() const { return PageIndex.RootPageNo(); }
  void CreatePageIndex(int32_t sessionId) { PageIndex.Create(sessionId); }

  // ---- Stored values by reference.
  // Loads a stored value (header and bytes); empty data for a value of 0 stored bytes.
  TVexBlobValueHeader ReadValue(int32_t sessionId, TVexBlobReference reference,
                                TVexMemoryBlock& data);
  // Stores a value in new or shared pages of the session and answers its reference.
  TVexBlobReference StoreValue(int32_t sessionId, const TVexBlobValueHeader& header,
                               const uint8_t* data);
  // Removes a stored value and gives back the pages it alone used.
  void DeleteValue(int32_t sessionId, TVexBlobReference reference);
  // Whether a value of that many stored bytes shares a page (StoredSize + 24 < DS).
  bool IsSmall(int64_t storedSize) const;

  int32_t CacheCount() const { return int32_t(Cache.size()); }

  TVexPageManager& PageManager;
  const TVexFieldDefs& Fields;
  int32_t TableId;
  TVexBTreeBlobPageIndex PageIndex;
  std::unordered_map<int32_t, std::unique_ptr<TVexBlobCacheEntry>> Cache;

 private:
  // What a reference names: a small value's page entry or a large value's chain.
  enum class TKind { Small, Large };
  TKind KindOf(int32_t sessionId, TVexBlobReference reference);
  TVexBlobValueHeader ReadSmall(int32_t sessionId, TVexBlobReference reference,
                                TVexMemoryBlock& data);
  void DeleteSmall(int32_t sessionId, TVexBlobReference reference);
  TVexBlobReference StoreSmall(int32_t sessionId, const TVexBlobValueHeader& header,
                               const uint8_t* data);
  // Loads the value at the reference into a new modified entry (a copy to store again).
  std::unique_ptr<TVexBlobCacheEntry> LoadEntry(int32_t sessionId, TVexBlobReference reference);
  TVexBlobCacheEntry* EntryOf(const uint8_t* recordBuffer, int32_t fieldNo);
  // Replaces the field's cache entry with a new modified one holding data.
  void AssignEntry(uint8_t* recordBuffer, int32_t fieldNo, TVexMemoryBlock data,
                   int64_t storedSize, int32_t streamValueA, int64_t uncompressedSize);
  int32_t SlotOffset(int32_t fieldNo) const;
  bool IsBlobField(int32_t fieldNo) const;
  void CheckField(int32_t fieldNo) const;

  TVexLargeBlobChain Chain_;
  int32_t NextHandle_ = 1;
};
