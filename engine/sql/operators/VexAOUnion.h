// TVexAOUnion: UNION [ALL], INTERSECT and EXCEPT of two inputs with the same number of
// columns (or the corresponding ones). Rows of both inputs are compared by their values as
// stored in the result's columns; equal rows (NULL equal to NULL) are kept once unless ALL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/VexAO.h"

class TVexAOUnion : public TVexAO {
 public:
  // operation: 0 union, 1 intersect, 2 except.
  TVexAOUnion(TVexTableService& service, std::unique_ptr<TVexAO> left,
              const std::vector<std::string>& columns, bool distinct, bool corresponding,
              int32_t operation, std::unique_ptr<TVexAO> right);

  void Execute() override;

 protected:
  void FillRows(TVexCursor& result, const std::vector<int32_t>& resultFields) override;

 private:
  // Fills the result record from the current row of one input.
  void FillFrom(TVexCursor& result, TVexAO& input, const std::vector<int32_t>& columns);
  std::string RowKey(TVexCursor& result);
  std::vector<int32_t> Columns(TVexAO& input, const std::vector<std::string>& names) const;

  int32_t Operation;
  bool Corresponding;
  std::vector<std::string> ColumnNames_;
  std::vector<int32_t> LeftColumns_;   // item numbers in the executed inputs
  std::vector<int32_t> RightColumns_;
  TVexVariant Work_;
};
