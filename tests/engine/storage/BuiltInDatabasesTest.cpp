// The built-in databases: registered once however often the registration runs, found by name
// in any letter case, and each the engine of its name.
#include <gtest/gtest.h>

#include "engine/storage/BuiltInDatabases.h"
#include "engine/storage/memory/MemoryDatabaseData.h"
#include "engine/storage/temp/TemporaryDatabaseData.h"

namespace {

TEST(BuiltInDatabasesTest, RegisteredOnceAndFoundInAnyLetterCase) {
  RegisterBuiltInDatabases();
  TVexDatabaseDataList& list = TVexDatabaseDataList::Instance();
  TVexDatabaseData* memory = list.FindByFileName("MEMORY");
  TVexDatabaseData* temp = list.FindByFileName("TEMP");
  ASSERT_NE(memory, nullptr);
  ASSERT_NE(temp, nullptr);
  EXPECT_NE(dynamic_cast<TVexMemoryDatabaseData*>(memory), nullptr);
  EXPECT_NE(dynamic_cast<TVexTemporaryDatabaseData*>(temp), nullptr);
  RegisterBuiltInDatabases();
  for (const char* name : {"memory", "Memory", "mEmOrY"}) EXPECT_EQ(list.FindByFileName(name), memory);
  for (const char* name : {"temp", "Temp", "tEMP"}) EXPECT_EQ(list.FindByFileName(name), temp);
  EXPECT_EQ(list.FindByFileName("TEMPORARY"), nullptr);
  EXPECT_EQ(list.FindByFileName("memory.vex"), nullptr);
}

}  // namespace
