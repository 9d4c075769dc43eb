// Select-list items own their computed expression.
#include "engine/sql/commands/VexSelectListItem.h"

#include "engine/sql/expressions/VexExpression.h"

// The special members are defaulted here, where TVexExpression is a complete type, so the
// unique_ptr member can destroy and move it.
TVexSelectListItem::TVexSelectListItem() = default;
TVexSelectListItem::~TVexSelectListItem() = default;
TVexSelectListItem::TVexSelectListItem(TVexSelectListItem&&) noexcept = default;
TVexSelectListItem& TVexSelectListItem::operator=(TVexSelectListItem&&) noexcept = default;
