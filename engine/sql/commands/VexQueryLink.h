// What statement and expression parsers ask of the query component that runs them: its
// in-memory setting, its database name and the tables the operators read and write. The
// client layer's query implements it.
#pragma once

#include <string>

class TVexTableService;
class TVexDDLService;

class TVexQueryLink {
 public:
  virtual ~TVexQueryLink() = default;
  virtual bool GetInMemory() const = 0;
  virtual std::string GetDatabaseName() const = 0;
  // The tables of the statement's run; null when the component cannot run statements.
  virtual TVexTableService* GetTableService() { return nullptr; }
  // The table operations of table and index statements; null when the component has none.
  virtual TVexDDLService* GetDDLService() { return nullptr; }
};
