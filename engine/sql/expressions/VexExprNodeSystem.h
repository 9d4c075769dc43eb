// System function nodes: ROWNUM, the running number of the evaluations of the node, and
// LASTAUTOINC, the last autoincrement value a table gave one of its fields.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/sql/expressions/VexExprNode.h"

class TVexTableService;

// A table opened read-only for LASTAUTOINC.
class TVexAutoIncTable {
 public:
  virtual ~TVexAutoIncTable() = default;
  // The declared type of a field; vdtUnknown when the table has no field of that name.
  virtual TVexDataType FieldType(const std::string& fieldName) = 0;
  // The last autoincrement value the table gave the field.
  virtual int64_t LastAutoInc(const std::string& fieldName) = 0;
};

// Opens a table of a database (in memory or on disk) for LASTAUTOINC; the layer that owns
// sessions and tables registers it. Raises the engine's errors for a missing table.
using TVexAutoIncTableOpener = std::function<std::unique_ptr<TVexAutoIncTable>(
    const std::string& databaseName, const std::string& tableName, bool inMemory)>;
void SetAutoIncTableOpener(TVexAutoIncTableOpener opener);

// Codes 47 (LASTAUTOINC) and 49 (ROWNUM).
class TVexExprNodeSystem : public TVexExprNode {
 public:
  explicit TVexExprNodeSystem(uint8_t op) : TVexExprNode(op) {}
  ~TVexExprNodeSystem() override;
  TVexVariant& GetValue() override;
  TVexDataType GetDataType() override;

  // LASTAUTOINC: opens the table and checks the field (30337 "Field '%s' not found"); without
  // a registered opener raises 30036 "Not implemented yet".
  // The query's own way to open tables comes first when it has one.
  void OpenTable(const std::string& databaseName, bool inMemory,
                 TVexTableService* service = nullptr);

  std::string TableName;  // LASTAUTOINC
  std::string FieldName;
  bool InMemory = false;
  std::unique_ptr<TVexAutoIncTable> Table;
  TVexDataType FieldType = vdtUnknown;
  int32_t Counter = 0;  // ROWNUM
};
