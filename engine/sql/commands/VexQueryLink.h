// What statement and expression parsers ask of the query component that runs them: its
// in-memory setting, its database name and the tables the operators read and write. The
// client layer's query implements it.
#pragma once

#include <string>

#include "engine/base/core/VexExcept.h"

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
  // The transaction of the query's database: its start, commit (flush: written through to the
  // disk) and rollback; the database component's errors pass on.
  virtual void StartTransaction() { throw EVexException(30036, "Not implemented yet"); }
  virtual void Commit(bool flush) {
    (void)flush;
    throw EVexException(30036, "Not implemented yet");
  }
  virtual void Rollback() { throw EVexException(30036, "Not implemented yet"); }
};
