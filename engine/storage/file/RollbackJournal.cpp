// TVexRollbackJournal: writing, syncing, reading back and rolling back the commit journal.
#include "engine/storage/file/RollbackJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/DatabaseFile.h"
#include "engine/storage/file/FileLayout.h"

using namespace VexLayout;

namespace {

constexpr char kMagic[] = "VEXJRNL1";
constexpr int kHeaderSize = 32;
constexpr int kImageHead = 12;  // offset and length before the data
// The longest image Read accepts; a larger length ends the valid prefix.
constexpr int32_t kMaxImage = 1 << 20;

// The checksum covers head and data as one span, matching the in-place checksum that Add takes.
uint32_t ImageCRC(const uint8_t* head, const uint8_t* data, int32_t length) {
  std::vector<uint8_t> all(head, head + kImageHead);
  all.insert(all.end(), data, data + length);
  return PageCRC32(all.data(), all.size());
}

// Flushes the directory that holds the file, so that a new file's name survives a power loss.
void SyncDirectoryOf(const std::string& name) {
  // With no '/' in the name, npos + 1 wraps to 0 and the directory becomes "."; for "db/x" it is
  // "db/".
  std::string dir = name.substr(0, name.find_last_of('/') + 1);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened is left unsynced, and no error is reported.
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

void TVexJournalImages::Apply(void* buffer, int64_t position, int64_t count) const {
  auto* out = static_cast<uint8_t*>(buffer);
  // upper_bound finds the first image starting after position; stepping back takes in one that
  // starts before it and may reach into the buffer. With images at 0 (4096 bytes) and 8192,
  // position 4000 and count 200 copy bytes 4000 to 4095 into out[0..95], then stop at 8192.
  auto it = Ranges.upper_bound(position);
  if (it != Ranges.begin()) --it;
  for (; it != Ranges.end() && it->first < position + count; ++it) {
    int64_t from = std::max(position, it->first);
    int64_t to = std::min(position + count, it->first + int64_t(it->second.size()));
    if (from < to)
      std::memcpy(out + (from - position), it->second.data() + (from - it->first), size_t(to - from));
  }
}

TVexJournalImages TVexRollbackJournal::Read(const std::string& journalName) {
  TVexJournalImages images;
  OsFile f;
  if (f.Open(journalName, OsFile::Access::Read, OsFile::Share::ReadWrite,
             OsFile::Disposition::OpenExisting) != 0)
    return images;
  uint8_t header[kHeaderSize];
  size_t done = 0;
  // An unreadable, foreign or damaged header gives no images at all.
  if (f.ReadAt(header, kHeaderSize, 0, done) != 0 || std::memcmp(header, kMagic, 8) != 0 ||
      ReadUInt32LE(header + 24) != PageCRC32(header, 24))
    return images;
  int32_t count = ReadInt32LE(header + 8);
  int64_t fileSize = ReadInt64LE(header + 16);
  if (count <= 0 || fileSize < 0) return images;
  int64_t pos = kHeaderSize;
  std::vector<uint8_t> data;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t head[kImageHead], crc[4];
    if (f.ReadAt(head, kImageHead, pos, done) != 0) break;
    int64_t offset = ReadInt64LE(head);
    int32_t length = ReadInt32LE(head + 8);
    // An impossible head ends the prefix, just as a bad checksum does.
    if (offset < 0 || length <= 0 || length > kMaxImage) break;
    data.resize(size_t(length));
    if (f.ReadAt(data.data(), size_t(length), pos + kImageHead, done) != 0 ||
        f.ReadAt(crc, 4, pos + kImageHead + length, done) != 0 ||
        ReadUInt32LE(crc) != ImageCRC(head, data.data(), length))
      break;  // the images from here on were never synced: nothing was overwritten for them
    // emplace keeps the first image of an offset if one repeats.
    images.Ranges.emplace(offset, data);
    pos += kImageHead + length + 4;
  }
  // FileSize is set only with at least one image, so WriteBack does not resize the file for a
  // journal that has none.
  if (!images.Ranges.empty()) images.FileSize = fileSize;
  return images;
}

void TVexRollbackJournal::WriteBack(TVexDatabaseFile& database, const TVexJournalImages& images) {
  for (const auto& [offset, bytes] : images.Ranges)
    database.WriteBuffer(bytes.data(), 10480, offset, int32_t(bytes.size()));
  // The images are written before the resize, and the resize drops pages the commit appended; a
  // flush ends the rollback.
  if (images.FileSize >= 0 && database.GetSize() != images.FileSize)
    database.SetSize(images.FileSize);
  database.FlushFileBuffers();
}

TVexRollbackJournal::~TVexRollbackJournal() {
  file_.Close();
}

void TVexRollbackJournal::Raise(const char* what, int error) {
  throw EVexException(10480, "Cannot %s the rollback journal '%s'. ErrorCode:%d. ErrorMessage: %s",
                      {std::string(what), name_, error, OsFile::ErrorText(error)});
}

void TVexRollbackJournal::Open(const std::string& databaseFile, TVexDurability durability) {
  durability_ = durability;
  // An already open journal only takes the new durability.
  if (file_.IsOpen()) return;
  name_ = NameFor(databaseFile);
  // Whether the file existed is noted before opening, since the open may create it.
  bool existed = ::access(name_.c_str(), F_OK) == 0;
  int e = file_.Open(name_, OsFile::Access::ReadWrite, OsFile::Share::ReadWrite,
                     OsFile::Disposition::OpenExisting);
  if (e == ENOENT)
    e = file_.Open(name_, OsFile::Access::ReadWrite, OsFile::Share::ReadWrite,
                   OsFile::Disposition::CreateAlways);
  if (e != 0) Raise("open", e);
  // The caller rolled a hot journal back before: what the file still holds is stale.
  if (existed && (e = file_.SetSize(0)) != 0) Raise("empty", e);
  // Only a newly created journal needs its directory entry flushed.
  if (!existed && durability_ == TVexDurability::Full) SyncDirectoryOf(name_);
  count_ = 0;
  synced_ = -1;
  saved_.clear();
}

void TVexRollbackJournal::Close(bool remove) {
  if (!file_.IsOpen()) return;
  // The name is removed before the handle is closed; on POSIX the open file stays usable until
  // then.
  if (remove) ::unlink(name_.c_str());
  file_.Close();
  saved_.clear();
  pending_.clear();
  count_ = 0;
}

void TVexRollbackJournal::Begin(int64_t fileSize, TVexDurability durability) {
  durability_ = durability;
  fileSize_ = fileSize;
  count_ = 0;
  synced_ = -1;
  // Images start right after the header; the file is not emptied here.
  end_ = kHeaderSize;
  saved_.clear();
  pending_.clear();
}

void TVexRollbackJournal::Add(TVexDatabaseFile& database, int64_t offset, int32_t length) {
  // Offsets at or past the former end are skipped: that space was new, and the header's size drops
  // it. For example, fileSize 10000, offset 8192 and length 4096 save 1808 bytes.
  if (saved_.count(offset) || offset >= fileSize_ || length <= 0) return;
  length = int32_t(std::min<int64_t>(length, fileSize_ - offset));
  // Pending images are contiguous in the file, so the offset of the first is enough to write them
  // all.
  if (pending_.empty()) pendingAt_ = end_;
  const size_t at = pending_.size();
  pending_.resize(at + size_t(kImageHead + length + 4), 0);
  uint8_t* image = pending_.data() + at;
  WriteInt64LE(image, offset);
  WriteInt32LE(image + 8, length);
  // A range the file cannot give (a damaged tail) is saved as zeros; it held nothing readable.
  database.ReadBuffer(image + kImageHead, offset, length);
  // The head and the data lie side by side: their checksum is taken in place.
  WriteUInt32LE(image + kImageHead + length, PageCRC32(image, size_t(kImageHead + length)));
  end_ += int64_t(kImageHead + length + 4);
  saved_.insert(offset);
  ++count_;
  // A large journal goes out in chunks of about kPendingLimit bytes, each written before a header
  // counts it.
  if (pending_.size() >= kPendingLimit) WritePending();
}

void TVexRollbackJournal::WritePending() {
  if (pending_.empty()) return;
  size_t done = 0;
  const int e = file_.WriteAt(pending_.data(), pending_.size(), pendingAt_, done);
  // The buffer is emptied even when the write fails, before the error is raised.
  pending_.clear();
  if (e) Raise("write", e);
}

void TVexRollbackJournal::WriteHeader() {
  // Bytes 12 to 15 and 28 to 31 stay zero.
  uint8_t header[kHeaderSize] = {};
  std::memcpy(header, kMagic, 8);
  WriteInt32LE(header + 8, count_);
  WriteInt64LE(header + 16, fileSize_);
  WriteUInt32LE(header + 24, PageCRC32(header, 24));
  size_t done = 0;
  if (int e = file_.WriteAt(header, kHeaderSize, 0, done)) Raise("write", e);
}

void TVexRollbackJournal::Sync() {
  // Nothing added since the last sync means there is nothing to do. synced_ starts at -1, so a
  // first Sync writes a header even with no images.
  if (synced_ == count_) return;
  // Images reach the file before the header that counts them, so the header written next counts
  // only images already written.
  WritePending();
  WriteHeader();
  if (durability_ == TVexDurability::Full)
    if (int e = file_.Flush()) Raise("flush", e);
  synced_ = count_;
}

void TVexRollbackJournal::End() {
  // Images never counted by a header protect nothing: they are dropped.
  pending_.clear();
  // An emptied file has no header, so Read finds no images in it.
  if (int e = file_.SetSize(0)) Raise("empty", e);
  if (durability_ == TVexDurability::Full)
    if (int e = file_.Flush()) Raise("flush", e);
  count_ = 0;
  synced_ = -1;
  saved_.clear();
}

void TVexRollbackJournal::RollBack(TVexDatabaseFile& database) {
  // Images are read back from the file by name, so only what reached the file is restored.
  WriteBack(database, Read(name_));
  End();
}
