// Evaluation of the date and time functions. TODATE gives a value of its format's result type
// (DATE, TIME or DATETIME), so that values and the declared type agree; a text that does not
// fit the format is a conversion error.
#include "engine/sql/expressions/VexExprNodeDateFunction.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "platform/Exception.h"

namespace {

// The local date and time now.
TDateTime LocalNow() {
  // The seconds and the millisecond part come from one clock reading, so they agree.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                         now.time_since_epoch()).count() % 1000);
  std::tm local{};
  // localtime_r breaks the seconds down in the local time zone.
  localtime_r(&seconds, &local);
  TDateTime date = 0, time = 0;
  TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
  // A leap second (tm_sec 60) is held at 59 so that encoding the time succeeds.
  TryEncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), ms, time);
  // Date and time are encoded separately and then combined into one value.
  return CombineDateAndTime(date, time);
}

// A date, time or date-time value (a text is read as a date-time) as the platform value.
TDateTime DateTimeOf(const TVexVariant& v) {
  // A date or a time is read in its own type; any other storage type, text included, is read as a
  // date-time.
  switch (v.StorageType()) {
    case vstDate: return v.AsDate();
    case vstTime: return v.AsTime();
    default: return v.AsDateTime();
  }
}

// Clearing to the type's storage first makes the value carry the declared type; any type but DATE
// or TIME is stored as DATETIME.
void SetDateTimeValue(TVexVariant& value, TVexDataType type, TDateTime when) {
  switch (type) {
    case vdtDate:
      value.Clear(vstDate);
      value.SetAsDate(when);
      break;
    case vdtTime:
      value.Clear(vstTime);
      value.SetAsTime(when);
      break;
    default:
      value.Clear(vstDateTime);
      value.SetAsDateTime(when);
      break;
  }
}

}  // namespace

TVexVariant& TVexExprNodeDateFunction::GetValue() {
  switch (Operator) {
    case eoCurrentTimestamp:
      // Each of the three current-value forms reads the clock anew at every evaluation.
      SetDateTimeValue(Value, vdtDateTime, LocalNow());
      return Value;
    case eoCurrentDate:
      SetDateTimeValue(Value, vdtDate, LocalNow());
      return Value;
    case eoCurrentTime:
      SetDateTimeValue(Value, vdtTime, LocalNow());
      return Value;
    case eoToDate:
      EvaluateToDate();
      return Value;
    case eoToString: {
      const TVexVariant& v = Children.at(0)->GetValue();
      Value.Clear(vstString);
      // A NULL argument gives a NULL STRING.
      if (!v.IsNull()) Value.SetAsString(Formatter->Format(DateTimeOf(v)));
      return Value;
    }
    case eoExtract: {
      const TVexVariant& v = Children.at(0)->GetValue();
      Value.Clear(vstWord);
      if (v.IsNull()) return Value;
      const TDateTime when = DateTimeOf(v);
      int a, b, c, d;
      // Parts up to dpDay come from the date and later ones from the time; the first decoded field
      // serves YEAR and HOUR, the second MONTH and MINUTE, the third DAY and SECOND.
      if (DatePart <= dpDay) DecodeDate(when, a, b, c);
      else DecodeTime(when, a, b, c, d);
      const int part = DatePart == dpYear || DatePart == dpHour     ? a
                       : DatePart == dpMonth || DatePart == dpMinute ? b
                                                                     : c;
      Value.SetAsWord(uint16_t(part));
      return Value;
    }
    default:
      throw EVexException(30130, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

void TVexExprNodeDateFunction::EvaluateToDate() {
  // The format fixes the result type, so NULL and parsed values both carry it.
  const TVexDataType type = Formatter->ResultType();
  TVexVariant text;
  text.Assign(Children.at(0)->GetValue(), true);
  if (text.IsNull()) {
    Value.Clear(DataTypeToStorageType(type));
    return;
  }
  TDateTime when;
  try {
    when = Formatter->Parse(text.AsString());
  } catch (const EVexException&) {
    throw;
  } catch (const Exception&) {
    throw EVexException(30051, "Cannot cast from '%s' to '%s'",
                        {StorageTypeName(text.StorageType()), DataTypeName(type)});
  }
  SetDateTimeValue(Value, type, when);
}

TVexDataType TVexExprNodeDateFunction::GetDataType() {
  switch (Operator) {
    case eoCurrentTimestamp: return vdtDateTime;
    case eoCurrentDate: return vdtDate;
    case eoCurrentTime: return vdtTime;
    case eoToDate: return Formatter->ResultType();
    case eoToString: return vdtString;
    case eoExtract: return vdtWord;
    default:
      throw EVexException(30287, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

int32_t TVexExprNodeDateFunction::GetDataSize() {
  // Only TOSTRING has a size; the other results are of fixed-size types.
  return Operator == eoToString ? Formatter->EstimatedLength() : 0;
}
