// A licence database made entirely with the vexsql program (its tables and indexes by a
// script, the licences by INSERT statements, the titles by .import of a CSV file) opens in
// the tool and imports: the server holds the source's rows, accents and quotes intact, the
// licence differing only in case skipped with its warning.

#include <QLineEdit>
#include <QPushButton>
#include <set>
#include <tuple>

#include "app/DemoData.h"
#include "app/VexLicenseDatabase.h"
#include "tests/app/AppFixture.h"
#include "tests/app/ServerRows.h"
#include "tests/tools/vexsql/VexsqlRun.h"

namespace {

// One tLicense row as the script inserts it; its Id is also the key that TTitleRow uses to point
// at its licence.
struct TLicenceRow {
  int Id;
  const char* Desc;  // UTF-8
  int Qty;
};
struct TTitleRow {
  int Id;
  const char* Title;  // UTF-8
};

// Licences 2 and 3 differ only in case, so the import keeps 2 and skips 3 with a warning. Licence
// 4 has no titles and so gives no joined server row. Licence 5 carries both kinds of quote through
// SqlText.
const TLicenceRow kLicences[] = {
    {1, "Atlas Cartographie", 3}, {2, "Zürich Payroll", 5},
    {3, "ZÜRICH PAYROLL", 2},     {4, "Café Ledger", 1},  // no titles
    {5, "O'Brien \"Tools\"", 4},
};
// Titles keyed by licence Id. Licence 1 has two titles, one holding a comma that only survives
// because CsvText quotes the field.
const TTitleRow kTitles[] = {
    {1, "Seat 1 of Atlas"},       {1, "Seat 2, Atlas"},   {2, "Zürich seat"},
    {3, "seat of the duplicate"}, {5, "It's \"quoted\""},
};

// Builds a single-quoted SQL literal by doubling each apostrophe, so O'Brien "Tools" becomes
// 'O''Brien "Tools"'. Double quotes and UTF-8 bytes pass through unchanged.
std::string SqlText(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Builds a double-quoted CSV field by doubling each double quote, so It's "quoted" becomes "It's
// ""quoted""". Commas and apostrophes are left as they are.
std::string CsvText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

class VexsqlMadeDatabaseTest : public AppFixture {};

TEST_F(VexsqlMadeDatabaseTest, ImportsIntoTheServer) {
  std::string script =
      "CREATE TABLE tLicense (fLicenseID INTEGER, fLicenseDesc STRING(60), fLicenseQty INTEGER,\n"
      "  PRIMARY KEY PK_tLicense (fLicenseID));\n"
      "CREATE TABLE tLicenseTitles (fLicenseID INTEGER, fTitleString STRING(80));\n"
      "CREATE INDEX IX_tLicenseTitles_fLicenseID ON tLicenseTitles (fLicenseID);\n"
      "START TRANSACTION;\n";
  for (const TLicenceRow& l : kLicences)
    script += "INSERT INTO tLicense (fLicenseID, fLicenseDesc, fLicenseQty) VALUES (" +
              std::to_string(l.Id) + ", " + SqlText(l.Desc) + ", " + std::to_string(l.Qty) + ");\n";
  // The titles are loaded by .import only after the licence inserts are committed; the header row
  // of titles.csv names the target columns.
  script += "COMMIT;\n.import titles.csv tLicenseTitles\n";
  std::string csv = "fLicenseID,fTitleString\r\n";
  for (const TTitleRow& t : kTitles) csv += std::to_string(t.Id) + "," + CsvText(t.Title) + "\r\n";
  // The file is written in binary mode so the \r\n line ends reach the file exactly as built.
  std::ofstream(dir_ + "/titles.csv", std::ios::binary) << csv;
  // The database counts as made only if vexsql writes nothing to its error output and exits with
  // status 0.
  const TVexsqlRun made = RunVexsql(dir_, {"-csv", "--create", "licences.vex"}, script);
  ASSERT_EQ(made.Err, "");
  ASSERT_EQ(made.Status, 0);

  const std::string server = ServerFile("SRV");
  CreateServerDatabase(server, 6);
  form_ = std::make_unique<TfrmMain>(dialogs_, SelfPath(), std::make_unique<TVexLicenseDatabase>());
  form_->edtServer->setText("SRV");
  form_->ConnectServer();
  form_->edtLicDatabase->setText(QString::fromStdString(dir_ + "/licences.vex"));
  form_->ConnectLicenseDatabase();
  ASSERT_TRUE(form_->btnImport->isEnabled()) << LogMessages().join("\n").toStdString();
  form_->btnImportClick();
  const QStringList log = LogMessages();
  ASSERT_FALSE(log.isEmpty());
  EXPECT_EQ(log.last(), "Import complete") << log.join("\n").toStdString();
  // QStringList::count matches whole entries, so this requires exactly one skip line for the
  // upper-case duplicate.
  EXPECT_EQ(log.count("Skipping [already exisits] \"ZÜRICH PAYROLL\""), 1)
      << log.join("\n").toStdString();
  form_.reset();

  using TRow = TServerTitleRow;
  std::multiset<TRow> expected;
  // Pairs each title with its licence and leaves out licence 3. That gives two Atlas rows, one
  // Zürich row and one O'Brien row, which is the 4 checked below.
  for (const TTitleRow& t : kTitles)
    for (const TLicenceRow& l : kLicences)
      if (l.Id == t.Id && l.Id != 3) expected.emplace(l.Desc, l.Qty, t.Title);
  // The rows are compared as multisets because the server query has no ORDER BY.
  const std::multiset<TRow> imported = ServerTitleRows(server);
  EXPECT_EQ(imported, expected);
  EXPECT_EQ(imported.size(), 4u);
}

}  // namespace
