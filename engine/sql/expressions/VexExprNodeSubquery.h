// A subquery inside an expression: a scalar operand, an IN list from a query, EXISTS, or the
// right side of a quantified comparison. A subquery that reads only its own tables runs once,
// on first use; its rows are kept (an IN list sorted for searching) for every later row. A
// correlated one (a column qualified by a table of the enclosing query) is parsed and built
// once, with each outer column as a variable constant; for every new set of outer values the
// constants take the current row's values and the kept operators run again. The answers are
// kept by those values, so a row whose outer values were seen before reuses them. Columns of
// a query further out, used by a subquery nested inside, count as outer columns here and reach
// the nested one as fixed values, set anew before each run.
#pragma once

#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/VexExprNode.h"

class TVexAO;
class TVexExprNodeConst;
class TVexExpression;
class TVexTableService;
class TVexExprNodeField;
class TVexLexer;
class TVexQueryLink;
class TVexSQLUnion;

class TVexExprNodeSubquery : public TVexExprNode {
 public:
  explicit TVexExprNodeSubquery(std::unique_ptr<TVexSQLUnion> subquery);
  ~TVexExprNodeSubquery() override;
  // The scalar value: the first column of the only row (none: NULL; more than one row: 30496).
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;
  // A subquery reads its own tables; a correlated one also needs its outer columns from the
  // source.
  bool CanBeAppliedTo(const TVexColumnSource& source) const override;
  // Remembers the row a table's cursor is testing (the outer row of a correlated subquery).
  void SetRecordBuffer(const uint8_t* buffer, bool outer) override;

  // Whether the subquery yields a row.
  bool HasRows();
  // Membership of value among the first column's values (case-insensitive; NULL rows never
  // match, so NOT IN holds for a value that is not there also when the rows hold a NULL).
  TVexTruth Contains(const TVexVariant& value);
  // A quantified comparison: op against every value (ALL) or any value (ANY).
  TVexTruth CompareQuantified(const TVexVariant& value, uint8_t op, bool all, bool caseInsensitive);

  bool NeedsOneColumn = false;
  bool NeedsOneRow = false;
  uint8_t ComparisonOperator = 0;
  uint8_t Quantifier = 0;
  std::unique_ptr<TVexSQLUnion> Subquery;
  // The operator whose rows the enclosing expression reads; set when that expression is bound.
  TVexAO* OuterOperator = nullptr;

 private:
  void Run();
  // Reads the first column's values and the row count of an executed subquery.
  void Collect(TVexAO& root);
  // Where an outer value goes before a run: a variable constant of the kept query, or the
  // fixed value of a nested subquery (Node null). The nodes live in the kept operators.
  struct TOuterSlot {
    TVexColumnName Name;
    TVexExprNodeConst* Node = nullptr;
    TVexExprNodeSubquery* Nested = nullptr;
  };
  // The outer columns of the query; answers whether there are any. With slots, each is
  // replaced by a variable constant holding the current outer row's value, and the slots to
  // set before later runs are appended.
  bool ReplaceOuterColumns(TVexSQLUnion& query, std::vector<TVexColumnName>* names,
                           std::vector<TOuterSlot>* slots = nullptr) const;
  // The same over one query with the table names of the queries around it that lie inside
  // this subquery (scope); a column of a table outside is an outer column of this subquery.
  bool ReplaceInQuery(TVexSQLUnion& query, const std::vector<std::string>& scope,
                      std::vector<TVexColumnName>* names, std::vector<TOuterSlot>* slots) const;
  // The slots take the current outer row's values.
  void SetSlots();
  // Runs the correlated query: built and executed the first time, its operators run again
  // afterwards.
  void RunCorrelated(TVexTableService& service);
  // The outer columns of an enclosing subquery's row that reach into this one (a column of a
  // query two or more levels out), as constants fixed when the enclosing one ran.
  struct TFixedColumn {
    TVexColumnName Name;
    TVexVariant Value;
    TVexDataType DataType = vdtUnknown;
  };
  std::vector<TFixedColumn> Fixed_;
  // The bound column references of OuterColumns_ and the operator they were bound to.
  mutable std::vector<std::unique_ptr<TVexExpression>> Probes_;
  mutable TVexAO* ProbesBoundTo_ = nullptr;
  // The kept correlated query (what the build left of it) and its executed operators.
  std::unique_ptr<TVexSQLUnion> KeptQuery_;
  std::unique_ptr<TVexAO> KeptTree_;
  std::vector<TOuterSlot> Slots_;
  // The outer columns of a nested subquery that name none of the scope's tables.
  static bool ReplaceInQueryReach(const TVexExprNodeSubquery& nested,
                                  const std::vector<std::string>& scope,
                                  std::vector<TVexColumnName>& reaching);
  const TFixedColumn* FindFixed(const std::string& table, const std::string& field) const;
  TFixedColumn* FindFixed(const std::string& table, const std::string& field);
  std::unique_ptr<TVexSQLUnion> ParseAgain();
  // The value of an outer column of OuterColumns_ (by number) for the current outer row, read
  // through a column reference bound once to the outer operator.
  TVexVariant& OuterColumnValue(size_t no, TVexDataType& dataType) const;
  // The value an outer column has now: fixed by an enclosing subquery, or the outer row's.
  TVexVariant& CurrentValue(const TVexColumnName& name, TVexDataType& dataType) const;
  // The outer row's values of the outer columns, byte for byte (type, null mark, bytes).
  std::string OuterKey() const;
  // What one run answered, kept by the outer values it ran with.
  struct TAnswer {
    int64_t RowCount = 0;
    std::vector<TVexVariant> Values;
    TVexVariant First;
    TVexDataType DataType = vdtUnknown;
  };
  std::unordered_map<std::string, TAnswer> Answers_;
  size_t KeptValues_ = 0;
  bool Checked_ = false;
  bool Correlated_ = false;
  TVexLexer* Lexer_ = nullptr;
  TVexQueryLink* Query_ = nullptr;
  int32_t StartCommand_ = -1;
  int32_t StartPosition_ = -1;
  const uint8_t* OuterBuffer_ = nullptr;
  mutable bool OuterKnown_ = false;
  mutable std::vector<TVexColumnName> OuterColumns_;
  bool Ran_ = false;
  int64_t RowCount_ = 0;
  std::vector<TVexVariant> Values_;  // the first column; sorted, NULLs dropped
  TVexDataType DataType_ = vdtUnknown;
};
