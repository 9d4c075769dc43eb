// The unit of work of one data-changing statement. Outside a transaction: the cursor's
// session bracket (its changes stay uncommitted until Commit; the guard rolls them back when
// it goes without it), so a failing statement leaves no partial change behind where the
// engine keeps the changes of a bracket together, and a savepoint where the table keeps one
// outside transactions (MEMORY tables, whose changes take effect at once). Inside a
// transaction: a savepoint of the cursor's table, so that a failing statement is undone alone
// and the transaction, with its earlier statements, stays open.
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
  TVexCursor* Cursor_ = nullptr;     // not owned; null inside a transaction or once committed
  TVexCursor* Savepoint_ = nullptr;  // not owned; the cursor whose savepoint is set, if any
};
