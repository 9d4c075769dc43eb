// The import's work without its window: the statements it sends to the licence source, in its
// order and with its parameters, and (for the whole import) the statements it sends to the
// server database in one transaction. The tool's own procedure is a method of its main window
// (it logs to the window's list, moves its progress bar and processes window messages), so
// this is a faithful copy of its steps rather than the same code.
#pragma once

#include <cstdint>

class ILicenseQuery;
class TADOConnection;

struct TImportFigures {
  int64_t Licences = 0;  // IDs of the ID list
  int64_t JoinRows = 0;  // rows of the per-licence statements
  int64_t Imported = 0;
  int64_t Skipped = 0;
  int64_t Titles = 0;  // title rows written to the server
  uint64_t Check = 0;  // a sum over every value read from the source
};

// The read side: the ID list, then for every licence the licence-with-titles statement with
// its ID parameter, every row and the fields the import reads.
TImportFigures ReadSource(ILicenseQuery& source);

// The whole import into an open server connection.
TImportFigures ImportInto(ILicenseQuery& source, TADOConnection& server);
