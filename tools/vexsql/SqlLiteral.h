// A field's value written as an SQL literal that the engine's parser reads back into the same
// value: texts quoted, numbers in full precision, DATE/TIME/TIMESTAMP literals, TRUE/FALSE,
// NULL, and BLOB, GRAPHIC values as MIMETOBIN('base64').
#pragma once

#include <string>

class TVexField;

// The base64 form (MIME alphabet, padded with "=", no line breaks) of bytes.
std::string Base64(const std::string& bytes);

// The value of the field as UTF-8 SQL text. secondsRounded is set when a time of day had a
// fraction of a second, which the time literals cannot hold (the literal has whole seconds).
// Raises EShellError (an ANSI message, as every exception's) for values no literal can give back: BYTES and VARBYTES (the engine
// converts nothing into them) and floats that are not finite.
std::string SqlLiteral(const TVexField& field, bool& secondsRounded);
