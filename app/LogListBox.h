// The log list: one entry per line, newest first, in the columns Time, Status and Message.
// The three fields of an entry are kept apart as given, so no character of a message (such
// as "È", character 200 of the ANSI code page) can split it into more columns.
#pragma once

#include <QList>
#include <QStringList>
#include <QTreeWidget>

class TLogListBox : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TLogListBox(QWidget* parent = nullptr);

  // Inserts an entry at index (0 is the top); the whole message is its cell's tooltip.
  void InsertEntry(int index, const QString& time, const QString& status, const QString& message);
  // The entries in display order, each as its fields time, status, message.
  const QList<QStringList>& Entries() const { return entries_; }
  // Each entry as one text line: its fields joined by kLogFieldSeparator.
  QStringList Items() const;
  void ClearItems();
  // The whole-text form: every line ended by a carriage return and line feed.
  QString Text() const;

 private:
  QList<QStringList> entries_;
};

// What stands between the fields of a log line in its text form.
inline constexpr char kLogFieldSeparator[] = " | ";
