// Creation and registration of the built-in databases.
#include "engine/storage/BuiltInDatabases.h"

#include <memory>
#include <mutex>

#include "engine/storage/memory/MemoryDatabaseData.h"
#include "engine/storage/temp/TemporaryDatabaseData.h"

void RegisterBuiltInDatabases() {
  static std::mutex mutex;
  std::lock_guard guard(mutex);
  TVexDatabaseDataList& list = TVexDatabaseDataList::Instance();
  if (!list.FindByFileName(TVexMemoryDatabaseData::kFileName))
    list.Add(std::make_unique<TVexMemoryDatabaseData>());
  if (!list.FindByFileName(TVexTemporaryDatabaseData::kFileName))
    list.Add(std::make_unique<TVexTemporaryDatabaseData>());
}
