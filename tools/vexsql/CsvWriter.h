// Results as CSV (RFC 4180): a header line of the column names, then one line per row, lines
// ended by CR LF; a field holding a comma, a double quote, CR or LF is quoted with its quotes
// doubled; NULL is an empty field, the empty text a quoted empty field ("") so the two differ.
#pragma once

#include <ostream>
#include <string>

#include "tools/vexsql/OutputFormat.h"

class TCsvWriter : public TResultWriter {
 public:
  explicit TCsvWriter(std::ostream& out) : Out_(out) {}
  void BeginResult(const std::vector<std::string>& columns) override;
  void Row(const std::vector<TCell>& cells) override;
  void EndResult() override;

  // One field in CSV form.
  static std::string Field(const std::string& text, bool forceQuotes);

 private:
  std::ostream& Out_;
};
