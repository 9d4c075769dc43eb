// TVexLocalSession: the engine session a database component creates when it opens. It finds
// (or creates) the process-wide database object of its file, so that every session of the
// process on one file (and, multi-user, one session name) shares that object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/table/VexBaseSession.h"
#include "engine/storage/table/DiskDatabaseData.h"

class TVexDatabaseData;

class TVexLocalSession : public TVexBaseSession, public TVexDiskSessionOptions {
 public:
  TVexLocalSession() = default;
  // Disconnects; errors of the disconnect are dropped (a destructor never throws).
  ~TVexLocalSession() override;

  bool GetConnected() const override { return DatabaseData != nullptr; }
  void SetConnected(bool connected) override;
  bool GetDatabaseOption() const override;
  void SetDatabaseOption(bool value) override;
  // 20092 when this file is already open in the process; else creates the file.
  void CreateDatabase() override;
  void ReservedOperation() override {}
  void ReservedTextOperation(const std::string&) override {}
  void GetTableNames(std::vector<std::string>& names) override;
  bool TableExists(const std::string& tableName) override;
  void StartTransaction() override { InTransaction = true; }
  // 20229 outside a transaction.
  void Commit(bool flush) override;
  void Rollback() override;
  void FlushBuffers() override;

  // The disk database object while connected to one, else null.
  TVexDiskDatabaseData* DiskDatabase() const;
  // Whether the name means a built-in database ("MEMORY" or "TEMP", any letter case).
  static bool IsBuiltInName(const std::string& databaseName);

  std::string DatabaseName;
  std::string DatabaseFileName;
  bool ReadOnly = false;
  int32_t MaxConnections = 500;
  bool NeedsRepair = false;
  bool OldFormat = false;   // the file's format version is below 2.99 (part of NeedsRepair)
  std::string SessionName;  // multi-user only
  TVexDatabaseData* DatabaseData = nullptr;  // shared, not owned
  int32_t PageSize = 4096;
  int32_t ExtentSize = 8;

 private:
  // Under the list's lock: the object of this session's database, created when absent
  // (built-in ones are never created here: 20021 "Database '%s' not found").
  TVexDatabaseData& FindDatabaseData();
  void Connect();
  void Disconnect();
};
