// Writers that die or fail at any moment: a child process doing insert, update and delete
// transactions on two tables is killed at random moments (alone, or in multi-user mode beside
// a live process that reads and writes the same file), and a fixed sequence of commits
// meets a kill, one or two failed writes, a full disk or a short write at every write it
// makes. After each, the database reopens with exactly the last committed state (or the one
// after it when the kill came after the commit's last step), passes the database check with
// no leaked page, and takes new rows. VEX_CRASH_ROUNDS scales the number of random kills.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DatabaseCheck.h"
#include "engine/storage/table/DiskDatabaseData.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "platform/LittleEndian.h"
#include "platform/OsFileFaults.h"
#include "tests/engine/base/MemoryTableDoubles.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

const char* const kTables[] = {"Licences", "Seats"};
constexpr int kTextSize = 20;

// What the two tables hold after a number of transactions, and the transactions themselves:
// a pure function of the state and the transaction number, so that parent and child agree.
struct TModel {
  std::map<int32_t, std::string> Rows[2];
  int32_t NextKey = 0;
  int32_t Done = 0;  // transactions applied
};

struct TOp {
  enum Kind { Insert, Update, Delete } What;
  int Table;
  int32_t Key;
  std::string Text;
};

std::vector<TOp> NextTransaction(const TModel& model) {
  const int32_t t = model.Done;
  std::vector<TOp> ops;
  int32_t nextKey = model.NextKey;
  for (int table = 0; table < 2; ++table) {
    std::mt19937 rng(uint32_t(t * 2 + table + 1));
    std::vector<int32_t> keys;
    for (const auto& row : model.Rows[table]) keys.push_back(row.first);
    auto text = [&](int32_t key) { return "t" + std::to_string(t) + "k" + std::to_string(key); };
    int inserts = t % 9 == 4 ? 45 : 1 + int(rng() % 5);
    for (int i = 0; i < inserts; ++i) {
      ops.push_back({TOp::Insert, table, nextKey, text(nextKey)});
      ++nextKey;
    }
    for (int i = int(rng() % 3); i > 0 && !keys.empty(); --i) {
      int32_t key = keys[rng() % keys.size()];
      ops.push_back({TOp::Update, table, key, text(key)});
    }
    int deletes = t % 13 == 12 ? 40 : int(rng() % 3);
    for (int i = 0; i < deletes && !keys.empty(); ++i) {
      size_t at = t % 13 == 12 ? 0 : rng() % keys.size();
      ops.push_back({TOp::Delete, table, keys[at], ""});
      keys.erase(keys.begin() + std::ptrdiff_t(at));
    }
  }
  return ops;
}

void Apply(TModel& model, const std::vector<TOp>& ops) {
  for (const TOp& op : ops) {
    if (op.What == TOp::Delete)
      model.Rows[op.Table].erase(op.Key);
    else
      model.Rows[op.Table][op.Key] = op.Text;
    if (op.What == TOp::Insert) model.NextKey = std::max(model.NextKey, op.Key + 1);
  }
  ++model.Done;
}

TModel ModelAfter(int32_t transactions) {
  TModel model;
  while (model.Done < transactions) Apply(model, NextTransaction(model));
  return model;
}

// The two tables of an open catalogue, with the record of every key.
class TTables {
 public:
  explicit TTables(TVexDiskDatabaseCatalog& catalog) : catalog_(catalog) {
    for (int i = 0; i < 2; ++i) {
      tables_[i] = std::make_unique<TVexDiskTableStorage>(&catalog, kTables[i]);
      tables_[i]->Open(0, false);
    }
  }
  TVexDiskTableStorage& operator[](int i) { return *tables_[i]; }

  std::vector<uint8_t> Row(int table, int32_t key, const std::string& text) {
    const TVexRecordLayout& l = tables_[table]->Metadata.FieldDefs.Layout();
    std::vector<uint8_t> b(size_t(l.RecordBufferSize), 0);
    WriteInt32LE(b.data() + l.Fields[0].BufferOffset, key);
    std::memcpy(b.data() + l.Fields[1].BufferOffset, text.data(), text.size());
    return b;
  }

  // The rows in scan order as the model holds them; ids receives the record of each key.
  std::map<int32_t, std::string> Scan(int table, std::map<int32_t, TVexDiskRecordId>* ids,
                                      int64_t& count) {
    TVexDiskTableStorage& t = *tables_[table];
    const TVexRecordLayout& l = t.Metadata.FieldDefs.Layout();
    std::map<int32_t, std::string> rows;
    std::vector<uint8_t> row(size_t(l.RecordBufferSize));
    TVexNavigationRequest r;
    r.Mode = 1;
    r.Bof = true;
    r.RecordBuffer = row.data();
    count = 0;
    for (;;) {
      t.RecordManager->NavigateRecord(0, r);
      if (r.Result != vnrFound) break;
      ++count;
      int32_t key = ReadInt32LE(row.data() + l.Fields[0].BufferOffset);
      const char* text = reinterpret_cast<const char*>(row.data() + l.Fields[1].BufferOffset);
      rows[key] = std::string(text, strnlen(text, size_t(l.Fields[1].BufferSize)));
      if (ids) (*ids)[key] = ToDiskRecordId(r.RecordID);
    }
    return rows;
  }

  // Runs one transaction of the model through the engine and commits it.
  void Run(const std::vector<TOp>& ops, std::map<int32_t, TVexDiskRecordId> ids[2]) {
    for (const TOp& op : ops) {
      TVexDiskRecordManager& rm = *tables_[op.Table]->RecordManager;
      std::vector<uint8_t> b = Row(op.Table, op.Key, op.Text);
      if (op.What == TOp::Insert) {
        rm.AddRecord(0, b.data(), ids[op.Table][op.Key]);
      } else if (op.What == TOp::Update) {
        if (!rm.ModifyRecord(0, b.data(), ids[op.Table][op.Key])) throw Exception("lost row");
      } else {
        if (!rm.RemoveRecord(0, ids[op.Table][op.Key])) throw Exception("lost row");
        ids[op.Table].erase(op.Key);
      }
    }
    for (auto& t : tables_) t->SaveHeader(0);
    catalog_.PageManager->Commit(0);
  }

 private:
  TVexDiskDatabaseCatalog& catalog_;
  std::unique_ptr<TVexDiskTableStorage> tables_[2];
};

// Opens and connects; answers the session's slot (0 in single-user mode).
int32_t OpenCatalog(TVexDiskDatabaseCatalog& catalog, const std::string& name,
                    bool multiUser = false) {
  TVexPassword password;
  bool readOnly = false;
  const bool wanted = multiUser;
  catalog.Open(name, password, multiUser, false, readOnly);
  catalog.PageManager->Durability = TVexDurability::OrderOnly;
  return catalog.ConnectSession(wanted);
}

void CreateTables(const std::string& name) {
  TVexDiskDatabaseCatalog::CreateDatabase(name, {}, TVexCreateOptions{1024, 4, 4});
  TVexDiskDatabaseCatalog catalog;
  OpenCatalog(catalog, name);
  for (const char* table : kTables) {
    TVexFieldDefs fields;
    TVexFieldDef& key = fields.AddFieldDef();
    key.Name = "fKey";
    key.SetDataType(vdtInteger, 0);
    TVexFieldDef& text = fields.AddFieldDef();
    text.Name = "fText";
    text.SetDataType(vdtString, kTextSize);
    TVexDiskTableStorage(&catalog, table).Create(fields, {}, {});
  }
}

class TDiskSession : public TMemSession, public TVexDiskSessionOptions {};

// A writer in a child process: runs the transactions after `from` (at most `count`), telling
// the parent through the pipe the number of every transaction whose commit returned, and a
// negative number when one raised. Faults are armed once the database is open. With retry, a
// transaction that raised is rolled back, the fault is lifted (the disk has room again) and the
// same process goes on from the last committed state, reading the tables afresh.
void ChildWriter(const std::string& name, int32_t from, int32_t count, int fd,
                 OsFileFaults::TKind fault, int64_t atWrite, int32_t faultCount,
                 bool retry = false, bool multiUser = false) {
  TModel model = ModelAfter(from);
  int32_t current = from;
  try {
    TVexDiskDatabaseCatalog catalog;
    OpenCatalog(catalog, name, multiUser);
    auto tables = std::make_unique<TTables>(catalog);
    std::map<int32_t, TVexDiskRecordId> ids[2];
    auto rescan = [&] {
      int64_t n;
      for (int i = 0; i < 2; ++i) tables->Scan(i, &ids[i], n);
    };
    rescan();
    OsFileFaults::Arm(fault, atWrite, faultCount);
    while (current < from + count) {
      std::vector<TOp> ops = NextTransaction(model);
      try {
        tables->Run(ops, ids);
      } catch (const Exception& e) {
        if (std::getenv("VEX_CRASH_DEBUG")) std::fprintf(stderr, "child: %s\n", e.Message().c_str());
        // With the disk still full the rollback cannot give the new pages back to the map:
        // it raises, and they are found as leaked pages at the next open.
        try {
          catalog.PageManager->Rollback(0);
        } catch (const Exception&) {
        }
        if (!retry) throw;
        int32_t failed = -(current + 1);
        (void)!write(fd, &failed, sizeof failed);
        retry = false;
        OsFileFaults::Disarm();
        tables.reset();
        tables = std::make_unique<TTables>(catalog);
        for (auto& m : ids) m.clear();
        rescan();
        continue;
      }
      Apply(model, ops);
      int32_t done = ++current;
      (void)!write(fd, &done, sizeof done);
    }
  } catch (const Exception& e) {
    if (std::getenv("VEX_CRASH_DEBUG")) std::fprintf(stderr, "child: %s\n", e.Message().c_str());
    int32_t failed = -(current + 1);
    (void)!write(fd, &failed, sizeof failed);
  }
}

struct TOutcome {
  int32_t Committed = 0;  // transactions whose commit returned
  bool Raised = false;    // a transaction raised
  bool Killed = false;
};

template <class Body>
TOutcome RunChild(int32_t from, Body body, int killAfterMs = -1) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  if (killAfterMs >= 0) {
    usleep(useconds_t(killAfterMs) * 1000);
    kill(pid, SIGKILL);
  }
  TOutcome out;
  out.Committed = from;
  int32_t v;
  while (read(fds[0], &v, sizeof v) == sizeof v) {
    if (v > 0) out.Committed = v;
    if (v < 0) out.Raised = true;
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  out.Killed = WIFSIGNALED(status);
  return out;
}

// Reopens as the engine's single writer does (rolling back a cut-short commit, giving back
// leaked pages), then checks the file and the rows; answers the transactions it holds.
int32_t ReopenAndCheck(const std::string& name, const TOutcome& out, const std::string& what) {
  {
    TVexDiskDatabaseData database(name);
    database.Durability = TVexDurability::OrderOnly;
    TDiskSession session;
    database.ConnectSession(session);
    database.DisconnectSession(session);
  }
  TVexDiskDatabaseCatalog catalog;
  OpenCatalog(catalog, name);
  TVexDatabaseCheck check = CheckDatabase(catalog, 0);
  for (const std::string& fault : check.Faults) ADD_FAILURE() << what << ": " << fault;
  EXPECT_TRUE(check.LeakedPages.empty()) << what << ": " << check.LeakedPages.size() << " leaked";
  TTables tables(catalog);
  std::map<int32_t, std::string> rows[2];
  for (int i = 0; i < 2; ++i) {
    int64_t scanned = 0;
    rows[i] = tables.Scan(i, nullptr, scanned);
    EXPECT_EQ(scanned, int64_t(rows[i].size())) << what << ": a key scanned twice";
    EXPECT_EQ(tables[i].RecordManager->RecordCount, scanned) << what;
  }
  int32_t holds = -1;
  for (int32_t k : {out.Committed, out.Committed + 1}) {
    if (k > out.Committed && !out.Killed) break;
    TModel model = ModelAfter(k);
    if (rows[0] == model.Rows[0] && rows[1] == model.Rows[1]) holds = k;
  }
  EXPECT_NE(holds, -1) << what << ": neither transaction " << out.Committed << " nor the next";
  // The tables take new rows, a page's worth and more.
  for (int i = 0; i < 2; ++i) {
    TVexDiskRecordId id;
    for (int32_t k = 0; k <= tables[i].RecordManager->RecordsPerPage; ++k)
      tables[i].RecordManager->AddRecord(0, tables.Row(i, -1 - k, "new").data(), id);
  }
  catalog.PageManager->Rollback(0);
  return holds;
}

// The size of the campaign: VEX_CRASH_ROUNDS when set; a third of the default in a sanitizer
// build, which runs several times slower.
int32_t Rounds(int32_t fallback) {
  if (const char* env = std::getenv("VEX_CRASH_ROUNDS")) return std::max(1, std::atoi(env));
#if defined(__SANITIZE_ADDRESS__)
  return std::max(1, fallback / 3);
#else
  return fallback;
#endif
}

TEST(CrashCampaignTest, WritersKilledAtRandomMomentsLoseNothingCommitted) {
  TempDir dir;
  std::string name = dir.File("campaign.vex");
  CreateTables(name);
  std::mt19937 rng(20261212);
  int32_t state = 0;
  const int32_t rounds = Rounds(60);
  for (int32_t round = 0; round < rounds; ++round) {
    // Half the kills come at a random write (most writes belong to commits), half after a
    // random time.
    bool atWrite = round % 2 == 0;
    int64_t write = 1 + int64_t(rng() % 400);
    int killMs = atWrite ? -1 : int(rng() % 40);
    TOutcome out = RunChild(state, [&](int fd) {
      ChildWriter(name, state, 1000, fd, atWrite ? OsFileFaults::TKind::Kill
                                                : OsFileFaults::TKind::None,
                  write, 1);
    }, killMs);
    std::string what = "round " + std::to_string(round);
    ASSERT_FALSE(out.Raised) << what;
    int32_t holds = ReopenAndCheck(name, out, what);
    if (holds < 0 || HasFailure()) return;
    state = holds;
  }
  EXPECT_GT(state, rounds);  // the writers got somewhere
}

// Multi-user: a writer is killed at a random write (most belong to commits) while another
// process has the file open with pages of both tables in its cache. Taking a table lock, the
// survivor rolls back what the dead commit left half done and reads exactly the last
// committed state (or the next); every other round it commits a transaction of its own,
// which the next writer must build on. At the end the next single writer gives back the
// pages the killed transactions took, and the file passes the check.
TEST(CrashCampaignTest, MultiUserWriterKilledBesideALiveProcess) {
  TempDir dir;
  std::string name = dir.File("shared.vex");
  CreateTables(name);
  std::mt19937 rng(20261213);
  int32_t state = 0;
  TOutcome out;
  {
    TVexDiskDatabaseCatalog peer;
    const int32_t session = OpenCatalog(peer, name, true);
    ASSERT_TRUE(peer.MultiUser);
    const int32_t rounds = Rounds(30);
    for (int32_t round = 0; round < rounds; ++round) {
      const int64_t write = 1 + int64_t(rng() % 300);
      out = RunChild(state, [&](int fd) {
        ChildWriter(name, state, 1000, fd, OsFileFaults::TKind::Kill, write, 1, false, true);
      });
      const std::string what = "round " + std::to_string(round);
      ASSERT_TRUE(out.Killed) << what;
      // As the engine reads a table: its lock first, then its header and rows.
      TTables locks(peer);
      for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(peer.TableLockManager->LockTable(session, locks[i].LocksFile, 1, 50, 20))
            << what;
      TTables tables(peer);
      std::map<int32_t, TVexDiskRecordId> ids[2];
      int32_t holds = -1;
      for (int32_t k : {out.Committed, out.Committed + 1}) {
        TModel model = ModelAfter(k);
        int64_t count = 0;
        if (tables.Scan(0, &ids[0], count) == model.Rows[0] &&
            tables.Scan(1, &ids[1], count) == model.Rows[1])
          holds = k;
      }
      ASSERT_NE(holds, -1) << what << ": neither transaction " << out.Committed << " nor the next";
      for (const std::string& fault : CheckDatabase(peer, 0).Faults)
        ADD_FAILURE() << what << ": " << fault;
      state = holds;
      if (round % 2 == 1) {
        tables.Run(NextTransaction(ModelAfter(state)), ids);
        ++state;
      }
      for (int i = 0; i < 2; ++i) peer.TableLockManager->UnlockTable(session, locks[i].LocksFile, 1);
      if (HasFailure()) return;
    }
  }
  out.Committed = state;
  out.Killed = false;
  EXPECT_EQ(ReopenAndCheck(name, out, "after the campaign"), state);
  EXPECT_GT(state, Rounds(30));  // the writers got somewhere
}

TEST(CrashCampaignTest, EveryWriteOfACommitSequenceFailingInEveryWay) {
  TempDir dir;
  std::string base = dir.File("base.vex");
  CreateTables(base);
  constexpr int32_t kFrom = 0, kCount = 14;
  // One run without faults counts the writes of the sequence.
  int64_t writes = 0;
  {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string copy = dir.File("count.vex");
    std::filesystem::copy_file(base, copy);
    pid_t pid = fork();
    if (pid == 0) {
      ChildWriter(copy, kFrom, kCount, -1, OsFileFaults::TKind::None, 0, 0);
      int64_t seen = OsFileFaults::WritesSeen();
      (void)!write(fds[1], &seen, sizeof seen);
      _exit(0);
    }
    ASSERT_EQ(read(fds[0], &writes, sizeof writes), ssize_t(sizeof writes));
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    close(fds[1]);
  }
  ASSERT_GT(writes, 50);
  struct Fault {
    OsFileFaults::TKind Kind;
    int32_t Count;
    const char* Name;
  };
  const Fault kFaults[] = {{OsFileFaults::TKind::Kill, 1, "kill"},
                           {OsFileFaults::TKind::Fail, 1, "one failed write"},
                           {OsFileFaults::TKind::Fail, 2, "two failed writes"},
                           {OsFileFaults::TKind::DiskFull, 1, "disk full"},
                           {OsFileFaults::TKind::ShortWrite, 1, "short write"}};
  // Every write position when the sequence is short; else a stride through all of them.
  const int64_t step = std::max<int64_t>(1, writes * 5 / (Rounds(60) * 8));
  std::string name = dir.File("sweep.vex");
  for (const Fault& f : kFaults) {
    int32_t raised = 0;
    for (int64_t at = 1; at <= writes; at += step) {
      std::filesystem::remove(name);
      std::filesystem::copy_file(base, name);
      // Every other run goes on in the same process after the failure.
      const bool retry = (at / step) % 2 == 1;
      TOutcome out = RunChild(kFrom, [&](int fd) {
        ChildWriter(name, kFrom, kCount, fd, f.Kind, at, f.Count, retry);
      });
      std::string what = std::string(f.Name) + " at write " + std::to_string(at) +
                         (retry ? ", then on" : "");
      ASSERT_EQ(out.Killed, f.Kind == OsFileFaults::TKind::Kill) << what;
      // A fault that lasts cannot go unnoticed: the commit it hit raised.
      if (f.Kind == OsFileFaults::TKind::DiskFull || f.Kind == OsFileFaults::TKind::ShortWrite) {
        EXPECT_TRUE(out.Raised) << what;
      }
      if (retry && !out.Killed) {
        EXPECT_EQ(out.Committed, kFrom + kCount) << what;
      }
      raised += out.Raised;
      ReopenAndCheck(name, out, what);
      if (HasFailure()) return;
    }
    if (f.Kind != OsFileFaults::TKind::Kill) {
      EXPECT_GT(raised, 0) << f.Name;
    }
  }
}

}  // namespace
