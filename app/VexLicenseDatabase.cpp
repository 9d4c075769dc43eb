// The Vivirav Irarude database and its query over the engine's components.
#include "app/VexLicenseDatabase.h"

#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"

namespace {
// The database component and the query both use this name, and the name is what ties the query to
// the database.
const char kDatabaseName[] = "LicenseManager";
}

// The component name is fixed, and the access flags are set once here. Only ReadOnly is set again,
// on each Open.
TVexLicenseDatabase::TVexLicenseDatabase() : database_("VexDatabase") {
  database_.SetDatabaseName(kDatabaseName);
  database_.ReadOnly = true;
  database_.Exclusive = false;
  database_.MultiUser = false;
}

void TVexLicenseDatabase::SetFileName(const std::string& path) {
  database_.SetDatabaseFileName(path);
}

void TVexLicenseDatabase::Open() {
  // Each open asks for read-only access again: the previous open reported the file's state.
  database_.ReadOnly = true;
  // Connecting can raise the engine's errors, and it may go through the prompts that main
  // installs.
  database_.SetConnected(true);
}

void TVexLicenseDatabase::Close() {
  database_.Close();
}

bool TVexLicenseDatabase::Connected() const {
  return database_.Connected();
}

TVexLicenseDatabase::TQuery::TQuery() : query_("VexQuery") {
  query_.SetDatabaseName(kDatabaseName);
  // The query also asks for read-only access, matching the database.
  query_.ReadOnly = true;
}

void TVexLicenseDatabase::TQuery::SetSQLText(const std::string& text) {
  query_.SetSQLText(text);
}

std::string TVexLicenseDatabase::TQuery::SQLText() const {
  return query_.SQLText();
}

void TVexLicenseDatabase::TQuery::SetParamInteger(const std::string& name, int64_t value) {
  query_.ParamByName(name).SetAsInteger(value);
}

void TVexLicenseDatabase::TQuery::Open() {
  query_.Open();
}

void TVexLicenseDatabase::TQuery::First() {
  query_.First();
}

void TVexLicenseDatabase::TQuery::Next() {
  query_.Next();
}

bool TVexLicenseDatabase::TQuery::Eof() const {
  // A query that is not open also counts as at its end, so a loop over a closed or never-opened
  // query stops at once.
  return !query_.Active() || query_.Eof();
}

void TVexLicenseDatabase::TQuery::Close() {
  query_.Close();
}

TADOValue TVexLicenseDatabase::TQuery::FieldValue(const std::string& name) const {
  // The UTF-8 field name is converted to ANSI to look it up among the engine's field names.
  return LicenseFieldValue(query_.FieldByName(Utf8ToAnsi(name)));
}

TADOValue LicenseFieldValue(const TVexField& field) {
  // A NULL becomes an empty TADOValue before any type test is made.
  if (field.IsNull()) return TADOValue();
  // Texts in BLOB fields are read whole: a WIDEMEMO as UTF-16, a MEMO as ANSI.
  if (field.DataType() == vdtWideMemo) return TADOValue(WideToUtf8(field.AsWideString()));
  if (field.IsBlob()) return TADOValue(AnsiToUtf8(field.AsString()));
  const TVexVariant value = field.Value();
  // The integer test comes before the numeric one, so whole numbers stay integers and only the
  // remaining numeric types become doubles.
  if (IsIntegerStorageType(value.StorageType())) return TADOValue(field.AsInteger());
  if (IsNumericStorageType(value.StorageType())) return TADOValue(field.AsFloat());
  // Wide text variants are converted from UTF-16. Everything left is read as ANSI text.
  if (value.IsWideText()) return TADOValue(WideToUtf8(value.AsWideString()));
  return TADOValue(AnsiToUtf8(field.AsString()));
}
