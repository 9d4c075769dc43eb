// A statement's own session bracket when its session has no transaction open, its savepoint
// inside one.
#include "engine/sql/commands/VexStatementTransaction.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexCursor.h"

TVexStatementTransaction::TVexStatementTransaction(TVexCursor& cursor) {
  // The cursor's table decides what a savepoint is worth: inside a transaction every table
  // keeps one; outside, tables without a session bracket (in memory) keep one instead.
  cursor.SetStatementSavepoint();
  Savepoint_ = &cursor;
  if (cursor.Session && cursor.Session->InTransaction) return;
  cursor.BeginSession();
  Cursor_ = &cursor;
}

void TVexStatementTransaction::Commit() {
  if (Savepoint_) {
    TVexCursor* cursor = Savepoint_;
    Savepoint_ = nullptr;
    cursor->ReleaseStatementSavepoint();
  }
  if (!Cursor_) return;
  TVexCursor* cursor = Cursor_;
  Cursor_ = nullptr;
  try {
    cursor->CommitSession();
  } catch (...) {
    cursor->RollbackSession();
    throw;
  }
}

TVexStatementTransaction::~TVexStatementTransaction() {
  if (Savepoint_) {
    try {
      Savepoint_->RollbackToStatementSavepoint();
    } catch (const Exception&) {
      // The statement's changes stay in the transaction; its ROLLBACK still undoes them.
    }
  }
  if (!Cursor_) return;
  try {
    Cursor_->RollbackSession();
  } catch (const Exception&) {
    // The journal undoes the statement's pages when the database is opened next.
  }
}
