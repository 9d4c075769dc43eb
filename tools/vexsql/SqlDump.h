// The SQL text that recreates tables of a database: their CREATE TABLE and CREATE INDEX
// statements, then every row as an INSERT statement inside one transaction, and for an
// autoincrement column whose counter stands above its values, a row given the counter's
// value and deleted again, so that the copy hands out the same next value.
#pragma once

#include <string>
#include <vector>

class TVexDatabase;

struct TSqlDump {
  std::string Sql;                    // UTF-8
  std::vector<std::string> Warnings;  // what the text cannot give back exactly (UTF-8)
};

// The dump of the named tables (ANSI names) of the open database. Raises EShellError for a
// value no SQL literal holds (see SqlLiteral) and the engine's errors; nothing is returned
// then, so that no partial dump is ever written.
TSqlDump DumpTables(TVexDatabase& database, const std::vector<std::string>& tables);
