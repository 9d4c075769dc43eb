// Evaluation of the system functions.
#include "engine/sql/expressions/VexExprNodeSystem.h"

#include "engine/base/core/VexExcept.h"

TVexVariant& TVexExprNodeSystem::GetValue() {
  if (Operator != eoRowNum)
    throw EVexException(30338, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  Value.Clear(vstInteger);
  Value.SetAsInteger(++Counter);
  return Value;
}

TVexDataType TVexExprNodeSystem::GetDataType() {
  if (Operator != eoRowNum)
    throw EVexException(30338, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  return vdtInteger;
}
