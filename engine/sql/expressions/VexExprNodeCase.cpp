// Evaluation of CASE and COALESCE. A simple CASE compares its input with each WHEN value in
// the normal NULL mode (NULL matches NULL), ignoring case; a searched CASE takes the first
// true condition; without a match the ELSE result or NULL.
#include "engine/sql/expressions/VexExprNodeCase.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexTypePromotion.h"
#include "engine/sql/expressions/VexExprResultShape.h"

TVexVariant& TVexExprNodeCase::GetValue() {
  // COALESCE yields the first non-NULL item in child order, and the items after it are not
  // evaluated; when all are NULL, the value is cleared but keeps its last storage type.
  if (Coalesce) {
    for (auto& c : Children) {
      const TVexVariant& v = c->GetValue();
      if (!v.IsNull()) {
        Value.Assign(v, true);
        return Value;
      }
    }
    Value.Clear(Value.StorageType());
    return Value;
  }
  // pairsEnd leaves out the ELSE child: with an input, two pairs and an ELSE (6 children), the
  // WHEN values sit at 1 and 3.
  const size_t first = HasInput ? 1 : 0;
  const size_t pairsEnd = Children.size() - (HasElse ? 1 : 0);
  TVexVariant input;
  // The input is evaluated once and copied, so every WHEN is compared with the same value.
  if (HasInput) input.Assign(Children[0]->GetValue(), true);
  // The bound i + 2 <= pairsEnd stops before a WHEN that has no THEN after it.
  for (size_t i = first; i + 2 <= pairsEnd; i += 2) {
    const TVexVariant& when = Children[i]->GetValue();
    // A searched WHEN matches only when true; an unknown condition counts as no match.
    const bool match = HasInput ? input.Compare(when, false, false, true) == 0
                                : TruthOf(when) == TVexTruth::True;
    if (match) {
      Value.Assign(Children[i + 1]->GetValue(), true);
      return Value;
    }
  }
  if (HasElse) Value.Assign(Children.back()->GetValue(), true);
  else Value.Clear(Value.StorageType());
  return Value;
}

std::vector<size_t> TVexExprNodeCase::Results() const {
  std::vector<size_t> results;
  if (Coalesce) {
    for (size_t i = 0; i < Children.size(); ++i) results.push_back(i);
    return results;
  }
  const size_t pairsEnd = Children.size() - (HasElse ? 1 : 0);
  // Each THEN value sits one past its WHEN: at 2, 4, ... with an input, at 1, 3, ... without.
  for (size_t i = (HasInput ? 1 : 0) + 1; i < pairsEnd; i += 2) results.push_back(i);
  if (HasElse) results.push_back(Children.size() - 1);
  return results;
}

TVexDataType TVexExprNodeCase::GetDataType() {
  TVexDataType type = vdtUnknown;
  for (size_t i : Results()) {
    const TVexDataType t = Children[i]->GetDataType();
    // The first result's type seeds the promotion, and each later result is promoted with it.
    type = type == vdtUnknown ? t : PromoteDataTypes(type, t);
  }
  if (type == vdtUnknown) throw EVexException(30283, "Cannot determine expression type");
  return type;
}

int32_t TVexExprNodeCase::GetDataSize() {
  const std::vector<size_t> results = Results();
  // The casts are inserted before the sizes are read, so every size is that of a result already
  // converted to the node's type.
  CastChildrenTo(*this, GetDataType(), results);
  int32_t size = 0;
  for (size_t i : results) size = std::max(size, Children[i]->GetDataSize());
  return size;
}
