// Column and index clauses of table statements as written: a column definition whose members
// each carry a flag telling whether the statement gave them, and an index clause with its
// columns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/values/VexTypes.h"
#include "engine/base/values/VexVariant.h"

// One column definition; only the members whose flag is set are applied to a field.
struct TSQLFieldDef {
  std::string Name;
  uint8_t IfNotExists = 0;
  TVexDataType DataType = vdtUnknown;
  int32_t Size = 0;
  uint8_t Required = 0;
  int64_t AutoIncStep = 1;
  int64_t AutoIncInitial = 0;
  int64_t AutoIncMin = 0;
  int64_t AutoIncMax = INT64_MAX;
  uint8_t AutoIncCycled = 0;
  int32_t BlobBlockSize = 0;
  uint8_t BlobCompressionAlgorithm = 0;
  uint8_t BlobCompressionMode = 0;
  TVexVariant DefaultValue;
  TVexVariant MinValue;
  TVexVariant MaxValue;

  bool HasDataType = false, HasSize = false, HasRequired = false;
  bool HasAutoIncStep = false, HasAutoIncInitial = false, HasAutoIncMin = false,
       HasAutoIncMax = false, HasAutoIncCycled = false;
  bool HasBlobBlockSize = false, HasBlobCompressionAlgorithm = false,
       HasBlobCompressionMode = false;
  bool HasDefaultValue = false, HasMinValue = false, HasMaxValue = false;
};

class TSQLFieldDefs {
 public:
  TSQLFieldDef& Add() { return *Items_.emplace_back(std::make_unique<TSQLFieldDef>()); }
  int32_t Count() const { return int32_t(Items_.size()); }
  TSQLFieldDef& Items(int32_t index) const { return *Items_[size_t(index)]; }

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> Items_;
};

struct TVexIndexField {
  std::string Name;
  uint8_t Descending = 0;
  uint8_t CaseInsensitive = 0;
};

// One index clause of a column list.
struct TVexIndexSpec {
  std::string Name;  // empty when not written
  uint8_t Unique = 0;
  uint8_t Primary = 0;
  std::vector<TVexIndexField> Columns;
};
