// Accumulation of aggregates over the rows of a group: NULL values skipped (MIN and MAX take
// the first value, NULL too, until a value is held), numeric checks for SUM and AVG, DISTINCT
// through the set of values seen, and the result types.
#include "engine/sql/expressions/VexExprNodeAggregated.h"

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueConvert.h"

void TVexExprNodeAggregated::ResetAggregate() {
  Count = 0;
  Value.Clear(Value.StorageType());
  Sum.Clear(vstFloat);
  Seen_.clear();
}

bool TVexExprNodeAggregated::FirstOccurrence(const TVexVariant& v) {
  if (!Distinct) return true;
  TVexVariant copy;
  copy.Assign(v, true);
  return Seen_.insert(std::move(copy)).second;
}

void TVexExprNodeAggregated::Accumulate() {
  if (Operator == eoAggCountAll) {
    ++Count;
    return;
  }
  const TVexVariant& v = Children.at(0)->GetValue();
  switch (Operator) {
    case eoAggSum:
    case eoAggAvg:
      if (v.IsNull()) return;
      if (!v.IsNumeric())
        throw EVexException(Operator == eoAggSum ? 30132 : 30133,
                            "Not numeric argument in numeric operator '%s'",
                            {ExprOperatorText(Operator)});
      if (!FirstOccurrence(v)) return;
      if (Operator == eoAggSum) {
        if (Count > 0 && !Distinct && Value.StorageType() == vstLargeInt && !Value.IsNull() &&
            IsIntegerStorageType(v.StorageType()) &&
            PromoteStorageTypes(vstLargeInt, v.StorageType()) == vstLargeInt) {
          // An integer added to the integer sum: the 64-bit sum that Add computes, without
          // converting both values first.
          Value.SetAsLargeInt(int64_t(uint64_t(ReadStoredInteger(Value.ValueData(), vstLargeInt)) +
                                      uint64_t(ReadStoredInteger(v.ValueData(), v.StorageType()))));
        } else if (Count == 0) {
          Value.Assign(v, true);
          if (IsIntegerStorageType(Value.StorageType())) Value.CastTo(vstLargeInt);
        } else {
          Value.Add(v);
        }
      } else {
        // Every value joins the sum as FLOAT, so that a CURRENCY or EXTENDED value does not
        // turn the sum (and the FLOAT average) into its own type.
        TVexVariant term;
        term.Assign(v, true);
        term.CastTo(vstFloat);
        if (Count == 0) Sum = std::move(term);
        else Sum.Add(term);
      }
      ++Count;
      return;
    case eoAggMin:
    case eoAggMax:
      if (Value.IsNull()) {
        Value.Assign(v, true);
      } else if (!v.IsNull()) {
        const int r = v.Compare(Value, true, false, true);
        if (r == (Operator == eoAggMin ? 1 : 2)) Value.Assign(v, true);
      }
      if (!v.IsNull()) ++Count;
      return;
    case eoAggCount:
      if (!v.IsNull() && FirstOccurrence(v)) ++Count;
      return;
    default:
      throw EVexException(30134, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

TVexVariant& TVexExprNodeAggregated::GetValue() {
  switch (Operator) {
    case eoAggCount:
    case eoAggCountAll:
      Value.Clear(vstInteger);
      Value.SetAsInteger(Count);
      return Value;
    case eoAggAvg:
      if (Count == 0) {
        Value.Clear(vstFloat);
      } else {
        Value.Assign(Sum, true);
        TVexVariant n;
        n.SetAsInteger(Count);
        Value.Divide(n);
      }
      return Value;
    case eoAggSum:
    case eoAggMin:
    case eoAggMax:
      return Value;
    default:
      throw EVexException(30134, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

TVexDataType TVexExprNodeAggregated::GetDataType() {
  switch (Operator) {
    case eoAggCount:
    case eoAggCountAll:
      return vdtInteger;
    case eoAggAvg:
      return vdtFloat;
    case eoAggSum: {
      const TVexDataType t = Children.at(0)->GetDataType();
      return t == vdtSingle || t == vdtFloat || t == vdtExtended || t == vdtCurrency ? t
                                                                                     : vdtLargeInt;
    }
    case eoAggMin:
    case eoAggMax:
      return Children.at(0)->GetDataType();
    default:
      throw EVexException(30134, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

int32_t TVexExprNodeAggregated::GetDataSize() {
  return Operator == eoAggMin || Operator == eoAggMax ? Children.at(0)->GetDataSize() : 0;
}
