// One item of a select list (or of a field-name list): a plain column, all columns of a table,
// or a computed expression, with its alias.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TVexExpression;

struct TVexSelectListItem {
  TVexSelectListItem();
  ~TVexSelectListItem();
  TVexSelectListItem(TVexSelectListItem&&) noexcept;
  TVexSelectListItem& operator=(TVexSelectListItem&&) noexcept;

  std::string TableName;
  bool AllColumns = false;  // "table.*"
  std::string FieldName;
  bool IsExpression = false;
  bool Duplicate = false;  // a plain column that appeared before, made a computed item
  std::unique_ptr<TVexExpression> Expression;  // only when IsExpression
  std::string Pseudonym;
};

using TVexSelectList = std::vector<TVexSelectListItem>;
