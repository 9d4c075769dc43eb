// ORDER BY over texts through a temporary index built from all rows at once: the collation
// order with case and accents, NULLs first (last when descending), equal values in the table's
// order, texts longer than the index prefix by their whole value, case-insensitive order, and
// an integer column after a text one. Texts longer than the prefix of a stored index that
// differ inside it only by case or accents order, group and join by their whole values.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/base/values/VexStrUtils.h"
#include "tests/engine/client/dataset/SqlQueryTestDb.h"

namespace {

class SqlOrder : public SqlQueryTest {
 protected:
  struct TRow {
    int Id;
    bool Null;
    std::string Text;
    int N;
  };

  void SetUp() override {
    SqlQueryTest::SetUp();
    // Words in several cases and with accents, repeated, beside texts that share a prefix
    // longer than the index keeps and differ after it; every 11th value NULL.
    Fill("W", rows_,
         {"apple", "Apple", "APPLE", "\xE9t\xE9", "ete", "Ete", "zebra", "Zebra", "b", "B",
          "caf\xE9", "cafe", "cafes", "10", "9", "-x", "x-", "a b", "ab", ""},
         "shared prefix longer than twenty characters ");
    // The same without a character outside ASCII: letters in both cases, digits, spaces and
    // punctuation, texts equal but for case, and long texts that share their first twenty
    // characters and differ after them in case or in letters.
    Fill("P", plainRows_,
         {"apple", "Apple", "APPLE", "a-b", "ab", "a b", "a_b", "a.b", "A.B", "10", "9", "09",
          "x", "X", "x!", "(x)", "zebra", "Zebra", "~tilde", "", "shared prefix longer than Z",
          "shared prefix longer than a", "shared prefix longer than A", "shared prefix longer"},
         "shared prefix longer than twenty characters ");
  }

  // A table of 600 rows (ID, TXT, N) whose texts are the words in turn, every fifth one a
  // long text, every 11th NULL.
  void Fill(const char* table, std::vector<TRow>& rows, const std::vector<std::string>& words,
            const std::string& longText) {
    for (int i = 0; i < 600; ++i) {
      std::string text = words[size_t((i * 7) % int(words.size()))];
      if (i % 5 == 0) text = longText + std::to_string((i * 37) % 100);
      // An empty text is stored as NULL.
      rows.push_back({i, i % 11 == 4 || text.empty(), text, (i * 13) % 7});
    }
    std::vector<std::vector<std::string>> text;
    for (const TRow& r : rows)
      text.push_back({std::to_string(r.Id), r.Text, std::to_string(r.N)});
    std::vector<std::vector<const char*>> cells;
    for (size_t i = 0; i < rows.size(); ++i)
      cells.push_back({text[i][0].c_str(), rows[i].Null ? nullptr : text[i][1].c_str(),
                       text[i][2].c_str()});
    MakeSqlTable("SqlDb", table,
                 {{"ID", vdtInteger, 0}, {"TXT", vdtString, 80}, {"N", vdtInteger, 0}}, nullptr,
                 cells);
  }


  // The rows in the order they sort: by text (NULL first), then by N when asked, equal
  // rows in the table's order; descending reverses the text order (NULL last).
  std::vector<std::string> Expected(const std::vector<TRow>& rows, bool descending,
                                    bool caseInsensitive, bool thenN) const {
    std::vector<TRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TRow& a, const TRow& b) {
      int c = a.Null || b.Null ? (a.Null == b.Null ? 0 : a.Null ? -1 : 1)
                               : VexAnsiCompare(a.Text, b.Text, caseInsensitive);
      if (descending) c = -c;
      if (c == 0 && thenN) c = a.N < b.N ? -1 : b.N < a.N ? 1 : 0;
      return c < 0;
    });
    return Shown(sorted, thenN ? "TXT|ID|N" : "TXT|ID", thenN);
  }

  // Rows as the query answers them: the text ("<null>" for NULL), the ID, then N when asked.
  static std::vector<std::string> Shown(const std::vector<TRow>& rows, const std::string& header,
                                        bool withN) {
    std::vector<std::string> shown{header};
    for (const TRow& r : rows)
      shown.push_back((r.Null ? std::string("<null>") : r.Text) + "|" + std::to_string(r.Id) +
                      (withN ? "|" + std::to_string(r.N) : std::string()));
    return shown;
  }

  std::vector<TRow> rows_, plainRows_;
};

TEST_F(SqlOrder, TextsOrderByCollationWithNullsAndTiesInTheTablesOrder) {
  // Texts with accents and texts of ASCII characters only (which take another way to their
  // sort keys) order alike.
  for (const auto& [table, rows] : {std::pair{"W", &rows_}, std::pair{"P", &plainRows_}}) {
    SCOPED_TRACE(table);
    const std::string from = std::string(" FROM ") + table;
    EXPECT_EQ(Run("SELECT TXT, ID" + from + " ORDER BY TXT"), Expected(*rows, false, false, false));
    EXPECT_EQ(Run("SELECT TXT, ID" + from + " ORDER BY TXT DESC"),
              Expected(*rows, true, false, false));
    EXPECT_EQ(Run("SELECT TXT, ID, N" + from + " ORDER BY TXT, N"),
              Expected(*rows, false, false, true));
    // The case-blind order of UPPER: the order of the upper-cased texts.
    std::vector<TRow> upper = *rows;
    for (TRow& r : upper) r.Text = VexAnsiUpperCase(r.Text);
    std::stable_sort(upper.begin(), upper.end(), [](const TRow& a, const TRow& b) {
      if (a.Null || b.Null) return a.Null && !b.Null;
      return VexAnsiCompare(a.Text, b.Text, false) < 0;
    });
    EXPECT_EQ(Run("SELECT UPPER(TXT) AS U, ID" + from + " ORDER BY U"),
              Shown(upper, "U|ID", false));
  }
}

// Long texts whose first twenty characters differ only by case (the plain-text keys) or by
// accents (the collator's keys), and whose letters after them differ: the collation weighs the
// letters first, so whole-value order is not the order of the first twenty characters. A stored
// index on the column (prefix 20) keeps its own order and is not the one ORDER BY follows.
class SqlOrderLongTexts : public SqlQueryTest {};

TEST_F(SqlOrderLongTexts, DifferingInsideThePrefixByCaseOrAccentsOrderByWholeValue) {
  TVexQuery make;
  make.SetDatabaseName("SqlDb");
  make.SetSQLText(
      "CREATE TABLE LP (ID INTEGER, S VARCHAR(60), INDEX IX_LP (S));"
      "INSERT INTO LP VALUES (1, 'shared prefix longer than z'), (2, 'Shared prefix longer "
      "than a'), (3, 'SHARED prefix longer than m'), (4, 'shared prefix longer than z'), (5, "
      "'Shared prefix longer than a');"
      "CREATE TABLE LA (ID INTEGER, S VARCHAR(60));"
      "INSERT INTO LA VALUES (1, '\xE9l\xE8ve sharing a prefix of z'), (2, 'eleve sharing a "
      "prefix of a'), (3, 'El\xE8ve sharing a prefix of m'), (4, 'eleve sharing a prefix of a');"
      "CREATE TABLE LQ (ID INTEGER, S VARCHAR(60));"
      "INSERT INTO LQ SELECT ID + 10, S FROM LP");
  make.ExecSQL();
  ExpectRows({
      {"SELECT ID, S FROM LP ORDER BY S, ID",
       {"ID|S", "2|Shared prefix longer than a", "5|Shared prefix longer than a",
        "3|SHARED prefix longer than m", "1|shared prefix longer than z",
        "4|shared prefix longer than z"}},
      {"SELECT S, ID FROM LP ORDER BY S DESC, ID",
       {"S|ID", "shared prefix longer than z|1", "shared prefix longer than z|4",
        "SHARED prefix longer than m|3", "Shared prefix longer than a|2",
        "Shared prefix longer than a|5"}},
      {"SELECT UPPER(S) AS U, COUNT(*) AS N FROM LP GROUP BY U",
       {"U|N", "SHARED PREFIX LONGER THAN A|2", "SHARED PREFIX LONGER THAN M|1",
        "SHARED PREFIX LONGER THAN Z|2"}},
      {"SELECT S, COUNT(*) AS N FROM LP GROUP BY S",
       {"S|N", "Shared prefix longer than a|2", "SHARED prefix longer than m|1",
        "shared prefix longer than z|2"}},
      {"SELECT DISTINCT S FROM LP ORDER BY S",
       {"S", "Shared prefix longer than a", "SHARED prefix longer than m",
        "shared prefix longer than z"}},
      {"SELECT ID, S FROM LA ORDER BY S, ID",
       {"ID|S", "2|eleve sharing a prefix of a", "4|eleve sharing a prefix of a",
        "3|El\xE8ve sharing a prefix of m", "1|\xE9l\xE8ve sharing a prefix of z"}},
      {"SELECT S, COUNT(*) AS N FROM LA GROUP BY S",
       {"S|N", "eleve sharing a prefix of a|2", "El\xE8ve sharing a prefix of m|1",
        "\xE9l\xE8ve sharing a prefix of z|1"}},
      // Both sides of a join ordered by the joined text: every equal pair is found.
      {"SELECT LP.ID, LQ.ID AS Q FROM LP JOIN LQ ON LP.S = LQ.S ORDER BY LP.ID, Q",
       {"ID|Q", "1|11", "1|14", "2|12", "2|15", "3|13", "4|11", "4|14", "5|12", "5|15"}},
  });
  // The stored index keeps its order: its first twenty characters first.
  TVexTable stored;
  stored.SetDatabaseName("SqlDb");
  stored.SetTableName("LP");
  stored.SetIndexName("IX_LP");
  stored.Open();
  std::vector<std::string> ids;
  for (stored.First(); !stored.Eof(); stored.Next())
    ids.push_back(stored.FieldByName("ID").AsString());
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "4", "2", "5", "3"}));
}

}  // namespace
