// TVexTableExclusiveUse: holds a disk table for one session's structure change (emptying,
// renaming). It proves that no other session has the table open or locked and keeps every
// other session from opening or locking it until the end of the scope.
#pragma once

#include <cstdint>

class TVexDiskTableStorage;

class TVexTableExclusiveUse {
 public:
  // The storage must be open. Raises 20208 when another session uses the table after the
  // storage's OpenLockTries tries; the caller's own session may hold its shared open lock.
  // Single-user and exclusive databases have nobody to keep out.
  TVexTableExclusiveUse(TVexDiskTableStorage& storage, int32_t sessionId);
  ~TVexTableExclusiveUse();
  TVexTableExclusiveUse(const TVexTableExclusiveUse&) = delete;
  TVexTableExclusiveUse& operator=(const TVexTableExclusiveUse&) = delete;

 private:
  TVexDiskTableStorage& storage_;
  bool held_ = false;  // the locks file's own byte is ours until the end
};
