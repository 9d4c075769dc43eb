// The script driver: tokenizes an SQL text with the query's parameters and dispatches each
// statement, by its first keyword, to the command object that parses it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/sql/commands/VexSQLCommand.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/lexer/VexSQLParams.h"

class TVexAO;
class TVexQueryLink;
class TVexTableService;

class TVexSQLProcessor {
 public:
  explicit TVexSQLProcessor(TVexQueryLink* query);

  void SetSQL(std::string text) { SQLText = std::move(text); }
  // Frees the previous statement and lexer and tokenizes SQLText anew, binding Params.
  void StartScript();
  // Parses the next statement into Command; false when there is none left. A lexer without
  // statements raises 30145 "Blank SQL command".
  bool ParseNextCommand();
  // Runs the whole text, each statement right after it is parsed, and answers the root
  // operator of the last statement when that one yields a result set (it lives until the next
  // run), else null.
  TVexAO* ExecuteScript(TVexTableService& service);
  // Whether the next ExecuteScript may run the parsed statement again with the parameters'
  // new values instead of parsing the text anew (one INSERT whose parameters are whole values).
  bool CanRunAgain() const { return RunAgain_; }

  TVexQueryLink* Query;  // not owned
  bool ReadOnlyResult = false;
  bool RequestLive = false;
  int64_t RowsAffected = 0;
  std::unique_ptr<TVexLexer> Lexer;
  std::string SQLText;
  TVexSQLParams Params;
  // The statement being parsed or executed; freed before the next one is parsed.
  std::unique_ptr<TVexSQLCommand> Command;

 private:
  // Keeps a data-changing or transaction statement as Command; its text must end there.
  bool FinishWriteCommand(std::unique_ptr<TVexSQLCommand> command);
  // Runs the kept statement again when the parameters allow it; false: parse anew.
  bool RunAgain(TVexTableService& service);

  bool RunAgain_ = false;
};
