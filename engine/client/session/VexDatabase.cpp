// TVexDatabase: properties, attaching to a session, opening with the password loop and the
// repair question, closing, and transactions.
#include "engine/client/session/VexDatabase.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/client/dataset/VexDataSet.h"
#include "engine/client/prompts/VexPrompts.h"
#include "engine/client/session/VexLocalSession.h"
#include "engine/client/session/VexSession.h"
#include "platform/DatabaseError.h"
#include "platform/Format.h"

namespace {
constexpr int32_t kWrongPassword = 30445;
constexpr int32_t kRepairFailed = 20238;
constexpr int kPasswordQuestions = 3;
const char kRepairFailedText[] =
    "Cannot convert database to the new format. Please contact support@brackwater.example with "
    "this issue";
const char kOldFormatText[] =
    "Database file you are opening is of old format. It will be converted to the current "
    "Vexbase Database format now. It is recommended to make a backup of the database before "
    "continuing.";
const char kRepairQuestion[] =
    "Database file was not correctly closed last time. Do you want to repair it?";
}  // namespace

TVexDatabase::TVexDatabase(std::string name, std::string sessionName)
    : Name(std::move(name)), SessionName_(std::move(sessionName)) {
  // Attaching with false only looks up an existing session by name (FindSession), so a database
  // built before its session exists stays without one.
  VexEngineStartup();
  AttachSession(false);
}

TVexDatabase::~TVexDatabase() {
  try {
    Close();
  } catch (const Exception&) {
    // A failing close leaves nothing to act on; the engine session is freed regardless.
  }
  DetachSession();
}

void TVexDatabase::DatabaseError(const std::string& text) const {
  // Errors carry the component's name: with Name "Main", "Database name missing" becomes "Main:
  // Database name missing".
  throw EDatabaseError(Name.empty() ? text : Name + ": " + text);
}

// ---- Properties

bool TVexDatabase::Connected() const {
  return EngineSession_ != nullptr;
}

void TVexDatabase::SetConnected(bool connected) {
  if (connected)
    Open();
  else
    Close();
}

void TVexDatabase::SetDatabaseFileName(const std::string& fileName) {
  // Setting the same name does nothing; a different name closes an open connection first.
  if (fileName == DatabaseFileName_) return;
  if (Connected()) Close();
  DatabaseFileName_ = fileName;
}

void TVexDatabase::SetDatabaseName(const std::string& name) {
  if (Connected()) DatabaseError("Cannot perform this operation on an open database");
  // The old name is restored if CheckDuplicateName throws, so a refused name never stays set.
  const std::string old = DatabaseName_;
  DatabaseName_ = name;
  if (Session_) {
    try {
      CheckDuplicateName(*Session_);
    } catch (...) {
      DatabaseName_ = old;
      throw;
    }
  }
}

void TVexDatabase::SetSessionName(const std::string& name) {
  if (Connected()) DatabaseError("Cannot perform this operation on an open database");
  SessionName_ = name;
  AttachSession(false);
}

void TVexDatabase::SetKeepConnection(bool keep) {
  KeepConnection_ = keep;
  // The connection is closed only when the last dataset is already gone; turning keep on never
  // opens anything.
  if (!keep && Connected() && DataSets.empty()) Close();
}

// ---- Sessions

void TVexDatabase::CheckDuplicateName(TVexSession& session) const {
  if (DatabaseName_.empty()) return;
  for (TVexDatabase* other : session.Databases()) {
    if (other == this || VexAnsiUpperCase(other->DatabaseName_) != VexAnsiUpperCase(DatabaseName_))
      continue;
    // Same-named databases are allowed when both share a handle, or when the other is temporary,
    // unused (UseCount 0) and not connected; any other match throws.
    if (HandleShared && other->HandleShared) continue;
    if (other->Temporary && other->UseCount == 0 && !other->Connected()) continue;
    DatabaseError(Format("Duplicate database name '%s'", {DatabaseName_}));
  }
}

void TVexDatabase::AttachSession(bool opening) {
  std::lock_guard guard(VexSessionLock());
  TVexSessionList& list = TVexSessionList::Instance();
  // Opening uses GetSession; otherwise FindSession is used, which can give null, so the database
  // may end up with no session.
  TVexSession* session = opening ? &list.GetSession(SessionName_) : list.FindSession(SessionName_);
  if (session != Session_) {
    if (session) CheckDuplicateName(*session);
    DetachSession();
    Session_ = session;
    if (Session_) Session_->AddDatabase(this);
  } else if (Session_ && opening) {
    CheckDuplicateName(*Session_);
  }
  if (opening && Session_) Session_->SetActive(true);
}

std::unique_ptr<TVexCursor> TVexDatabase::TakeIdleTableCursor(const std::string& tableName) {
  // Asked once per statement: the wanted name is folded once, a name spelt alike needs none.
  const std::string wanted = VexAnsiUpperCase(tableName);
  for (auto it = IdleTableCursors_.begin(); it != IdleTableCursors_.end(); ++it) {
    // The exact comparison comes first, so a name spelt the same way is never upper-cased.
    if ((*it)->TableName != tableName && VexAnsiUpperCase((*it)->TableName) != wanted) continue;
    std::unique_ptr<TVexCursor> cursor = std::move(*it);
    IdleTableCursors_.erase(it);
    return cursor;
  }
  return nullptr;
}

void TVexDatabase::KeepIdleTableCursor(std::unique_ptr<TVexCursor> cursor) {
  // At most a few tables stay loaded; the oldest goes first.
  constexpr size_t kMaxIdle = 8;
  // A cursor that is refused is destroyed when this function returns; no cursor is kept in
  // multi-user mode or while disconnected.
  if (!cursor || !cursor->Opened || MultiUser || !Connected()) return;
  // With eight cursors kept, the oldest at the front is dropped before the new one is added at the
  // back.
  if (IdleTableCursors_.size() >= kMaxIdle) IdleTableCursors_.erase(IdleTableCursors_.begin());
  IdleTableCursors_.push_back(std::move(cursor));
}

void TVexDatabase::CloseIdleTableCursors() noexcept {
  // Each cursor closes itself; its errors are dropped by its destructor.
  IdleTableCursors_.clear();
}

void TVexDatabase::SessionGone() {
  try {
    Close();
  } catch (const Exception&) {
    // The session is going; the engine session is freed regardless.
  }
  // Unlike DetachSession, this does not call RemoveDatabase on the session.
  Session_ = nullptr;
}

void TVexDatabase::DetachSession() {
  if (Session_) Session_->RemoveDatabase(this);
  Session_ = nullptr;
}

// ---- Opening

std::unique_ptr<TVexLocalSession> TVexDatabase::MakeEngineSession() const {
  auto session = std::make_unique<TVexLocalSession>();
  session->DatabaseName = DatabaseName_;
  session->DatabaseFileName = DatabaseFileName_;
  session->Password.Password = Password;
  session->Password.CryptoAlgorithm = CryptoAlgorithm;
  session->PageSize = PageSize;
  session->ExtentSize = ExtentSize;
  session->TVexLocalSession::MaxConnections = MaxConnections;
  session->TVexLocalSession::ReadOnly = ReadOnly;
  session->Exclusive = Exclusive;
  session->MultiUser = MultiUser;
  session->Durability = Durability;
  // Only a multi-user engine session gets the session name; without a session it gets an empty
  // one.
  if (MultiUser) session->SessionName = Session_ ? Session_->SessionName() : std::string();
  return session;
}

void TVexDatabase::ConnectEngineSession() {
  std::unique_ptr<TVexLocalSession> session = MakeEngineSession();
  session->SetConnected(true);  // a failure frees the unconnected session
  // The session is stored only after it has connected, so a throwing SetConnected leaves both
  // pointers as they were.
  OwnedEngineSession_ = std::move(session);
  EngineSession_ = OwnedEngineSession_.get();
}

void TVexDatabase::OpenFile() {
  ConnectEngineSession();
  // While Repairing is true, a nested open returns without asking again; SilentMode and a file
  // that needs no repair skip the question too.
  if (!EngineSession_->NeedsRepair || SilentMode || Repairing) return;
  // An old format is always converted; a file not closed cleanly is repaired on request.
  const bool oldFormat = EngineSession_->OldFormat;
  bool repair = oldFormat;
  if (oldFormat) {
    VexPrompts().ShowInformation(kOldFormatText);
  } else if (OnNeedRepair) {
    OnNeedRepair(*this, repair);
  } else {
    repair = VexPrompts().Confirm(kRepairQuestion);
  }
  if (!repair) return;
  // The engine session is released before the repair, so RepairDatabase works on a file this
  // component no longer holds.
  EngineSession_ = nullptr;
  OwnedEngineSession_.reset();
  Repairing = true;
  // Repairing is reset to false on every way out of this function, including the rethrow below.
  struct TRestore {
    bool& Flag;
    ~TRestore() { Flag = false; }
  } restore{Repairing};
  std::string result;
  try {
    result = RepairDatabase();
  } catch (const Exception&) {
    // Any failure during the repair is replaced by native error 20238 with a fixed text.
    throw EVexException(kRepairFailed, kRepairFailedText);
  }
  // A non-empty result from the repair is shown as a warning, and the file is then connected
  // again.
  if (!result.empty()) VexPrompts().ShowWarning(result);
  ConnectEngineSession();
}

void TVexDatabase::TakeResults() {
  ReadOnly = EngineSession_->TVexLocalSession::ReadOnly;
  CryptoAlgorithm = EngineSession_->Password.CryptoAlgorithm;
  PageSize = EngineSession_->PageSize;
  ExtentSize = EngineSession_->ExtentSize;
  MaxConnections = EngineSession_->TVexLocalSession::MaxConnections;
}

void TVexDatabase::Open() {
  if (Connected()) return;
  if (DatabaseName_.empty() && !Temporary) DatabaseError("Database name missing");
  AttachSession(true);
  // A shared-handle database reuses the engine session of the first connected, shared, same-named
  // database in its session and owns nothing; Close only clears its pointer.
  if (HandleShared && Session_) {
    for (TVexDatabase* other : Session_->Databases()) {
      if (other == this || !other->Connected() || !other->HandleShared ||
          VexAnsiUpperCase(other->DatabaseName_) != VexAnsiUpperCase(DatabaseName_))
        continue;
      EngineSession_ = other->EngineSession_;
      SharedHandle_ = true;
      TakeResults();
      return;
    }
  }
  std::lock_guard guard(VexSessionLock());
  if (!Temporary) {
    std::error_code ec;
    // The file checks apply only to non-temporary databases; a failed check throws before any
    // engine session is made.
    if (!std::filesystem::exists(DatabaseFileName_, ec))
      DatabaseError(Format("Database file '%s' does not exist", {DatabaseFileName_}));
    if (std::filesystem::is_directory(DatabaseFileName_, ec))
      DatabaseError(
          Format("Database file '%s' is a folder, not a database file", {DatabaseFileName_}));
  }
  // A wrong password is asked for again, three times at most.
  for (int asked = 0;;) {
    try {
      OpenFile();
      break;
    } catch (const EVexException& e) {
      EngineSession_ = nullptr;
      OwnedEngineSession_.reset();
      // Each failed attempt drops the engine session. Only a wrong password is asked again, and at
      // most three times, so the file is opened at most four times: asked goes from 0 to 3, and
      // the fourth wrong password is rethrown.
      if (e.NativeError() != kWrongPassword || asked == kPasswordQuestions || !AskPassword()) throw;
      ++asked;
    }
  }
  // Values the engine chose while opening are copied back onto the component's properties.
  TakeResults();
}

bool TVexDatabase::AskPassword() {
  // A handler set in OnPassword decides alone, even in SilentMode, and Password is left for it to
  // set.
  if (OnPassword) {
    bool cont = false;
    OnPassword(*this, cont);
    return cont;
  }
  if (SilentMode) return false;
  std::string entered;
  // The silent prompts answer false here, which ends the password loop in Open.
  if (!VexPrompts().AskPassword(std::string(), entered)) return false;
  Password = entered;
  return true;
}

// ---- Closing

void TVexDatabase::Close() {
  if (!Connected()) return;
  // Queries first (closing one may change the list), then the rest from the last.
  for (;;) {
    // The search starts again from the front each time, because closing a query may change
    // DataSets; erasing by value after Close also covers a dataset that removed itself.
    auto query =
        std::find_if(DataSets.begin(), DataSets.end(), [](TVexDataSet* d) { return d->IsQuery(); });
    if (query == DataSets.end()) break;
    (*query)->Close();
    DataSets.erase(std::remove(DataSets.begin(), DataSets.end(), *query), DataSets.end());
  }
  // The other datasets close from the last to the first.
  while (!DataSets.empty()) {
    TVexDataSet* last = DataSets.back();
    last->Close();
    DataSets.erase(std::remove(DataSets.begin(), DataSets.end(), last), DataSets.end());
  }
  CloseIdleTableCursors();
  EngineSession_ = nullptr;
  SharedHandle_ = false;
  // The session is moved out before it disconnects, so the member is already null if
  // SetConnected(false) throws.
  std::unique_ptr<TVexLocalSession> session = std::move(OwnedEngineSession_);
  UseCount = 0;
  if (session) session->SetConnected(false);
}

// ---- Transactions and files

void TVexDatabase::StartTransaction() {
  if (!Connected()) DatabaseError("Cannot perform this operation on a closed database");
  // Transactions do not nest: a second start raises an error instead of reaching the engine.
  if (EngineSession_->InTransaction) DatabaseError("Database already in transaction");
  EngineSession_->StartTransaction();
}

void TVexDatabase::Commit(bool flush) {
  if (!Connected()) DatabaseError("Cannot perform this operation on a closed database");
  EngineSession_->Commit(flush);
}

void TVexDatabase::Rollback() {
  if (!Connected()) DatabaseError("Cannot perform this operation on a closed database");
  EngineSession_->Rollback();
}

bool TVexDatabase::InTransaction() const {
  // Answers false when disconnected, so the table operations can call it without checking first.
  return EngineSession_ && EngineSession_->InTransaction;
}

void TVexDatabase::CreateDatabase() {
  // The engine session made here is never connected and is destroyed when this function returns.
  std::unique_ptr<TVexLocalSession> session = MakeEngineSession();
  if (!session) DatabaseError("Cannot create database");
  session->CreateDatabase();
}

void TVexDatabase::DeleteDatabase() {
  Close();
  std::error_code ec;
  // A missing file is not an error: remove answers false without setting ec, and only a set ec
  // raises an error.
  if (!std::filesystem::remove(DatabaseFileName_, ec) && ec)
    DatabaseError(
        Format("Cannot delete database file '%s': %s", {DatabaseFileName_, ec.message()}));
}
