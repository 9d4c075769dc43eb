// Exclusive use of a disk table for a structure change: the locks file's own byte (which every
// open and every table lock takes first) is held while no other session holds a lock type.
#include "engine/storage/table/DiskTableExclusiveUse.h"

#include <mutex>
#include <random>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/locks/LockPolling.h"
#include "engine/storage/table/DiskTableStorage.h"

namespace {

constexpr uint8_t kExclusiveOpenLock = 6;
constexpr uint8_t kLastByteLockType = 5;

// Whether a session other than sessionId holds a lock type on the table. The system session
// (-2) has no slot: then any session counts.
bool OthersHoldLocks(TVexTableLocksFile& file, int32_t sessionId) {
  const bool ownSlot = sessionId >= 0 && sessionId < file.SessionCapacity;
  for (uint8_t type = 0; type <= kLastByteLockType; ++type) {
    const bool held =
        ownSlot ? file.IsTypeLockedByOthers(type, sessionId)
                : file.File.IsRegionLocked(type * file.SessionCapacity, file.SessionCapacity);
    if (held) return true;
  }
  return false;
}

}  // namespace

TVexTableExclusiveUse::TVexTableExclusiveUse(TVexDiskTableStorage& storage, int32_t sessionId)
    : storage_(storage) {
  TVexDatabaseTableLockManager& locks = *storage.Catalog->TableLockManager;
  if (!locks.IsLockingNeeded()) return;
  TVexTableLocksFile& file = storage.LocksFile;
  std::unique_lock<std::recursive_mutex> guard(locks.CriticalSection);
  // A cursor of this session that opened the table exclusively already keeps the others out.
  if (sessionId >= 0 && sessionId < locks.Slots &&
      locks.Locks(sessionId).Find(file.StartPageNo(), kExclusiveOpenLock))
    return;
  static thread_local std::mt19937 rng{std::random_device{}()};
  constexpr int32_t kDelayMs = 100;
  for (int32_t i = 0; i < storage.OpenLockTries; ++i) {
    if (file.LockFile()) {
      if (!OthersHoldLocks(file, sessionId)) {
        held_ = true;
        return;
      }
      file.UnlockFile();
    }
    if (i + 1 < storage.OpenLockTries) {
      guard.unlock();
      VexSleep(kDelayMs / 2 + std::uniform_int_distribution<int32_t>(0, kDelayMs / 2 - 1)(rng));
      guard.lock();
    }
  }
  throw EVexException(
      20208,
      "Cannot access table '%s' in exclusive mode. Probably the table is open by another user",
      {storage.TableName});
}

TVexTableExclusiveUse::~TVexTableExclusiveUse() {
  // The byte goes with the file's handle should the file have been closed meanwhile.
  if (held_ && storage_.LocksFile.StartPageNo() >= 0) storage_.LocksFile.UnlockFile();
}
