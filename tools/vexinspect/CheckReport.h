// vexinspect --check: the database check of a file opened read-only (a file left by a commit
// cut short is checked as its last committed state), as text and JSON.
#pragma once

#include <string>

#include "engine/storage/file/VexPassword.h"
#include "engine/storage/table/DatabaseCheck.h"

TVexDatabaseCheck CheckDatabaseFile(const std::string& fileName, const TVexPassword& password);

// "Check: clean (N pages reached)" or one line per fault and the leaked pages.
std::string RenderCheckText(const TVexDatabaseCheck& check);
std::string RenderCheckJson(const TVexDatabaseCheck& check);
