// The engine's two built-in databases, "MEMORY" and "TEMP", created once and kept in the
// process-wide list of database objects.
#pragma once

// Creates and registers the MEMORY database object and then the TEMP one, each only when the
// list does not hold it yet; calling it again changes nothing. The list finds both by name in
// any letter case (TVexDatabaseDataList::FindByFileName).
void RegisterBuiltInDatabases();
