// The unit of work of one data-changing statement run outside a transaction: the session is
// put into a transaction for the statement, committed by Commit and rolled back when the guard
// goes without it, so a failing statement leaves no partial change behind. Inside a
// transaction the guard does nothing: the changes belong to the open transaction.
#pragma once

class TVexCursor;
class TVexBaseSession;

class TVexStatementTransaction {
 public:
  explicit TVexStatementTransaction(TVexCursor& cursor);
  ~TVexStatementTransaction();
  TVexStatementTransaction(const TVexStatementTransaction&) = delete;
  TVexStatementTransaction& operator=(const TVexStatementTransaction&) = delete;

  void Commit();

 private:
  TVexBaseSession* Session_ = nullptr;  // not owned; null inside a transaction
};
