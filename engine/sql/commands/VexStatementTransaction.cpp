// A statement's own transaction when its session has none open.
#include "engine/sql/commands/VexStatementTransaction.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexCursor.h"

TVexStatementTransaction::TVexStatementTransaction(TVexCursor& cursor) {
  if (!cursor.Session || cursor.Session->InTransaction) return;
  cursor.Session->StartTransaction();
  Session_ = cursor.Session;
}

void TVexStatementTransaction::Commit() {
  if (!Session_) return;
  TVexBaseSession* session = Session_;
  Session_ = nullptr;
  try {
    session->Commit(false);
  } catch (...) {
    if (session->InTransaction) session->Rollback();
    throw;
  }
}

TVexStatementTransaction::~TVexStatementTransaction() {
  if (!Session_ || !Session_->InTransaction) return;
  try {
    Session_->Rollback();
  } catch (const Exception&) {
    // The journal undoes the statement's pages when the database is opened next.
  }
}
