// TVexAOJoin: the join operator. Both inputs are read in join-field order and merged: equal
// keys pair (NULL keys never do), a group of equal inner rows is read again for the next outer
// row with the same key, and outer joins add the rows without a partner.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/values/VexVariant.h"
#include "engine/sql/operators/VexAO.h"

enum TVexAOJoinKind : uint8_t { ajkCross = 0, ajkInner = 1, ajkLeft = 2, ajkRight = 3, ajkFull = 4 };

class TVexAOJoin : public TVexAO {
 public:
  // The pairs name a left column and a right column each; condition (may be null) decides
  // pairs beyond the keys.
  TVexAOJoin(TVexTableService& service, std::unique_ptr<TVexAO> left,
             std::unique_ptr<TVexExpression> condition,
             const std::vector<TVexColumnName>& leftNames,
             const std::vector<TVexColumnName>& rightNames, bool natural, uint8_t kind,
             std::unique_ptr<TVexAO> right);
  ~TVexAOJoin() override;

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalRecordCount() override;
  void Execute() override;

  uint8_t Kind;
  std::unique_ptr<TVexExpression> JoinCondition;
  // Item numbers of the join fields in this operator, pair by pair.
  std::vector<int32_t> LeftKeys;
  std::vector<int32_t> RightKeys;

 protected:
  void BindExpressions() override;

 private:
  enum TState : uint8_t { stNewOuter, stInGroup, stAfterGroup, stNextOuter, stDone };
  // One pass of the merge: outer rows against the inner input's groups.
  struct TPass {
    TVexAO* Outer = nullptr;
    TVexAO* Inner = nullptr;
    const std::vector<int32_t>* OuterKeys = nullptr;
    const std::vector<int32_t>* InnerKeys = nullptr;
    bool EmitPairs = true;
    bool EmitUnmatched = false;
  };
  void StartPass(int pass);
  // Moves to the next output row; false at the end.
  bool Produce();
  // The raw comparison of the outer row's keys with the inner row's (0 equal, 1 outer less,
  // 2 outer greater, 3 outer NULL, 4 inner NULL, 5 both NULL); a side at its end is NULL.
  int CompareKeys(const uint8_t* outerRow, const uint8_t* innerRow);
  bool OuterMatchesGroup();
  void SaveGroupKey();
  bool ConditionHolds();
  void ShowRow(bool outerPresent, bool innerPresent);
  void Read(TVexVariant& value, int32_t itemNo, const uint8_t* row);

  std::vector<TPass> Passes_;
  int PassNo_ = 0;
  TState State_ = stDone;
  bool OuterValid_ = false;
  bool InnerValid_ = false;
  bool Matched_ = false;
  bool AdvanceInner_ = false;
  bool GroupValid_ = false;
  TVexMemoryBlock GroupPosition_;
  std::vector<TVexVariant> GroupKey_;
  TVexVariant A_, B_;
};
