// TVexAOGroupBy: the group operator. Its input is read in the order of the group fields; each
// run of rows with equal group fields (NULL equal to NULL) is one group, for which the
// aggregates are reset, accumulated over the run and produced as one row.
#pragma once

#include <memory>
#include <vector>

#include "engine/sql/operators/VexAO.h"

class TVexAOGroupBy : public TVexAO {
 public:
  TVexAOGroupBy(TVexTableService& service, std::unique_ptr<TVexAO> input, TVexSelectList& items,
                const std::vector<TVexColumnName>& groupFields);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalRecordCount() override { return 0; }
  void SetSelectList(TVexSelectList& items, bool distinct) override;
  void Execute() override;

  // Item numbers of the group fields.
  std::vector<int32_t> GroupItems;

 private:
  void NextGroup();
  bool SameGroup();
  void ForEachRoot(void (*action)(TVexExprNode&));
  TVexMemoryBlock GroupRow_;
  bool InputValid_ = false;
  bool HasGroup_ = false;
  bool Started_ = false;
  std::vector<int32_t> GroupFieldNos_;  // physical fields in the input's cursor
  TVexVariant A_, B_;
};
