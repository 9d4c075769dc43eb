// The import's statements, as the tool sends them.
#include "bench/import/ImportRun.h"

#include <string>
#include <vector>

#include "app/LicenseDatabase.h"
#include "app/LicenseIdList.h"
#include "app/brTallyon_DB_JET_SQL.h"
#include "platform/ado/AdoConnection.h"
#include "platform/ado/AdoQuery.h"

namespace {

const char kIdListSql[] = "SELECT fLicenseID FROM tLicense;";
const char kLicenseWithTitlesSql[] =
    "SELECT * FROM tLicense JOIN tLicenseTitles ON tLicense.fLicenseID = "
    "tLicenseTitles.fLicenseID WHERE tLicense.fLicenseID = :ID;";

// Integers add their own value. Any other value is hashed over its string bytes, each byte xored
// in and then multiplied, so the byte order matters. The sums wrap modulo 2^64.
uint64_t CheckOf(const TADOValue& value) {
  if (value.IsInteger()) return uint64_t(value.AsInteger());
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : value.AsString()) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Closes its target when the scope ends, also on continue or an exception; in the loops that is
// the end of each iteration.
template <typename Query>
struct TCloser {
  Query& Target;
  ~TCloser() { Target.Close(); }
};

// Reads every fLicenseID in the order the source returns them and records how many there are in
// figures.Licences.
TLicenseIdList IdList(ILicenseQuery& source, TImportFigures& figures) {
  TLicenseIdList ids;
  source.SetSQLText(kIdListSql);
  source.Open();
  source.First();
  while (!source.Eof()) {
    ids.Add(source.FieldValue("fLicenseID").AsInteger());
    source.Next();
  }
  figures.Licences = int64_t(ids.size());
  return ids;
}

}  // namespace

TImportFigures ReadSource(ILicenseQuery& source) {
  TImportFigures figures;
  const TLicenseIdList ids = IdList(source, figures);
  for (size_t i = 0; i < ids.size(); ++i) {
    const int64_t id = ids[i];
    source.SetSQLText(kLicenseWithTitlesSql);
    source.SetParamInteger("ID", id);
    source.Open();
    // Declared after Open, so the query is closed at the end of the iteration, also when the
    // licence has no rows.
    TCloser<ILicenseQuery> close{source};
    source.First();
    if (source.Eof()) continue;
    // Licence fields come from the first joined row only, since every row repeats them. First is
    // called again so that the loop reads each row's title.
    figures.Check += CheckOf(source.FieldValue("fLicenseDesc"));
    figures.Check += CheckOf(source.FieldValue("fLicenseQty"));
    source.First();
    while (!source.Eof()) {
      figures.Check += CheckOf(source.FieldValue("fTitleString"));
      ++figures.JoinRows;
      source.Next();
    }
  }
  return figures;
}

TImportFigures ImportInto(ILicenseQuery& source, TADOConnection& server) {
  TImportFigures figures;
  const TLicenseIdList ids = IdList(source, figures);
  TADOQuery query(&server);
  server.BeginTrans();
  // Kept across licences: if the last-ID query returns no row, these titles get the previous
  // licence's ID.
  int64_t lastId = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    const int64_t id = ids[i];
    source.SetSQLText(kLicenseWithTitlesSql);
    source.SetParamInteger("ID", id);
    source.Open();
    TCloser<ILicenseQuery> closeSource{source};
    source.First();
    if (source.Eof()) continue;
    const TADOValue name = source.FieldValue("fLicenseDesc");
    figures.Check += CheckOf(name);
    int64_t count = 0;
    {
      query.SetSQLText(SqlCountLicensesByDescription());
      query.ParamByName("Description").Value = name;
      // The block closes the count query before the same query object is given the insert text.
      TCloser<TADOQuery> closeQuery{query};
      query.Open();
      query.First();
      count = query.FieldByName("RowCount").AsInteger();
    }
    // A skipped licence's quantity and titles are not read, so Check and JoinRows differ from
    // ReadSource's figures on the same source.
    if (count > 0) {
      ++figures.Skipped;
      continue;
    }
    query.SetSQLText(SqlInsertLicense());
    query.ParamByName("Description").Value = name;
    const TADOValue quantity = source.FieldValue("fLicenseQty");
    figures.Check += CheckOf(quantity);
    query.ParamByName("LicenseQty").Value = quantity;
    query.ExecSQL();
    {
      query.SetSQLText(SqlSelectLastID());
      TCloser<TADOQuery> closeQuery{query};
      query.Open();
      query.First();
      if (!query.Eof()) lastId = query.FieldByName("LastID").AsInteger();
    }
    ++figures.Imported;
    source.First();
    while (!source.Eof()) {
      query.SetSQLText(SqlInsertLicenseTitle());
      query.ParamByName("LicenseID").Value = lastId;
      const TADOValue title = source.FieldValue("fTitleString");
      figures.Check += CheckOf(title);
      query.ParamByName("Title").Value = title;
      query.ExecSQL();
      ++figures.JoinRows;
      ++figures.Titles;
      source.Next();
    }
  }
  // Reached only if no statement threw; the whole import is a single transaction.
  server.CommitTrans();
  return figures;
}
