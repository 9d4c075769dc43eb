// The base of the statements that change rows (INSERT, UPDATE, DELETE) and of the transaction
// statements: reading a target table name, writing a value into a field of a cursor and
// moving a cursor to the rows a statement changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/table/VexCursor.h"
#include "engine/sql/commands/VexSQLCommand.h"

class TVexTableService;

class TVexSQLWriteCommand : public TVexSQLCommand {
 public:
  using TVexSQLCommand::TVexSQLCommand;
  // Runs the parsed statement; RowsAffected counts the rows it changed.
  virtual void Execute(TVexTableService& service) = 0;

 protected:
  // [MEMORY] [file .] table [pseudonym] [PASSWORD 'text'] at the current token. missingCode:
  // no table source token; 30231 after MEMORY; 30238 for a PASSWORD without text.
  void ParseTableName(int32_t missingCode, std::string& databaseFileName, std::string& tableName,
                      bool& inMemory, std::string& password, std::string& pseudonym);
  // Writes a value into a visible field of the cursor's record buffer: NULL clears the field,
  // any other value is converted to the field's type; BLOB and MEMO fields take every byte.
  static void AssignValue(TVexCursor& cursor, int32_t fieldNo, const TVexVariant& value);
  // The number of the visible field of that name (case-insensitive); 20196 "Field '%s' not
  // found" when there is none.
  static int32_t FieldNumber(const TVexCursor& cursor, const std::string& name);

  // The statement's target table, opened for writing through the service and handed back to
  // it when the statement ends, also when an error passes.
  class TWriteTarget {
   public:
    TWriteTarget(TVexTableService& service, const std::string& databaseFileName,
                 const std::string& tableName, bool inMemory, const std::string& password);
    ~TWriteTarget();
    TWriteTarget(const TWriteTarget&) = delete;
    TWriteTarget& operator=(const TWriteTarget&) = delete;
    TVexCursor& operator*() const { return *Cursor_; }
    TVexCursor* operator->() const { return Cursor_.get(); }

   private:
    TVexTableService& Service_;
    std::unique_ptr<TVexCursor> Cursor_;
  };
};

// The record identities of the rows a cursor delivers from its start (its filter, range and
// condition applied), collected before any of them is changed.
std::vector<TVexRecordIDBytes> CollectRecordIDs(TVexCursor& cursor);
