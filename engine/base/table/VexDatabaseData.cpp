// The base database object: sessions, table objects, transactions, and the process-wide list
// of database objects.
#include "engine/base/table/VexDatabaseData.h"

#include <algorithm>

#include "engine/base/metadata/VexMetaObjectDef.h"
#include "engine/base/table/VexBasePageManager.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/table/VexTableData.h"

TVexDatabaseData::TVexDatabaseData(std::string fileName) : FileName(std::move(fileName)) {}

// Tables are freed one by one from the back, in the reverse of the order they were added, while
// the database's other members still exist.
TVexDatabaseData::~TVexDatabaseData() {
  // Table objects first: they may still reach the database while they close.
  while (!Tables.empty()) Tables.pop_back();
}

// A session already in the list is not added a second time, but its SessionID is set to 0 either
// way.
void TVexDatabaseData::ConnectSession(TVexBaseSession& session) {
  std::lock_guard guard(CriticalSection);
  if (std::find(Sessions.begin(), Sessions.end(), &session) == Sessions.end())
    Sessions.push_back(&session);
  session.SessionID = 0;
}

void TVexDatabaseData::DisconnectSession(TVexBaseSession& session) {
  std::lock_guard guard(CriticalSection);
  // Removes every entry for the session; a session that is not connected leaves the list
  // unchanged.
  Sessions.erase(std::remove(Sessions.begin(), Sessions.end(), &session), Sessions.end());
}

// Answers false while any session is connected. Otherwise it answers whether the process-wide list
// held this object, and on true this object has been destroyed.
bool TVexDatabaseData::FreeIfUnused() {
  {
    std::lock_guard guard(CriticalSection);
    if (!Sessions.empty()) return false;
  }
  // Nothing of this object may be touched after the list has freed it.
  return TVexDatabaseDataList::Instance().Remove(this);
}

// Appends to names without clearing it first.
void TVexDatabaseData::GetTableNames(std::vector<std::string>& names) {
  std::lock_guard guard(CriticalSection);
  for (const auto& table : Tables) names.push_back(table->TableName);
}

void TVexDatabaseData::CreateDatabase() {}

TVexTableData* TVexDatabaseData::FindTableData(TVexCursor& cursor) {
  std::lock_guard guard(CriticalSection);
  // Compares with SameDefName against the cursor's TableName and answers the first match, or null.
  for (const auto& table : Tables)
    if (SameDefName(table->TableName, cursor.TableName)) return table.get();
  return nullptr;
}

TVexTableData& TVexDatabaseData::GetTableData(TVexCursor& cursor) {
  std::lock_guard guard(CriticalSection);
  // FindTableData takes CriticalSection again on the same thread, so this lock must be re-entrant.
  // Lookup and creation under one hold mean a table is created at most once per name.
  if (TVexTableData* table = FindTableData(cursor)) return *table;
  return CreateTableData(cursor);
}

// The flush flag is ignored. Without a page manager, commit does nothing.
void TVexDatabaseData::CommitTransaction(TVexBaseSession& session, bool /*flush*/) {
  std::lock_guard guard(CriticalSection);
  if (PageManager) PageManager->Commit(session.SessionID);
}

void TVexDatabaseData::RollbackTransaction(TVexBaseSession& session) {
  std::lock_guard guard(CriticalSection);
  if (PageManager) PageManager->Rollback(session.SessionID);
  // After the page manager undoes the session's pages, every table object refreshes what it holds
  // for that session.
  for (const auto& table : Tables) table->RefreshSession(session);
}

void TVexDatabaseData::FlushBuffers() {}

bool TVexDatabaseData::TableExists(const std::string& tableName) {
  std::lock_guard guard(CriticalSection);
  std::vector<std::string> names;
  // GetTableNames also takes CriticalSection, which relies on the same re-entrancy as
  // GetTableData.
  GetTableNames(names);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return SameDefName(name, tableName); });
}

// Takes ownership. The reference stays valid until FreeTableData drops the table, because the
// vector moves only the pointers.
TVexTableData& TVexDatabaseData::AddTableData(std::unique_ptr<TVexTableData> table) {
  std::lock_guard guard(CriticalSection);
  Tables.push_back(std::move(table));
  return *Tables.back();
}

void TVexDatabaseData::FreeTableData(TVexTableData* table) {
  std::lock_guard guard(CriticalSection);
  auto it = std::find_if(Tables.begin(), Tables.end(),
                         [&](const auto& item) { return item.get() == table; });
  // A pointer the list does not hold is ignored.
  if (it == Tables.end()) return;
  // Out of the list before it is freed, so that its destruction sees a consistent list.
  std::unique_ptr<TVexTableData> freed = std::move(*it);
  // The table is destroyed as this function returns, before the guard releases CriticalSection.
  Tables.erase(it);
}

TVexDatabaseDataList& TVexDatabaseDataList::Instance() {
  // Created on the first call; C++ makes that first initialisation thread-safe.
  static TVexDatabaseDataList list;
  return list;
}

TVexDatabaseData& TVexDatabaseDataList::Add(std::unique_ptr<TVexDatabaseData> database) {
  std::lock_guard guard(Mutex_);
  // No check for duplicates, either by pointer or by file name.
  Items_.push_back(std::move(database));
  return *Items_.back();
}

bool TVexDatabaseDataList::Remove(TVexDatabaseData* database) {
  std::unique_ptr<TVexDatabaseData> freed;
  {
    std::lock_guard guard(Mutex_);
    auto it = std::find_if(Items_.begin(), Items_.end(),
                           [&](const auto& item) { return item.get() == database; });
    // False when the pointer is not in the list. On true, the caller's pointer no longer refers to
    // a live object.
    if (it == Items_.end()) return false;
    freed = std::move(*it);
    Items_.erase(it);
  }
  return true;  // freed outside the list's lock
}

bool TVexDatabaseDataList::Contains(const TVexDatabaseData* database) {
  std::lock_guard guard(Mutex_);
  // Compares pointers only; the pointer is never dereferenced.
  return std::any_of(Items_.begin(), Items_.end(),
                     [&](const auto& item) { return item.get() == database; });
}

TVexDatabaseData* TVexDatabaseDataList::FindByFileName(const std::string& fileName) {
  std::lock_guard guard(Mutex_);
  for (const auto& item : Items_)
    if (item->MatchesFileName(fileName)) return item.get();
  return nullptr;
}

TVexDatabaseData* TVexDatabaseDataList::Find(
    const std::function<bool(const TVexDatabaseData&)>& match) {
  // match runs while Mutex_ is held, so it must not call back into this list.
  std::lock_guard guard(Mutex_);
  for (const auto& item : Items_)
    if (match(*item)) return item.get();
  return nullptr;
}

TVexDatabaseData& TVexDatabaseDataList::FindOrAdd(
    const std::function<bool(const TVexDatabaseData&)>& match,
    const std::function<std::unique_ptr<TVexDatabaseData>()>& create) {
  // Search and create happen under one hold of Mutex_. Two callers with the same match therefore
  // cannot both add, and create runs only when nothing matches.
  std::lock_guard guard(Mutex_);
  for (const auto& item : Items_)
    if (match(*item)) return *item;
  Items_.push_back(create());
  return *Items_.back();
}
