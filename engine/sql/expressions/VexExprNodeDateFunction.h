// Date and time function nodes: the current date and time, TODATE and TOSTRING through a date
// format, and EXTRACT of a part of a date or time.
#pragma once

#include <memory>

#include "engine/base/values/VexDateFormat.h"
#include "engine/sql/expressions/VexExprNode.h"

// Codes 40 to 45.
class TVexExprNodeDateFunction : public TVexExprNode {
 public:
  enum TDatePart : uint8_t { dpYear, dpMonth, dpDay, dpHour, dpMinute, dpSecond };
  explicit TVexExprNodeDateFunction(uint8_t op) : TVexExprNode(op) {}
  TVexVariant& GetValue() override;
  // TODATE: the format's result type; TOSTRING: STRING; EXTRACT: WORD.
  TVexDataType GetDataType() override;
  // TOSTRING: the estimated length of the format's texts.
  int32_t GetDataSize() override;

  uint8_t DatePart = dpYear;               // EXTRACT
  std::unique_ptr<TDateFormater> Formatter;  // TODATE and TOSTRING

 private:
  void EvaluateToDate();
};
