// What UPDATE and DELETE share: the rows a WHERE clause selects on the target table, collected
// as record identities before any row changes, and the statement run that retries when another
// session refused a lock or changed a row first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/VexCursor.h"

class TVexExpression;
class TVexTableService;

// The target of an UPDATE or DELETE as written.
struct TVexRowChangeTarget {
  std::string DatabaseFileName;
  std::string TableName;
  std::string Pseudonym;
  std::string Password;
  bool InMemory = false;
};

// Thrown by a row step when another session holds a lock it needs or changed its row: the
// statement is rolled back and run again.
struct TVexRowConflict {
  int32_t Result;
  std::string Text;
};

// The identities of the target's rows that satisfy where (null: every row), read through the
// table operator so that the condition uses the table's index searches. The condition is
// handed back for the next run.
std::vector<TVexRecordIDBytes> SelectRowsToChange(TVexTableService& service,
                                                 const TVexRowChangeTarget& target,
                                                 std::unique_ptr<TVexExpression>& where);

// Runs changeRows as one unit on the cursor: outside a transaction in a statement transaction
// that is rolled back on failure and run again after a row conflict or a commit refused its
// table locks; inside a transaction once. The session's ChangeLockWaitMs, counted from the
// start, bounds the whole statement: the cursor's lock waits end by then, and so do the runs.
// A conflict that is not resolved raises the record operation's error.
// tableLockedCode: the statement's code for "Table is locked" once the lock tries are used up
// (0: the record operation's own result is raised).
void RunRowChanges(TVexTableService& service, TVexCursor& cursor,
                   const std::function<void()>& changeRows, int32_t tableLockedCode);

// Raises TVexRowConflict for the results that mean another session was first (a lock refused,
// the row changed since it was read), the record operation's error for the others.
void CheckRowResult(TVexTableService& service, TVexCursor& cursor, int32_t result);
