// Database components: opening read-only, missing and foreign files, the password loop, the
// repair of a file not closed cleanly (accepted, declined, aborted), sharing, duplicate names
// and transactions; sessions by name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/client/session/VexLocalSession.h"
#include "engine/client/session/VexSession.h"
#include "engine/storage/table/DiskDatabaseData.h"
#include "platform/DatabaseError.h"
#include "tests/engine/base/ExpectVexError.h"
#include "tests/engine/client/ClientTestDb.h"

namespace {

// Each test builds its own file at file_. prompts_ supplies scripted answers to the components'
// password, confirm and abort dialogs, and records what was asked, shown and reported.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override { file_ = dir_.File("items.vex"); }
  // A component named "Lic" on fileName, read-only like the tool's.
  std::unique_ptr<TVexDatabase> Component(const std::string& fileName, bool shared = false) {
    // "VexDatabase" is the component name that opens error messages, as the missing-file test
    // checks.
    auto db = std::make_unique<TVexDatabase>("VexDatabase");
    // With HandleShared, a second component using the same database name joins the first's engine
    // session instead of being refused.
    db->HandleShared = shared;
    db->SetDatabaseName("Lic");
    db->SetDatabaseFileName(fileName);
    db->ReadOnly = true;
    return db;
  }
  // Reads Items through the component registered as databaseName, in IX_ID order, as
  // "ID|NAME|PRICE" strings, so tests can compare contents row by row.
  std::vector<std::string> Rows(const std::string& databaseName = "Lic") {
    TVexTable table;
    table.SetDatabaseName(databaseName);
    table.SetTableName("Items");
    table.SetIndexName("IX_ID");
    table.Open();
    return ItemRows(table);
  }
  // Marks the file as not closed cleanly (write state 1 in the main header).
  void MarkNotClosedCleanly() {
    std::vector<uint8_t> bytes = ReadAll(file_);
    // After a clean close this byte reads 2, as the repair test checks.
    bytes[42] = 1;
    WriteAll(file_, bytes);
  }
  TempDir dir_;
  std::string file_;
  TScriptedPrompts prompts_;
};

TEST_F(DatabaseTest, ReadOnlyOpenOfACleanFileAsksNothingAndStaysReadOnly) {
  MakeItemsDb(file_, 25);
  // A snapshot of the bytes, used to show that a read-only open and close write nothing.
  const std::vector<uint8_t> before = ReadAll(file_);
  {
    auto db = Component(file_);
    db->Open();
    EXPECT_TRUE(db->Connected());
    EXPECT_TRUE(db->ReadOnly);
    // The version text is compared with its trailing space.
    EXPECT_EQ(db->CurrentVersion(), "5.14 ");
    EXPECT_EQ(Rows().size(), 25u);
    db->Close();
    EXPECT_FALSE(db->Connected());
  }
  // A clean, unencrypted file raises neither a password dialog nor a repair question.
  EXPECT_EQ(prompts_.PasswordAsked, 0);
  EXPECT_TRUE(prompts_.Questions.empty());
  EXPECT_EQ(ReadAll(file_), before);  // reading changes no byte
}

// The component's durability reaches the page manager of the file it opens, and commits
// made under it are kept.
TEST_F(DatabaseTest, DurabilityReachesTheOpenedFile) {
  // Each mode gets a fresh file, which is removed at the end of the pass so MakeItemsDb starts
  // over.
  for (TVexDurability durability : {TVexDurability::OrderOnly, TVexDurability::Full}) {
    // Failures are tagged with the numeric value of the mode.
    SCOPED_TRACE(int(durability));
    MakeItemsDb(file_, 3);
    {
      auto db = Component(file_);
      // This component overrides the read-only default, so the insert below can commit.
      db->ReadOnly = false;
      db->Durability = durability;
      db->Open();
      // The mode is set on the disk database behind the session and on its catalog's page manager.
      TVexDiskDatabaseData* disk = db->EngineSession()->DiskDatabase();
      ASSERT_NE(disk, nullptr);
      EXPECT_EQ(disk->Durability, durability);
      EXPECT_EQ(disk->Catalog.PageManager->Durability, durability);
      TVexTable table;
      table.SetDatabaseName("Lic");
      table.SetTableName("Items");
      table.Open();
      // Leaving the block destroys the table and the component without an explicit Close. The
      // reopen below still finds 3 + 1 = 4 rows.
      table.Insert();
      table.FieldByName("ID").SetAsInteger(100);
      table.Post();
    }
    auto check = Component(file_);
    check->Open();
    EXPECT_EQ(Rows().size(), 4u);
    check->Close();
    std::filesystem::remove(file_);
  }
}

TEST_F(DatabaseTest, BadFilesGiveClearErrorsAndLeaveTheComponentUsable) {
  MakeItemsDb(file_, 3);
  const std::string text = dir_.File("notes.txt");
  std::ofstream(text) << "this is not a database file, just some text for the test";
  const std::string truncated = dir_.File("truncated.vex");
  std::vector<uint8_t> bytes = ReadAll(file_);
  // Keeps only the first 100 bytes of a valid file.
  bytes.resize(100);
  WriteAll(truncated, bytes);
  auto db = Component(dir_.File("missing.vex"));
  try {
    db->Open();
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    // The message carries the component name and the full path.
    EXPECT_EQ(e.Message(),
              "VexDatabase: Database file '" + dir_.File("missing.vex") + "' does not exist");
  }
  // A path naming the directory itself also throws EDatabaseError.
  db->SetDatabaseFileName(dir_.File(""));
  EXPECT_THROW(db->Open(), EDatabaseError);
  for (const std::string& bad : {text, truncated}) {
    db->SetDatabaseFileName(bad);
    // Both files throw EVexException and leave the component disconnected. The truncated file is
    // not rewritten; its size is checked below.
    EXPECT_THROW(db->Open(), EVexException) << bad;
    EXPECT_FALSE(db->Connected());
  }
  EXPECT_EQ(ReadAll(truncated).size(), 100u);
  // The same component then opens a good file, so a failed Open does not block a later one.
  db->SetDatabaseFileName(file_);
  db->Open();
  EXPECT_EQ(Rows().size(), 3u);
}

TEST_F(DatabaseTest, PasswordLoopAsksAgainUntilRightOrCancelled) {
  // The file is encrypted with "secret" and algorithm 1. A successful open puts both back on the
  // component.
  MakeItemsDb(file_, 4, "secret", 1);
  // When the scripted answers run out the dialog is cancelled. So {"wrong", "wrong2"} is asked 3
  // times: two wrong answers, then Cancel.
  struct Case {
    std::deque<std::string> answers;
    bool silent;
    bool opens;
    int asked;
  };
  const Case cases[] = {
      {{"wrong", "secret"}, false, true, 2},         // OK with a wrong one asks again
      {{"wrong", "wrong2"}, false, false, 3},        // then Cancel raises the password error
      {{"a", "b", "c", "secret"}, false, false, 3},  // three wrong answers end the questions
      {{}, false, false, 1},                         // Cancel at once
      {{"secret"}, true, false, 0},                  // silent: no dialog at all
  };
  // Case {"a","b","c","secret"}: three wrong answers end the asking at 3, "secret" is never used,
  // and Open throws 30445.
  for (const Case& c : cases) {
    prompts_.Passwords = c.answers;
    prompts_.PasswordAsked = 0;
    auto db = Component(file_);
    // In silent mode no dialog is shown, so even a right scripted answer is never read and Open
    // fails.
    db->SilentMode = c.silent;
    if (c.opens) {
      db->Open();
      EXPECT_EQ(db->Password, "secret");
      EXPECT_EQ(db->CryptoAlgorithm, 1);
      EXPECT_EQ(Rows().size(), 4u);
    } else {
      ExpectVexError([&] { db->Open(); }, 30445);
      EXPECT_FALSE(db->Connected());
    }
    EXPECT_EQ(prompts_.PasswordAsked, c.asked);
  }
  // The event replaces the dialog.
  auto db = Component(file_);
  int calls = 0;
  // The event takes the dialog's place. It sets sender.Password and cont; the first try "nope"
  // fails and the second, "secret", opens, so the handler runs twice.
  db->OnPassword = [&](TVexDatabase& sender, bool& cont) {
    sender.Password = ++calls == 1 ? "nope" : "secret";
    cont = true;
  };
  db->Open();
  EXPECT_EQ(calls, 2);
}

TEST_F(DatabaseTest, AcceptedRepairReplacesTheFileWithEveryRowIntact) {
  MakeItemsDb(file_, 300);
  std::vector<std::string> expected;
  {
    auto db = Component(file_);
    db->Open();
    // The rows read before the damage are the reference for the repaired file.
    expected = Rows();
  }
  MarkNotClosedCleanly();
  // Answers Yes to the repair question.
  prompts_.ConfirmAnswer = true;
  auto db = Component(file_);
  db->Open();
  ASSERT_EQ(prompts_.Questions.size(), 1u);
  EXPECT_EQ(prompts_.Questions[0],
            "Database file was not correctly closed last time. Do you want to repair it?");
  EXPECT_EQ(Rows(), expected);  // row by row
  // The repair works through a copy at file_ + ".tmp", which is gone once it has replaced the
  // original.
  EXPECT_FALSE(std::filesystem::exists(file_ + ".tmp"));
  db->Close();
  // After Close the write-state byte reads 2.
  EXPECT_EQ(ReadAll(file_)[42], 2);  // clean now
  EXPECT_FALSE(prompts_.Reports.empty());
  // The last progress report is 100.
  EXPECT_EQ(prompts_.Reports.back(), 100);
}

TEST_F(DatabaseTest, RepairKeepsEveryBlobValue) {
  MakeItemsDb(file_, 10);
  // One letter repeated i × 3000 times: i = 0 gives "" and i = 5 gives 15000 'f' characters.
  auto text = [](int i) { return std::string(size_t(i) * 3000, char('a' + i)); };
  // Points a table at Docs under the given database name; used both to build the table and to
  // check it.
  auto docs = [](TVexTable& table, const std::string& databaseName) {
    table.SetDatabaseName(databaseName);
    table.SetTableName("Docs");
  };
  {
    TVexDatabase maker("Maker");
    maker.SetDatabaseName("DocsMaker");
    maker.SetDatabaseFileName(file_);
    maker.Open();
    TVexTable table;
    docs(table, "DocsMaker");
    // Docs gets ID, a memo M and a blob B. Only B, index 2, gets the compression settings.
    for (auto [name, type] : {std::pair{"ID", vdtInteger}, {"M", vdtMemo}, {"B", vdtBlob}}) {
      TVexFieldDef& f = table.FieldDefs.AddFieldDef();
      f.Name = name;
      f.SetDataType(type, 0);
    }
    table.FieldDefs[2].BlobCompressionAlgorithm = 1;
    table.FieldDefs[2].BlobCompressionMode = 1;
    table.CreateTable();
    table.Open();
    for (int i = 0; i < 6; ++i) {  // from empty to values of several pages
      table.Insert();
      table.FieldByName("ID").SetAsInteger(i);
      table.FieldByName("M").SetAsString(text(i));
      // Row i stores text(i) in M and text(5 − i) in B, so each row pairs a small value with a
      // large one.
      table.FieldByName("B").SetAsBytes(text(5 - i));
      table.Post();
    }
  }
  // Docs is added to the file that already holds Items, and only then is the file marked.
  MarkNotClosedCleanly();
  prompts_.ConfirmAnswer = true;
  auto db = Component(file_);
  db->Open();
  ASSERT_EQ(prompts_.Questions.size(), 1u);
  TVexTable table;
  docs(table, "Lic");
  table.Open();
  int rows = 0;
  for (table.First(); !table.Eof(); table.Next(), ++rows) {
    const int i = int(table.FieldByName("ID").AsInteger());
    EXPECT_EQ(table.FieldByName("M").AsString(), text(i)) << i;
    // After the repair copy, both memo and blob must read back exactly.
    EXPECT_EQ(table.FieldByName("B").AsBytes(), text(5 - i)) << i;
  }
  EXPECT_EQ(rows, 6);
}

TEST_F(DatabaseTest, DeclinedOrAbortedRepairKeepsTheOriginalUntouched) {
  // 3000 rows give the copy progress steps, so an abort can land during it.
  MakeItemsDb(file_, 3000);
  MarkNotClosedCleanly();
  const std::vector<uint8_t> before = ReadAll(file_);
  {
    prompts_.ConfirmAnswer = false;  // No: opened as it is
    auto db = Component(file_);
    db->Open();
    // Declining opens the file as it stands: every row is readable and no byte changes.
    EXPECT_EQ(Rows().size(), 3000u);
  }
  EXPECT_EQ(ReadAll(file_), before);
  {
    prompts_.ConfirmAnswer = true;
    // Aborting at 1 percent stops the copy. Open still succeeds on the original, and a message
    // says the file was not changed.
    prompts_.AbortAtPercent = 1;  // "Abort" during the copy
    auto db = Component(file_);
    db->Open();
    ASSERT_FALSE(prompts_.Shown.empty());
    EXPECT_EQ(prompts_.Shown.back(), "The repair was stopped. The database file was not changed.");
    EXPECT_EQ(Rows().size(), 3000u);
  }
  EXPECT_EQ(ReadAll(file_), before);
  // Neither path leaves the temporary copy behind.
  EXPECT_FALSE(std::filesystem::exists(file_ + ".tmp"));
}

TEST_F(DatabaseTest, FailedRepairRaises20238AndKeepsTheOriginal) {
  MakeItemsDb(file_, 20);
  MarkNotClosedCleanly();
  const std::vector<uint8_t> before = ReadAll(file_);
  // The copy cannot be made: its name is taken by a folder that cannot be removed.
  std::filesystem::create_directories(file_ + ".tmp/keep");
  prompts_.ConfirmAnswer = true;
  auto db = Component(file_);
  // Open throws 20238 and the component stays disconnected. The original bytes are untouched, and
  // the folder in the way is left as it was.
  ExpectVexError([&] { db->Open(); }, 20238);
  EXPECT_FALSE(db->Connected());
  EXPECT_EQ(ReadAll(file_), before);
  EXPECT_TRUE(std::filesystem::exists(file_ + ".tmp/keep"));
}

TEST_F(DatabaseTest, FileHeldExclusivelyByAnotherProcessIsRefused) {
  MakeItemsDb(file_, 2);
  // Two pipes set the order. The child writes to ready once it holds the file exclusively, then
  // blocks on done until the parent has tried its open.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = fork();
  // Child branch. _exit ends it without returning into the test framework.
  if (child == 0) {
    TVexDatabase holder("Holder");
    holder.SetDatabaseName("Held");
    holder.SetDatabaseFileName(file_);
    holder.Exclusive = true;
    holder.Open();
    char c = 1;
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    _exit(0);
  }
  char c = 0;
  // Waits until the child holds the file before trying.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto db = Component(file_);
  // The open is refused while another process holds the file exclusively, and the component stays
  // disconnected.
  EXPECT_THROW(db->Open(), EVexException);
  EXPECT_FALSE(db->Connected());
  (void)!write(done[1], &c, 1);
  int status = 0;
  waitpid(child, &status, 0);
  db->Open();  // released with the process
  EXPECT_TRUE(db->Connected());
}

TEST_F(DatabaseTest, ReadOnlyRequestHoldsOnAnObjectOpenedForWriting) {
  MakeItemsDb(file_, 2);
  TVexDatabase writer("Writer");
  writer.SetDatabaseName("W");
  writer.SetDatabaseFileName(file_);
  // The writer opens without ReadOnly, so the shared data object is opened for writing.
  writer.Open();
  EXPECT_FALSE(writer.ReadOnly);
  auto reader = Component(file_);  // the same file and object, read-only asked
  // The reader shares the writer's DatabaseData below, yet still reports ReadOnly.
  reader->Open();
  EXPECT_TRUE(reader->ReadOnly);
  EXPECT_EQ(reader->EngineSession()->DatabaseData, writer.EngineSession()->DatabaseData);
  TVexTable table;
  table.SetDatabaseName("Lic");
  table.SetTableName("Items");
  table.Open();
  // Tables under the read-only component are read-only, so Insert throws 10032.
  EXPECT_TRUE(table.ReadOnly);
  ExpectVexError([&] { table.Insert(); }, 10032);
}

TEST_F(DatabaseTest, SilentModeNeverAsksForARepair) {
  MakeItemsDb(file_, 2);
  MarkNotClosedCleanly();
  auto db = Component(file_);
  // In silent mode the marked file opens without a question, and the engine session keeps
  // NeedsRepair set.
  db->SilentMode = true;
  db->Open();
  EXPECT_TRUE(prompts_.Questions.empty());
  EXPECT_EQ(db->EngineSession()->NeedsRepair, true);
}

TEST_F(DatabaseTest, SharingNamesAndTransactions) {
  MakeItemsDb(file_, 2);
  // Both components use the name "Lic" with HandleShared, so the second joins the first's engine
  // session.
  auto first = Component(file_, true);
  auto second = Component(file_, true);
  first->Open();
  second->Open();
  EXPECT_EQ(first->EngineSession(), second->EngineSession());
  // Closing one of them leaves the other connected and usable.
  second->Close();
  EXPECT_TRUE(first->Connected());
  EXPECT_EQ(Rows().size(), 2u);
  first->Close();

  TVexDatabase other("Other");
  // While components named "Lic" still exist, even closed, a component without HandleShared cannot
  // take that name.
  EXPECT_THROW(other.SetDatabaseName("Lic"), EDatabaseError);
  TVexDatabase writer("Writer");
  writer.SetDatabaseName("W");
  writer.SetDatabaseFileName(file_);
  // A transaction needs an open database.
  EXPECT_THROW(writer.StartTransaction(), EDatabaseError);  // closed
  writer.Open();
  // Commit without a started transaction throws 20229.
  ExpectVexError([&] { writer.Commit(); }, 20229);
  writer.StartTransaction();
  // A second StartTransaction while one is open is refused; Rollback then ends the only one.
  EXPECT_THROW(writer.StartTransaction(), EDatabaseError);
  writer.Rollback();
  EXPECT_FALSE(writer.InTransaction());
}

TEST_F(DatabaseTest, SecondComponentOnTheSameFileSharesTheObjectAndChecksThePassword) {
  // The file is encrypted with "pw" under algorithm 2.
  MakeItemsDb(file_, 2, "pw", 2);
  // A second named session. b joins it through the second constructor argument.
  TVexSession otherSession("Second");
  auto a = Component(file_);
  a->Password = "pw";
  a->Open();
  TVexDatabase b("B", "Second");
  b.SetDatabaseName("Lic");
  b.SetDatabaseFileName(file_);
  b.Password = "other";
  b.SilentMode = true;
  // The file is already open through a, so a different password is refused with 20298. SilentMode
  // keeps the dialog from appearing.
  ExpectVexError([&] { b.Open(); }, 20298);
  b.Password = "pw";
  b.Open();
  // With the right password, b shares a's DatabaseData across the two sessions.
  EXPECT_EQ(a->EngineSession()->DatabaseData, b.EngineSession()->DatabaseData);
  // Closing a leaves the shared data open for b, so a table in session "Second" still opens and
  // counts 2 rows.
  a->Close();
  TVexTable table;
  table.SetSessionName("Second");
  table.SetDatabaseName("Lic");
  table.SetTableName("Items");
  table.Open();
  EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(DatabaseTest, SessionsByNameAndDatabasesMadeOnDemand) {
  TVexSessionList& list = TVexSessionList::Instance();
  // The empty name finds the default session, named "Default". Session names match without case,
  // as "MINE" shows below.
  EXPECT_EQ(list.FindSession("")->SessionName(), "Default");
  EXPECT_EQ(list.FindSession("default"), list.FindSession(""));
  // GetSession throws 20002 for an unknown name, where FindSession returns null.
  ExpectVexError([&] { list.GetSession("Nowhere"); }, 20002);
  {
    TVexSession session("Mine");
    EXPECT_EQ(list.FindSession("MINE"), &session);
    // A name that differs only in case from an existing session is refused.
    EXPECT_THROW(TVexSession("mine"), EDatabaseError);
    // A name no component defines: a temporary component opens silently and, failing, goes.
    TVexTable table;
    table.SetSessionName("Mine");
    table.SetDatabaseName("NoSuchDatabase");
    table.SetTableName("T");
    EXPECT_THROW(table.Open(), Exception);
    // After the failure the session holds no database, the table stays closed, and RecordCount
    // reads 0.
    EXPECT_TRUE(session.Databases().empty());
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(table.RecordCount(), 0);
  }
  // A destroyed session is no longer found by name.
  EXPECT_EQ(list.FindSession("Mine"), nullptr);
  // A session that goes before its database component leaves it closed and detached.
  std::unique_ptr<TVexDatabase> late;
  {
    TVexSession session("Short");
    MakeItemsDb(file_, 1);
    late = std::make_unique<TVexDatabase>("Late", "Short");
    late->SetDatabaseName("LateDb");
    late->SetDatabaseFileName(file_);
    late->Open();
  }
  // late outlives its session: it reads as disconnected with a null Session, and it can still be
  // destroyed afterwards.
  EXPECT_FALSE(late->Connected());
  EXPECT_EQ(late->Session(), nullptr);
  late.reset();
  // Built-in names match without case, but "TEMPS" shows the whole name must match.
  EXPECT_TRUE(TVexLocalSession::IsBuiltInName("memory"));
  EXPECT_TRUE(TVexLocalSession::IsBuiltInName("Temp"));
  EXPECT_FALSE(TVexLocalSession::IsBuiltInName("TEMPS"));
}

}  // namespace
