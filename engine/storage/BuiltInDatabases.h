// The engine's two built-in database objects, the in-memory database ("MEMORY") and the
// temporary database ("TEMP"), registered in the process-wide list at engine start-up.
#pragma once

// Creates both objects and adds them to the process-wide list of database objects.
void RegisterBuiltInDatabases();
