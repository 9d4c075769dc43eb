// TVexRollbackJournal: the file beside a database (its name plus "-journal") that holds the
// committed images of the byte ranges a commit is about to overwrite, so that a commit that
// dies or fails half way can be undone. A journal is hot while it holds at least one valid
// image; it is made cold (emptied) as the commit's last step, and rolling back writes every
// image back, gives the database file its former size and then empties the journal.
//
// Journal file: a 32-byte header {"VEXJRNL1", ImageCount int32, reserved int32, FileSize
// int64, CRC-32 of bytes 0..23 as uint32, 4 zero bytes}, then the images, each {Offset int64,
// Length int32, Length bytes, CRC-32 of the 12 leading bytes and the data}. An image is
// written and synced before the database range it saves is overwritten, so restoring the valid
// prefix of the images is always enough.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/OsFile.h"

class TVexDatabaseFile;

// How far a commit goes to survive failures: Full flushes the journal and the database file
// (a committed transaction survives a power loss); OrderOnly only orders the writes (a
// committed transaction survives a crash of the process, not of the machine).
enum class TVexDurability : uint8_t { Full, OrderOnly };

// The images of a hot journal, as read back from its file.
struct TVexJournalImages {
  int64_t FileSize = -1;
  std::map<int64_t, std::vector<uint8_t>> Ranges;  // by file offset
  bool Empty() const { return Ranges.empty(); }
  // Replaces the bytes of [position, position + count) that an image covers.
  void Apply(void* buffer, int64_t position, int64_t count) const;
};

class TVexRollbackJournal {
 public:
  static std::string NameFor(const std::string& databaseFile) { return databaseFile + "-journal"; }
  // Reads the valid images of a journal file; an absent, empty or invalid journal gives none.
  static TVexJournalImages Read(const std::string& journalName);
  // Writes the images into the database file, sets its size and flushes it. Raises the file
  // error when a write fails.
  static void WriteBack(TVexDatabaseFile& database, const TVexJournalImages& images);

  TVexRollbackJournal() = default;
  ~TVexRollbackJournal();
  TVexRollbackJournal(const TVexRollbackJournal&) = delete;
  TVexRollbackJournal& operator=(const TVexRollbackJournal&) = delete;

  // Opens (creating when missing) the journal of the database file, empty and cold.
  void Open(const std::string& databaseFile, TVexDurability durability);
  bool IsOpen() const { return file_.IsOpen(); }
  // Empties the journal and closes it; removes the file when remove is set.
  void Close(bool remove);

  // Starts the journal of one commit over a database file of fileSize bytes.
  void Begin(int64_t fileSize, TVexDurability durability);
  // Saves the committed bytes [offset, offset + length) of the database file (read now),
  // once per offset; count bytes beyond the file's former end are not saved.
  void Add(TVexDatabaseFile& database, int64_t offset, int32_t length);
  bool Holds(int64_t offset) const { return saved_.count(offset) != 0; }
  // Makes the images added so far durable: header, then a flush under Full durability.
  void Sync();
  // Makes the journal cold: emptied (and flushed under Full durability).
  void End();
  // Rolls back: every image written back into the database, then End.
  void RollBack(TVexDatabaseFile& database);
  int64_t FileSize() const { return fileSize_; }
  const std::string& Name() const { return name_; }

 private:
  [[noreturn]] void Raise(const char* what, int error);
  void WriteHeader();

  OsFile file_;
  std::string name_;
  TVexDurability durability_ = TVexDurability::Full;
  int64_t fileSize_ = 0;
  int32_t count_ = 0;
  int32_t synced_ = -1;
  int64_t end_ = 0;  // where the next image goes
  std::set<int64_t> saved_;
  // Images added and not yet in the file: they go out together, in one write, before the
  // header that counts them (and at the latest when they grow past kPendingLimit bytes).
  std::vector<uint8_t> pending_;
  int64_t pendingAt_ = 0;  // the file offset of pending_'s first byte
  static constexpr size_t kPendingLimit = size_t(1) << 20;
  void WritePending();
};
