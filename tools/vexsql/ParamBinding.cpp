// Binding command-line parameters to a query.
#include "tools/vexsql/ParamBinding.h"

#include <charconv>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "tools/vexsql/AnsiText.h"
#include "tools/vexsql/DotCommands.h"

TParamKind ClassifyParamValue(const std::string& value) {
  const char* begin = value.data();
  const char* end = begin + value.size();
  // One leading sign is skipped. A value that is empty, only a sign, or does not start with a
  // digit (".5", "abc") is text.
  const char* digits = begin + (value.size() > 0 && (value[0] == '-' || value[0] == '+'));
  if (digits == end || *digits < '0' || *digits > '9') return TParamKind::Text;
  int64_t integer;
  // from_chars does not accept '+', so it is skipped; '-' is parsed.
  const auto asInteger = std::from_chars(begin + (*begin == '+'), end, integer);
  if (asInteger.ec == std::errc() && asInteger.ptr == end)
    return (*digits == '0' && end - digits > 1) ? TParamKind::Text : TParamKind::Integer;
  double number;
  // Reached when the integer parse failed or stopped early. A value out of the 64-bit range with
  // no '.', 'e' or 'E', such as 20 nines, ends up as text. "1e3" and even "07.5" are floats.
  const auto asFloat = std::from_chars(begin + (*begin == '+'), end, number);
  if (asFloat.ec == std::errc() && asFloat.ptr == end &&
      value.find_first_of(".eE") != std::string::npos)
    return TParamKind::Float;
  return TParamKind::Text;
}

void BindParams(TVexQuery& query, const std::vector<TShellParam>& params) {
  TVexParams& queryParams = query.Params();
  // Every parameter of the query needs a value; shell parameters the query does not use are
  // ignored.
  for (int32_t i = 0; i < queryParams.Count(); ++i) {
    TVexParam& param = queryParams[i];
    const TShellParam* given = nullptr;
    // There is no break, so the last matching name wins. Shell names are converted from UTF-8 to
    // ANSI before both sides are upper-cased.
    for (const TShellParam& p : params)
      if (VexAnsiUpperCase(Utf8ToAnsi(p.Name)) == VexAnsiUpperCase(param.Name)) given = &p;
    if (!given) throw EVexException(30358, "Value for parameter '%s' not found", {param.Name});
    const std::string& value = given->Value;
    // The sign is skipped as in ClassifyParamValue, so the parses below cannot fail and their
    // results go unchecked.
    const char* begin = value.data() + (!value.empty() && value[0] == '+');
    switch (ClassifyParamValue(value)) {
      case TParamKind::Integer: {
        int64_t integer = 0;
        std::from_chars(begin, value.data() + value.size(), integer);
        param.SetAsInteger(integer);
        break;
      }
      case TParamKind::Float: {
        double number = 0;
        std::from_chars(begin, value.data() + value.size(), number);
        param.SetAsFloat(number);
        break;
      }
      case TParamKind::Text: {
        std::string text;
        // Utf8ToAnsiExact fails rather than substituting a character, so the value is refused
        // instead of changed.
        if (!Utf8ToAnsiExact(given->Value, text))
          throw EShellError("the value of parameter " + param.Name +
                            " holds a character that Windows-1252 cannot hold (or is not UTF-8)");
        param.SetAsString(text);
        break;
      }
    }
  }
}
