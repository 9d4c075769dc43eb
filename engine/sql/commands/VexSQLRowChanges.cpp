// Row selection and the retried unit of work of UPDATE and DELETE.
#include "engine/sql/commands/VexSQLRowChanges.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/sql/commands/VexSQLWriteCommand.h"
#include "engine/sql/commands/VexStatementTransaction.h"
#include "engine/sql/expressions/VexExpression.h"
#include "engine/sql/operators/VexAOTable.h"
#include "engine/sql/operators/VexTableService.h"

namespace {
// Record-operation results that mean another session came first.
bool IsConflict(int32_t result) {
  return result == -13 || result == -12 || result == -5 || result == -4;
}
// The statement's commit could not lock the tables it changed.
constexpr int32_t kCommitLocksRefused = 20233;
constexpr auto kRetryPause = std::chrono::milliseconds(20);
}  // namespace

std::vector<TVexRecordIDBytes> SelectRowsToChange(TVexTableService& service,
                                                 const TVexRowChangeTarget& target,
                                                 std::unique_ptr<TVexExpression>& where) {
  TVexAOTable table(service, target.DatabaseFileName, target.TableName, target.Pseudonym,
                    target.InMemory, target.Password);
  if (where && !where->IsEmpty()) table.AddCondition(std::move(where));
  table.Execute();
  std::vector<TVexRecordIDBytes> ids = CollectRecordIDs(*table.Cursor());
  if (table.Condition) where = std::move(table.Condition);
  return ids;
}

void CheckRowResult(TVexTableService& service, TVexCursor& cursor, int32_t result) {
  if (result >= 0) return;
  if (IsConflict(result)) throw TVexRowConflict{result, cursor.LastResultText};
  service.RaiseRecordResult(result, cursor.LastResultText);
}

void RunRowChanges(TVexTableService& service, TVexCursor& cursor,
                   const std::function<void()>& changeRows, int32_t tableLockedCode) {
  const bool inTransaction = cursor.Session && cursor.Session->InTransaction;
  // One deadline for the whole statement, from its start: the runs after a refusal and every
  // lock wait inside them end by it, so a statement that keeps being refused ends with the
  // lock error in that time rather than waiting anew in each run.
  const int32_t waitMs = cursor.Session ? cursor.Session->ChangeLockWaitMs : 1125 * 80;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  struct TDeadline {
    TVexCursor& Cursor;
    std::chrono::steady_clock::time_point Before;
    ~TDeadline() { Cursor.LockDeadline = Before; }
  } restore{cursor, cursor.LockDeadline};
  cursor.LockDeadline = std::min(cursor.LockDeadline, deadline);
  const auto pastDeadline = [&] { return std::chrono::steady_clock::now() >= deadline; };
  for (;;) {
    try {
      TVexStatementTransaction unit(cursor);
      changeRows();
      unit.Commit();
      return;
    } catch (const TVexRowConflict& conflict) {
      // Inside a transaction the earlier statements' changes cannot be undone here.
      if (inTransaction || pastDeadline()) {
        if (conflict.Result == -13 && tableLockedCode != 0)
          throw EVexException(tableLockedCode, "Table is locked");
        service.RaiseRecordResult(conflict.Result, conflict.Text);
      }
    } catch (const EVexException& e) {
      // The commit could not lock a changed table: rolled back, the run is tried again.
      if (e.NativeError() != kCommitLocksRefused || inTransaction || pastDeadline())
        throw;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kRetryPause, left));
  }
}
