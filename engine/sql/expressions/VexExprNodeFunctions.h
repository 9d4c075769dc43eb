// Function nodes of expression trees: arithmetic (n-ary sum, unary minus, product,
// quotient), string functions (concatenation, case mapping, trimming, LENGTH, POSITION,
// SUBSTRING), aggregates, CASE and COALESCE, and ROWNUM.
#pragma once

#include "engine/sql/expressions/VexExprNode.h"

// Arithmetic operators (codes 21 to 24) and the math functions (50 to 65).
class TVexExprNodeArithmetic : public TVexExprNode {
 public:
  explicit TVexExprNodeArithmetic(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;

  uint8_t RoundingMode = 1;  // ROUND: HALFEVEN unless given

 private:
  void EvaluateMath();
};

class TVexExprNodeStringFunction : public TVexExprNode {
 public:
  explicit TVexExprNodeStringFunction(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;
  int32_t GetDataSize() override;
};

class TVexExprNodeAggregated : public TVexExprNode {
 public:
  explicit TVexExprNodeAggregated(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  bool IsAggregated() const override { return true; }
  bool IsCountAll() const override { return Operator == eoAggCountAll; }
  void ResetAggregate() override;
  void Accumulate() override;
  void SetAggregateCount(int32_t count) override { Count = count; }
  TVexDataType GetDataType() override;
  int32_t GetDataSize() override;
  // An aggregate is computed by a group operator, never from a plain row source.
  bool CanBeAppliedTo(const TVexColumnSource&) const override { return false; }
  bool UsesOnlyColumns(const std::vector<TVexColumnName>&) const override { return true; }

  int32_t Count = 0;
  bool Distinct = false;  // recorded; the accumulation does not consult it
  TVexVariant Sum;        // AVG's running sum
};

// CASE (simple and searched) and COALESCE. Children: [input] (when, then)... [else] for
// CASE; the items for COALESCE.
class TVexExprNodeCase : public TVexExprNode {
 public:
  TVexExprNodeCase() : TVexExprNode(eoNone) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;
  int32_t GetDataSize() override;

  bool HasInput = false;
  bool HasElse = false;
  bool Coalesce = false;
};

// The current date and time (CURRENT_TIMESTAMP, NOW, SYSDATE; CURRENT_DATE; CURRENT_TIME) and
// EXTRACT of a part of a date or time.
class TVexExprNodeDateFunction : public TVexExprNode {
 public:
  enum TDatePart : uint8_t { dpYear, dpMonth, dpDay, dpHour, dpMinute, dpSecond };
  explicit TVexExprNodeDateFunction(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;

  uint8_t DatePart = dpYear;  // EXTRACT
};

class TVexExprNodeSystem : public TVexExprNode {
 public:
  explicit TVexExprNodeSystem(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override { return vdtInteger; }

  int32_t Counter = 0;  // ROWNUM
};

// CAST: the argument converted to a declared type; texts cut to the size (child 1 when
// given, else 4096 characters).
class TVexExprNodeCast : public TVexExprNode {
 public:
  TVexExprNodeCast() : TVexExprNode(eoCast) {}
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override { return TargetType; }
  int32_t GetDataSize() override;

  TVexDataType TargetType = vdtUnknown;
  bool HasSize = false;
};
