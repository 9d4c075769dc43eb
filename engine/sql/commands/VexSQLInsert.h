// INSERT INTO [MEMORY] [file.]table [PASSWORD 'p'] [(columns)] VALUES (...), (...) or a SELECT:
// the parsed statement and its execution through a cursor on the target table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/VexVariant.h"
#include "engine/sql/commands/VexSQLWriteCommand.h"

class TVexExpression;
class TVexExprNodeConst;
class TVexSQLParams;
class TVexSQLSelect;

class TVexSQLInsert : public TVexSQLWriteCommand {
 public:
  // Parses from the current token, which is INSERT.
  TVexSQLInsert(TVexLexer& lexer, TVexQueryLink* query);
  ~TVexSQLInsert() override;
  void Parse() override;
  void Execute(TVexTableService& service) override;
  // Whether the statement may run again with new parameter values without being parsed
  // again: a VALUES list in which every parameter marker is a whole value by itself.
  bool Rebindable() const { return Rebindable_; }
  // Takes the parameters' current values into the values they stand for, sharing them with
  // params (which must outlive the next Execute); false when one is missing or its type
  // differs from the type it was parsed with (then parse again).
  bool Rebind(const TVexSQLParams& params);

  std::string DatabaseFileName;
  std::string TableName;
  std::string Password;
  std::vector<std::string> ColumnNames;
  std::vector<std::vector<std::unique_ptr<TVexExpression>>> ValueRows;
  std::unique_ptr<TVexSQLSelect> SourceSelect;

 private:
  void ParseValues();
  void ParseSourceSelect();
  // The target field of value j of a row of count values.
  int32_t TargetField(const TVexCursor& target, size_t j) const;
  void InsertValues(TVexTableService& service, TVexCursor& target);
  void InsertSelected(TVexTableService& service, TVexCursor& target);

  // A value that is one parameter marker: the constant it became and what it was parsed from.
  struct TParamValue {
    TVexExprNodeConst* Node;  // owned by ValueRows
    int32_t ParamIndex;
    std::string Name;
    TVexStorageType Type;
    bool Null;
  };
  std::vector<TParamValue> ParamValues_;
  int32_t ParamCount_ = 0;  // the parameter list's length at parse time
  bool Rebindable_ = false;
};
