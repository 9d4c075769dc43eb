// Loading a CSV file into a table. A table that does not exist is made from the file's first
// line, the header: one text column per name, STRING as long as the column's longest value
// (MEMO beyond 1000 characters). Into a table that exists the values go by position, and a
// first line that repeats the table's column names is skipped. An empty field is NULL. Text
// goes from UTF-8 into Windows-1252. All rows go in through one parameterised INSERT in one
// transaction: a bad line leaves the database as it was (a table made for the file is
// dropped again).
#pragma once

#include <cstdint>
#include <string>

class TVexDatabase;

// Imports fileName (UTF-8 path) into tableName (ANSI) of the open, writable database; answers
// the number of rows. Raises EShellError naming the file and line of a bad line, with the
// engine's message for a value the table refuses.
int64_t ImportCsv(TVexDatabase& database, const std::string& fileName,
                  const std::string& tableName);
