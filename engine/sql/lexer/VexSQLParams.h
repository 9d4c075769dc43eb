// Named parameter values of an SQL text: the query fills the list before each run, the lexer
// copies each value into the marker that names it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/VexVariant.h"

class TVexSQLParam : public TVexVariant {
 public:
  std::string Name;
};

class TVexSQLParams {
 public:
  int32_t Count() const { return int32_t(Items_.size()); }
  // The parameter at index (from 0); outside the list "List index out of bounds (%d)".
  TVexSQLParam& Items(int32_t index) const;
  // Appends a new empty (NULL) parameter and returns it.
  TVexSQLParam& AddParam();
  void Clear() { Items_.clear(); }
  // The first parameter whose name equals name when both are upper-cased by the locale's rule;
  // null when none.
  TVexSQLParam* FindParam(const std::string& name) const;

 private:
  std::vector<std::unique_ptr<TVexSQLParam>> Items_;
};
