// TVexQuery: a dataset on the result of SQL text, with parameters by name. Opening runs the
// statements through the SQL processor and reads the last one's result table; the query also
// serves the processor's operators with the tables they read and the result tables they make.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/dataset/VexDataSet.h"
#include "engine/client/dataset/VexParams.h"
#include "engine/sql/commands/VexDDLService.h"
#include "engine/sql/commands/VexQueryLink.h"
#include "engine/sql/operators/VexTableService.h"

class TVexDatabase;
class TVexSQLProcessor;

class TVexQuery : public TVexDataSet,
                  public TVexQueryLink,
                  public TVexTableService,
                  public TVexDDLService {
 public:
  explicit TVexQuery(std::string name = {});
  ~TVexQuery() override;

  bool IsQuery() const override { return true; }

  // The lines of the statement; setting them closes and unprepares the query and parses the
  // parameters again (values of parameters that keep their names stay).
  const std::vector<std::string>& SQL() const { return SQL_; }
  void SetSQL(const std::vector<std::string>& lines);
  // The whole text: each line ended by a carriage return and line feed.
  std::string SQLText() const;
  void SetSQLText(const std::string& text);

  bool ParamCheck = true;
  bool RequestLive = false;
  TVexParams& Params() { return Params_; }
  TVexParam& ParamByName(const std::string& name) { return Params_.ParamByName(name); }

  void Prepare();
  void UnPrepare();
  bool Prepared() const { return Prepared_; }
  void ExecSQL();
  int32_t RowsAffected() const { return RowsAffected_; }

  // ---- What the SQL processor asks of the query.
  bool GetInMemory() const override { return InMemory(); }
  std::string GetDatabaseName() const override { return DatabaseName(); }
  TVexTableService* GetTableService() override { return this; }
  void StartTransaction() override;
  void Commit(bool flush) override;
  void Rollback() override;
  std::unique_ptr<TVexCursor> OpenTable(const std::string& databaseFileName,
                                        const std::string& tableName, bool inMemory,
                                        const std::string& password) override;
  // A table of a database named by its file is opened for writing (the database too).
  std::unique_ptr<TVexCursor> OpenTableForChanges(const std::string& databaseFileName,
                                                  const std::string& tableName, bool inMemory,
                                                  const std::string& password) override;
  void ReleaseTable(std::unique_ptr<TVexCursor> cursor) noexcept override;
  std::unique_ptr<TVexCursor> CreateTemporaryTable(const std::string& baseName,
                                                   const TVexFieldDefs& fieldDefs,
                                                   const TVexIndexDefs& indexDefs,
                                                   bool disableTempFiles,
                                                   std::string& tableName) override;
  void DeleteTemporaryTable(const std::string& tableName) noexcept override;
  [[noreturn]] void RaiseRecordResult(int32_t result, const std::string& text) override;

  // ---- The table operations of structure statements (VexQueryDDL.cpp).
  TVexDDLService* GetDDLService() override { return this; }
  bool TableExists(const TVexDDLTarget& target) override;
  void ReadTableDefs(const TVexDDLTarget& target, TVexFieldDefs& fieldDefs,
                     TVexIndexDefs& indexDefs, TVexConstraintDefs& constraintDefs) override;
  void CreateTable(const TVexDDLTarget& target, const TVexFieldDefs& fieldDefs,
                   const TVexIndexDefs& indexDefs,
                   const TVexConstraintDefs& constraintDefs) override;
  void DeleteTable(const TVexDDLTarget& target) override;
  void EmptyTable(const TVexDDLTarget& target) override;
  void RenameTable(const TVexDDLTarget& target, const std::string& newName) override;
  void RenameField(const TVexDDLTarget& target, const std::string& oldName,
                   const std::string& newName) override;
  void AddIndex(const TVexDDLTarget& target, const TVexIndexDef& indexDef) override;
  void DeleteIndex(const TVexDDLTarget& target, const std::string& indexName) override;
  void RestructureTable(const TVexDDLTarget& target, const TVexFieldDefs& fieldDefs,
                        const TVexIndexDefs& indexDefs,
                        const TVexConstraintDefs& constraintDefs) override;
  void CopyIntoTable(const TVexDDLTarget& target, TVexCursor& rows) override;
  std::unique_ptr<TVexAutoIncTable> OpenAutoIncTable(const std::string& tableName,
                                                     bool inMemory) override;

 protected:
  std::unique_ptr<TVexCursor> CreateCursor() override;
  void DestroyCursor() override;

 private:
  // 20034 without lines, 30142 for a text under 2 characters, then the processor.
  void CheckStatement() const;
  TVexDatabase& TransactionDatabase() const;
  // Runs the statements; answers the last one's result cursor or null.
  std::unique_ptr<TVexCursor> Run();
  // A table component on the statement's table: of the query's database, of a database named
  // by its file, or of a database named by its name.
  std::unique_ptr<class TVexTable> DDLTable(const TVexDDLTarget& target);
  // The database component of a file named before a table name, opened in the query's session
  // (read-only unless forChanges) and kept until the query goes (VexQueryExternal.cpp).
  TVexDatabase& ExternalDatabase(const std::string& fileName, const std::string& password,
                                 bool forChanges);
  std::unique_ptr<TVexCursor> OpenExternalTable(const std::string& fileName,
                                                const std::string& tableName, bool inMemory,
                                                const std::string& password, bool forChanges);
  // Declared first, so that they close after everything else the query holds.
  struct TExternalDatabase {
    std::string FileName;
    std::unique_ptr<TVexDatabase> Database;
  };
  std::vector<TExternalDatabase> ExternalDatabases_;
  std::unique_ptr<TVexSQLProcessor> Processor_;
  // A finished statement kept parsed for the next ExecSQL of the same text (see CanRunAgain).
  std::unique_ptr<TVexSQLProcessor> KeptProcessor_;
  std::vector<std::string> SQL_;
  TVexParams Params_;
  bool Prepared_ = false;
  int32_t RowsAffected_ = -1;
};
