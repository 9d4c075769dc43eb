// TVexLocalSession: finding the shared database object, connecting and disconnecting, and
// the transactions of the session.
#include "engine/client/session/VexLocalSession.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/storage/file/FileLayout.h"
#include "engine/storage/file/FreeSpaceManager.h"

namespace {
// Case-insensitive comparison through upper-case copies, used for file and session names.
bool SameUpper(const std::string& a, const std::string& b) {
  return VexAnsiUpperCase(a) == VexAnsiUpperCase(b);
}
}  // namespace

// Disconnect returns at once when the session is not connected.
TVexLocalSession::~TVexLocalSession() {
  try {
    Disconnect();
  } catch (const Exception&) {
    // The file is closed by its last session anyway; nothing to report from here.
  }
}

bool TVexLocalSession::IsBuiltInName(const std::string& databaseName) {
  const std::string upper = VexAnsiUpperCase(databaseName);
  return upper == "MEMORY" || upper == "TEMP";
}

TVexDiskDatabaseData* TVexLocalSession::DiskDatabase() const {
  return dynamic_cast<TVexDiskDatabaseData*>(DatabaseData);
}

// Disk objects are keyed by file name and by session name, and the session name counts only when
// the session is multi-user. Two single-user sessions named A and B on the same file therefore
// share one object, while multi-user sessions A and B get one each.
TVexDatabaseData& TVexLocalSession::FindDatabaseData() {
  TVexDatabaseDataList& list = TVexDatabaseDataList::Instance();
  if (IsBuiltInName(DatabaseName)) {
    // The built-in databases are found in any letter case of their names.
    const std::string upper = VexAnsiUpperCase(DatabaseName);
    TVexDatabaseData* found =
        list.Find([&](const TVexDatabaseData& d) { return VexAnsiUpperCase(d.FileName) == upper; });
    if (!found) throw EVexException(20021, "Database '%s' not found", {DatabaseName});
    return *found;
  }
  const std::string sessionName = MultiUser ? SessionName : std::string();
  return list.FindOrAdd(
      [&](const TVexDatabaseData& d) {
        return SameUpper(d.FileName, DatabaseFileName) && SameUpper(d.SessionName, sessionName);
      },
      [&] {
        // Only the session that creates the object supplies its read-only flag, password and
        // create options. Later sessions find the object as it is.
        auto disk = std::make_unique<TVexDiskDatabaseData>(DatabaseFileName);
        disk->ReadOnly = ReadOnly;
        disk->Password = Password;
        disk->SessionName = sessionName;
        disk->CreateOptions.PageSize = uint16_t(PageSize);
        disk->CreateOptions.ExtentSize = uint16_t(ExtentSize);
        disk->CreateOptions.MaxConnections = MaxConnections;
        return disk;
      });
}

// A request for the state the session is already in does nothing.
void TVexLocalSession::SetConnected(bool connected) {
  if (connected == GetConnected()) return;
  if (connected)
    Connect();
  else
    Disconnect();
}

void TVexLocalSession::Connect() {
  TVexDatabaseData& database = FindDatabaseData();
  try {
    // FindOrAdd may have created the object just for this session. When the connect fails, a disk
    // object that no session uses is freed again; built-in objects are never freed.
    database.ConnectSession(*this);
  } catch (...) {
    // An object made for this session and never opened goes again.
    if (dynamic_cast<TVexDiskDatabaseData*>(&database)) database.FreeIfUnused();
    throw;
  }
  // DatabaseData is set only after a successful connect, so GetConnected stays false when
  // ConnectSession throws.
  DatabaseData = &database;
  NeedsRepair = RepairNeeded;
  // A session that asked for read-only access stays read-only on an object opened for writing.
  ReadOnly = ReadOnly || database.ReadOnly;
  // The check applies only when the file is encrypted and both passwords are non-empty. A session
  // with an empty password is accepted and takes the file's password below.
  if (TVexDiskDatabaseData* disk = DiskDatabase()) {
    // A second session of the process is checked against the password the file accepted.
    if (disk->Password.CryptoAlgorithm != 0 && !disk->Password.Password.empty() &&
        !Password.Password.empty() && Password.Password != disk->Password.Password) {
      // DatabaseData is cleared before the disconnect so that the session no longer counts as
      // connected when the exception is raised.
      DatabaseData = nullptr;
      disk->DisconnectSession(*this);
      disk->FreeIfUnused();
      throw EVexException(20298, "Database password is invalid.");
    }
    // From here on, the session holds the password and crypto settings of the shared object.
    Password = disk->Password;
    OldFormat = disk->Catalog.PageManager &&
                disk->Catalog.PageManager->MainHeader.FileVersion < VexLayout::kOldestSoundVersion;
    // The session's sizes are replaced by those of the open file.
    PageSize = disk->CreateOptions.PageSize;
    ExtentSize = disk->CreateOptions.ExtentSize;
    MaxConnections = disk->CreateOptions.MaxConnections;
  }
}

void TVexLocalSession::Disconnect() {
  TVexDatabaseData* database = DatabaseData;
  if (!database) return;
  // The session is marked disconnected and out of transaction before DisconnectSession. TFree's
  // destructor frees an unused disk object even when DisconnectSession throws.
  DatabaseData = nullptr;
  InTransaction = false;
  struct TFree {
    TVexDatabaseData* Database;
    ~TFree() {
      if (dynamic_cast<TVexDiskDatabaseData*>(Database)) Database->FreeIfUnused();
    }
  } freeIfUnused{database};
  database->DisconnectSession(*this);
}

// False when the session is not connected to a disk database or the file has no page or free-space
// manager.
bool TVexLocalSession::GetDatabaseOption() const {
  TVexDiskDatabaseData* disk = DiskDatabase();
  if (!disk || !disk->Catalog.PageManager || !disk->Catalog.PageManager->FreeSpaceManager)
    return false;
  return disk->Catalog.PageManager->FreeSpaceManager->Reserved;
}

void TVexLocalSession::SetDatabaseOption(bool value) {
  TVexDiskDatabaseData* disk = DiskDatabase();
  if (disk && disk->Catalog.PageManager && disk->Catalog.PageManager->FreeSpaceManager)
    disk->Catalog.PageManager->FreeSpaceManager->Reserved = value;
}

// Any open object with this file name blocks the creation, whatever its session name. The disk
// object is local: the file is created, and the session stays unconnected.
void TVexLocalSession::CreateDatabase() {
  TVexDatabaseDataList& list = TVexDatabaseDataList::Instance();
  if (list.Find([&](const TVexDatabaseData& d) { return SameUpper(d.FileName, DatabaseFileName); }))
    throw EVexException(20092, "Cannot create database. Database is already open");
  TVexDiskDatabaseData disk(DatabaseFileName);
  disk.Password = Password;
  disk.CreateOptions.PageSize = uint16_t(PageSize);
  disk.CreateOptions.ExtentSize = uint16_t(ExtentSize);
  disk.CreateOptions.MaxConnections = MaxConnections;
  disk.CreateDatabase();
}

// When the session is not connected, FindDatabaseData may add a disk object to the list without
// connecting to it.
void TVexLocalSession::GetTableNames(std::vector<std::string>& names) {
  if (DatabaseData) {
    DatabaseData->GetTableNames(names);
    return;
  }
  FindDatabaseData().GetTableNames(names);
}

bool TVexLocalSession::TableExists(const std::string& tableName) {
  if (DatabaseData) return DatabaseData->TableExists(tableName);
  return FindDatabaseData().TableExists(tableName);
}

// When the session is not connected, a commit only clears the transaction flag.
void TVexLocalSession::Commit(bool flush) {
  if (!InTransaction)
    throw EVexException(20229, "Database is not in transaction. Cannot perform operation");
  if (DatabaseData) DatabaseData->CommitTransaction(*this, flush);
  InTransaction = false;
}

void TVexLocalSession::Rollback() {
  if (!InTransaction)
    throw EVexException(20229, "Database is not in transaction. Cannot perform operation");
  if (DatabaseData) DatabaseData->RollbackTransaction(*this);
  InTransaction = false;
}

void TVexLocalSession::FlushBuffers() {
  if (DatabaseData) DatabaseData->FlushBuffers();
}
