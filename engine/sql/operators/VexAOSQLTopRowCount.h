// TVexAOSQLTopRowCount: the TOP operator, keeping count rows of its input from row first on,
// in the input's order.
#pragma once

#include <memory>

#include "engine/sql/operators/VexAO.h"

class TVexAOSQLTopRowCount : public TVexAO {
 public:
  TVexAOSQLTopRowCount(TVexTableService& service, std::unique_ptr<TVexAO> input);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalRecordCount() override;
  // Always applies; the input is told how many rows at most are needed of it.
  void SetTop(int64_t first, int64_t count) override;
};
