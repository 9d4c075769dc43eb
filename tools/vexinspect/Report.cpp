// Gathering and printing the vexinspect report.
#include "tools/vexinspect/Report.h"

#include <cstdio>
#include <sstream>

#include "engine/base/crypto/VexDecUtil.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/file/FreeSpaceManager.h"

using namespace VexLayout;

namespace {

// Page types up to ptTableIndex are named by PageTypeName; any larger value read from a page, for
// example 200, prints as "(200)" and is never looked up.
std::string TypeName(uint16_t type) {
  return type <= ptTableIndex ? PageTypeName(type)
                              : std::string("(").append(std::to_string(type)).append(")");
}

// FindCipherIdentifier gives null for an id it does not know, and that case prints as "none".
std::string CipherName(uint8_t id) {
  const TVexCipherIdentifier* c = FindCipherIdentifier(id);
  return c ? c->Name : "none";
}

// Tallies every page that the header counts, in page order, into r's counters without resetting
// them. Only the two type bytes of each page are read. Each group of PagesPerPFS pages has its
// free-space bitmap read once, from the data area of the group's first page, and that bitmap is
// cached while the following pages of the same group are classified.
void CountPages(TVexDiskPageManager& pm, TInspectReport& r) {
  const int32_t total = pm.MainHeader.TotalPageCount;
  TVexDatabaseFreeSpaceManager& fsm = *pm.FreeSpaceManager;
  std::vector<uint8_t> bitmap(pm.PageDataSize);
  // -1 never equals a group start, so the first page always loads its bitmap.
  int64_t bitmapPage = -1;
  // When a group's bitmap cannot be read, every non-map page of that group is counted as free.
  bool bitmapOk = false;
  for (int32_t n = 0; n < total; ++n) {
    uint8_t type[2];
    // The type field only: byte 0 of a page may be a lock byte held by another process.
    if (!pm.DatabaseFile.ReadBuffer(type, pm.GetPageOffset(n) + kPhPageType, 2)) {
      // A failed read, for example when the header counts more pages than the file holds, is
      // counted here only, so the page gets no type and no free-space class.
      ++r.UnreadablePages;
      continue;
    }
    // operator[] of the std::map starts a type it has not seen at zero.
    ++r.PageTypeCounts[ReadUInt16LE(type)];
    // Map pages are counted on their own and never checked against a bitmap, so UsedPages and
    // FreePages leave them out.
    if (fsm.IsMapPage(n)) {
      ++r.MapPages;
      continue;
    }
    // The first page of n's group holds the bitmap, for example with PagesPerPFS 8, page 19
    // belongs to the group starting at page 16.
    int64_t pfs = n - n % fsm.PagesPerPFS;
    // Pages are visited in ascending order, so the bitmap is reread only when n crosses into the
    // next group.
    if (pfs != bitmapPage) {
      bitmapPage = pfs;
      bitmapOk = pm.DatabaseFile.ReadBuffer(
          bitmap.data(), pm.GetPageOffset(int32_t(pfs)) + kPageHeaderSize, pm.PageDataSize);
    }
    // Bits go least significant first within each byte; with the example above, bit 3 is byte 0,
    // bit 3, and page 27 (bit 11) is byte 1, bit 3.
    int64_t bit = n % fsm.PagesPerPFS;
    if (bitmapOk && ((bitmap[size_t(bit / 8)] >> (bit % 8)) & 1))
      ++r.UsedPages;
    else
      ++r.FreePages;
  }
}

}  // namespace

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  // The bytes are unsigned so that bytes of 0x80 and above cannot compare as negative and be taken
  // for control characters.
  for (unsigned char ch : utf8) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += char(ch);
    } else if (ch < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", ch);
      out += buf;
    } else {
      out += char(ch);
    }
  }
  return out + "\"";
}

// Opens the catalogue single-user and read-only, and records Open's result as RepairNeeded. It
// copies the header, the encryption record, the connection limit and the table list into r, then
// counts the pages while the file is still open. Engine exceptions from Open leave this function
// unhandled.
TInspectReport InspectDatabase(const std::string& fileName, const TVexPassword& password) {
  TInspectReport r;
  r.FileName = fileName;
  TVexDiskDatabaseCatalog db;
  TVexPassword pw = password;
  bool multiUser = false, readOnly = true;
  r.RepairNeeded = db.Open(fileName, pw, multiUser, false, readOnly);
  TVexDiskPageManager& pm = *db.PageManager;
  r.FileSize = pm.DatabaseFile.GetSize();
  r.StartOffset = pm.StartOffset;
  // r keeps its own copies of the header and the table list, so it stays valid after db is
  // destroyed at return.
  r.Header = pm.MainHeader;
  r.EncryptionRecordSize = pm.EncryptionControlRecord.RecordSize;
  r.CipherId = pm.EncryptionControlRecord.CipherId;
  r.MaxConnections = db.MaxConnections;
  r.Tables = db.TableList->Tables;
  CountPages(pm, r);
  return r;
}

// The cipher is named only when the header says the file is encrypted, and otherwise is shown as
// "(unused)". The password is not part of the report and is never printed.
std::string RenderText(const TInspectReport& r) {
  std::ostringstream o;
  const TVexMainHeader& h = r.Header;
  o << "File:                 " << r.FileName << "\n"
    << "File size:            " << r.FileSize << "\n"
    << "Database start:       " << r.StartOffset << "\n"
    << "Signature:            " << h.SignatureText() << "\n"
    << "File version:         " << h.FileVersion << "\n"
    << "Page size:            " << h.PageSize << "\n"
    << "Extent size:          " << h.ExtentSize << "\n"
    << "Total pages:          " << h.TotalPageCount << "\n"
    << "Last allocated page:  " << h.LastAllocatedPageNo << "\n"
    << "Change count:         " << h.ChangeCount << "\n"
    << "Write state:          " << int(h.WriteState)
    << (r.RepairNeeded ? " (repair needed)" : " (consistent)") << "\n"
    << "Encrypted:            " << (h.Encrypted ? "yes" : "no") << "\n"
    << "Encryption record:    size " << r.EncryptionRecordSize << ", cipher " << int(r.CipherId)
    << " " << (h.Encrypted ? CipherName(r.CipherId) : "(unused)") << "\n"
    << "Max connections:      " << r.MaxConnections << "\n"
    << "\nPages by type:\n";
  // PageTypeCounts is a std::map, so the types print in ascending numeric order.
  for (const auto& [type, count] : r.PageTypeCounts)
    o << "  " << type << " " << TypeName(type) << ": " << count << "\n";
  // This line appears only when some page could not be read.
  if (r.UnreadablePages) o << "  beyond the end of the file: " << r.UnreadablePages << "\n";
  o << "\nFree space:\n"
    << "  map pages: " << r.MapPages << "\n"
    << "  used pages: " << r.UsedPages << "\n"
    << "  free pages: " << r.FreePages << "\n"
    << "\nTables (" << r.Tables.size() << "):\n";
  // Table names are stored as ANSI and are converted to UTF-8 for output.
  for (const TVexTableListEntry& t : r.Tables)
    o << "  " << AnsiToUtf8(t.TableName) << ": id " << t.TableId << ", metadata page "
      << t.MetadataFileStart << ", header page " << t.HeaderFileStart << ", locks page "
      << t.LocksFileStart << "\n";
  return o.str();
}

std::string RenderJson(const TInspectReport& r) {
  std::ostringstream o;
  const TVexMainHeader& h = r.Header;
  char version[32];
  // %.15g prints the version with at most 15 significant digits, so a stored 5.14 appears as 5.14
  // rather than as a longer binary approximation.
  std::snprintf(version, sizeof version, "%.15g", h.FileVersion);
  o << "{\n  \"file\": " << JsonString(r.FileName) << ",\n  \"fileSize\": " << r.FileSize
    << ",\n  \"databaseStart\": " << r.StartOffset << ",\n  \"header\": {\n"
    << "    \"signature\": " << JsonString(AnsiToUtf8(h.SignatureText())) << ",\n"
    << "    \"headerSize\": " << h.HeaderSize << ",\n"
    << "    \"fileVersion\": " << version << ",\n"
    << "    \"pageSize\": " << h.PageSize << ",\n"
    << "    \"extentSize\": " << h.ExtentSize << ",\n"
    << "    \"totalPageCount\": " << h.TotalPageCount << ",\n"
    << "    \"lastAllocatedPageNo\": " << h.LastAllocatedPageNo << ",\n"
    << "    \"changeCount\": " << h.ChangeCount << ",\n"
    << "    \"writeState\": " << int(h.WriteState) << ",\n"
    << "    \"encrypted\": " << (h.Encrypted ? "true" : "false") << "\n  },\n"
    << "  \"repairNeeded\": " << (r.RepairNeeded ? "true" : "false") << ",\n"
    << "  \"encryptionRecord\": {\"recordSize\": " << r.EncryptionRecordSize
    << ", \"cipherId\": " << int(r.CipherId)
    << ", \"cipherName\": " << JsonString(h.Encrypted ? CipherName(r.CipherId) : "none") << "},\n"
    << "  \"maxConnections\": " << r.MaxConnections << ",\n  \"pageTypes\": [";
  // The first flag keeps the comma off the first element, so an empty list renders as "[]".
  bool first = true;
  for (const auto& [type, count] : r.PageTypeCounts) {
    o << (first ? "\n" : ",\n") << "    {\"type\": " << type
      << ", \"name\": " << JsonString(TypeName(type)) << ", \"count\": " << count << "}";
    first = false;
  }
  // After a non-empty list the closing bracket goes on its own indented line; after an empty one
  // it follows "[" directly.
  o << (first ? "" : "\n  ") << "],\n  \"pagesBeyondEnd\": " << r.UnreadablePages
    << ",\n  \"freeSpace\": {\"mapPages\": " << r.MapPages << ", \"usedPages\": " << r.UsedPages
    << ", \"freePages\": " << r.FreePages << "},\n  \"tables\": [";
  first = true;
  for (const TVexTableListEntry& t : r.Tables) {
    o << (first ? "\n" : ",\n") << "    {\"name\": " << JsonString(AnsiToUtf8(t.TableName))
      << ", \"tableId\": " << t.TableId << ", \"metadataPage\": " << t.MetadataFileStart
      << ", \"headerPage\": " << t.HeaderFileStart << ", \"locksPage\": " << t.LocksFileStart
      << "}";
    first = false;
  }
  o << (first ? "" : "\n  ") << "]\n}\n";
  return o.str();
}

// The message is escaped like every other string, and the output ends with a newline just as
// RenderJson's does.
std::string RenderJsonError(const std::string& message, int32_t code) {
  return "{\"error\": " + JsonString(message) + ", \"code\": " + std::to_string(code) + "}\n";
}
