// The licence source of the import benchmark, written once per licence count into an engine
// file and an SQLite file of the same content and kept in the temporary directory: tLicense
// (fLicenseID INTEGER, primary key; fLicenseDesc STRING(60); fLicenseQty INTEGER) and
// tLicenseTitles (fLicenseID INTEGER, indexed; fTitleString STRING(80)), three titles per
// licence stored apart from each other. Names carry accents; every thousandth licence repeats
// the name before it in capitals, so the import skips it.
#pragma once

#include <cstdint>
#include <string>

struct TImportBenchFiles {
  std::string EngineFile;
  std::string SqliteFile;
  std::string Folder;
};

TImportBenchFiles ImportBenchFiles(int32_t licences);
