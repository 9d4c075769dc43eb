// TVexDatabaseTableLockManager: compatibility matrix, retries, record locks.
#include "engine/storage/locks/TableLockManager.h"

#include <random>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/locks/LockPolling.h"

namespace {

constexpr uint8_t kCompatible[7][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 0, 1, 0}, {1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 0},
    {1, 0, 1, 0, 0, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 0},
};
// Type 6 is the exclusive open and is taken as the locks file's own lock byte, not as a
// per-session type byte; the type loop in TryOnce stops below it.
constexpr uint8_t kExclusive = 6;
// Type 5 has one byte per session, and the session's six record-identifier bytes say which record
// it covers.
constexpr uint8_t kRecordLock = 5;

}  // namespace

// Any type above 6 answers incompatible instead of indexing past the 7 x 7 matrix.
bool TableLockTypesCompatible(uint8_t held, uint8_t wanted) {
  return held <= 6 && wanted <= 6 && kCompatible[held][wanted] != 0;
}

// Each (locks file, type) pair is kept unique per list: LockTable calls Find first and raises the
// UseCount of a match instead of adding a second entry.
TVexTableLockEntry* TVexTableLockList::Find(int32_t locksFileId, uint8_t lockType) {
  for (TVexTableLockEntry& e : Entries)
    if (e.LocksFileId == locksFileId && e.LockType == lockType) return &e;
  return nullptr;
}

void TVexTableLockList::CheckEmpty() const {
  if (!Entries.empty()) throw EVexException(20201, "Some table locks still exist");
}

// One list per session slot is made up front, so the valid session ids are 0 .. slots - 1.
TVexDatabaseTableLockManager::TVexDatabaseTableLockManager(TVexDiskPageManager* pageManager,
                                                           int32_t slots)
    : Slots(slots), PageManager(pageManager) {
  for (int32_t i = 0; i < slots; ++i) Lists.push_back(std::make_unique<TVexTableLockList>());
}

// In single-user mode, or with the database open exclusively, no other session can interfere, so
// every lock call below returns at once.
bool TVexDatabaseTableLockManager::IsLockingNeeded() const {
  return PageManager->MultiUser && !PageManager->Exclusive;
}

TVexTableLockList& TVexDatabaseTableLockManager::Locks(int32_t sessionId) {
  if (sessionId < 0 || sessionId >= Slots)
    throw EVexException(20200,
                        "Cannot set table lock. Try to repair database or to increase number of "
                        "allowed connections");
  return *Lists[size_t(sessionId)];
}

// One attempt made under the file's own lock byte: fail when another session holds a type
// incompatible with the wanted one, else take the type's byte. False means "try later". The guard
// drops the file lock on every path except a granted exclusive lock, which keeps it as its lock.
bool TVexDatabaseTableLockManager::TryOnce(int32_t sessionId, TVexTableLocksFile& file,
                                           uint8_t lockType, bool option) {
  if (!file.LockFile()) return false;  // another session has the table open exclusively
  bool keepFileLock = false;
  struct Release {
    TVexTableLocksFile& f;
    bool& keep;
    ~Release() {
      if (!keep) f.UnlockFile();
    }
  } release{file, keepFileLock};
  // Only types 0..5 are checked byte by byte; holding the file lock already shows nobody else
  // holds type 6.
  for (uint8_t held = 0; held < kExclusive; ++held) {
    if (TableLockTypesCompatible(held, lockType)) continue;
    // The option lets a type 3 request pass over other sessions' type 2 locks.
    if (option && lockType == 3 && held == 2) continue;
    if (file.IsTypeLockedByOthers(held, sessionId)) return false;
  }
  bool byte = false;
  if (lockType == kExclusive) {
    keepFileLock = true;
    byte = true;
  } else {
    // The checks passed under the file lock, so failing to take the byte is raised as an error
    // rather than retried.
    if (!file.LockType(lockType, sessionId)) throw EVexException(20203, "Cannot set table lock");
    byte = true;
  }
  // ByteTaken is set so UnlockTable releases the type byte, or the file lock for type 6.
  Locks(sessionId).Entries.push_back({lockType, file.StartPageNo(), 1, byte, option});
  return true;
}

bool TVexDatabaseTableLockManager::LockTable(int32_t sessionId, TVexTableLocksFile& file,
                                             uint8_t lockType, int32_t tries, int32_t delayMs,
                                             bool option) {
  if (!IsLockingNeeded()) return true;
  // Recursive because the rollback failure path calls UnlockTable, which takes this mutex again
  // while it is still held here.
  std::unique_lock<std::recursive_mutex> guard(CriticalSection);
  TVexTableLockList& list = Locks(sessionId);
  // Asking again for a type already held only raises its use count; type 2 refuses a second take.
  if (TVexTableLockEntry* own = list.Find(file.StartPageNo(), lockType)) {
    if (lockType == 2) return false;
    ++own->UseCount;
    return true;
  }
  // A read by a session that holds a write lock (3 or 4) on the table is covered by that
  // lock: other writers are out already. The reads and writes of a session that holds the
  // table exclusively (6) are covered by that lock: everyone else is out. Counted without a
  // lock byte, so the unlock finds it.
  for (const TVexTableLockEntry& e : list.Entries)
    if (e.LocksFileId == file.StartPageNo() &&
        ((lockType == 1 && (e.LockType == 3 || e.LockType == 4)) ||
         (e.LockType == kExclusive && lockType >= 1 && lockType <= 4))) {
      list.Entries.push_back({lockType, file.StartPageNo(), 1, false, option});
      return true;
    }
  // A session's own locks exclude each other, except that a transaction holding its table
  // lock (3) takes the post lock (4) to write its changes at commit.
  for (const TVexTableLockEntry& e : list.Entries)
    if (e.LocksFileId == file.StartPageNo() && !TableLockTypesCompatible(e.LockType, lockType) &&
        !(e.LockType == 3 && lockType == 4))
      return false;
  // One generator per thread, so concurrent callers share no generator state.
  static thread_local std::mt19937 rng{std::random_device{}()};
  // With tries <= 0 no attempt is made and the answer is false.
  for (int32_t i = 0; i < tries; ++i) {
    if (TryOnce(sessionId, file, lockType, option)) {
      // What the table's pages hold from here on is read under this lock: a commit that a
      // dead process left half done is undone first.
      try {
        PageManager->RollBackDeadCommit();
      } catch (...) {
        // The lock just granted is given back, so a failed rollback leaves no lock recorded.
        UnlockTable(sessionId, file, lockType);
        throw;
      }
      return true;
    }
    if (i + 1 < tries) {
      // With delayMs 100, half is 50 and the pause is 50..99 ms; with delayMs 1, half is 0 and
      // there is no pause.
      int32_t half = delayMs / 2;
      int32_t pause =
          half + (half > 0 ? std::uniform_int_distribution<int32_t>(0, half - 1)(rng) : 0);
      // The mutex is released while sleeping, so other threads of this process can lock and unlock
      // meanwhile.
      guard.unlock();
      VexSleep(pause);
      guard.lock();
    }
  }
  return false;
}

void TVexDatabaseTableLockManager::UnlockTable(int32_t sessionId, TVexTableLocksFile& file,
                                               uint8_t lockType) {
  if (!IsLockingNeeded()) return;
  std::lock_guard<std::recursive_mutex> guard(CriticalSection);
  TVexTableLockList& list = Locks(sessionId);
  TVexTableLockEntry* e = list.Find(file.StartPageNo(), lockType);
  if (!e) throw EVexException(20202, "Cannot remove table lock. Lock not found");
  // Nested takes are counted; only the last unlock releases the byte. Covered entries have
  // ByteTaken false and are just dropped.
  if (--e->UseCount > 0) return;
  bool ok = true;
  if (e->ByteTaken)
    ok = lockType == kExclusive ? file.UnlockFile() : file.UnlockType(lockType, sessionId);
  // The entry is erased before the failure is raised, so the list no longer records a lock whose
  // release failed.
  list.Entries.erase(list.Entries.begin() + (e - list.Entries.data()));
  if (!ok) throw EVexException(20204, "Cannot unlock table");
}

bool TVexDatabaseTableLockManager::LockRecord(int32_t sessionId, TVexTableLocksFile& file,
                                              int32_t pageNo, uint16_t slot) {
  if (!IsLockingNeeded()) return true;
  std::lock_guard<std::recursive_mutex> guard(CriticalSection);
  // With the default settings the wait for the file lock is bounded at about 4500 x 20 ms = 90 s
  // before giving up with false.
  if (!PollLock([&] { return file.LockFile(); })) return false;
  struct Release {
    TVexTableLocksFile& f;
    ~Release() { f.UnlockFile(); }
  } release{file};
  // Other sessions holding a record lock are compared by the record identifier each wrote; only a
  // holder of the same page and slot blocks.
  const bool heldByOther = file.AnyOtherHolder(kRecordLock, sessionId, [&](int32_t other) {
    int32_t otherPage;
    uint16_t otherSlot;
    file.ReadRecordId(other, otherPage, otherSlot);
    return otherPage == pageNo && otherSlot == slot;
  });
  if (heldByOther) return false;
  // The identifier is written under the file lock, which the holder scan also runs under, so a
  // scan never sees it half written.
  file.WriteRecordId(sessionId, pageNo, slot);
  if (!file.LockType(kRecordLock, sessionId)) throw EVexException(20205, "Cannot lock record");
  return true;
}

void TVexDatabaseTableLockManager::UnlockRecord(int32_t sessionId, TVexTableLocksFile& file) {
  if (!IsLockingNeeded()) return;
  std::lock_guard<std::recursive_mutex> guard(CriticalSection);
  // A session has one record lock byte, so no record is named here; the stored identifier stays
  // until the next LockRecord overwrites it.
  if (!file.UnlockType(kRecordLock, sessionId)) throw EVexException(20206, "Cannot unlock record");
}
