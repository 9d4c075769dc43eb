// Dates and times across the whole calendar through SQL: literal, stored row, query result
// field (AsString, AsDateTime), EXTRACT and TOSTRING agree, also before 1899-12-30 where the
// date-time value is negative and its fraction counts the time of day back from the day
// (1899-12-29 06:00 is -1.25).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/base/core/VexExcept.h"
#include "engine/client/dataset/VexField.h"
#include "engine/client/dataset/VexQuery.h"
#include "engine/client/session/VexDatabase.h"
#include "tests/engine/storage/StorageTestUtil.h"

namespace {

struct TDateCase {
  const char* Date;  // yyyy-mm-dd
  const char* Time;  // hh:nn:ss
  double Value;      // the date-time value of both together
};

const TDateCase kDates[] = {
    {"1899-12-30", "00:00:00", 0},
    {"1899-12-29", "06:00:00", -1.25},
    {"1850-06-01", "06:30:00", -18109 - 6.5 / 24},
    {"0100-01-01", "00:00:00", -657434},
    {"0100-01-01", "18:00:00", -657434.75},
    {"1900-01-01", "12:00:00", 2.5},
    {"9999-12-31", "23:59:59", 2958465 + 86399.0 / 86400},
};

class SqlDateTime : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.SetDatabaseName("DateDb");
    db_.SetDatabaseFileName(dir_.File("d.vex"));
    db_.CreateDatabase();
    db_.Open();
  }

  void Exec(const std::string& sql) {
    TVexQuery query;
    query.SetDatabaseName("DateDb");
    query.SetSQLText(sql);
    query.ExecSQL();
  }

  TempDir dir_;
  TVexDatabase db_{"DateDbComponent"};
};

TEST_F(SqlDateTime, LiteralRowAndResultAgreeOnEveryDate) {
  Exec("CREATE TABLE D (ID INTEGER, DA DATE, TI TIME, TS TIMESTAMP)");
  int id = 0;
  for (const TDateCase& c : kDates) {
    const std::string date = c.Date, time = c.Time, both = date + " " + time;
    Exec("INSERT INTO D VALUES (" + std::to_string(++id) + ", DATE '" + date + "', TIME '" + time +
         "', TIMESTAMP '" + both + "')");
  }
  for (bool reopened : {false, true}) {
    if (reopened) {
      db_.Close();
      db_.Open();
    }
    TVexQuery query;
    query.SetDatabaseName("DateDb");
    query.SetSQLText(
        "SELECT ID, DA, TI, TS, EXTRACT(YEAR FROM TS) AS Y, EXTRACT(MONTH FROM TS) AS M, "
        "EXTRACT(DAY FROM TS) AS DD, EXTRACT(HOUR FROM TS) AS H, EXTRACT(MINUTE FROM TS) AS N, "
        "EXTRACT(DAY FROM DA) AS DD2, EXTRACT(HOUR FROM TI) AS H2, "
        "TOSTRING(TS, 'YYYY-MM-DD HH24:NN:SS') AS S, TOSTRING(DA, 'YYYY-MM-DD') AS S2, "
        "TS - DA AS DIFF FROM D ORDER BY ID");
    query.Open();
    query.First();
    for (const TDateCase& c : kDates) {
      ASSERT_FALSE(query.Eof());
      const std::string date = c.Date, time = c.Time, both = date + " " + time;
      const std::string where = both + (reopened ? " (reopened)" : "");
      EXPECT_EQ(query.FieldByName("DA").AsString(), date) << where;
      EXPECT_EQ(query.FieldByName("TI").AsString(), time) << where;
      EXPECT_EQ(query.FieldByName("TS").AsString(), both) << where;
      EXPECT_NEAR(query.FieldByName("TS").AsDateTime(), c.Value, 1e-9) << where;
      EXPECT_EQ(query.FieldByName("DA").AsDateTime(), double(int64_t(c.Value))) << where;
      EXPECT_EQ(query.FieldByName("Y").AsInteger(), std::stoi(date.substr(0, 4))) << where;
      EXPECT_EQ(query.FieldByName("M").AsInteger(), std::stoi(date.substr(5, 2))) << where;
      EXPECT_EQ(query.FieldByName("DD").AsInteger(), std::stoi(date.substr(8, 2))) << where;
      EXPECT_EQ(query.FieldByName("H").AsInteger(), std::stoi(time.substr(0, 2))) << where;
      EXPECT_EQ(query.FieldByName("N").AsInteger(), std::stoi(time.substr(3, 2))) << where;
      EXPECT_EQ(query.FieldByName("DD2").AsInteger(), std::stoi(date.substr(8, 2))) << where;
      EXPECT_EQ(query.FieldByName("H2").AsInteger(), std::stoi(time.substr(0, 2))) << where;
      EXPECT_EQ(query.FieldByName("S").AsString(), both) << where;
      EXPECT_EQ(query.FieldByName("S2").AsString(), date) << where;
      query.Next();
    }
    EXPECT_TRUE(query.Eof());
  }
  // Searches by value find the rows the literals wrote.
  for (const TDateCase& c : kDates) {
    const std::string both = std::string(c.Date) + " " + c.Time;
    TVexQuery query;
    query.SetDatabaseName("DateDb");
    query.SetSQLText("SELECT COUNT(*) AS C FROM D WHERE TS = TIMESTAMP '" + both +
                     "' AND DA = DATE '" + c.Date + "' AND TI = TIME '" + c.Time + "'");
    query.Open();
    EXPECT_EQ(query.FieldByName("C").AsInteger(), 1) << both;
  }
}

// TIME and TIMESTAMP literals may give a fraction of a second (one to three digits after a
// point); the value keeps its milliseconds. Anything else after the seconds is refused.
TEST_F(SqlDateTime, TimeLiteralsTakeMilliseconds) {
  struct Case {
    const char* Literal;
    int32_t Code;           // 0: accepted
    int64_t Ms;             // milliseconds of the day of an accepted one
  };
  const Case kCases[] = {
      {"TIME '12:34:56.789'", 0, 45296789},
      {"TIME '12:34:56.5'", 0, 45296500},
      {"TIME '00:00:00.001'", 0, 1},
      {"TIME '23:59:59.999'", 0, 86399999},
      {"TIMESTAMP '2024-02-29 13:14:15.25'", 0, 47655250},
      {"TIMESTAMP '1850-06-01 06:30:00.125'", 0, 23400125},
      {"TIME '12:34:56.'", 20286, 0},
      {"TIME '12:34:56.1234'", 20286, 0},
      {"TIME '12:34:56,5'", 20286, 0},
      {"TIMESTAMP '2024-02-29 13:14:15.x'", 20288, 0},
      {"DATE '2024-02-29.5'", 20284, 0},
  };
  Exec("CREATE TABLE F (ID INTEGER, TI TIME, TS TIMESTAMP)");
  int id = 0;
  for (const Case& c : kCases) {
    // Each literal goes into the column of its own type (a DATE into TS).
    const std::string column = std::string(c.Literal).rfind("TIME ", 0) == 0 ? "TI" : "TS";
    const std::string insert = "INSERT INTO F (ID, " + column + ") VALUES (" +
                               std::to_string(++id) + ", " + c.Literal + ")";
    if (c.Code != 0) {
      try {
        Exec(insert);
        ADD_FAILURE() << c.Literal << " was accepted";
      } catch (const EVexException& e) {
        EXPECT_EQ(e.NativeError(), c.Code) << c.Literal;
      }
      continue;
    }
    Exec(insert);
    TVexQuery query;
    query.SetDatabaseName("DateDb");
    query.SetSQLText("SELECT " + column + " FROM F WHERE ID = " + std::to_string(id));
    query.Open();
    const double value = query.FieldByName(column).AsDateTime();
    EXPECT_EQ(std::llround(std::fabs(value - std::trunc(value)) * 86400000), c.Ms) << c.Literal;
  }
}

// TODATE reads a text before 1899-12-30 into the same value as the literal.
TEST_F(SqlDateTime, ToDateBeforeTheBaseDayKeepsTheTimeOfDay) {
  Exec("CREATE TABLE D (ID INTEGER, TS TIMESTAMP)");
  Exec("INSERT INTO D VALUES (1, TODATE('01.06.1850 06:30:00', 'DD.MM.YYYY HH24:NN:SS'))");
  Exec("INSERT INTO D VALUES (2, TIMESTAMP '1850-06-01 06:30:00')");
  TVexQuery query;
  query.SetDatabaseName("DateDb");
  query.SetSQLText("SELECT ID, TS FROM D ORDER BY ID");
  query.Open();
  for (query.First(); !query.Eof(); query.Next())
    EXPECT_EQ(query.FieldByName("TS").AsString(), "1850-06-01 06:30:00");
}

// The platform's record formats of the same values: the day number, the time of day and their
// millisecond total, which counts whole days and the time of day on the same calendar day.
TEST(PlatformDateFormats, DayAndTimeOfDayOfEveryDate) {
  struct TCase {
    double Value;
    int32_t Days;
    int32_t Ms;
  };
  const TCase kCases[] = {
      {0, 693594, 0},
      {-1.25, 693593, 21600000},
      {-18109 - 6.5 / 24, 675485, 23400000},
      {-657434.75, 36160, 64800000},
      {2.5, 693596, 43200000},
      {2958465 + 86399.0 / 86400, 3652059, 86399000},
  };
  for (const TCase& c : kCases) {
    EXPECT_EQ(PlatformDateDays(c.Value), c.Days) << c.Value;
    EXPECT_EQ(PlatformTimeMs(c.Value), c.Ms) << c.Value;
    EXPECT_NEAR(PlatformDateTimeMs(c.Value), double(c.Days) * 86400000 + c.Ms, 0.5) << c.Value;
  }
}

}  // namespace
