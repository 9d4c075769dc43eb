// What statement and expression parsers ask of the query component that runs them: its
// in-memory setting and its database name. The client layer's query implements it.
#pragma once

#include <string>

class TVexQueryLink {
 public:
  virtual ~TVexQueryLink() = default;
  virtual bool GetInMemory() const = 0;
  virtual std::string GetDatabaseName() const = 0;
};
