// The built-in TEMP database object.
#include "engine/storage/temp/TemporaryDatabaseData.h"

#include <memory>
#include <mutex>

#include "engine/base/metadata/VexMetaObjectDef.h"
#include "engine/base/table/VexCursor.h"
#include "engine/storage/temp/TemporaryTableData.h"

TVexTemporaryDatabaseData::TVexTemporaryDatabaseData() : TVexDatabaseData(kFileName) {}

TVexTemporaryDatabaseData::~TVexTemporaryDatabaseData() {
  // The tables go before the base object, while the database they refer to is whole.
  while (!Tables.empty()) Tables.pop_back();
}

TVexTableData& TVexTemporaryDatabaseData::CreateTableData(TVexCursor& cursor) {
  std::lock_guard guard(CriticalSection);
  return AddTableData(std::make_unique<TVexTemporaryTableData>(this, cursor.TableName,
                                                               WriteBufferSize, GrowthStep));
}

int32_t TVexTemporaryDatabaseData::GetNextObjectId() {
  std::lock_guard guard(CriticalSection);
  return ++ObjectIdCounter;
}

bool TVexTemporaryDatabaseData::MatchesFileName(const std::string& fileName) const {
  return SameDefName(fileName, FileName);
}
