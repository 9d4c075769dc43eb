// A statement's own session bracket when its session has no transaction open.
#include "engine/sql/commands/VexStatementTransaction.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexCursor.h"

TVexStatementTransaction::TVexStatementTransaction(TVexCursor& cursor) {
  if (cursor.Session && cursor.Session->InTransaction) return;
  cursor.BeginSession();
  Cursor_ = &cursor;
}

void TVexStatementTransaction::Commit() {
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
  if (!Cursor_) return;
  try {
    Cursor_->RollbackSession();
  } catch (const Exception&) {
    // The journal undoes the statement's pages when the database is opened next.
  }
}
