// TVexAOTable: the leaf operator that reads one table. Its rows always come from the table's
// own cursor, which applies the pushed-down condition (with index searches where it can) and
// delivers rows in the order of the index an ORDER BY chose.
#pragma once

#include <string>

#include "engine/sql/operators/VexAO.h"

class TVexAOTable : public TVexAO {
 public:
  // Opens the table (10303 with the cause when it cannot be opened).
  TVexAOTable(TVexTableService& service, const std::string& databaseFileName,
              const std::string& tableName, const std::string& alias, bool inMemory,
              const std::string& password);
  ~TVexAOTable() override;

  void Execute() override;
  // The table's rows are read again under the condition's new values.
  void Rerun() override;
  void SetSelectList(TVexSelectList& items, bool distinct) override;
};
