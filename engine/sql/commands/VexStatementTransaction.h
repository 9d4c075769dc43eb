// The unit of work of one data-changing statement run outside a transaction: the cursor's
// session bracket (its changes stay uncommitted until Commit; the guard rolls them back when
// it goes without it), so a failing statement leaves no partial change behind where the
// engine keeps the changes of a bracket together. Inside a transaction the guard does
// nothing: the changes belong to the open transaction.
#pragma once

class TVexCursor;

class TVexStatementTransaction {
 public:
  explicit TVexStatementTransaction(TVexCursor& cursor);
  ~TVexStatementTransaction();
  TVexStatementTransaction(const TVexStatementTransaction&) = delete;
  TVexStatementTransaction& operator=(const TVexStatementTransaction&) = delete;

  void Commit();

 private:
  TVexCursor* Cursor_ = nullptr;  // not owned; null inside a transaction or once committed
};
