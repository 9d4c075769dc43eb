// A table's definitions as the SQL statements that would create it again: CREATE TABLE with
// its columns, their options and the primary key, then CREATE INDEX for every other index.
// Names are bracketed where the lexer would not read them as plain names. Text is ANSI, as in
// the engine's definitions.
#pragma once

#include <string>

#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/metadata/VexIndexDef.h"

// A name as the SQL lexer reads it back: as it is when it is a plain word and no reserved
// word, else in square brackets with "]" doubled.
std::string SqlName(const std::string& name);

// The statements, each ended by ";" and a line feed. Temporary indexes are left out.
std::string SchemaText(const std::string& tableName, const TVexFieldDefs& fields,
                       const TVexIndexDefs& indexes, const TVexConstraintDefs& constraints);
