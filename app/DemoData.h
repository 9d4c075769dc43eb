// The bundled demo: a Tallyon Server database of the current schema and settings that point
// at it, made in a folder of their own so that the user's own settings are never touched.
#pragma once

#include <string>

// Creates an SQLite server database at path with the tables DBVersions (one row holding
// version, or none when version < 0), Licenses and LicenseTitles. Raises EADOError on failure.
void CreateServerDatabase(const std::string& path, int version);

// Creates a Vivirav Irarude database at path, written by the engine: tLicense (fLicenseID,
// fLicenseDesc, fLicenseQty) with a few dozen licences (names with accents, one that differs
// from another only in letter case) and tLicenseTitles (fLicenseID, fTitleString), where one
// licence has no titles. Raises the engine's errors. The two text fields are STRING fields,
// or (as other programs may declare them) MEMO or WIDEMEMO fields.
enum class TLicenseTextFields { String, Memo, WideMemo };
void CreateLicenseDatabase(const std::string& path,
                           TLicenseTextFields textFields = TLicenseTextFields::String);

// Lays out a demo in folder: config/Brackwater/Tallyon.ini naming server "DEMO" and the
// share root and the demo licence database, shares/DEMO/Dudir$/tyx.mdb and
// licenses/demo.vex. Existing files are kept; settings without a licence database get it.
void CreateDemo(const std::string& folder);
