// The base of statements that change a database's structure: parsed in the constructor, run
// at once through the query's table operations, without a result set or a row count.
#pragma once

#include <string>

#include "engine/sql/commands/VexDDLService.h"
#include "engine/sql/commands/VexSQLCommand.h"

class TVexDDLCommand : public TVexSQLCommand {
 public:
  using TVexSQLCommand::TVexSQLCommand;
  virtual void Execute() = 0;

 protected:
  // The query's table operations; a query without them raises 30036.
  TVexDDLService& Service() const;
  // MEMORY, [file.]table, a pseudonym and PASSWORD at the current token (which must be a
  // name, a reserved word or a parameter: 30230); the cursor ends after them.
  void ParseTableName(std::string& databaseFileName, std::string& tableName, bool& inMemory,
                      std::string& password, std::string& pseudonym);
  // Raises 30246 "Unexpected token" when a token is current.
  void CheckEnd();
  // Whether the current token's upper-cased text is word (reserved or not).
  bool AtText(const char* word) const;
};
