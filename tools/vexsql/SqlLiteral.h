// A field's value written as an SQL literal that the engine's parser reads back into the same
// value: texts quoted, numbers in full precision, DATE/TIME/TIMESTAMP literals (with the
// milliseconds), TRUE/FALSE, NULL, and BLOB, GRAPHIC, BYTES, VARBYTES values (and MEMO texts
// whose line breaks are not all CR LF) as MIMETOBIN('base64').
#pragma once

#include <string>

class TVexField;

// The base64 form (MIME alphabet, padded with "=", no line breaks) of bytes.
std::string Base64(const std::string& bytes);

// What a literal could not give back exactly (each flag set, never cleared).
struct TLiteralNotes {
  // A text outside MEMO had a line break other than CR LF: every line break of a statement's
  // text reaches the engine as CR LF. (MEMO texts with such breaks are written as
  // MIMETOBIN('base64') of their bytes, which the engine stores as they are.)
  bool LineBreaksChanged = false;
};

// The value of the field as UTF-8 SQL text. Raises EShellError (an ANSI message, as every
// exception's) for values no literal can give back: floats that are not finite.
std::string SqlLiteral(const TVexField& field, TLiteralNotes& notes);
