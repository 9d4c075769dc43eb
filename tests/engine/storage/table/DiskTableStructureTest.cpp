// Disk tables whose structure is given or changed: PRIMARY KEY and UNIQUE constraints handed to
// table creation, emptying and renaming only while nobody else uses the table, and a table
// version that moves on across emptying.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/base/metadata/VexConstraintDef.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/storage/DiskTableConnection.h"

namespace {

using DiskTableStructureTest = TDiskDatabaseTest;

// Table T (K INTEGER, U INTEGER) created with the primary index PK_T on K and the unique index
// UX on U, and with the PRIMARY KEY and UNIQUE constraints that name them.
void CreateWithKeyConstraints(TConnection& conn) {
  TVexFieldDefs fields;
  AddField(fields, "K", vdtInteger);
  AddField(fields, "U", vdtInteger);
  TVexIndexDefs indexes;
  TVexIndexDef& primary = indexes.AddIndexDef();
  primary.Name = "PK_T";
  primary.SetColumns({"K"}, {""}, {""});
  primary.Unique = 1;
  primary.Primary = 1;
  TVexIndexDef& unique = indexes.AddIndexDef();
  unique.Name = "UX";
  unique.SetColumns({"U"}, {""}, {""});
  unique.Unique = 1;
  TVexConstraintDefs constraints;
  TVexConstraintDefPrimary& pk = constraints.AddPrimary();
  pk.Name = "PK_T";
  pk.References[2].Name = "PK_T";
  pk.Columns.push_back({"K", -1});
  TVexConstraintDefUnique& ux = constraints.AddUnique();
  ux.Name = "UX";
  ux.References[2].Name = "UX";
  ux.Columns.push_back({"U", -1});
  conn.Create(fields, indexes, constraints);
}

TEST_F(DiskTableStructureTest, KeyConstraintsGivenAtCreationCheckThroughTheirIndexes) {
  struct Row {
    std::optional<int64_t> K, U;
    int32_t Code;  // 0: inserted
  };
  const Row rows[] = {
      {1, 10, 0}, {2, 20, 0}, {3, 30, 0}, {2, 99, 30319}, {9, 10, 30320}, {std::nullopt, 50, 30330},
      {4, 40, 0},
  };
  auto insertAll = [&](TConnection& conn, TTestCursor& c, int64_t shift) {
    for (const Row& r : rows) {
      SCOPED_TRACE(::testing::Message() << "K " << r.K.value_or(-1) << " shift " << shift);
      c.InitRecord(c.RecordBuffer.Data(), false);
      SetInt(c, 0, r.K ? std::optional<int64_t>(*r.K + shift) : std::nullopt);
      SetInt(c, 1, r.U ? std::optional<int64_t>(*r.U + shift) : std::nullopt);
      if (r.Code == 0) {
        EXPECT_TRUE(conn.Table->InsertRecord(c));
      } else {
        ExpectVexError([&] { conn.Table->InsertRecord(c); }, r.Code);
      }
    }
    conn.Commit();
  };
  {
    TConnection conn(name_);
    CreateWithKeyConstraints(conn);
    TTestCursor& c = conn.Open();
    const TVexConstraintDefs& defs = conn.Table->ConstraintManager->ConstraintDefs();
    ASSERT_EQ(defs.Count(), 2);
    EXPECT_EQ(defs[0].References[2].ID, conn.Table->IndexManager->IndexDefs()[0].ObjectID);
    EXPECT_EQ(defs[1].References[2].ID, conn.Table->IndexManager->IndexDefs()[1].ObjectID);
    insertAll(conn, c, 0);
    EXPECT_EQ(Scan(*conn.Table, c, 0), (std::vector<int64_t>{1, 2, 3, 4}));
  }
  // Loaded again, the constraints find their indexes the same way.
  TConnection conn(name_);
  TTestCursor& c = conn.Open();
  insertAll(conn, c, 100);
  c.InitRecord(c.RecordBuffer.Data(), false);
  SetInt(c, 0, 1);
  SetInt(c, 1, 77);
  ExpectVexError([&] { conn.Table->InsertRecord(c); }, 30319);
  EXPECT_EQ(Scan(*conn.Table, c, 0), (std::vector<int64_t>{1, 2, 3, 4, 101, 102, 103, 104}));
}

TEST_F(DiskTableStructureTest, EmptyingAndRenamingWaitForEveryOtherUser) {
  ShortLockWaits shortWaits;
  {
    TConnection setup(name_, true);
    setup.CreateIndexed("K");
    TTestCursor& c = setup.Open();
    for (int64_t k : {3, 1, 2}) ASSERT_TRUE(InsertFirst(*setup.Table, c, k));
    setup.Database.CommitTransaction(setup.Session, false);
  }
  TConnection first(name_, true), second(name_, true);
  TTestCursor& reader = first.Open();
  TTestCursor& own = second.Open();
  second.Table->Storage->OpenLockTries = 2;
  // The second connection holds a cursor of its own; the first one still uses the table.
  EXPECT_VEX_CODE(second.Table->EmptyTable(&own), 20208);
  EXPECT_VEX_CODE(second.Table->RenameTable(&own, "U"), 20208);
  EXPECT_EQ(Scan(*first.Table, reader, 0), (std::vector<int64_t>{3, 1, 2}));
  EXPECT_EQ(first.TableNames(), std::vector<std::string>{"T"});
  // Another cursor of the same connection counts as well.
  TTestCursor& sibling = second.Open();
  EXPECT_VEX_CODE(second.Table->EmptyTable(&own), 20242);
  second.Table->CloseTable(sibling);
  sibling.Opened = false;

  // Once the first connection has closed its cursor, the change goes ahead.
  first.Table->CloseTable(reader);
  reader.Opened = false;
  second.Table->EmptyTable(&own);
  EXPECT_EQ(Scan(*second.Table, own, 0), std::vector<int64_t>{});
  second.Table->RenameTable(&own, "U");
  EXPECT_EQ(first.TableNames(), std::vector<std::string>{"U"});
}

TEST_F(DiskTableStructureTest, EmptyingMovesTheTableVersionOn) {
  int32_t before = 0;
  {
    TConnection conn(name_);
    conn.CreateIndexed("K");
    TTestCursor& c = conn.Open();
    for (int64_t k : {10, 20, 30}) ASSERT_TRUE(InsertFirst(*conn.Table, c, k));
    conn.Commit();
    before = conn.Table->TableVersion;
    EXPECT_EQ(before, 3);
    conn.Table->EmptyTable(&c);
    EXPECT_GT(conn.Table->TableVersion, before);
    before = conn.Table->TableVersion;
  }
  // The version in the header survives the reopening: it never starts over at 0.
  TConnection conn(name_);
  TTestCursor& c = conn.Open();
  EXPECT_EQ(conn.Table->TableVersion, before);
  ASSERT_TRUE(InsertFirst(*conn.Table, c, 5));
  EXPECT_EQ(conn.Table->TableVersion, before + 1);
}

}  // namespace
