// The command line of the shell and the typing of parameter values.
#include <gtest/gtest.h>

#include "tools/vexsql/ParamBinding.h"
#include "tools/vexsql/ShellOptions.h"

namespace {

// A null Sql or Password means the optional must stay empty, which differs from an empty string:
// "--password=" gives a present but empty password.
struct OptionsCase {
  std::vector<std::string> Args;
  TOutputMode Mode;
  std::string Database;
  const char* Sql;  // null: none
  std::vector<std::pair<std::string, std::string>> Params;
  const char* Password;  // null: none
  bool Bail;
};

// Options take one or two dashes and may come before or after the database, and a later output
// mode overrides an earlier one. "-p" splits at the first "=", drops a leading ":" from the name
// and allows an empty value. "--" ends the options, so "-odd.vex" is the database and "-csv" the
// SQL.
const OptionsCase kGood[] = {
    {{"db.vex"}, TOutputMode::Table, "db.vex", nullptr, {}, nullptr, false},
    {{"-csv", "db.vex", "SELECT 1"}, TOutputMode::Csv, "db.vex", "SELECT 1", {}, nullptr, false},
    {{"db.vex", "--json", "SELECT 1"}, TOutputMode::Json, "db.vex", "SELECT 1", {}, nullptr, false},
    {{"-json", "-table", "db.vex"}, TOutputMode::Table, "db.vex", nullptr, {}, nullptr, false},
    {{"-p", "ID=5", "--param=:Name=a=b", "db.vex"},
     TOutputMode::Table,
     "db.vex",
     nullptr,
     {{"ID", "5"}, {"Name", "a=b"}},
     nullptr,
     false},
    {{"-p", "E=", "db.vex"}, TOutputMode::Table, "db.vex", nullptr, {{"E", ""}}, nullptr, false},
    {{"--password", "s e", "-bail", "db.vex"},
     TOutputMode::Table,
     "db.vex",
     nullptr,
     {},
     "s e",
     true},
    {{"--password=", "db.vex"}, TOutputMode::Table, "db.vex", nullptr, {}, "", false},
    {{"--", "-odd.vex", "-csv"}, TOutputMode::Table, "-odd.vex", "-csv", {}, nullptr, false},
};

TEST(ShellOptionsTest, Accepted) {
  for (const OptionsCase& c : kGood) {
    TShellOptions options;
    std::string error;
    // A parse failure stops the loop, since the checks below would read fields that were never
    // set.
    ASSERT_TRUE(ParseShellOptions(c.Args, options, error)) << c.Args[0] << ": " << error;
    EXPECT_EQ(options.Mode, c.Mode) << c.Args[0];
    EXPECT_EQ(options.Database, c.Database);
    EXPECT_EQ(options.Sql.has_value(), c.Sql != nullptr) << c.Args[0];
    // Dereferences only when both sides are present; a mismatch has already been reported by the
    // has_value check above.
    if (c.Sql && options.Sql) {
      EXPECT_EQ(*options.Sql, c.Sql);
    }
    ASSERT_EQ(options.Params.size(), c.Params.size()) << c.Args[0];
    for (size_t i = 0; i < c.Params.size(); ++i) {
      EXPECT_EQ(options.Params[i].Name, c.Params[i].first);
      EXPECT_EQ(options.Params[i].Value, c.Params[i].second);
    }
    EXPECT_EQ(options.Password.has_value(), c.Password != nullptr) << c.Args[0];
    if (c.Password && options.Password) {
      EXPECT_EQ(*options.Password, c.Password);
    }
    EXPECT_EQ(options.Bail, c.Bail) << c.Args[0];
  }
}

// Messages name an option with one dash even when it was given with two. A flag given "=value", an
// option missing its value, a parameter with no "=" or an empty name, and a third positional
// argument are all refused.
TEST(ShellOptionsTest, Refused) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "no database given"},
      {{"-csv"}, "no database given"},
      {{"-x", "db.vex"}, "unknown option: -x"},
      {{"db.vex", "-p"}, "option -p needs a value"},
      {{"-p", "novalue", "db.vex"}, "parameter \"novalue\" is not NAME=VALUE"},
      {{"-p", "=5", "db.vex"}, "parameter \"=5\" is not NAME=VALUE"},
      {{"--csv=1", "db.vex"}, "option -csv takes no value"},
      {{"--create=yes", "db.vex"}, "option -create takes no value"},
      {{"db.vex", "--page-size"}, "option -page-size needs a value"},
      {{"db.vex", "--cipher"}, "option -cipher needs a value"},
      {{"db.vex", "SELECT", "1"}, "too many arguments: \"1\" (quote the SQL as one argument)"},
  };
  for (const auto& [args, message] : cases) {
    TShellOptions options;
    std::string error;
    EXPECT_FALSE(ParseShellOptions(args, options, error)) << message;
    EXPECT_EQ(error, message);
  }
  TShellOptions options;
  std::string error;
  // "-help" is accepted even though no database is given.
  EXPECT_TRUE(ParseShellOptions({"-help"}, options, error));
  EXPECT_TRUE(options.Help);
}

TEST(ShellOptionsTest, ParamValueKinds) {
  // An integer is an optional sign and digits that fit in int64, with no leading zero except a
  // lone "0" ("-0" counts too). A float needs a "." or an exponent, and "1." is enough. Overflow
  // such as 9223372036854775808, "inf", a leading space or trailing letters all give text.
  const std::pair<const char*, TParamKind> cases[] = {
      {"5", TParamKind::Integer},
      {"-42", TParamKind::Integer},
      {"+7", TParamKind::Integer},
      {"0", TParamKind::Integer},
      {"-0", TParamKind::Integer},
      {"9223372036854775807", TParamKind::Integer},
      {"007", TParamKind::Text},  // a leading zero keeps a code as text
      {"9223372036854775808", TParamKind::Text},
      {"2.5", TParamKind::Float},
      {"-1e3", TParamKind::Float},
      {"0.5", TParamKind::Float},
      {"1.", TParamKind::Float},
      {"", TParamKind::Text},
      {"-", TParamKind::Text},
      {"12abc", TParamKind::Text},
      {"inf", TParamKind::Text},
      {" 5", TParamKind::Text},
      {"Crème", TParamKind::Text},
  };
  for (const auto& [value, kind] : cases) EXPECT_EQ(ClassifyParamValue(value), kind) << value;
}

}  // namespace
