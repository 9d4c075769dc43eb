// The constraint manager: the check of a row against the table's constraints, and the
// naming and resolving of constraint definitions.
#include "engine/base/table/VexConstraintManager.h"

#include <random>

#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/core/VexMemory.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/base/table/VexTableData.h"

namespace {

// A column is found by its field object ID first, and by name only when the ID matches no field,
// so a column whose ID was never resolved can still find its field.
const TVexFieldDef* FieldOfColumn(const TVexFieldDefs& fields, const TVexConstraintColumn& column) {
  if (const TVexFieldDef* field = fields.FindByObjectID(column.FieldID)) return field;
  return fields.FindByName(column.FieldName);
}

// The field's position in the table's field list, which is the number passed to GetNullBit for its
// null flag.
int32_t FieldPosition(const TVexFieldDefs& fields, const TVexFieldDef& field) {
  return fields.IndexOfObjectID(field.ObjectID);
}

// Column names are joined with commas and no spaces: columns A and B give "A,B", which is used in
// the null-key message.
std::string JoinColumnNames(const TVexConstraintDefUnique& constraint) {
  std::string names;
  for (const TVexConstraintColumn& column : constraint.Columns) {
    if (!names.empty()) names += ",";
    names += column.FieldName;
  }
  return names;
}

// A uniform integer in 0..limit-1 from a generator seeded once per thread; a limit of 65535 gives
// 0 to 65534.
uint32_t RandomBelow(uint32_t limit) {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, limit - 1)(generator);
}

}  // namespace

TVexBaseConstraintManager::TVexBaseConstraintManager(TVexTableData* table)
    : Table(table), ConstraintDefs_(std::make_unique<TVexConstraintDefs>()) {}

TVexBaseConstraintManager::~TVexBaseConstraintManager() = default;

void TVexBaseConstraintManager::AssignDefs(const TVexConstraintDefs& constraintDefs) {
  ConstraintDefs_->AssignDefs(constraintDefs);
}

bool TVexBaseConstraintManager::CheckRecord(int32_t sessionID, const uint8_t* recordBuffer,
                                            bool inserting, const TVexRecordIDBytes& recordID,
                                            bool raiseError) {
  // Without the table or its field manager no field can be located, so the check throws even when
  // raiseError is off.
  if (!Table || !Table->FieldManager) throw EVexException(10378, "Nil pointer occured");
  const TVexFieldDefs& fields = Table->FieldManager->FieldDefs();
  // The first failure: raised, or answered as false.
  auto fail = [&](int32_t code, std::string_view format, std::initializer_list<TVarRec> args) {
    if (raiseError) throw EVexException(code, format, args);
    return false;
  };
  // Whether the row is unique in the constraint's backing index.
  auto isUnique = [&](const TVexConstraintDef& constraint) {
    // An empty table, or one without a record manager, cannot hold a duplicate, so uniqueness
    // holds without probing the index.
    if (!Table->RecordManager || Table->RecordManager->RecordCount == 0) return true;
    if (!Table->IndexManager) throw EVexException(10379, "Nil pointer occured");
    // For a key constraint, References[2] holds the ID of its backing index, which ResolveIds
    // fills in from the index name.
    TVexIndex& index = Table->IndexManager->GetIndex(constraint.References[2].ID);
    if (inserting) return index.CheckUnique(sessionID, recordBuffer);
    // The stored row being replaced.
    TVexMemoryBlock oldRecord(fields.RecordBufferSize() + 7, true);
    TVexNavigationRequest request;
    request.Mode = 0;
    request.RecordID = recordID;
    request.RecordBuffer = oldRecord.Data();
    Table->RecordManager->NavigateRecord(sessionID, request);
    if (request.Result != vnrFound) return index.CheckUnique(sessionID, recordBuffer);
    return index.CheckUniqueOnUpdate(sessionID, oldRecord.Data(), recordBuffer);
  };

  // Constraints are checked in list order, and the first failure ends the check. A failed field
  // lookup or an unknown constraint type throws regardless of raiseError.
  for (int32_t i = 0; i < ConstraintDefs_->Count(); ++i) {
    const TVexConstraintDef& constraint = (*ConstraintDefs_)[i];
    switch (constraint.ConstraintType()) {
      case vctPrimaryKey: {
        const auto& primary = static_cast<const TVexConstraintDefUnique&>(constraint);
        bool allNull = true;
        for (const TVexConstraintColumn& column : primary.Columns) {
          const TVexFieldDef* field = FieldOfColumn(fields, column);
          if (!field) throw EVexException(30025, "Field #%d not found", {column.FieldID});
          // A primary key fails the null test only when every column is NULL: with key columns A
          // and B, a row with A NULL and B set passes on to the uniqueness test.
          if (!GetNullBit(recordBuffer, FieldPosition(fields, *field))) allNull = false;
        }
        if (allNull)
          return fail(30330, "Constraint '%s' violated. Value in field '%s' cannot be null",
                      {constraint.Name, JoinColumnNames(primary)});
        if (!isUnique(constraint))
          return fail(30319, "Primary Key constraint '%s' violated. Duplicate found.",
                      {constraint.Name});
        break;
      }
      case vctUnique: {
        // NULL equals no value, not even another NULL: a key with a NULL column cannot repeat
        // one, so any number of rows may hold it (the index keeps them all the same).
        const auto& unique = static_cast<const TVexConstraintDefUnique&>(constraint);
        bool hasNull = false;
        for (const TVexConstraintColumn& column : unique.Columns) {
          const TVexFieldDef* field = FieldOfColumn(fields, column);
          if (!field) throw EVexException(30025, "Field #%d not found", {column.FieldID});
          if (GetNullBit(recordBuffer, FieldPosition(fields, *field))) hasNull = true;
        }
        if (!hasNull && !isUnique(constraint))
          return fail(30320, "Constraint unique '%s' violated. Duplicate found.",
                      {constraint.Name});
        break;
      }
      case vctNotNull: {
        // For NOT NULL and CHECK, References[2] holds the object ID of the single field concerned.
        const TVexFieldDef* field = fields.FindByObjectID(constraint.References[2].ID);
        if (!field)
          throw EVexException(30024, "Field #%d not found", {constraint.References[2].ID});
        if (GetNullBit(recordBuffer, FieldPosition(fields, *field)))
          return fail(30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                      {constraint.Name, field->Name});
        break;
      }
      case vctCheck: {
        const auto& check = static_cast<const TVexConstraintDefCheck&>(constraint);
        const TVexFieldDef* field = fields.FindByObjectID(constraint.References[2].ID);
        if (!field)
          throw EVexException(30027, "Field #%d not found", {constraint.References[2].ID});
        // A NULL value satisfies a CHECK constraint, because the bounds are only compared against
        // a present value.
        if (GetNullBit(recordBuffer, FieldPosition(fields, *field))) break;
        TVexVariant value;
        value.SetFromBuffer(recordBuffer + field->RecordBufferOffset(), field->RecordBufferSize(),
                            false, field->StorageType());
        // Each bound applies only when it is set. Result 2 from comparing the minimum with the
        // value is reported as the value lying below it, and result 1 from the maximum as the
        // value lying above it.
        if (!check.MinValue.IsNull() && check.MinValue.Compare(value) == 2)
          return fail(30029,
                      "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
                      {constraint.Name, field->Name, check.MinValue.AsString()});
        if (!check.MaxValue.IsNull() && check.MaxValue.Compare(value) == 1)
          return fail(30030,
                      "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
                      {constraint.Name, field->Name, check.MaxValue.AsString()});
        break;
      }
      default:
        throw EVexException(30036, "Not implemented yet");
    }
  }
  return true;
}

void TVexBaseConstraintManager::ResolveIds() {
  // Without a field manager nothing is resolved; without an index manager only the field IDs are.
  if (!Table || !Table->FieldManager) return;
  const TVexFieldDefs& fields = Table->FieldManager->FieldDefs();
  const TVexIndexDefs* indexes = Table->IndexManager ? &Table->IndexManager->IndexDefs() : nullptr;
  for (int32_t i = 0; i < ConstraintDefs_->Count(); ++i) {
    TVexConstraintDef& constraint = (*ConstraintDefs_)[i];
    TVexConstraintReference& about = constraint.References[2];
    // NOT NULL and CHECK name one field in References[2]. Every other type is treated as a key
    // constraint whose References[2] names an index and whose columns name fields. A name that
    // matches nothing leaves its ID unchanged.
    if (constraint.ConstraintType() == vctNotNull || constraint.ConstraintType() == vctCheck) {
      if (const TVexFieldDef* field = fields.FindByName(about.Name)) about.ID = field->ObjectID;
      continue;
    }
    auto& unique = static_cast<TVexConstraintDefUnique&>(constraint);
    if (indexes)
      if (const TVexIndexDef* index = indexes->FindByName(about.Name)) about.ID = index->ObjectID;
    for (TVexConstraintColumn& column : unique.Columns)
      if (const TVexFieldDef* field = fields.FindByName(column.FieldName))
        column.FieldID = field->ObjectID;
  }
}

void TVexBaseConstraintManager::GenerateNames() {
  for (int32_t i = 0; i < ConstraintDefs_->Count(); ++i) {
    TVexConstraintDef& constraint = (*ConstraintDefs_)[i];
    if (!constraint.Name.empty()) continue;
    // Any type other than CHECK takes the C_NotNull kind, and the name is built from References[1]
    // and References[2]: references T and F give "$C_NotNull$T$F".
    const char* kind = constraint.ConstraintType() == vctCheck ? "C_Check" : "C_NotNull";
    const std::string base = std::string("$") + kind + "$" + constraint.References[1].Name + "$" +
                             constraint.References[2].Name;
    std::string name = base;
    // On a clash, a random suffix is added to the base and redrawn until the name is unused among
    // all constraints, including names generated earlier in this loop.
    while (ConstraintDefs_->IndexOfName(name) >= 0)
      name = base + std::to_string(RandomBelow(65535));
    constraint.Name = name;
  }
}
