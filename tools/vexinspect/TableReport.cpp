// Reading a table's definitions and rows for vexinspect, and their text, CSV and JSON forms.
#include "tools/vexinspect/TableReport.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexConverts.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueConvert.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/table/DiskTableStorage.h"
#include "platform/LittleEndian.h"
#include "tools/vexinspect/Report.h"

namespace {

// Two uppercase digits per byte, high nibble first; for example, bytes 0A FF give "0AFF", and n of
// 0 gives "".
std::string Hex(const uint8_t* p, int32_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (int32_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string IsoDate(int32_t day) {
  return DateToStr(DayNumberToDateTime(day));
}

// Milliseconds since midnight become HH:MM:SS.mmm; for example, 45296789 gives 12 h, 754 % 60 = 34
// min, 45296 % 60 = 56 s and 789 ms, which prints as "12:34:56.789".
std::string IsoTime(int32_t ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

std::string FloatText(long double v) {
  char buf[64];
  // 17 significant digits let a stored double be read back exactly; infinities and NaN print as
  // inf and nan, which AppendJsonRow checks for.
  std::snprintf(buf, sizeof buf, "%.17Lg", v);
  return buf;
}

// The value of one field of a record buffer as UTF-8 text, into out (replaced).
void ValueText(const TVexFieldSlot& f, const uint8_t* p, std::string& out) {
  char buf[64];
  // Integer storage types are handled first, then the other numeric ones, and only after that the
  // switch over the remaining types.
  if (IsIntegerStorageType(f.StorageType)) {
    std::snprintf(buf, sizeof buf, "%lld",
                  static_cast<long long>(ReadStoredInteger(p, f.StorageType)));
    out.assign(buf);
    return;
  }
  if (IsNumericStorageType(f.StorageType)) {
    out = FloatText(ReadStoredFloat(p, f.StorageType));
    return;
  }
  switch (f.StorageType) {
    case vstChar:
    case vstString:
      // A fixed-size buffer of BufferSize bytes is read, and the result is converted from ANSI to
      // UTF-8.
      out = AnsiToUtf8(ReadStoredAnsi(p, f.BufferSize));
      return;
    case vstWideChar:
    case vstWideString:
      out = WideToUtf8(ReadStoredWide(p, f.BufferSize));
      return;
    case vstDate:
      out = IsoDate(ReadInt32LE(p));
      return;
    case vstTime:
      out = IsoTime(ReadInt32LE(p));
      return;
    case vstDateTime:
      // The day number is in the first 4 bytes and the milliseconds in the next 4.
      out = IsoDate(ReadInt32LE(p)) + " " + IsoTime(ReadInt32LE(p + 4));
      return;
    case vstLogical:
      // Any nonzero 16-bit value counts as true.
      out.assign(ReadUInt16LE(p) ? "true" : "false");
      return;
    case vstBytes:
    case vstVarBytes:
      out = Hex(p, f.BufferSize);
      return;
    // Every type not matched above ends here, including the BLOB types, which ScanRows sends to
    // BlobText instead.
    default:
      out.assign("BLOB");
  }
}

// The table opened read-only for reading: its catalogue, then its stores.
struct TOpenTable {
  // Db is declared before Table, so Db is already constructed when the initializer opens it and
  // hands its address to Table; swapping the two members would pass an unconstructed catalogue.
  TOpenTable(const std::string& fileName, const TVexPassword& password,
             const std::string& tableName)
      : Table(&Open(Db, fileName, password), tableName) {
    // The table's stores are opened only after the catalogue has been opened.
    Table.Open(-2, false);
  }
  // This is static so that it can run inside the member initializer list, before the constructor
  // body runs.
  static TVexDiskDatabaseCatalog& Open(TVexDiskDatabaseCatalog& db, const std::string& fileName,
                                       const TVexPassword& password) {
    TVexPassword pw = password;
    bool multiUser = false, readOnly = true;
    db.Open(fileName, pw, multiUser, false, readOnly);
    return db;
  }
  TVexDiskDatabaseCatalog Db;
  TVexDiskTableStorage Table;
};

// A BLOB field's whole value: text as UTF-8 for MEMO and WIDEMEMO, else hexadecimal.
std::string BlobText(TVexDiskTableStorage& table, const uint8_t* row, int32_t fieldNo,
                     const TVexFieldSlot& f, int64_t& size) {
  // size stays 0 for an empty reference and for a read that throws.
  size = 0;
  // A reference without a value returns "" and no stream is opened.
  if (!TVexBlobReference::Load(row + f.BufferOffset).HasValue()) return "";
  std::unique_ptr<TVexStream> s = table.BlobManager->OpenValueStream(-2, row, fieldNo, nullptr);
  // The value is read with an int32_t length, so anything larger than INT32_MAX is rejected before
  // the buffer is allocated.
  if (s->GetSize() > INT32_MAX) throw EVexException(20248, "Invalid blob field size");
  std::string bytes(size_t(s->GetSize()), '\0');
  // A zero-length value is not read at all.
  if (!bytes.empty()) s->ReadChecked(bytes.data(), int32_t(bytes.size()), 20162);
  size = int64_t(bytes.size());
  if (f.StorageType == vstMemo) return AnsiToUtf8(bytes);
  if (f.StorageType == vstWideMemo) {
    // The bytes are decoded as little-endian 16-bit units, and an odd trailing byte is dropped;
    // for example, 5 bytes give 2 units.
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = char16_t(ReadUInt16LE(reinterpret_cast<const uint8_t*>(bytes.data()) + 2 * i));
    return WideToUtf8(wide);
  }
  // Every other BLOB type is rendered as hexadecimal, which takes twice as many characters as the
  // value has bytes.
  return Hex(reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()));
}

// Calls onRow for every row in scan order with its values, NULL flags and BLOB sizes (-1 for
// other fields and for a BLOB that cannot be read, whose value then says why); the buffers are
// reused from row to row.
template <class OnRow>
void ScanRows(TVexDiskTableStorage& table, OnRow&& onRow) {
  const TVexRecordLayout& layout = table.Metadata.FieldDefs.Layout();
  std::vector<uint8_t> row(size_t(layout.RecordBufferSize));
  std::vector<std::string> values(layout.Fields.size());
  std::vector<uint8_t> nulls(layout.Fields.size());
  std::vector<int64_t> sizes(layout.Fields.size());
  // The scan starts at Bof with row as the target buffer; each call fills row, and any result
  // other than vnrFound ends the scan.
  TVexNavigationRequest nav;
  nav.Mode = 1;
  nav.Bof = true;
  nav.RecordBuffer = row.data();
  for (;;) {
    table.RecordManager->NavigateRecord(-2, nav);
    if (nav.Result != vnrFound) break;
    for (size_t i = 0; i < layout.Fields.size(); ++i) {
      const TVexFieldSlot& f = layout.Fields[i];
      // The null bit is looked up in the row buffer by the field's position.
      nulls[i] = GetNullBit(row.data(), int32_t(i)) ? 1 : 0;
      // -1 marks that no BLOB size is known; only a BLOB that reads successfully overwrites it.
      sizes[i] = -1;
      if (nulls[i]) {
        values[i].clear();
      } else if (IsBlobStorageType(f.StorageType)) {
        // A damaged value is reported in its place; the other values are still shown.
        try {
          values[i] = BlobText(table, row.data(), int32_t(i), f, sizes[i]);
        } catch (const EVexException& e) {
          // The size is set back to -1 so that the renderers treat the error message as a plain
          // value and not as BLOB content.
          sizes[i] = -1;
          values[i] = "unreadable: " + AnsiToUtf8(e.Message());
        }
      } else {
        ValueText(f, row.data() + f.BufferOffset, values[i]);
      }
    }
    // The three vectors are reused for the next row, so onRow must copy whatever it keeps.
    onRow(values, nulls, sizes);
  }
}

// The first n characters of UTF-8 text (n hexadecimal byte pairs for binary values).
std::string Shortened(const std::string& text, size_t n, bool hex) {
  // cut is the byte length to keep and count is the number of characters or bytes it covers.
  size_t cut = 0, count = 0;
  if (hex) {
    cut = std::min(text.size(), 2 * n);
    count = cut / 2;
  } else {
    // Each step passes a lead byte and its 10xxxxxx continuation bytes; for example, "Café!" with
    // n 4 cuts after the two bytes of é and gives "Café...".
    while (cut < text.size() && count < n) {
      ++cut;
      while (cut < text.size() && (uint8_t(text[cut]) & 0xC0) == 0x80) ++cut;
      ++count;
    }
  }
  // "..." is added only when something was actually cut off.
  return cut < text.size() ? text.substr(0, cut) + "..." : text;
}

const char* ConstraintKind(uint8_t type) {
  switch (type) {
    case vctPrimaryKey:
      return "PRIMARY KEY";
    case vctUnique:
      return "UNIQUE";
    case vctNotNull:
      return "NOT NULL";
    case vctCheck:
      return "CHECK";
    default:
      // A constraint type that is not known prints as "?".
      return "?";
  }
}

// Quotes the value only when it contains a comma, a quote, a CR or an LF, and doubles any inner
// quotes; for example, a"b becomes "a""b".
std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Opens the table read-only and collects its name, counters, fields, indexes and constraints. With
// withRows it also keeps every row in memory; WriteTableRows asks for the definitions only and
// streams the rows itself.
TInspectTable InspectTable(const std::string& fileName, const TVexPassword& password,
                           const std::string& tableName, bool withRows) {
  TOpenTable open(fileName, password, tableName);
  TVexDiskTableStorage& table = open.Table;
  TInspectTable r;
  r.Name = AnsiToUtf8(table.TableName);
  r.TableId = table.TableId;
  r.RecordCount = table.RecordManager->RecordCount;
  r.RecordsPerPage = table.RecordManager->RecordsPerPage;
  r.StoredRecordSize = table.RecordManager->StoredRecordSize;
  const TVexFieldDefs& fields = table.Metadata.FieldDefs;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TVexFieldDef& f = fields[i];
    // The flags set here (BLOB, text BLOB for MEMO and WIDEMEMO, numeric, logical) decide how
    // AppendCsvRow and AppendJsonRow render each value.
    r.Fields.push_back({AnsiToUtf8(f.Name), DataTypeName(f.DataType()),
                        StorageTypeName(f.StorageType()), f.Length(), f.StoredSize(),
                        IsBlobStorageType(f.StorageType()), f.StorageType() == vstMemo ||
                                                                f.StorageType() == vstWideMemo,
                        IsNumericStorageType(f.StorageType()), f.StorageType() == vstLogical});
  }
  const TVexIndexDefs& indexes = table.Metadata.IndexDefs;
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    TInspectIndex x{
        AnsiToUtf8(indexes[i].Name), {}, indexes[i].Unique != 0, indexes[i].Primary != 0};
    for (const TVexIndexColumn& c : indexes[i].Columns)
      x.Columns.push_back(AnsiToUtf8(c.FieldName) + (c.Descending ? " DESC" : "") +
                          (c.CaseInsensitive ? " NO_CASE" : ""));
    r.Indexes.push_back(x);
  }
  const TVexConstraintDefs& constraints = table.Metadata.ConstraintDefs;
  for (int32_t i = 0; i < constraints.Count(); ++i)
    r.Constraints.push_back({AnsiToUtf8(constraints[i].Name),
                             ConstraintKind(constraints[i].ConstraintType()),
                             AnsiToUtf8(constraints[i].References[2].Name)});
  // Without rows, the result holds the definitions only.
  if (!withRows) return r;
  ScanRows(table, [&](const std::vector<std::string>& values, const std::vector<uint8_t>& nulls,
                      const std::vector<int64_t>& sizes) {
    // The callback copies the reused buffers into the result for each row.
    r.Rows.push_back(values);
    r.Null.emplace_back(nulls.begin(), nulls.end());
    r.BlobSizes.push_back(sizes);
  });
  return r;
}

std::string RenderTableText(const TInspectTable& t) {
  std::ostringstream o;
  o << "Table:                " << t.Name << " (id " << t.TableId << ")\n"
    << "Records:              " << t.RecordCount << "\n"
    << "Stored record size:   " << t.StoredRecordSize << "\n"
    << "Records per page:     " << t.RecordsPerPage << "\n"
    << "\nFields (" << t.Fields.size() << "):\n";
  for (const TInspectField& f : t.Fields) {
    o << "  " << f.Name << ": " << f.DataType;
    // A length is printed only when it is nonzero.
    if (f.Length) o << "(" << f.Length << ")";
    o << ", stored as " << f.StorageType << " in " << f.StoredSize << " bytes\n";
  }
  o << "\nIndexes (" << t.Indexes.size() << "):\n";
  for (const TInspectIndex& x : t.Indexes) {
    // PRIMARY takes precedence over UNIQUE when an index is both.
    o << "  " << x.Name << (x.Primary ? " PRIMARY" : x.Unique ? " UNIQUE" : "") << ":";
    for (size_t i = 0; i < x.Columns.size(); ++i) o << (i ? ", " : " ") << x.Columns[i];
    o << "\n";
  }
  o << "\nConstraints (" << t.Constraints.size() << "):\n";
  for (const TInspectConstraint& c : t.Constraints)
    o << "  " << c.Name << ": " << c.Kind << (c.Subject.empty() ? "" : " on " + c.Subject) << "\n";
  return o.str();
}

std::string RenderTableJson(const TInspectTable& t) {
  std::ostringstream o;
  o << "{\n  \"table\": " << JsonString(t.Name) << ",\n  \"tableId\": " << t.TableId
    << ",\n  \"recordCount\": " << t.RecordCount
    << ",\n  \"storedRecordSize\": " << t.StoredRecordSize
    << ",\n  \"recordsPerPage\": " << t.RecordsPerPage << ",\n  \"fields\": [";
  // Each array gets a comma before every element except the first, so empty arrays render as "[]".
  for (size_t i = 0; i < t.Fields.size(); ++i) {
    const TInspectField& f = t.Fields[i];
    o << (i ? ",\n" : "\n") << "    {\"name\": " << JsonString(f.Name)
      << ", \"type\": " << JsonString(f.DataType) << ", \"length\": " << f.Length
      << ", \"storage\": " << JsonString(f.StorageType) << ", \"storedSize\": " << f.StoredSize
      << "}";
  }
  o << (t.Fields.empty() ? "" : "\n  ") << "],\n  \"indexes\": [";
  for (size_t i = 0; i < t.Indexes.size(); ++i) {
    const TInspectIndex& x = t.Indexes[i];
    o << (i ? ",\n" : "\n") << "    {\"name\": " << JsonString(x.Name)
      << ", \"unique\": " << (x.Unique ? "true" : "false")
      << ", \"primary\": " << (x.Primary ? "true" : "false") << ", \"columns\": [";
    // The column texts include their DESC and NO_CASE suffixes and are escaped as JSON strings.
    for (size_t k = 0; k < x.Columns.size(); ++k) o << (k ? ", " : "") << JsonString(x.Columns[k]);
    o << "]}";
  }
  o << (t.Indexes.empty() ? "" : "\n  ") << "],\n  \"constraints\": [";
  for (size_t i = 0; i < t.Constraints.size(); ++i) {
    const TInspectConstraint& c = t.Constraints[i];
    o << (i ? ",\n" : "\n") << "    {\"name\": " << JsonString(c.Name)
      << ", \"kind\": " << JsonString(c.Kind) << ", \"subject\": " << JsonString(c.Subject) << "}";
  }
  o << (t.Constraints.empty() ? "" : "\n  ") << "]\n}\n";
  return o.str();
}

namespace {

void AppendCsvHeader(std::string& out, const std::vector<TInspectField>& fields) {
  // Field names go through CsvField, so a name with a comma or a quote is quoted.
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + CsvField(fields[i].Name);
  out += "\n";
}

// A BLOB value is shortened to its first 60 characters (32 bytes) and followed by its size.
void AppendCsvRow(std::string& out, const std::vector<TInspectField>& fields,
                  const std::vector<std::string>& values, const std::vector<uint8_t>& nulls,
                  const std::vector<int64_t>& sizes) {
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    // A NULL leaves the cell empty, which in CSV looks the same as an empty string.
    if (nulls[i]) continue;
    // sizes[i] is 0 or more only for a BLOB that was read, so an unreadable one prints its message
    // like any other value.
    if (fields[i].IsBlob && sizes[i] >= 0) {
      const std::string& v = values[i];
      // For example, a 100-byte binary value gives 64 hex digits, then "...", then " [100 bytes]";
      // an empty value gives just "[0 bytes]".
      out += CsvField(Shortened(v, fields[i].IsTextBlob ? 60 : 32, !fields[i].IsTextBlob) +
                      (v.empty() ? "[" : " [") + std::to_string(sizes[i]) + " bytes]");
    } else if (values[i].find_first_of(",\"\r\n") == std::string::npos) {
      out += values[i];
    } else {
      out += CsvField(values[i]);
    }
  }
  out += '\n';
}

// A BLOB value is given whole, as {"size": N, "text": ...} or {"size": N, "hex": ...}.
void AppendJsonRow(std::string& out, const std::vector<TInspectField>& fields,
                   const std::vector<std::string>& values, const std::vector<uint8_t>& nulls,
                   const std::vector<int64_t>& sizes, bool first) {
  // first decides whether a comma comes before this row.
  out += first ? "\n  {" : ",\n  {";
  for (size_t i = 0; i < values.size(); ++i) {
    out += (i ? ", " : "") + JsonString(fields[i].Name) + ": ";
    if (nulls[i])
      out += "null";
    else if (fields[i].IsBlob && sizes[i] >= 0)
      out += "{\"size\": " + std::to_string(sizes[i]) +
             (fields[i].IsTextBlob ? ", \"text\": " : ", \"hex\": ") + JsonString(values[i]) +
             "}";
    else if ((fields[i].IsNumeric && values[i].find_first_of("in") == std::string::npos) ||
             fields[i].IsLogical)  // numbers, except inf and nan
      out += values[i];
    else
      out += JsonString(values[i]);
  }
  out += "}";
}

}  // namespace

std::string RenderRowsCsv(const TInspectTable& t) {
  std::string out;
  AppendCsvHeader(out, t.Fields);
  // Each row's NULL flags are copied into the uint8_t vector that the appender takes.
  for (size_t r = 0; r < t.Rows.size(); ++r)
    AppendCsvRow(out, t.Fields, t.Rows[r],
                 std::vector<uint8_t>(t.Null[r].begin(), t.Null[r].end()), t.BlobSizes[r]);
  return out;
}

std::string RenderRowsJson(const TInspectTable& t) {
  std::string out = "[";
  for (size_t r = 0; r < t.Rows.size(); ++r)
    AppendJsonRow(out, t.Fields, t.Rows[r],
                  std::vector<uint8_t>(t.Null[r].begin(), t.Null[r].end()), t.BlobSizes[r],
                  r == 0);
  // No rows gives "[]"; otherwise the closing bracket goes on its own line.
  return out + (t.Rows.empty() ? "]\n" : "\n]\n");
}

// Reads the definitions without rows, then opens the table a second time to stream the rows.
// Output is collected in chunk and written once it reaches 65536 bytes, so memory use does not
// grow with the number of rows.
void WriteTableRows(const std::string& fileName, const TVexPassword& password,
                    const std::string& tableName, bool json, std::FILE* out) {
  TInspectTable definitions = InspectTable(fileName, password, tableName, false);
  TOpenTable open(fileName, password, tableName);
  std::string chunk;
  bool first = true;
  // A short write throws; an empty chunk is never written.
  auto flush = [&] {
    if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size())
      throw Exception("Cannot write the rows: output error");
    chunk.clear();
  };
  if (json)
    chunk = "[";
  else
    AppendCsvHeader(chunk, definitions.Fields);
  ScanRows(open.Table, [&](const std::vector<std::string>& values,
                           const std::vector<uint8_t>& nulls, const std::vector<int64_t>& sizes) {
             if (json)
               AppendJsonRow(chunk, definitions.Fields, values, nulls, sizes, first);
             else
               AppendCsvRow(chunk, definitions.Fields, values, nulls, sizes);
             first = false;
             if (chunk.size() >= 1 << 16) flush();
           });
  // first is still true only when there were no rows, and then the output is "[]".
  if (json) chunk += first ? "]\n" : "\n]\n";
  // The last flush writes whatever is left after the final full chunk.
  flush();
}
