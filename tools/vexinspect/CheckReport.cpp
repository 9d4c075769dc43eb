// vexinspect --check: running the database check read-only and rendering what it found.
#include "tools/vexinspect/CheckReport.h"

#include <sstream>

#include "engine/base/values/VexStrUtils.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "tools/vexinspect/Report.h"

// The file is opened single-user and read-only, and CheckDatabase then runs on that open catalog.
// Open is handed local copies of the password and the flags.
TVexDatabaseCheck CheckDatabaseFile(const std::string& fileName, const TVexPassword& password) {
  TVexDiskDatabaseCatalog db;
  TVexPassword pw = password;
  bool multiUser = false, readOnly = true;
  db.Open(fileName, pw, multiUser, false, readOnly);
  return CheckDatabase(db);
}

std::string RenderCheckText(const TVexDatabaseCheck& check) {
  std::ostringstream o;
  // Each fault is converted from ANSI to UTF-8 before it is written.
  for (const std::string& fault : check.Faults) o << "Fault: " << AnsiToUtf8(fault) << "\n";
  // The leaked-pages line and the BLOB line appear only when there is something to report, but the
  // final verdict line is always written.
  if (!check.LeakedPages.empty()) {
    o << "Leaked pages (" << check.LeakedPages.size() << "):";
    for (int32_t pageNo : check.LeakedPages) o << " " << pageNo;
    o << "\n";
  }
  if (check.UnfollowedBlobPages > 0)
    o << "BLOB pages not followed: " << check.UnfollowedBlobPages << "\n";
  o << "Check: " << (check.Clean() ? "clean" : "FAILED") << " (" << check.PagesReached
    << " pages reached)\n";
  return o.str();
}

// Every key is always present, and the arrays are simply empty when there is nothing in them.
std::string RenderCheckJson(const TVexDatabaseCheck& check) {
  std::ostringstream o;
  o << "{\n  \"clean\": " << (check.Clean() ? "true" : "false")
    << ",\n  \"pagesReached\": " << check.PagesReached << ",\n  \"faults\": [";
  for (size_t i = 0; i < check.Faults.size(); ++i)
    o << (i ? ", " : "") << JsonString(AnsiToUtf8(check.Faults[i]));
  o << "],\n  \"leakedPages\": [";
  for (size_t i = 0; i < check.LeakedPages.size(); ++i)
    o << (i ? ", " : "") << check.LeakedPages[i];
  o << "],\n  \"unfollowedBlobPages\": " << check.UnfollowedBlobPages << "\n}\n";
  return o.str();
}
