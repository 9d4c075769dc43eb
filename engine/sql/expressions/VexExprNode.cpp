// The base expression node: child walks for the operations that most node kinds pass on, the
// declared-type promotion of children, and the Boolean result helpers.
#include "engine/sql/expressions/VexExprNode.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexTypesRoutines.h"

// Codes without a case here (IN, BETWEEN, CAST, LENGTH, SUBSTRING and the others) fall to
// "unknown". The n-ary sum shows as "+", and a subtracted term (a negate node) as "-".
std::string ExprOperatorText(uint8_t op) {
  switch (op) {
    case eoEqual: return "=";
    case eoNotEqual: return "<>";
    case eoGreater: return ">";
    case eoLess: return "<";
    case eoGreaterOrEqual: return ">=";
    case eoLessOrEqual: return "<=";
    case eoNot: return "NOT";
    case eoAnd: return "AND";
    case eoOr: return "OR";
    case eoLike: return "LIKE";
    case eoNotLike: return "NOT LIKE";
    case eoIsNull: return "IS NULL";
    case eoIsNotNull: return "IS NOT NULL";
    case eoSum: return "+";
    case eoNegate: return "-";
    case eoMultiply: return "*";
    case eoDivide: return "/";
    case eoConcat: return "||";
    case eoUpper: return "UPPER";
    case eoLower: return "LOWER";
    case eoTrim: return "TRIM";
    case eoLTrim: return "LTRIM";
    case eoRTrim: return "RTRIM";
    case eoAggSum: return "SUM";
    case eoAggAvg: return "AVG";
    case eoAggMin: return "MIN";
    case eoAggMax: return "MAX";
    case eoAggCount: return "COUNT";
    case eoAggCountAll: return "COUNT(*)";
    case eoAbs: return "ABS";
    case eoAcos: return "ACOS";
    case eoAsin: return "ASIN";
    case eoAtan: return "ATAN";
    case eoCeil: return "CEIL";
    case eoCos: return "COS";
    case eoExp: return "EXP";
    case eoFloor: return "FLOOR";
    case eoLog: return "LOG";
    case eoPower: return "POWER";
    case eoRand: return "RAND";
    case eoRound: return "ROUND";
    case eoSign: return "SIGN";
    case eoSin: return "SIN";
    case eoSqr: return "SQR";
    case eoSqrt: return "SQRT";
    default: return "unknown";
  }
}

// NULL is tested before AsLogical is read, so a NULL condition stays Unknown rather than reading
// as false.
TVexTruth TruthOf(const TVexVariant& value) {
  if (value.IsNull()) return TVexTruth::Unknown;
  return value.AsLogical() ? TVexTruth::True : TVexTruth::False;
}

TVexExprNode::~TVexExprNode() = default;

// The base walks pass each call on to every child in order; a node kind with its own work
// overrides them.
void TVexExprNode::Prepare() {
  for (auto& c : Children) c->Prepare();
}

// any_of over no children is false, so a leaf is not aggregated unless its own class says so.
bool TVexExprNode::IsAggregated() const {
  return std::any_of(Children.begin(), Children.end(),
                     [](const auto& c) { return c->IsAggregated(); });
}

void TVexExprNode::ResetAggregate() {
  for (auto& c : Children) c->ResetAggregate();
}

void TVexExprNode::Accumulate() {
  for (auto& c : Children) c->Accumulate();
}

void TVexExprNode::BindToCursor(TVexCursor& cursor) {
  for (auto& c : Children) c->BindToCursor(cursor);
}

void TVexExprNode::SetRecordBuffer(const uint8_t* buffer, bool outer) {
  for (auto& c : Children) c->SetRecordBuffer(buffer, outer);
}

// The first child's type is taken as it is, and each later child's type is promoted into it. For
// example, INTEGER then FLOAT gives PromoteDataTypes(INTEGER, FLOAT). A node without children
// throws 30283.
TVexDataType TVexExprNode::GetDataType() {
  TVexDataType type = vdtUnknown;
  for (auto& c : Children) {
    const TVexDataType t = c->GetDataType();
    type = type == vdtUnknown ? t : PromoteDataTypes(type, t);
  }
  if (type == vdtUnknown) throw EVexException(30283, "Cannot determine expression type");
  return type;
}

// Only sum, concatenation and cast nodes with a text result report a size: the sum of their
// children's sizes. For example, texts of sizes 10 and 5 give 15; every other case gives 0.
int32_t TVexExprNode::GetDataSize() {
  if (Operator != eoSum && Operator != eoConcat && Operator != eoCast) return 0;
  if (!IsTextDataType(GetDataType())) return 0;
  int32_t size = 0;
  for (auto& c : Children) size += c->GetDataSize();
  return size;
}

// all_of over no children is true, so a childless node counts as applicable unless it overrides
// this.
bool TVexExprNode::CanBeAppliedTo(const TVexColumnSource& source) const {
  return std::all_of(Children.begin(), Children.end(),
                     [&](const auto& c) { return c->CanBeAppliedTo(source); });
}

void TVexExprNode::ResolvePseudonyms(const TVexSelectList& selectList) {
  for (auto& c : Children) c->ResolvePseudonyms(selectList);
}

bool TVexExprNode::UsesOnlyColumns(const std::vector<TVexColumnName>& names) const {
  return std::all_of(Children.begin(), Children.end(),
                     [&](const auto& c) { return c->UsesOnlyColumns(names); });
}

// The height is recomputed only here, as one more than the tallest child so far; a child that
// grows after being added does not raise it. The returned reference stays valid while the node
// holds the child, because the vector moves pointers, not the nodes.
TVexExprNode& TVexExprNode::AddChild(std::unique_ptr<TVexExprNode> child) {
  Height_ = std::max(Height_, child->Height() + 1);
  Children.push_back(std::move(child));
  return *Children.back();
}

void TVexExprNode::SetLogical(bool value) {
  Value.SetAsLogical(value);
}

// A NULL result keeps the logical storage type, so an unknown truth is still a Boolean value.
void TVexExprNode::SetUnknown() {
  Value.Clear(vstLogical);
}
