// Sessions: TVexSessionList (every session of the process, the default session "Default")
// and TVexSession, through which datasets find their database components by name. One
// process-wide session lock serialises activation, database lists and database opening.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TVexDatabase;
class TVexSession;

// The process-wide session lock.
std::recursive_mutex& VexSessionLock();

// Starts the engine once per process: registers the built-in databases and creates the
// default session. Every entry point of the components calls it.
void VexEngineStartup();

class TVexSessionList {
 public:
  static TVexSessionList& Instance();

  // Case-insensitive; the empty name gives the default session; null when none matches.
  TVexSession* FindSession(const std::string& name);
  // As FindSession; no match raises "Invalid session name '%s'" (20002).
  TVexSession& GetSession(const std::string& name);
  TVexSession& DefaultSession();

  void Add(TVexSession* session);
  void Remove(TVexSession* session);

 private:
  std::recursive_mutex Mutex_;
  std::vector<TVexSession*> Sessions_;  // not owned
  TVexSession* Default_ = nullptr;
};

class TVexSession {
 public:
  // A session joins the process's session list under its name (empty: named later).
  explicit TVexSession(std::string sessionName = {});
  TVexSession(const TVexSession&) = delete;
  TVexSession& operator=(const TVexSession&) = delete;
  // Deactivates (closing its databases) and leaves the list; never throws.
  ~TVexSession();

  bool Active() const { return Active_; }
  void SetActive(bool active);
  const std::string& SessionName() const { return SessionName_; }
  // "Cannot perform this operation on an active session"; "Duplicate session name '%s'".
  void SetSessionName(const std::string& name);
  bool KeepConnections = true;
  std::function<void(TVexSession&)> OnStartup;

  // The database component of this session with that name (case-insensitive), else null.
  TVexDatabase* FindDatabase(const std::string& databaseName) const;
  // Finds the component (or creates a silent temporary one with only that name), opens it
  // and counts one more user.
  TVexDatabase& OpenDatabase(const std::string& databaseName);
  // One user less; at none without KeepConnection it closes (a temporary one is freed).
  void CloseDatabase(TVexDatabase& database);

  // Attaching database components (called by TVexDatabase).
  void AddDatabase(TVexDatabase* database);
  void RemoveDatabase(TVexDatabase* database);
  const std::vector<TVexDatabase*>& Databases() const { return Databases_; }

 private:
  std::string SessionName_;
  bool Active_ = false;
  std::vector<TVexDatabase*> Databases_;                    // attached; not owned
  std::vector<std::unique_ptr<TVexDatabase>> Temporaries_;  // made on demand; owned
};
