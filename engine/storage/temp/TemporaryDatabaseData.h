// TVexTemporaryDatabaseData: the built-in "TEMP" database, which holds the temporary tables
// of the process (above all the result tables of queries). It lives from engine start-up to
// shutdown; its tables die with it.
#pragma once

#include <cstdint>
#include <string>

#include "engine/base/table/VexDatabaseData.h"

class TVexTemporaryDatabaseData : public TVexDatabaseData {
 public:
  static constexpr const char* kFileName = "TEMP";

  TVexTemporaryDatabaseData();
  // Frees every remaining table object first.
  ~TVexTemporaryDatabaseData() override;

  // A new TEMP table named after the cursor's table (write buffer 10 rows, growth step 1000),
  // added to the table list.
  TVexTableData& CreateTableData(TVexCursor& cursor) override;
  // Under the database lock: the counter plus 1 (the first ID is 1).
  int32_t GetNextObjectId() override;
  // The built-in names are found in any letter case.
  bool MatchesFileName(const std::string& fileName) const override;

  int32_t ObjectIdCounter = 0;
  int32_t WriteBufferSize = 10;
  int32_t GrowthStep = 1000;
};
