// GUID columns through SQL: the text form goes in from a literal or a parameter and reads
// back identically (also after reopening and as a search key); any other text is refused
// with the value layer's conversion error and the row is not written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/session/VexDatabase.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

class SqlGuid : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.SetDatabaseName("GuidDb");
    db_.SetDatabaseFileName(dir_.File("g.vex"));
    db_.CreateDatabase();
    db_.Open();
    Exec("CREATE TABLE T (ID INTEGER, G GUID)", "");
  }

  // Runs sql; a parameter P, when the statement has one, gets the text param.
  void Exec(const std::string& sql, const std::string& param) {
    TVexQuery query;
    query.SetDatabaseName("GuidDb");
    query.SetSQLText(sql);
    if (TVexParam* p = query.Params().FindParam("P")) p->SetAsString(param);
    query.ExecSQL();
  }

  std::vector<std::string> Rows(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("GuidDb");
    query.SetSQLText(sql);
    query.Open();
    std::vector<std::string> rows;
    for (query.First(); !query.Eof(); query.Next())
      rows.push_back(query.Fields(0).AsString() + "|" +
                     (query.Fields(1).IsNull() ? "<null>" : query.Fields(1).AsString()));
    return rows;
  }

  TempDir dir_;
  TVexDatabase db_{"GuidDbComponent"};
};

TEST_F(SqlGuid, TextFormIsStoredAndReadBackIdentically) {
  const std::string kUpper = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
  const std::string kLower = "{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}";
  const std::string kZero = "{00000000-0000-0000-0000-000000000000}";
  Exec("INSERT INTO T VALUES (1, '" + kUpper + "')", "");
  Exec("INSERT INTO T (ID, G) VALUES (2, :P)", kLower);
  Exec("INSERT INTO T VALUES (3, :P)", kZero);
  Exec("INSERT INTO T VALUES (4, NULL)", "");
  const std::vector<std::string> expected = {"1|" + kUpper, "2|" + kLower, "3|" + kZero,
                                             "4|<null>"};
  EXPECT_EQ(Rows("SELECT ID, G FROM T ORDER BY ID"), expected);
  EXPECT_EQ(Rows("SELECT ID, G FROM T WHERE G = '" + kLower + "'"),
            std::vector<std::string>{"2|" + kLower});
  Exec("UPDATE T SET G = :P WHERE ID = 4", kUpper);
  // Copied through a query's result table, whose GUID column holds the whole text as well.
  Exec("INSERT INTO T SELECT ID + 10, CAST(G AS GUID) FROM T WHERE ID = 2", "");
  db_.Close();
  db_.Open();
  EXPECT_EQ(Rows("SELECT ID, G FROM T WHERE ID = 4 OR ID = 12 ORDER BY ID"),
            (std::vector<std::string>{"4|" + kUpper, "12|" + kLower}));
}

TEST_F(SqlGuid, OtherTextIsRefusedAsAFailedConversion) {
  const char* kBad[] = {
      "{6F9619FF-8B86-D011-B42D-00C04FC964F}",    // one digit short
      "{6F9619FF-8B86-D011-B42D-00C04FC964FF0}",  // one digit more
      "6F9619FF-8B86-D011-B42D-00C04FC964FF",     // no braces
      "(6F9619FF-8B86-D011-B42D-00C04FC964FF)",   // other brackets
      "{6F9619FF-8B86-D011-B42D-00C04FC964FG}",   // not a hexadecimal digit
      "{6F9619FF8B86-D011-B42D-00C04FC964FF-}",   // a dash out of place
      "not a guid",
  };
  for (const char* text : kBad) {
    for (const std::string& sql :
         {"INSERT INTO T VALUES (1, '" + std::string(text) + "')",
          std::string("INSERT INTO T VALUES (1, :P)"),
          std::string("INSERT INTO T VALUES (9, NULL); UPDATE T SET G = :P"),
          "INSERT INTO T VALUES (9, NULL); INSERT INTO T SELECT 1, CAST('" + std::string(text) +
              "' AS GUID) FROM T"}) {
      try {
        Exec(sql, text);
        ADD_FAILURE() << sql << " with " << text << ": no error";
      } catch (const EVexException& e) {
        EXPECT_EQ(e.NativeError(), 30051) << sql << " with " << text << ": " << e.what();
      } catch (const std::exception& e) {
        ADD_FAILURE() << sql << " with " << text << ": " << e.what();
      }
      EXPECT_EQ(Rows("SELECT ID, G FROM T WHERE ID = 1 OR G IS NOT NULL"),
                std::vector<std::string>{})
          << sql << " with " << text;
      Exec("DELETE FROM T", "");
    }
  }
}

}  // namespace
