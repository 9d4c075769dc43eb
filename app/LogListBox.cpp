// The log list.
#include "app/LogListBox.h"

#include <QHeaderView>

TLogListBox::TLogListBox(QWidget* parent) : QTreeWidget(parent) {
  // The three columns hold the three fields that InsertEntry keeps apart.
  setColumnCount(3);
  setHeaderLabels({"Time", "Status", "Message"});
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  header()->resizeSection(0, 100);
  header()->resizeSection(1, 80);
  // The Message column takes whatever width the other two leave.
  header()->setStretchLastSection(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TLogListBox::InsertEntry(int index, const QString& time, const QString& status,
                              const QString& message) {
  // entries_ and the tree's top-level items are inserted at the same index, so they stay in the
  // same order. ClearItems empties both together.
  entries_.insert(index, {time, status, message});
  auto* item = new QTreeWidgetItem(QStringList{time, status, message});
  item->setToolTip(2, message);
  insertTopLevelItem(index, item);
}

QStringList TLogListBox::Items() const {
  QStringList lines;
  // The lines are built from entries_, not from the item texts.
  for (const QStringList& fields : entries_) lines << fields.join(kLogFieldSeparator);
  return lines;
}

void TLogListBox::ClearItems() {
  entries_.clear();
  clear();
}

QString TLogListBox::Text() const {
  QString text;
  // Every line, the last one included, ends with CRLF. An empty log gives an empty string.
  for (const QString& line : Items()) text += line + "\r\n";
  return text;
}
