// The built-in MEMORY database object.
#include "engine/storage/memory/MemoryDatabaseData.h"

#include <memory>
#include <mutex>

#include "engine/base/metadata/VexMetaObjectDef.h"
#include "engine/base/table/VexCursor.h"
#include "engine/storage/memory/MemoryTableData.h"

TVexMemoryDatabaseData::TVexMemoryDatabaseData() : TVexDatabaseData(kFileName) {}

TVexMemoryDatabaseData::~TVexMemoryDatabaseData() {
  // The tables go before the base object, while the database they refer to is whole.
  while (!Tables.empty()) Tables.pop_back();
}

TVexTableData& TVexMemoryDatabaseData::CreateTableData(TVexCursor& cursor) {
  std::lock_guard guard(CriticalSection);
  return AddTableData(std::make_unique<TVexMemoryTableData>(this, cursor.TableName, GrowthStep));
}

int32_t TVexMemoryDatabaseData::GetNextObjectId() {
  std::lock_guard guard(CriticalSection);
  return ++ObjectIdCounter;
}

bool TVexMemoryDatabaseData::MatchesFileName(const std::string& fileName) const {
  return SameDefName(fileName, FileName);
}
