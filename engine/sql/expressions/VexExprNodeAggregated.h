// Aggregate nodes: SUM, AVG, MIN, MAX, COUNT and COUNT(*), accumulated row by row by a group
// operator (ResetAggregate per group, Accumulate per row, GetValue at the group's end).
#pragma once

#include <set>

#include "engine/sql/expressions/VexExprNode.h"

// Codes 34 to 39. With DISTINCT, a value equal to one already seen in the group (the variant
// comparison, case-sensitive) is not accumulated again.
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
  bool Distinct = false;
  TVexVariant Sum;  // AVG's running sum

 private:
  struct TValueLess {
    bool operator()(const TVexVariant& a, const TVexVariant& b) const {
      return a.Compare(b) == 1;
    }
  };
  // Whether v is new to the group (and remembers it); always true without DISTINCT.
  bool FirstOccurrence(const TVexVariant& v);

  std::set<TVexVariant, TValueLess> Seen_;  // DISTINCT: the group's values so far
};
