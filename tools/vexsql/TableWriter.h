// Results as an aligned table: a frame of "+", "-" and "|" around the column names and the
// rows, each column as wide as its widest value; numbers right-aligned, everything else
// left-aligned, NULL empty. A value with line breaks takes several lines of its row. The rows
// of a result are held until it ends, since the widths depend on all of them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tools/vexsql/OutputFormat.h"

class TTableWriter : public TResultWriter {
 public:
  explicit TTableWriter(std::ostream& out) : Out_(out) {}
  void BeginResult(const std::vector<std::string>& columns) override;
  void Row(const std::vector<TCell>& cells) override;
  void EndResult() override;

  // Characters shown on a terminal for UTF-8 text (code points).
  static size_t DisplayWidth(const std::string& utf8);

 private:
  struct TLines {
    std::vector<std::string> Lines;
    bool RightAligned = false;
  };
  static TLines Split(const TCell& cell);
  void WriteRow(const std::vector<TLines>& row);
  void WriteRule();

  std::ostream& Out_;
  std::vector<TLines> Header_;
  std::vector<std::vector<TLines>> Rows_;
  std::vector<size_t> Widths_;
};
