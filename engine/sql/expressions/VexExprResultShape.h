// What nodes need to give their results one declared type and a bounded size: the limit on
// text sizes, the check of a size, implicit CASTs in front of operands, and whether a subtree
// can be evaluated without a row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/expressions/VexExprNode.h"

// The largest text size, in characters, that CAST and SUBSTRING give a result: a larger text
// could never be held in a record of the largest page.
constexpr int64_t kVexMaxExprTextSize = 65535;

// Raises 30291 when size is not a text size from 1 to kVexMaxExprTextSize; what names the
// function (CAST, SUBSTRING) in the message.
void CheckExprTextSize(int64_t size, const std::string& what);

// Puts a CAST to type in front of each child at the given positions whose type differs. Used
// by nodes whose result takes one declared type.
void CastChildrenTo(TVexExprNode& node, TVexDataType type, const std::vector<size_t>& positions);

// vdtMemo or vdtWideMemo when the text the subtree gives may be longer than any declared size
// (it reads a MEMO or WIDEMEMO column or subquery value that no explicit CAST bounds; wide when
// any such value is wide); vdtUnknown otherwise.
TVexDataType UnboundedTextType(TVexExprNode& node);

// Whether the subtree can be evaluated without a row: no columns, aggregates or subqueries.
bool IsConstantExpression(const TVexExprNode& node);
