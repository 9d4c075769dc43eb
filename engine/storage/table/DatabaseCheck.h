// The consistency check of a whole database file: every page that the catalogue reaches (map
// pages, internal files, each table's files, record page index and record pages, BLOB page
// index and the page chains of large values) against the free-space map, each record page index entry against its page and the
// table's RecordCount, the order of every page index B-tree, and each table's indexes against
// its rows (every column a field, no repeated key in a unique index). Pages the map marks used
// that nothing reaches are leaked: a transaction that never committed took them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TVexDiskDatabaseCatalog;

struct TVexDatabaseCheck {
  std::vector<std::string> Faults;   // one line per fault found, leaks not included
  std::vector<int32_t> LeakedPages;  // marked used, reached by nothing
  int64_t PagesReached = 0;
  // BLOB pages that neither the BLOB page index nor a record's large value reaches (a value
  // written under the ambiguous identifier 255 by another program) are counted here instead of
  // as leaks.
  int64_t UnfollowedBlobPages = 0;
  bool Clean() const { return Faults.empty() && LeakedPages.empty(); }
};

// Reads the whole database through the catalogue's page manager in the session; changes
// nothing. Structures that cannot be read are reported as faults, not raised.
TVexDatabaseCheck CheckDatabase(TVexDiskDatabaseCatalog& catalog, int32_t sessionId = -2);

// Gives the leaked pages back to the free-space map, but only when the check found no other
// fault (a damaged structure may reach pages the check could not see). Answers the number of
// pages freed. The database must be open for writing by this process alone.
int32_t FreeLeakedPages(TVexDiskDatabaseCatalog& catalog);
