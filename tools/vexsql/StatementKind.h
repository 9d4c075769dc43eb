// What a statement of a script does, as far as the shell needs to know before running it:
// whether it answers with rows, whether it writes to the database, and whether it changes
// rows that the shell then counts.
#pragma once

#include "tools/vexsql/ScriptSplitter.h"

// SELECT without INTO (and a statement that starts with a symbol or a quoted form).
bool StatementYieldsRows(const TScriptStatement& statement);
// Every statement but a SELECT without INTO: INSERT, UPDATE, DELETE, CREATE, ALTER, DROP,
// transactions, SELECT ... INTO and whatever else the engine may know.
bool StatementWrites(const TScriptStatement& statement);
// INSERT, UPDATE and DELETE.
bool StatementChangesRows(const TScriptStatement& statement);
