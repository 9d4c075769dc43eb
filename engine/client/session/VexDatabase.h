// TVexDatabase: a connection to one database file by name, inside a session. Opening makes
// the engine session (TVexLocalSession) and connects it, asks for the password of an
// encrypted file, and offers the repair of a file that was not closed cleanly. The repair
// copies every table into FILE.tmp and exchanges the files only after a complete copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IVexProgress;
class TVexCursor;
class TVexDataSet;
class TVexLocalSession;
class TVexSession;

// The engine version text that the components publish.
inline constexpr const char* kVexCurrentVersion = "5.14 ";

class TVexDatabase {
 public:
  using TContinueEvent = std::function<void(TVexDatabase& sender, bool& value)>;
  using TProgressEvent = std::function<void(TVexDatabase& sender, int percent, bool& cont)>;
  using TNotifyEvent = std::function<void(TVexDatabase& sender)>;

  // A component in the session named sessionName (empty: the default session).
  explicit TVexDatabase(std::string name = {}, std::string sessionName = {});
  TVexDatabase(const TVexDatabase&) = delete;
  TVexDatabase& operator=(const TVexDatabase&) = delete;
  // Closes and leaves the session; errors while closing are dropped.
  ~TVexDatabase();

  // ---- Properties.
  bool Connected() const;
  void SetConnected(bool connected);
  std::string CurrentVersion() const { return kVexCurrentVersion; }
  const std::string& DatabaseFileName() const { return DatabaseFileName_; }
  // A different name on an open component closes it first.
  void SetDatabaseFileName(const std::string& fileName);
  const std::string& DatabaseName() const { return DatabaseName_; }
  // "Cannot perform this operation on an open database" while open; "Duplicate database
  // name '%s'" when the session has another component of that name.
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return SessionName_; }
  void SetSessionName(const std::string& name);
  bool KeepConnection() const { return KeepConnection_; }
  void SetKeepConnection(bool keep);

  std::string Name;  // the component's own name, prefix of its errors
  bool Exclusive = false;
  std::string Password;
  bool ReadOnly = false;
  bool HandleShared = false;
  int32_t MaxConnections = 500;
  bool MultiUser = false;
  bool SilentMode = false;
  bool DisableTempFiles = false;
  uint8_t CryptoAlgorithm = 0;  // for new files; after opening, the file's
  int32_t PageSize = 4096;
  int32_t ExtentSize = 8;

  TContinueEvent OnPassword;
  TContinueEvent OnNeedRepair;
  TNotifyEvent BeforeRepair;
  TProgressEvent OnRepairProgress;
  TNotifyEvent AfterRepair;

  // ---- Operations.
  void Open();
  void Close();
  // OnPassword, else (unless silent) the password dialog; true to try again.
  bool AskPassword();
  // "Database already in transaction"; "Cannot perform this operation on a closed database".
  void StartTransaction();
  void Commit(bool flush = true);
  void Rollback();
  bool InTransaction() const;
  // Creates the database file (the component stays closed); "Cannot create database".
  void CreateDatabase();
  // Closes the component and deletes the file.
  void DeleteDatabase();
  // Copies the database into FILE.tmp and exchanges the files when the copy is complete;
  // answers what the user should be told (empty when all went well). The original file is
  // kept untouched when the copy is stopped or incomplete, and the copy is then deleted.
  std::string RepairDatabase();

  // ---- Internal, for sessions and datasets.
  TVexLocalSession* EngineSession() const { return EngineSession_; }
  TVexSession* Session() const { return Session_; }
  bool Temporary = false;
  bool Repairing = false;
  int32_t UseCount = 0;
  std::vector<TVexDataSet*> DataSets;  // datasets that use this connection; not owned
  // The session goes away before the component: closed and detached.
  void SessionGone();
  // Table cursors that queries have finished with stay open here, so that the next query on
  // the same table finds it loaded with its indexes built. Only single-user connections keep
  // them; any table component of the connection and closing it close them all.
  std::unique_ptr<TVexCursor> TakeIdleTableCursor(const std::string& tableName);
  void KeepIdleTableCursor(std::unique_ptr<TVexCursor> cursor);
  void CloseIdleTableCursors() noexcept;
  // The component's error: "Name: text".
  [[noreturn]] void DatabaseError(const std::string& text) const;

 private:
  // Moves the component to the session named SessionName_ and checks its name there.
  void AttachSession(bool opening);
  void DetachSession();
  void CheckDuplicateName(TVexSession& session) const;
  std::unique_ptr<TVexLocalSession> MakeEngineSession() const;
  void ConnectEngineSession();
  void OpenFile();
  void TakeResults();
  // The copy of the database into newFile; false when stopped. problems collects the
  // tables that could not be copied.
  bool CopyInto(TVexDatabase& target, IVexProgress* progress, std::string& problems);
  bool ReportRepairProgress(IVexProgress* progress, int percent);

  std::vector<std::unique_ptr<TVexCursor>> IdleTableCursors_;
  std::string DatabaseFileName_;
  std::string DatabaseName_;
  std::string SessionName_;
  bool KeepConnection_ = true;
  TVexSession* Session_ = nullptr;  // attached session; not owned
  std::unique_ptr<TVexLocalSession> OwnedEngineSession_;
  TVexLocalSession* EngineSession_ = nullptr;  // owned above, or shared
  bool SharedHandle_ = false;
};
