// The SQLite licence source.
#include "bench/import/AdoLicenseDatabase.h"

// The path goes into the connection string that the shared query runs through.
void TAdoLicenseDatabase::SetFileName(const std::string& path) {
  connection_.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path);
}
