// TVexSessionRollback: rolls a cursor's session back when the scope it guards ends before the
// work was committed, so a copy or fill that an exception cuts short leaves no rows behind.
#pragma once

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexCursor.h"

struct TVexSessionRollback {
  TVexCursor& Target;
  bool Done = false;  // set once the session is committed

  explicit TVexSessionRollback(TVexCursor& target) : Target(target) {}
  TVexSessionRollback(const TVexSessionRollback&) = delete;
  TVexSessionRollback& operator=(const TVexSessionRollback&) = delete;
  // Errors while rolling back are dropped: a destructor never throws.
  ~TVexSessionRollback() {
    if (Done) return;
    try {
      Target.RollbackSession();
    } catch (const Exception&) {
    }
  }
};
