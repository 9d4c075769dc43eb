// A subquery inside an expression: a scalar operand, an IN list from a query, EXISTS, or the
// right side of a quantified comparison. A subquery that reads only its own tables runs once,
// on first use; its rows are kept (an IN list sorted for searching) for every later row. A
// correlated one (a column qualified by a table of the enclosing query) runs again for every
// row, parsed anew from its text with the outer columns as the current row's values; the
// answers are kept by those values, so a row whose outer values were seen before reuses them.
// Columns of a query further out, used by a subquery nested inside, count as outer columns
// here and reach the nested one as fixed constants.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/expressions/VexExprNode.h"

class TVexAO;
class TVexExprNodeConst;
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
  // The outer columns of the query replaced by the current outer row's values; answers whether
  // there were any.
  bool ReplaceOuterColumns(TVexSQLUnion& query, bool replace,
                           std::vector<TVexColumnName>* names = nullptr) const;
  // The same over one query with the table names of the queries around it that lie inside
  // this subquery (scope); a column of a table outside is an outer column of this subquery.
  bool ReplaceInQuery(TVexSQLUnion& query, const std::vector<std::string>& scope, bool replace,
                      std::vector<TVexColumnName>* names) const;
  // The outer columns of an enclosing subquery's row that reach into this one (a column of a
  // query two or more levels out), as constants fixed when the enclosing one ran.
  struct TFixedColumn {
    TVexColumnName Name;
    TVexVariant Value;
    TVexDataType DataType = vdtUnknown;
  };
  std::vector<TFixedColumn> Fixed_;
  // The outer columns of a nested subquery that name none of the scope's tables.
  static bool ReplaceInQueryReach(const TVexExprNodeSubquery& nested,
                                  const std::vector<std::string>& scope,
                                  std::vector<TVexColumnName>& reaching);
  const TFixedColumn* FindFixed(const std::string& table, const std::string& field) const;
  std::unique_ptr<TVexSQLUnion> ParseAgain();
  // The current outer row's value of an outer column, as a constant.
  std::unique_ptr<TVexExprNodeConst> OuterValue(const TVexExprNodeField& field) const;
  // The outer row's values of the outer columns, byte for byte (type, null mark, bytes).
  std::string OuterKey() const;
  // What one run answered, kept by the outer values it ran with.
  struct TAnswer {
    int64_t RowCount = 0;
    std::vector<TVexVariant> Values;
    TVexVariant First;
    TVexDataType DataType = vdtUnknown;
  };
  std::map<std::string, TAnswer> Answers_;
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
