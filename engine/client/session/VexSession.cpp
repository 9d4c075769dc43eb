// The session list, the default session, engine start-up, and finding database components
// by name within a session.
#include "engine/client/session/VexSession.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/session/VexDatabase.h"
#include "engine/storage/BuiltInDatabases.h"
#include "engine/sql/expressions/VexSqlExpressionHooks.h"
#include "platform/DatabaseError.h"
#include "platform/Format.h"

namespace {
// A byte-for-byte match needs no upper-case copies; otherwise the names compare
// case-insensitively.
bool SameName(const std::string& a, const std::string& b) {
  // The same bytes need no case mapping (the usual case: a name as it was given).
  return a == b || VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
}
}  // namespace

// A function-local static, created on first use; initialisation is thread-safe under the language
// rules.
std::recursive_mutex& VexSessionLock() {
  static std::recursive_mutex lock;
  return lock;
}

void VexEngineStartup() {
  static std::once_flag once;
  // Runs once even when called from several threads. The built-in databases and expression hooks
  // are registered before the default session exists.
  std::call_once(once, [] {
    RegisterBuiltInDatabases();
    RegisterSqlExpressionHooks();
    TVexSessionList::Instance().DefaultSession();
  });
}

// ---- TVexSessionList

TVexSessionList& TVexSessionList::Instance() {
  static TVexSessionList list;
  return list;
}

TVexSession& TVexSessionList::DefaultSession() {
  std::lock_guard guard(Mutex_);
  if (!Default_) {
    // Lives as long as the process; its databases close when the program ends them.
    static TVexSession* defaultSession = new TVexSession("Default");
    Default_ = defaultSession;
  }
  return *Default_;
}

TVexSession* TVexSessionList::FindSession(const std::string& name) {
  // Any lookup first makes sure the engine is started, so the default session exists.
  VexEngineStartup();
  // The empty name is answered without taking Mutex_; DefaultSession locks it itself.
  if (name.empty()) return &DefaultSession();
  std::lock_guard guard(Mutex_);
  for (TVexSession* session : Sessions_)
    if (SameName(session->SessionName(), name)) return session;
  return nullptr;
}

TVexSession& TVexSessionList::GetSession(const std::string& name) {
  if (TVexSession* session = FindSession(name)) return *session;
  throw EVexException(20002, "Invalid session name '%s'", {name});
}

void TVexSessionList::Add(TVexSession* session) {
  std::lock_guard guard(Mutex_);
  // Add does not check for duplicates; the TVexSession constructor searches by name before calling
  // it.
  Sessions_.push_back(session);
}

void TVexSessionList::Remove(TVexSession* session) {
  std::lock_guard guard(Mutex_);
  Sessions_.erase(std::remove(Sessions_.begin(), Sessions_.end(), session), Sessions_.end());
  // Removing the default session also clears the default pointer.
  if (Default_ == session) Default_ = nullptr;
}

// ---- TVexSession

TVexSession::TVexSession(std::string sessionName) {
  TVexSessionList& list = TVexSessionList::Instance();
  // An empty name, or "Default", is added without the duplicate search.
  if (!sessionName.empty() && sessionName != "Default" && list.FindSession(sessionName))
    throw EDatabaseError(Format("Duplicate session name '%s'", {sessionName}));
  SessionName_ = std::move(sessionName);
  list.Add(this);
}

TVexSession::~TVexSession() {
  try {
    SetActive(false);
  } catch (const Exception&) {
    // Closing databases only releases; nothing is left that a caller could act on.
  }
  Temporaries_.clear();
  // Iterates over a copy because RemoveDatabase changes Databases_. Each remaining component is
  // detached and then told that the session is gone.
  for (TVexDatabase* database : std::vector<TVexDatabase*>(Databases_)) {
    RemoveDatabase(database);
    database->SessionGone();
  }
  TVexSessionList::Instance().Remove(this);
}

void TVexSession::SetActive(bool active) {
  std::lock_guard guard(VexSessionLock());
  if (active == Active_) return;
  if (active) {
    // OnStartup runs before the name check, so the handler can still give the session a name.
    if (OnStartup) OnStartup(*this);
    if (SessionName_.empty()) throw EDatabaseError("Session name missing");
    TVexSession& defaultSession = TVexSessionList::Instance().DefaultSession();
    // Activating any other session activates the default session first.
    if (&defaultSession != this) defaultSession.SetActive(true);
    Active_ = true;
    return;
  }
  Active_ = false;
  // Iterates over a copy of the list. Temporary components owned by the session are freed instead
  // of closed; all others are only closed.
  for (TVexDatabase* database : std::vector<TVexDatabase*>(Databases_)) {
    if (database->Temporary) {
      auto it = std::find_if(Temporaries_.begin(), Temporaries_.end(),
                             [&](const auto& t) { return t.get() == database; });
      if (it != Temporaries_.end()) {
        std::unique_ptr<TVexDatabase> freed = std::move(*it);
        Temporaries_.erase(it);
        continue;
      }
    }
    database->Close();
  }
}

void TVexSession::SetSessionName(const std::string& name) {
  if (Active_) throw EDatabaseError("Cannot perform this operation on an active session");
  TVexSession* other = TVexSessionList::Instance().FindSession(name);
  // The empty name is always allowed, and so is the session's own current name.
  if (other && other != this && !name.empty())
    throw EDatabaseError(Format("Duplicate session name '%s'", {name}));
  SessionName_ = name;
}

TVexDatabase* TVexSession::FindDatabase(const std::string& databaseName) const {
  std::lock_guard guard(VexSessionLock());
  for (TVexDatabase* database : Databases_)
    if (SameName(database->DatabaseName(), databaseName)) return database;
  return nullptr;
}

TVexDatabase& TVexSession::OpenDatabase(const std::string& databaseName) {
  std::lock_guard guard(VexSessionLock());
  TVexDatabase* database = FindDatabase(databaseName);
  TVexDatabase* created = nullptr;
  // No component has that name: a silent temporary one owned by the session is made, carrying the
  // session's KeepConnections.
  if (!database) {
    auto temporary = std::make_unique<TVexDatabase>(std::string(), SessionName_);
    temporary->Temporary = true;
    temporary->SetDatabaseName(databaseName);
    temporary->SetKeepConnection(KeepConnections);
    temporary->SilentMode = true;
    created = temporary.get();
    Temporaries_.push_back(std::move(temporary));
    database = created;
  }
  try {
    database->Open();
  } catch (...) {
    // Only a temporary made by this call is freed on failure. An existing component stays attached
    // in whatever state Open left it.
    if (created) {
      auto it = std::find_if(Temporaries_.begin(), Temporaries_.end(),
                             [&](const auto& t) { return t.get() == created; });
      std::unique_ptr<TVexDatabase> freed = std::move(*it);
      Temporaries_.erase(it);
    }
    throw;
  }
  // The use count grows only after a successful Open.
  ++database->UseCount;
  return *database;
}

void TVexSession::CloseDatabase(TVexDatabase& database) {
  std::lock_guard guard(VexSessionLock());
  // The use count never goes below zero. A component with KeepConnection stays open even when no
  // user is left.
  if (database.UseCount > 0) --database.UseCount;
  if (database.UseCount > 0 || database.KeepConnection()) return;
  // A temporary owned by the session is freed rather than closed. Its destructor closes it and
  // leaves the session.
  if (database.Temporary) {
    auto it = std::find_if(Temporaries_.begin(), Temporaries_.end(),
                           [&](const auto& t) { return t.get() == &database; });
    if (it != Temporaries_.end()) {
      std::unique_ptr<TVexDatabase> freed = std::move(*it);
      Temporaries_.erase(it);
      return;
    }
  }
  database.Close();
}

void TVexSession::AddDatabase(TVexDatabase* database) {
  std::lock_guard guard(VexSessionLock());
  // Adding a component that is already attached changes nothing.
  if (std::find(Databases_.begin(), Databases_.end(), database) == Databases_.end())
    Databases_.push_back(database);
}

void TVexSession::RemoveDatabase(TVexDatabase* database) {
  std::lock_guard guard(VexSessionLock());
  Databases_.erase(std::remove(Databases_.begin(), Databases_.end(), database), Databases_.end());
}
