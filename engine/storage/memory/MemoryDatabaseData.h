// TVexMemoryDatabaseData: the built-in "MEMORY" database, which holds the in-memory tables of
// the process. It lives from engine start-up to shutdown; its tables die with it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/table/VexDatabaseData.h"

class TVexMemoryDatabaseData : public TVexDatabaseData {
 public:
  static constexpr const char* kFileName = "MEMORY";

  TVexMemoryDatabaseData();
  // Frees every remaining table object first.
  ~TVexMemoryDatabaseData() override;

  // A new MEMORY table named after the cursor's table, added to the table list.
  TVexTableData& CreateTableData(TVexCursor& cursor) override;
  // Under the database lock: the counter plus 1 (the first ID is 1).
  int32_t GetNextObjectId() override;
  // The built-in names are found in any letter case.
  bool MatchesFileName(const std::string& fileName) const override;

  int32_t ObjectIdCounter = 0;
  int32_t GrowthStep = 1000;
};
