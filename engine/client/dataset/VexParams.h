// Parameters of a query: named values in order of first appearance in the SQL text, and the
// parsing of ":name" markers out of that text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/values/VexVariant.h"

class TVexParam {
 public:
  explicit TVexParam(std::string name) : Name(std::move(name)) {}
  std::string Name;
  TVexDataType DataType = vdtUnknown;
  TVexVariant Value;  // NULL until set
  bool Bound = false;

  void SetAsInteger(int64_t value);
  void SetAsString(const std::string& value);
  void SetAsFloat(double value);
  void Clear();
  bool IsNull() const { return Value.IsNull(); }
};

class TVexParams {
 public:
  int32_t Count() const { return int32_t(Items_.size()); }
  TVexParam& operator[](int32_t i) const { return *Items_[size_t(i)]; }
  TVexParam& Add(const std::string& name);
  // Case-insensitive; null when absent.
  TVexParam* FindParam(const std::string& name) const;
  // Raises "Parameter '%s' not found" when absent.
  TVexParam& ParamByName(const std::string& name) const;
  void Clear() { Items_.clear(); }
  // Keeps the values of the parameters whose names are in old.
  void AssignValues(const TVexParams& old);

 private:
  std::vector<std::unique_ptr<TVexParam>> Items_;
};

// The names of the ":name" markers of the text in order of first appearance. Markers inside
// quoted texts and names, and "::", are not parameters.
std::vector<std::string> ParseParamNames(const std::string& text);
