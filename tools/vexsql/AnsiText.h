// The engine keeps text in Windows-1252; the shell reads and writes UTF-8. Converting UTF-8
// in must not turn a character Windows-1252 cannot hold into another one unnoticed.
#pragma once

#include <string>
#include <string_view>

// The Windows-1252 form of UTF-8 text; false (out unspecified) when the text is not valid
// UTF-8 or holds a character Windows-1252 cannot hold.
bool Utf8ToAnsiExact(std::string_view text, std::string& out);
