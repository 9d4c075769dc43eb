// Fuzzes running SELECT statements: generated statements (input starting with 0xA5) or mutated
// texts run through a query against a small database of two tables, and the rows are read.
// Every outcome is a result or an EVexException, never a crash, hang or unbounded memory.
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/base/core/VexExcept.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/dataset/VexTable.h"
#include "engine/client/session/VexDatabase.h"
#include "tests/fuzz/FuzzDriver.h"

namespace {

// An input whose first byte equals this marker is read as choices for Generate rather than as SQL
// text; VexFuzzSeeds puts it at the front of one seed.
constexpr uint8_t kGenerated = 0xA5;

class TChoices {
 public:
  TChoices(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}
  // Takes the next byte modulo n, so byte 13 with n = 4 gives 1; once At_ reaches Size_ every pick
  // is 0.
  uint8_t Pick(uint8_t n) { return uint8_t((At_ < Size_ ? Data_[At_++] : 0) % n); }

 private:
  const uint8_t* Data_;
  size_t Size_;
  size_t At_ = 0;
};

// Each list below is indexed by a pick of its own length, so every entry can be chosen and none is
// read past its end.
const char* const kColumns[] = {"ID", "NAME", "GRP", "T.ID", "U.TID", "ITEM", "OID", "X"};
const char* const kValues[] = {"1", "'a'", "NULL", "''", "2147483647", ":P", "ID + 1",
                               "(SELECT MAX(TID) FROM U WHERE U.OID > T.ID)"};
const char* const kCompare[] = {"=", "<>", "<", ">=", "LIKE", "IS NULL OR ID ="};
const char* const kFrom[] = {"T",
                             "U",
                             "T JOIN U ON T.ID = U.TID",
                             "T LEFT JOIN U ON T.ID = U.TID AND U.ITEM <> 'x'",
                             "T FULL JOIN U ON T.ID = U.TID",
                             "T RIGHT JOIN U ON UPPER(T.NAME) = U.ITEM",
                             "T, U",
                             "T CROSS JOIN U",
                             "(SELECT TOP 2 ID, NAME FROM T ORDER BY NAME) D",
                             "T A JOIN T B ON A.ID = B.GRP"};
const char* const kItems[] = {"*", "ID", "NAME, ID", "COUNT(*)", "GRP, SUM(ID)", "DISTINCT NAME",
                              "ID * 2 AS K", "MAX(NAME), MIN(ID)"};
const char* const kTails[] = {"", " ORDER BY 1", " ORDER BY 2 DESC", " GROUP BY GRP",
                              " GROUP BY GRP HAVING COUNT(*) > 1", " ORDER BY 0",
                              " UNION SELECT ID FROM T", " EXCEPT SELECT TID FROM U"};

// Builds one SELECT from the choices in a fixed order: an optional TOP, the items, a FROM source,
// an optional WHERE with an optional AND term, then a tail. With no choices left every pick is 0,
// which gives SELECT TOP 0 * FROM T.
std::string Generate(TChoices& c) {
  std::string sql = "SELECT ";
  if (c.Pick(4) == 0) sql += "TOP " + std::to_string(c.Pick(4)) + " ";
  sql += kItems[c.Pick(8)];
  sql += std::string(" FROM ") + kFrom[c.Pick(10)];
  if (c.Pick(2)) {
    sql += std::string(" WHERE ") + kColumns[c.Pick(8)] + " " + kCompare[c.Pick(6)] + " " +
           kValues[c.Pick(8)];
    if (c.Pick(2)) sql += std::string(" AND ") + kColumns[c.Pick(8)] + " = " + kValues[c.Pick(8)];
  }
  sql += kTails[c.Pick(8)];
  return sql;
}

// Creates, opens and fills one table of FuzzDb; string fields get size 20, other fields size 0.
void MakeTable(const char* name, std::initializer_list<std::pair<const char*, TVexDataType>> fields,
               int rows) {
  TVexTable table;
  table.SetDatabaseName("FuzzDb");
  table.SetTableName(name);
  for (const auto& [field, type] : fields) {
    TVexFieldDef& def = table.FieldDefs.AddFieldDef();
    def.Name = field;
    def.SetDataType(type, type == vdtString ? 20 : 0);
  }
  table.CreateTable();
  table.Open();
  for (int i = 0; i < rows; ++i) {
    table.Insert();
    int f = 0;
    for (const auto& [field, type] : fields) {
      // Field f of row i stays NULL when (i + f) % 4 == 3: row 1 skips its third field and row 3
      // its first, so each column holds some NULLs.
      if ((i + f++) % 4 == 3) continue;  // some NULLs
      // Strings cycle through 'a' to 'e' by i % 5 and integers through 0 to 6 by i % 7, so values
      // repeat for grouping, DISTINCT and joins.
      if (type == vdtString)
        table.FieldByName(field).SetAsString(std::string(1, char('a' + i % 5)));
      else
        table.FieldByName(field).SetAsInteger(i % 7);
    }
    table.Post();
  }
}

// The database is built on the first call only and kept for the rest of the process, so every
// input queries the same two tables. The process id in the folder name gives each fuzzing process
// its own file.
TVexDatabase& Database() {
  static TVexDatabase* db = [] {
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("vex_sqlexec_fuzz_" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(dir);
    auto* d = new TVexDatabase("FuzzDbComponent");
    d->SetDatabaseName("FuzzDb");
    d->SetDatabaseFileName(dir + "/fuzz.vex");
    d->CreateDatabase();
    d->Open();
    // T gets 12 rows and U 9, both reached through the database name FuzzDb set above.
    MakeTable("T", {{"ID", vdtInteger}, {"NAME", vdtString}, {"GRP", vdtInteger}}, 12);
    MakeTable("U", {{"OID", vdtInteger}, {"TID", vdtInteger}, {"ITEM", vdtString}}, 9);
    return d;
  }();
  return *db;
}

}  // namespace

// Seeds cover joins, grouping, set operators and subqueries, plus one generated input: the marker
// and 24 choice bytes from a fixed formula.
std::vector<std::vector<uint8_t>> VexFuzzSeeds() {
  const char* const statements[] = {
      "SELECT * FROM T JOIN U ON T.ID = U.TID WHERE T.ID = :P",
      "SELECT GRP, COUNT(*) FROM T GROUP BY GRP HAVING COUNT(*) > 1 ORDER BY 1",
      "SELECT DISTINCT NAME FROM T LEFT JOIN U ON T.ID = U.TID ORDER BY NAME DESC",
      "SELECT TOP 3, 2 ID FROM T UNION ALL SELECT OID FROM U INTERSECT SELECT ID FROM T",
      ("SELECT ID, (SELECT COUNT(*) FROM U WHERE U.TID = T.ID) FROM T WHERE ID IN (SELECT TID "
       "FROM U) AND NOT EXISTS (SELECT * FROM U X WHERE X.OID = T.GRP)"),
  };
  std::vector<std::vector<uint8_t>> seeds;
  for (const char* s : statements) seeds.emplace_back(s, s + std::strlen(s));
  std::vector<uint8_t> generated = {kGenerated};
  for (int i = 0; i < 24; ++i) generated.push_back(uint8_t(i * 53 + 7));
  seeds.push_back(generated);
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 4096 bytes are skipped.
  if (size > 4096) return 0;
  std::string text;
  // With the marker, the remaining bytes drive Generate; otherwise the whole input, first byte
  // included, is the SQL text.
  if (size > 0 && data[0] == kGenerated) {
    TChoices choices(data + 1, size - 1);
    text = Generate(choices);
  } else {
    text.assign(reinterpret_cast<const char*>(data), size);
  }
  // Setup runs outside the try, so a failing database build is not treated as a refused statement.
  Database();
  try {
    TVexQuery query;
    query.SetDatabaseName("FuzzDb");
    query.SetSQLText(text);
    // A statement that uses :P gets the value 3; without that parameter nothing is set.
    if (TVexParam* p = query.Params().FindParam("P")) p->SetAsInteger(3);
    query.Open();
    int rows = 0;
    // At most 1000 rows are read, each field converted to a string, which bounds the work spent on
    // large results.
    for (query.First(); !query.Eof() && rows < 1000; query.Next(), ++rows)
      for (int32_t i = 0; i < query.FieldCount(); ++i) (void)query.Fields(i).AsString();
  } catch (const Exception&) {
    // A refused statement is a valid outcome.
  }
  return 0;
}
