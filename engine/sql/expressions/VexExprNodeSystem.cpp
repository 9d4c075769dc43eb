// Evaluation of the system functions, and the registered way LASTAUTOINC opens its table.
#include "engine/sql/expressions/VexExprNodeSystem.h"

#include "engine/base/core/VexExcept.h"
#include "engine/sql/operators/VexTableService.h"

namespace {
// A function-local static, created on first use, so SetAutoIncTableOpener and OpenTable share one
// opener; it starts empty, which OpenTable reads as no opener being registered.
TVexAutoIncTableOpener& Opener() {
  static TVexAutoIncTableOpener opener;
  return opener;
}
}  // namespace

// Replaces any opener set before; only later OpenTable calls see the new one.
void SetAutoIncTableOpener(TVexAutoIncTableOpener opener) {
  Opener() = std::move(opener);
}

TVexExprNodeSystem::~TVexExprNodeSystem() = default;

void TVexExprNodeSystem::OpenTable(const std::string& databaseName, bool inMemory,
                                   TVexTableService* service) {
  // Once true, InMemory stays true: a later call with inMemory false cannot clear it.
  InMemory = InMemory || inMemory;
  if (service) Table = service->OpenAutoIncTable(TableName, InMemory);
  // The registered opener is tried only when no service was passed or the service gave no table.
  if (!Table) {
    if (!Opener()) throw EVexException(30036, "Not implemented yet");
    Table = Opener()(databaseName, TableName, InMemory);
  }
  // An opener that returns null raises the same error as a missing opener.
  if (!Table) throw EVexException(30036, "Not implemented yet");
  FieldType = Table->FieldType(FieldName);
  if (FieldType == vdtUnknown) throw EVexException(30337, "Field '%s' not found", {FieldName});
}

TVexVariant& TVexExprNodeSystem::GetValue() {
  switch (Operator) {
    case eoRowNum:
      Value.Clear(vstInteger);
      // Counter is raised before use, so the first evaluation gives 1 and the second 2; nothing
      // here resets it.
      Value.SetAsInteger(++Counter);
      return Value;
    case eoLastAutoInc:
      if (!Table) throw EVexException(30036, "Not implemented yet");
      Value.Clear(vstLargeInt);
      // Read on every evaluation, so the value follows rows added after OpenTable.
      Value.SetAsLargeInt(Table->LastAutoInc(FieldName));
      return Value;
    default:
      throw EVexException(30338, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}

TVexDataType TVexExprNodeSystem::GetDataType() {
  switch (Operator) {
    case eoRowNum: return vdtInteger;
    case eoLastAutoInc: return FieldType;
    default:
      throw EVexException(30338, "Unknown operator: '%s'", {ExprOperatorText(Operator)});
  }
}
