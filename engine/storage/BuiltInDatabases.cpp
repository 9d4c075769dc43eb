// Registration of the built-in databases. The in-memory and temporary engines are not part of
// this build yet: nothing is registered, and "MEMORY" and "TEMP" are then not found.
#include "engine/storage/BuiltInDatabases.h"

void RegisterBuiltInDatabases() {}
