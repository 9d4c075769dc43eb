// A compiled expression: the root of an expression tree with the settings its parser used,
// the entry points that parse SQL conditions, values, filters and key lookups, evaluation,
// and the conjunct operations the statement builder uses (pseudonyms, join pairs).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/commands/VexSelectListItem.h"
#include "engine/sql/expressions/VexExprNode.h"
#include "engine/sql/lexer/VexToken.h"

class TVexCursor;
class TVexExprNodeComparison;
class TVexExprNodeConst;
class TVexExprNodeField;
class TVexLexer;
class TVexQueryLink;

class TVexExpression {
 public:
  TVexExpression();
  ~TVexExpression();
  TVexExpression(const TVexExpression&) = delete;
  TVexExpression& operator=(const TVexExpression&) = delete;

  // Parses a search condition at the lexer's current token. No token: 30118; nothing parsed:
  // 30066 "Boolean expression expected". Nested ANDs under a root AND are lifted into it.
  void ParseCondition(TVexQueryLink* query, TVexLexer& lexer);
  // Parses a value expression at the current token (none: 30136); an empty root is left for
  // the caller to report.
  void ParseValue(TVexQueryLink* query, TVexLexer& lexer);
  // Parses a dataset filter text as a condition over the cursor's fields and binds it.
  void ParseFilter(TVexCursor* cursor, const std::string& text, bool caseInsensitive,
                   bool partial);
  // Whether text is one statement holding exactly one value expression.
  static bool IsValidExpressionText(const std::string& text);

  // A key lookup over the cursor's fields: one equality per name of fieldNames (separated by
  // ";"), an AND of them for several. NULL keys find NULL values. A count mismatch raises
  // 30112. A numeric key for a date or time field is taken as a date-time value.
  void BuildLookupCondition(TVexCursor& cursor, const std::string& fieldNames,
                            std::span<const TVexVariant* const> keyValues, bool caseInsensitive,
                            bool partial);
  // One comparison (eoEqual .. eoLessOrEqual) between a field of the cursor and a constant,
  // in the NULL mode of SqlNulls.
  void BuildFieldComparison(TVexCursor& cursor, const std::string& fieldName,
                            const TVexVariant& value, uint8_t op);

  // The root's value; a NULL result becomes false unless nullAllowed.
  TVexVariant& Evaluate(bool nullAllowed);
  // The result as a Boolean (NULL is false); no root: 30110 "Value is Null".
  bool EvaluateCondition();
  // For a condition that is one comparison of a column of the row with a constant, both
  // integers: decides it for the row (holds) straight from the row's bytes, leaving the column
  // bound to the row as SetRecordBuffer does. False, nothing decided, for any other condition
  // or a NULL operand: SetRecordBuffer and EvaluateCondition decide then.
  bool TestRowDirect(const uint8_t* row, bool& holds);

  bool IsEmpty() const;
  bool IsSingleColumn() const;
  // The root column's names; another root: 30198 "Node is not field".
  void GetColumnName(std::string& tableName, std::string& fieldName) const;

  void BindToCursor(TVexCursor& cursor);
  void SetRecordBuffer(const uint8_t* buffer, bool outer);
  void ResolvePseudonyms(const TVexSelectList& selectList);
  // Takes the join pairs between two sources out of the condition: every conjunct of a root
  // AND (or the root itself) that is a join condition, first operand to leftNames, second to
  // rightNames, in written order. Returns how many were taken.
  int32_t ExtractJoinPairs(const TVexColumnSource& left, const TVexColumnSource& right,
                           std::vector<TVexColumnName>& leftNames,
                           std::vector<TVexColumnName>& rightNames);
  // Takes out the part of the condition that source alone can decide: the conjuncts of a root
  // AND that CanBeAppliedTo the source (one AND of them, or the single one), or the whole root.
  // What stays is left here (an AND left empty leaves no root). Null when nothing applies.
  std::unique_ptr<TVexExpression> TakeApplicableConjuncts(const TVexColumnSource& source);
  // Adds a conjunct: the root becomes (or stays) an AND holding it.
  void AddConjunct(std::unique_ptr<TVexExprNode> node);

  TVexLexer* Lexer = nullptr;  // only while parsing
  TToken CurrentToken;
  TVexCursor* Cursor = nullptr;  // filters and lookups
  TVexQueryLink* Query = nullptr;
  std::unique_ptr<TVexExprNode> Root;
  bool CaseInsensitive = false;
  bool PartialCompare = false;
  bool SqlNulls = true;
  bool InMemory = false;
  std::string DatabaseName;
  // The cursor the column references were last bound to by the table layer's hooks.
  TVexCursor* BoundCursor = nullptr;

 private:
  void TakeQuerySettings(TVexQueryLink* query, TVexLexer& lexer);
  void PlanDirectTest();

  // What TestRowDirect found in the root it looked at last (no field: not such a condition).
  struct TDirectTest {
    const TVexExprNode* Root = nullptr;
    TVexExprNodeComparison* Node = nullptr;
    TVexExprNodeField* Field = nullptr;
    TVexExprNodeConst* Constant = nullptr;
    bool FieldFirst = true;
  };
  TDirectTest direct_;
};
