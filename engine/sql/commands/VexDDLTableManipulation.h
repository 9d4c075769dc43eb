// The base of CREATE, ALTER, DROP and TRUNCATE TABLE: the table named by the statement, its
// column definitions and index clauses as written, and their translation into the engine's
// field, index and constraint definitions.
#pragma once

#include <string>
#include <vector>

#include "engine/sql/commands/VexDDLCommand.h"
#include "engine/sql/commands/VexSQLFieldDef.h"

class TVexDDLTableManipulation : public TVexDDLCommand {
 public:
  using TVexDDLCommand::TVexDDLCommand;
  // The end check: a token after the statement raises 30246.
  void Parse() override { CheckEnd(); }

  std::string Password;
  std::string DatabaseFileName;
  std::string TableName;
  std::string Pseudonym;
  TSQLFieldDefs ColumnDefs;
  std::vector<TVexIndexSpec> IndexClauses;

 protected:
  void ParseTableName() {
    TVexDDLCommand::ParseTableName(DatabaseFileName, TableName, IntoMemory, Password, Pseudonym);
  }
  // The parenthesised list of column definitions and index clauses at the current token.
  void ParseColumnDefinitions();
  TVexDDLTarget Target() const;

  // Sets target's name and every member that def gives; NOT NULL and the value bounds go to
  // the table's constraints.
  static void ApplyFieldDef(TVexFieldDef& target, const TSQLFieldDef& def,
                            TVexConstraintDefs& constraints);
  // One index definition per index clause, appended to indexDefs.
  void BuildIndexDefs(TVexIndexDefs& indexDefs) const;
  // The unique and primary key constraints that make the table's unique and primary indexes
  // refuse duplicates (earlier ones are replaced).
  static void BuildKeyConstraints(const TVexIndexDefs& indexDefs, TVexConstraintDefs& constraints);

 private:
  void ParseColumn();
  void ParseType(TSQLFieldDef& def);
  void ParseAutoIncOptions(TSQLFieldDef& def);
  void ParseDefault(TSQLFieldDef& def);
  // The index column list at "(": the cursor ends after ")".
  void ParseIndexColumns(TVexIndexSpec& spec, int32_t nameCode);
  // An integer at the current token, a leading "-" or "+" joined to it (30292, 30291).
  int64_t ParseInteger();
  // The current token's text, or a sign and the integer after it (the cursor ends there).
  std::string SignedIntegerText();
  // After an option that leaves the cursor on its last token: moves on, and the token must
  // be a name, a reserved word, ")" or "," (30229).
  void NextOption();
};
