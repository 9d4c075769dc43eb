// Evaluation of comparisons and Boolean nodes: the NULL modes of comparisons, the
// three-valued AND, OR and NOT, list membership, ranges, patterns and NULL tests.
#include "engine/sql/expressions/VexExprNodeComparison.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueCompare.h"
#include "engine/sql/expressions/VexExprNodeLeaves.h"
#include "engine/sql/expressions/VexExprNodeSubquery.h"

// In raw mode a result above 2 marks a NULL operand and is false before the switch, so even <> is
// false.
bool ComparisonHolds(uint8_t op, int r, bool raw) {
  if (raw && r > 2) return false;
  switch (op) {
    case eoEqual: return r == 0;
    case eoNotEqual: return r != 0;
    // The codes follow the folded result: 1 is less, 2 is greater.
    case eoGreater: return r == 2;
    case eoLess: return r == 1;
    case eoGreaterOrEqual: return r == 0 || r == 2;
    case eoLessOrEqual: return r == 0 || r == 1;
    default:
      throw EVexException(30117, "Unknown operator: '%s'", {ExprOperatorText(op)});
  }
}

TVexVariant& TVexExprNodeComparison::GetValue() {
  // A comparison needs exactly two operands; any other count is reported as an unknown operator.
  if (Children.size() != 2) throw EVexException(30117, "Unknown operator: '%s'",
                                                {ExprOperatorText(Operator)});
  if (Quantifier != 0) {
    // ALL / ANY over the rows of a subquery.
    auto* subquery = dynamic_cast<TVexExprNodeSubquery*>(Children[1].get());
    if (!subquery) throw EVexException(30117, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
    // Quantifier 1 asks for ALL and 2 for ANY; the subquery answers in three values, and Unknown
    // becomes a NULL logical.
    const TVexTruth t = subquery->CompareQuantified(Children[0]->GetValue(), Operator,
                                                    Quantifier == 1, CaseInsensitive);
    if (t == TVexTruth::Unknown) SetUnknown();
    else SetLogical(t == TVexTruth::True);
    return Value;
  }
  // The integer shortcut is tried first and declines whenever either side needs a variant.
  if (TVexTruth t; ReadTruth(t)) {
    SetLogical(t == TVexTruth::True);
    return Value;
  }
  const TVexVariant& left = Children[0]->GetValue();
  const TVexVariant& right = Children[1]->GetValue();
  // SqlNulls selects raw NULL mode for the variant compare, and ComparisonHolds maps its code to
  // the operator's truth.
  const int r = left.Compare(right, SqlNulls, PartialCompare, CaseInsensitive);
  SetLogical(ComparisonHolds(Operator, r, SqlNulls));
  return Value;
}

bool TVexExprNodeComparison::ReadTruth(TVexTruth& truth) {
  // Two integers (a column and a constant, say) compare by value straight from their bytes;
  // anything else, a NULL among them, goes through the variants.
  int64_t a, b;
  // ReadInteger fails for a NULL or non-integer child, which hands the comparison back to
  // GetValue.
  if (Quantifier != 0 || Children.size() != 2 || !Children[0]->ReadInteger(a) ||
      !Children[1]->ReadInteger(b))
    return false;
  // Both operands are non-NULL here, so only the three ordering codes arise and raw mode changes
  // nothing.
  const int r = a < b ? vcrLess : b < a ? vcrGreater : vcrEqual;
  truth = ComparisonHolds(Operator, r, SqlNulls) ? TVexTruth::True : TVexTruth::False;
  return true;
}

bool TVexExprNodeBoolean::ReadTruth(TVexTruth& truth) {
  // Only AND and OR have a shortcut; NOT and every other operator go through GetValue.
  if (Operator != eoAnd && Operator != eoOr) return false;
  // Decided as GetValue decides it, when every operand that is read answers without a variant.
  const bool isAnd = Operator == eoAnd;
  for (auto& c : Children) {
    TVexTruth t;
    // A single operand that cannot answer directly sends the whole node back to GetValue.
    if (!c->ReadTruth(t)) return false;
    // AND stops at the first operand that is not true, OR at the first true one; e.g. a = 1 AND b
    // = 2 with a = 0 is false without reading b.
    if ((t == TVexTruth::True) != isAnd) {
      truth = isAnd ? TVexTruth::False : TVexTruth::True;
      return true;
    }
  }
  truth = isAnd ? TVexTruth::True : TVexTruth::False;
  return true;
}

namespace {
// Outer references belong to an enclosing query, so they are never counted as a column of either
// source.
const TVexExprNodeField* PlainColumn(const TVexExprNode& node) {
  const auto* field = dynamic_cast<const TVexExprNodeField*>(&node);
  return field && !field->IsOuterReference ? field : nullptr;
}
}  // namespace

bool TVexExprNodeComparison::IsJoinCondition(const TVexColumnSource& left,
                                             const TVexColumnSource& right) const {
  // Only an unquantified equality of two operands can be a join condition.
  if (Operator != eoEqual || Quantifier != 0 || Children.size() != 2) return false;
  const TVexExprNodeField* a = PlainColumn(*Children[0]);
  const TVexExprNodeField* b = PlainColumn(*Children[1]);
  if (!a || !b) return false;
  auto side = [&](const TVexExprNodeField& f) {
    // Each column is counted in both sources; more than one match in all is ambiguous, with 10404
    // for the first operand and 10405 for the second.
    const int32_t inLeft = left.CountColumns(f.TableName, f.FieldName);
    const int32_t inRight = right.CountColumns(f.TableName, f.FieldName);
    if (inLeft + inRight > 1)
      throw EVexException(&f == a ? 10404 : 10405, "Ambiguous field reference to '%s'",
                          {f.TableName.empty() ? f.FieldName : f.TableName + "." + f.FieldName});
    // 0 for the left source, 1 for the right, -1 when the column is in neither.
    return inLeft == 1 ? 0 : inRight == 1 ? 1 : -1;
  };
  const int sa = side(*a), sb = side(*b);
  // Both columns must be found and lie in different sources; two columns of the same source do not
  // join them.
  return sa >= 0 && sb >= 0 && sa != sb;
}

TVexVariant& TVexExprNodeBoolean::GetValue() {
  switch (Operator) {
    case eoNot: {
      // NOT keeps unknown as unknown and swaps true and false.
      const TVexTruth t = TruthOf(Children.at(0)->GetValue());
      if (t == TVexTruth::Unknown) SetUnknown();
      else SetLogical(t == TVexTruth::False);
      return Value;
    }
    case eoAnd:
    case eoOr: {
      const bool isAnd = Operator == eoAnd;
      bool unknown = false;
      // Operands are evaluated until one decides; an unknown is remembered, since a later false
      // (AND) or true (OR) still decides the result.
      for (auto& c : Children) {
        const TVexTruth t = TruthOf(c->GetValue());
        if (t == TVexTruth::Unknown) {
          unknown = true;
        } else if ((t == TVexTruth::True) != isAnd) {
          SetLogical(!isAnd);  // AND meets false, OR meets true: decided
          return Value;
        }
      }
      // When no operand decides, any unknown makes the result unknown; otherwise AND is true and
      // OR false, also for no operands.
      if (unknown) SetUnknown();
      else SetLogical(isAnd);
      return Value;
    }
    case eoIn:
    case eoNotIn: {
      // The tested value is copied into Work_, so it stays fixed while the list items are
      // evaluated.
      Work_.Assign(Children.at(0)->GetValue(), true);
      // A NULL tested value makes both IN and NOT IN unknown.
      if (Work_.IsNull()) {
        SetUnknown();
        return Value;
      }
      // A lone subquery child is searched by the subquery itself, which answers in three values.
      if (Children.size() == 2)
        if (auto* subquery = dynamic_cast<TVexExprNodeSubquery*>(Children[1].get())) {
          const TVexTruth t = subquery->Contains(Work_);
          if (t == TVexTruth::Unknown) SetUnknown();
          else SetLogical((t == TVexTruth::True) == (Operator == eoIn));
          return Value;
        }
      bool found = false;
      // The list is scanned in raw NULL mode, ignoring case, up to the first equal item; a NULL
      // item never counts as equal.
      for (size_t i = 1; i < Children.size() && !found; ++i)
        found = Work_.Compare(Children[i]->GetValue(), true, false, true) == vcrEqual;
      SetLogical(found == (Operator == eoIn));
      return Value;
    }
    case eoBetween:
    case eoNotBetween: {
      Work_.Assign(Children.at(0)->GetValue(), true);
      TVexVariant low;
      low.Assign(Children.at(1)->GetValue(), true);
      const TVexVariant& high = Children.at(2)->GetValue();
      // Any NULL among the value and its bounds gives unknown.
      if (Work_.IsNull() || low.IsNull() || high.IsNull()) {
        SetUnknown();
        return Value;
      }
      // Both bounds are inclusive, so 5 BETWEEN 5 AND 7 is true; reversed bounds such as 7 AND 5
      // match nothing.
      const bool inside = Work_.Compare(low, true, false, true) != vcrLess &&
                          Work_.Compare(high, true, false, true) != vcrGreater;
      SetLogical(inside == (Operator == eoBetween));
      return Value;
    }
    case eoLike:
    case eoNotLike:
      EvaluateLike();
      return Value;
    case eoExists: {
      auto* subquery = dynamic_cast<TVexExprNodeSubquery*>(Children.at(0).get());
      if (!subquery) throw EVexException(30116, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
      SetLogical(subquery->HasRows());
      return Value;
    }
    case eoIsNull:
    case eoIsNotNull:
      // IS NULL and IS NOT NULL are never unknown.
      SetLogical(Children.at(0)->GetValue().IsNull() == (Operator == eoIsNull));
      return Value;
    default:
      throw EVexException(30116, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

void TVexExprNodeBoolean::EvaluateLike() {
  Work_.Assign(Children.at(0)->GetValue(), true);
  const TVexVariant& pattern = Children.at(1)->GetValue();
  // A value of unknown storage type takes the pattern's type, so a NULL operand does not stop the
  // promotion from giving a text type.
  const TVexStorageType type = PromoteStorageTypes(
      Work_.StorageType() == vstUnknown ? pattern.StorageType() : Work_.StorageType(),
      pattern.StorageType());
  // This check comes before the NULL test, so a non-text operand raises 30120 even when the
  // pattern is NULL.
  if (!IsTextStorageType(type))
    throw EVexException(30120, "Not string argument in function '%s'", {"LIKE"});
  // A NULL pattern gives unknown, but a NULL value is matched as empty text below, so NULL LIKE
  // '%' is true.
  if (pattern.IsNull()) {
    SetUnknown();
    return;
  }
  bool matches;
  const bool escape = !EscapeText.empty();
  if (IsWideStorageType(type)) {
    const std::u16string value = Work_.IsNull() ? std::u16string() : Work_.AsWideString();
    // Only the first character of EscapeText is used as the escape.
    const std::u16string escapeWide = AnsiToWide(EscapeText);
    matches = VexWideLike(value, pattern.AsWideString(), escape, CaseInsensitive,
                          escape ? escapeWide[0] : u'\0');
  } else {
    const std::string value = Work_.IsNull() ? std::string() : Work_.AsString();
    matches = VexAnsiLike(value, pattern.AsString(), escape, CaseInsensitive,
                          escape ? EscapeText[0] : '\0');
  }
  SetLogical(matches == (Operator == eoLike));
}
