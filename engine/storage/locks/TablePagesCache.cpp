// TVexDiskTablePagesCacheManager: lock counts and table versions per session.
#include "engine/storage/locks/TablePagesCache.h"

#include "engine/base/core/VexExcept.h"

// Ids start at -2, so id -2 is index 0. The vector grows on demand, and growth can invalidate
// references returned earlier.
TVexDTPCSessionInfo& TVexDiskTablePagesCacheManager::Session(int32_t sessionId) {
  if (sessionId < -2) throw EVexException(20186, "Invalid Session ID");
  size_t index = size_t(sessionId + 2);
  if (index >= sessions_.size()) sessions_.resize(index + 1);
  return sessions_[index];
}

// Creates a zeroed entry on first use; the push_back can invalidate references to other entries of
// the same session.
TVexDTPCTableInfo& TVexDiskTablePagesCacheManager::TableInfo(int32_t sessionId, int32_t tableId) {
  TVexDTPCSessionInfo& s = Session(sessionId);
  for (TVexDTPCTableInfo& t : s.Tables)
    if (t.TableId == tableId) return t;
  s.Tables.push_back(TVexDTPCTableInfo{tableId});
  return s.Tables.back();
}

// Only read (1) and write (4) locks are counted; other types leave the entry as is.
void TVexDiskTablePagesCacheManager::TableLocked(int32_t sessionId, int32_t tableId,
                                                 uint8_t lockType) {
  TVexDTPCTableInfo& t = TableInfo(sessionId, tableId);
  if (lockType == 1) ++t.ReadLockCount;
  if (lockType == 4) ++t.WriteLockCount;
}

void TVexDiskTablePagesCacheManager::TableUnlocked(int32_t sessionId, int32_t tableId,
                                                   uint8_t lockType) {
  TVexDTPCTableInfo& t = TableInfo(sessionId, tableId);
  // Counts never go below zero, so an unlock without a matching lock is absorbed.
  if (lockType == 1 && t.ReadLockCount > 0) --t.ReadLockCount;
  if (lockType == 4 && t.WriteLockCount > 0) --t.WriteLockCount;
  // When no counted lock remains, the version is forgotten, so the next lock period records a
  // fresh one.
  if (t.ReadLockCount == 0 && t.WriteLockCount == 0) {
    t.Valid = false;
    t.TableVersion = -1;
  }
}

void TVexDiskTablePagesCacheManager::SetTableVersion(int32_t sessionId, int32_t tableId,
                                                     int32_t tableVersion) {
  TVexDTPCTableInfo& t = TableInfo(sessionId, tableId);
  // The first version recorded after invalidation stands; later calls are ignored until the table
  // is unlocked.
  if (t.Valid) return;
  t.TableVersion = tableVersion;
  t.Valid = true;
}

bool TVexDiskTablePagesCacheManager::IsTableValid(int32_t sessionId, int32_t tableId) {
  return TableInfo(sessionId, tableId).Valid;
}

void TVexDiskTablePagesCacheManager::PushTable(int32_t sessionId, int32_t tableId) {
  Session(sessionId).TableStack.push_back(tableId);
}

void TVexDiskTablePagesCacheManager::PopTable(int32_t sessionId) {
  TVexDTPCSessionInfo& s = Session(sessionId);
  // Popping an empty stack is ignored.
  if (!s.TableStack.empty()) s.TableStack.pop_back();
}

std::optional<TVexDTPCCurrentTable> TVexDiskTablePagesCacheManager::CurrentTable(
    int32_t sessionId) {
  TVexDTPCSessionInfo& s = Session(sessionId);
  if (s.TableStack.empty()) return std::nullopt;
  const TVexDTPCTableInfo& t = TableInfo(sessionId, s.TableStack.back());
  // The table on top of the stack counts only while it is locked and holds a recorded version.
  if (t.ReadLockCount + t.WriteLockCount <= 0 || !t.Valid) return std::nullopt;
  return TVexDTPCCurrentTable{t.TableId, t.TableVersion};
}
