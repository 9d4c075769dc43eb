// Results as JSON: one array of objects per statement ("[]" when it has no rows), one object
// per row with the column names as keys; numbers as numbers (values that are not finite as
// null), NULL as null, booleans as true and false, texts and bytes (hexadecimal) as strings.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vexsql/OutputFormat.h"

class TJsonWriter : public TResultWriter {
 public:
  explicit TJsonWriter(std::ostream& out) : Out_(out) {}
  void BeginResult(const std::vector<std::string>& columns) override;
  void Row(const std::vector<TCell>& cells) override;
  void EndResult() override;

  // A JSON string literal of UTF-8 text: quotes, backslashes and control characters escaped,
  // a byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD.
  static std::string Quote(std::string_view utf8);

 private:
  std::ostream& Out_;
  std::vector<std::string> Keys_;  // the quoted column names
  bool FirstRow_ = true;
};
