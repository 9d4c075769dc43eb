// The base of every expression-tree node: its children, operation code and last result, the
// operations every node kind answers, and the column sources that column references bind to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/VexTypes.h"
#include "engine/base/values/VexVariant.h"
#include "engine/sql/commands/VexSelectListItem.h"

class TVexCursor;

// Operation codes of the nodes; the code is also the node's display name in messages.
enum TVexExprOperator : uint8_t {
  eoNone = 0,
  eoEqual = 1,
  eoNotEqual = 2,
  eoGreater = 3,
  eoLess = 4,
  eoGreaterOrEqual = 5,
  eoLessOrEqual = 6,
  eoNot = 7,
  eoAnd = 8,
  eoOr = 9,
  eoIn = 10,
  eoNotIn = 11,
  eoExists = 12,
  eoBetween = 13,
  eoNotBetween = 14,
  eoLike = 15,
  eoNotLike = 16,
  eoIsNull = 17,
  eoIsNotNull = 18,
  eoSum = 21,  // n-ary sum
  eoNegate = 22,
  eoMultiply = 23,
  eoDivide = 24,
  eoConcat = 25,
  eoUpper = 26,
  eoLower = 27,
  eoTrim = 28,
  eoLTrim = 29,
  eoRTrim = 30,
  eoLength = 31,
  eoPosition = 32,
  eoSubstring = 33,
  eoAggSum = 34,
  eoAggAvg = 35,
  eoAggMin = 36,
  eoAggMax = 37,
  eoAggCount = 38,
  eoAggCountAll = 39,
  eoCurrentTimestamp = 40,
  eoCurrentDate = 41,
  eoCurrentTime = 42,
  eoToDate = 43,
  eoToString = 44,
  eoExtract = 45,
  eoCast = 46,
  eoLastAutoInc = 47,
  eoMimeToBin = 48,
  eoRowNum = 49,
  eoAbs = 50,
  eoAcos = 51,
  eoAsin = 52,
  eoAtan = 53,
  eoCeil = 54,
  eoCos = 55,
  eoExp = 56,
  eoFloor = 57,
  eoLog = 58,
  eoPower = 59,
  eoRand = 60,
  eoRound = 61,
  eoSign = 62,
  eoSin = 63,
  eoSqr = 64,
  eoSqrt = 65,
};

// The display name of an operation code ("unknown" for codes without one).
std::string ExprOperatorText(uint8_t op);

// Something column references can be resolved against: a relational operator's result
// columns or a cursor's fields.
class TVexColumnSource {
 public:
  virtual ~TVexColumnSource() = default;
  // How many columns have this name, qualified by tableName when it is not empty (names
  // compare without regard to case).
  virtual int32_t CountColumns(const std::string& tableName,
                               const std::string& fieldName) const = 0;
};

// A qualified column name.
struct TVexColumnName {
  std::string TableName;
  std::string FieldName;
  bool operator==(const TVexColumnName&) const = default;
};

// Three-valued truth: NULL stays unknown.
enum class TVexTruth { False, True, Unknown };

class TVexExprNode {
 public:
  explicit TVexExprNode(uint8_t op) : Operator(op) {}
  TVexExprNode(const TVexExprNode&) = delete;
  TVexExprNode& operator=(const TVexExprNode&) = delete;
  virtual ~TVexExprNode();

  // ---- Operations in slot order (those of the relational operators come with them).
  virtual void Prepare();
  // Evaluates the node; the result is the node's own Value, valid until the next evaluation.
  virtual TVexVariant& GetValue() = 0;
  // The node's value as an integer without evaluating it into a variant, for the nodes that
  // hold a stored integer (a column of an integer type, an integer constant); false for a
  // NULL and for every other node, which are read with GetValue.
  virtual bool ReadInteger(int64_t& value) {
    (void)value;
    return false;
  }
  // The truth of a condition node without a variant result, for the comparisons of integers
  // and AND / OR over them; false when the node must be evaluated with GetValue.
  virtual bool ReadTruth(TVexTruth& truth) {
    (void)truth;
    return false;
  }
  virtual void FetchRow() {}
  virtual const TVexVariant* GetRowValue(int32_t) { return nullptr; }
  virtual bool IsAggregated() const;
  virtual bool IsCountAll() const { return false; }
  virtual void ResetAggregate();
  virtual void Accumulate();
  virtual void SetAggregateCount(int32_t) {}
  // Binds column references to the fields of a cursor (outer: the references that do not
  // name one of its fields are left for an outer binding).
  virtual void BindToCursor(TVexCursor& cursor);
  virtual void SetRecordBuffer(const uint8_t* buffer, bool outer);
  virtual TVexDataType GetDataType();
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision() { return 0; }
  // Whether every column the node reads is a column of source.
  virtual bool CanBeAppliedTo(const TVexColumnSource& source) const;
  virtual bool IsJoinCondition(const TVexColumnSource& left, const TVexColumnSource& right) const {
    (void)left, (void)right;
    return false;
  }
  virtual void ResolvePseudonyms(const TVexSelectList& selectList);
  virtual bool UsesOnlyColumns(const std::vector<TVexColumnName>& names) const;

  // ---- Tree building.
  TVexExprNode& AddChild(std::unique_ptr<TVexExprNode> child);
  // Height of the subtree: 1 for a leaf.
  int32_t Height() const { return Height_; }

  std::vector<std::unique_ptr<TVexExprNode>> Children;
  uint8_t Operator;
  TVexVariant Value;
  bool CaseInsensitive = false;
  bool PartialCompare = false;

 protected:
  // A Boolean result: true, false, or NULL (unknown).
  void SetLogical(bool value);
  void SetUnknown();

 private:
  int32_t Height_ = 1;
};

// The three-valued reading of a condition's result: NULL stays unknown.
TVexTruth TruthOf(const TVexVariant& value);
