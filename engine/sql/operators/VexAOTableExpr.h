// TVexAOTableExpr: the computing operator over one input. It presents the input's columns,
// computes the select list's expressions, and applies a condition, DISTINCT and TOP while it
// materialises.
#pragma once

#include <memory>

#include "engine/sql/operators/VexAO.h"

class TVexAOTableExpr : public TVexAO {
 public:
  TVexAOTableExpr(TVexTableService& service, std::unique_ptr<TVexAO> input);

  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override;
  int64_t InternalRecordCount() override;
  void SetTop(int64_t first, int64_t count) override;

 protected:
  // Over a table, its rows come from the table cursor's forward scan.
  void FillRows(TVexCursor& result, const std::vector<int32_t>& resultFields) override;
};
