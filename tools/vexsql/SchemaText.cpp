// Writing a table's definitions as CREATE TABLE and CREATE INDEX statements.
#include "tools/vexsql/SchemaText.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "engine/base/values/VexTypesRoutines.h"
#include "engine/sql/lexer/VexReservedWords.h"

namespace {

// A plain name is not empty, does not start with a digit, and holds only letters, digits, '_' and
// '$'. A reserved word still needs brackets.
bool IsPlainName(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '$') return false;
  return FindReservedWord(name) <= 0;  // position 0 is never read as a reserved word
}

bool HasLength(TVexDataType type) {
  // This depends on enum order from vdtChar to vdtWideString. These types, and BYTES and VARBYTES,
  // are written with "(length)".
  return (type >= vdtChar && type <= vdtWideString) || type == vdtBytes || type == vdtVarBytes;
}

bool IsAutoInc(TVexDataType type) {
  return type >= vdtAutoInc && type <= vdtAutoIncCardinal;
}

// The whole text must parse as a number. "12abc" fails, and so does "+1", since from_chars rejects
// '+'; such texts become string literals in DefaultText.
bool IsNumber(const std::string& text) {
  double value;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Single quotes are doubled: O'Brien gives 'O''Brien'.
std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// The stored default as the DEFAULT clause reads it back: a text kept in double quotes is a
// string literal; NOW and numbers stand as they are; any other value text is a string.
std::string DefaultText(const TVexVariant& value) {
  // Examples: "abc" in double quotes gives 'abc', now gives now (the test ignores case and keeps
  // the text), 42 gives 42, and abc gives 'abc'.
  const std::string text = value.AsString();
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return Literal(text.substr(1, text.size() - 2));
  std::string upper;
  for (char c : text) upper += char(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "NOW" || IsNumber(text)) return text;
  return Literal(text);
}

// Algorithms 1 to 3 have names; any other value gives NONE.
const char* CompressionName(uint8_t algorithm) {
  switch (algorithm) {
    case 1:
      return "ZLIB";
    case 2:
      return "BZIP";
    case 3:
      return "PPM";
    default:
      return "NONE";
  }
}

std::string ColumnText(const TVexFieldDef& field, const TVexConstraintDefs& constraints) {
  // Name and type come first, then, for types with a length, the length in parentheses, such as
  // (40).
  std::string out = SqlName(field.Name) + " " + DataTypeName(field.DataType());
  if (HasLength(field.DataType())) out += "(" + std::to_string(field.Length()) + ")";
  // Only options that differ from the defaults (step 1, initial 0, minimum 0, maximum INT64_MAX,
  // not cycled) are written. Step 5 and maximum 100 give "(INCREMENT 5, MAXVALUE 100)".
  if (IsAutoInc(field.DataType())) {
    std::string options;
    const auto add = [&](const std::string& item) {
      options += (options.empty() ? "" : ", ") + item;
    };
    if (field.AutoIncStep != 1) add("INCREMENT " + std::to_string(field.AutoIncStep));
    if (field.AutoIncInitial != 0) add("INITIALVALUE " + std::to_string(field.AutoIncInitial));
    if (field.AutoIncMin != 0) add("MINVALUE " + std::to_string(field.AutoIncMin));
    if (field.AutoIncMax != std::numeric_limits<int64_t>::max())
      add("MAXVALUE " + std::to_string(field.AutoIncMax));
    if (field.AutoIncCycled) add("CYCLED");
    if (!options.empty()) out += "(" + options + ")";
  }
  for (int32_t i = 0; i < constraints.Count(); ++i) {
    const TVexConstraintDef& c = constraints[i];
    // A constraint belongs to this column when its References[2] names it. Each NOT NULL or CHECK
    // constraint that matches adds its clause, so the same clause can appear more than once.
    if (!SameDefName(c.References[2].Name, field.Name)) continue;
    if (c.ConstraintType() == vctNotNull) out += " NOT NULL";
    if (c.ConstraintType() == vctCheck) {
      const auto& check = static_cast<const TVexConstraintDefCheck&>(c);
      if (!check.MinValue.IsNull()) out += " MINVALUE " + check.MinValue.AsString();
      if (!check.MaxValue.IsNull()) out += " MAXVALUE " + check.MaxValue.AsString();
    }
  }
  if (!field.DefaultValue.IsNull()) out += " DEFAULT " + DefaultText(field.DefaultValue);
  // Blob options are written only for blob storage types and only when they are not the defaults.
  // The compression mode is written only together with an algorithm other than 0.
  if (IsBlobStorageType(field.StorageType())) {
    if (field.BlobBlockSize != TVexFieldDef::kDefaultBlobBlockSize)
      out += " BLOBBLOCKSIZE " + std::to_string(field.BlobBlockSize);
    if (field.BlobCompressionAlgorithm != 0)
      out += std::string(" BLOBCOMPRESSIONALGORITHM ") +
             CompressionName(field.BlobCompressionAlgorithm) + " BLOBCOMPRESSIONMODE " +
             std::to_string(field.BlobCompressionMode);
  }
  return out;
}

std::string IndexColumns(const TVexIndexDef& index) {
  std::string out = "(";
  // Each column is followed by DESC and NOCASE when set, for example "(Name DESC NOCASE, Id)".
  for (size_t i = 0; i < index.Columns.size(); ++i) {
    const TVexIndexColumn& column = index.Columns[i];
    if (i) out += ", ";
    out += SqlName(column.FieldName);
    if (column.Descending) out += " DESC";
    if (column.CaseInsensitive) out += " NOCASE";
  }
  return out + ")";
}

}  // namespace

std::string SqlName(const std::string& name) {
  // Brackets are doubled inside: my]col gives [my]]col].
  if (IsPlainName(name)) return name;
  std::string out = "[";
  for (char c : name) {
    if (c == ']') out += ']';
    out += c;
  }
  return out + "]";
}

std::string SchemaText(const std::string& tableName, const TVexFieldDefs& fields,
                       const TVexIndexDefs& indexes, const TVexConstraintDefs& constraints) {
  std::string out = "CREATE TABLE " + SqlName(tableName) + " (";
  // The first column follows "(" on a new indented line. Every later item, primary keys included,
  // is preceded by a comma first.
  const char* separator = "\n  ";
  for (int32_t i = 0; i < fields.Count(); ++i) {
    out += separator + ColumnText(fields[i], constraints);
    separator = ",\n  ";
  }
  // Each non-temporary primary index becomes a PRIMARY KEY clause inside CREATE TABLE, after the
  // columns.
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const TVexIndexDef& index = indexes[i];
    if (index.Temporary || !index.Primary) continue;
    out +=
        separator + std::string("PRIMARY KEY ") + SqlName(index.Name) + " " + IndexColumns(index);
  }
  out += "\n);\n";
  for (int32_t i = 0; i < indexes.Count(); ++i) {
    const TVexIndexDef& index = indexes[i];
    // Each other non-temporary index follows the table as its own statement, such as CREATE UNIQUE
    // INDEX ByName ON People (Name NOCASE);
    if (index.Temporary || index.Primary) continue;
    out += std::string("CREATE ") + (index.Unique ? "UNIQUE " : "") + "INDEX " +
           SqlName(index.Name) + " ON " + SqlName(tableName) + " " + IndexColumns(index) + ";\n";
  }
  return out;
}
