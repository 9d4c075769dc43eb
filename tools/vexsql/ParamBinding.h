// Binding the shell's -p NAME=VALUE parameters to a query's parameters: a value written as a
// whole number (no leading zero, within 64 bits) binds as an integer, one with a decimal point
// or an exponent as a float, anything else as text (UTF-8 converted to Windows-1252).
#pragma once

#include <string>
#include <vector>

#include "engine/client/dataset/VexQuery.h"
#include "tools/vexsql/ShellOptions.h"

enum class TParamKind { Integer, Float, Text };

TParamKind ClassifyParamValue(const std::string& value);

// Binds every parameter of the query from params (names compared without regard to letter
// case; the last of equal names wins). A parameter of the query that params does not name
// raises 30358 "Value for parameter '%s' not found" rather than running with NULL; a text
// with a character Windows-1252 cannot hold raises EShellError rather than binding another.
void BindParams(TVexQuery& query, const std::vector<TShellParam>& params);
