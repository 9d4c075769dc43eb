// TVexRecordKeyRef: key columns, key building and comparison.
#include "engine/storage/btree/VexRecordKeyRef.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexPlainTextKeys.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexStrUtils.h"
#include "engine/base/values/VexValueConvert.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/base/values/VexValueCompare.h"
#include "platform/LittleEndian.h"

namespace {

// Three-way result built from operator< alone, so it works for any ordered type: Sign(3, 5) is -1,
// Sign(5, 3) is 1 and equal values give 0.
template <class T>
int Sign(T a, T b) {
  return a < b ? -1 : b < a ? 1 : 0;
}

// True when a prefix value fills its prefix without a terminator, so the field may go on.
bool FillsPrefix(TVexStorageType type, const uint8_t* value, int32_t prefixBytes) {
  // Wide text is scanned in two-byte units, and a zero unit means the value ended inside the
  // prefix; with prefixBytes 6 the pairs at 0, 2 and 4 are checked, and an odd last byte is never
  // looked at.
  if (IsWideStorageType(type)) {
    for (int32_t i = 0; i + 1 < prefixBytes; i += 2)
      if (value[i] == 0 && value[i + 1] == 0) return false;
    return true;
  }
  // Narrow text ended inside the prefix when any byte of it is zero.
  if (IsTextStorageType(type)) return std::memchr(value, 0, size_t(prefixBytes)) == nullptr;
  // Bytes values have no terminator to look for, so an equal prefix of theirs always counts as a
  // possible truncation.
  return true;
}

}  // namespace

// A DataSize of 6 matches the record identifier that CompareRecordIds reads: a 4-byte page number
// followed by a 2-byte slot.
TVexRecordKeyRef::TVexRecordKeyRef() {
  DataSize = 6;
  HasRecordIds = true;
}

// Resetting the sizes to zero makes the next AddColumn start its offsets at 0 again.
void TVexRecordKeyRef::ClearColumns() {
  Columns.clear();
  KeySize = FullKeySize = ColumnCount = 0;
  HasPrefixColumns = false;
}

void TVexRecordKeyRef::AddColumn(TVexStorageType type, int32_t slotSize, int32_t recordOffset,
                                 int32_t storedOffset, int32_t fieldNo, int32_t indexLength,
                                 bool descending, bool caseInsensitive) {
  // Each column takes a null-flag byte plus its slot in both key forms. A prefix column takes the
  // flag, the prefix and 2 terminator bytes instead: a wide string with slotSize 100 and
  // indexLength 20 has prefixBytes 40, so KeyColumnSize is 43 while FullKeyColumnSize stays 101.
  TVexRecordKeyColumn c;
  c.DataType = type;
  c.RecordOffset = recordOffset;
  c.StoredOffset = storedOffset;
  c.FieldNo = fieldNo;
  c.Descending = descending;
  c.CaseInsensitive = caseInsensitive;
  c.FullKeyColumnSize = slotSize + 1;
  c.KeyColumnSize = slotSize + 1;
  const bool prefixable = IsTextStorageType(type) || type == vstBytes || type == vstVarBytes;
  // The prefix length counts characters; a wide character takes two bytes.
  const int32_t prefixBytes = IsWideStorageType(type) ? indexLength * 2 : indexLength;
  // No prefix column is made when indexLength is 0 or the prefix would be at least as long as the
  // slot; the column is then kept whole.
  if (prefixable && indexLength > 0 && prefixBytes < slotSize) {
    c.KeyColumnSize = prefixBytes + 3;
    c.Truncation = 2;
    HasPrefixColumns = true;
  }
  // Offsets are the running sums before this column is added, so columns lie in the keys in the
  // order they were added.
  c.KeyOffset = KeySize;
  c.FullKeyOffset = FullKeySize;
  KeySize += c.KeyColumnSize;
  FullKeySize += c.FullKeyColumnSize;
  Columns.push_back(c);
  // ColumnCount follows the list after every add, so a smaller count set earlier by SetColumnCount
  // is lost; it has to be set after the last AddColumn.
  ColumnCount = int32_t(Columns.size());
}

void TVexRecordKeyRef::SetColumnCount(int32_t n) {
  // A negative count or one above the number of columns means all of them; with 3 columns, n = 5
  // gives 3 and n = 2 compares only the first two.
  ColumnCount = n < 0 || n > int32_t(Columns.size()) ? int32_t(Columns.size()) : n;
}

void TVexRecordKeyRef::BuildFrom(const uint8_t* record, int32_t offsetOf, uint8_t* out,
                                 bool full) const {
  for (const TVexRecordKeyColumn& c : Columns) {
    // offsetOf 0 takes each field from its record-buffer offset and any other value from its
    // stored-record offset. The null bit is always read from the same record that is passed in.
    uint8_t* col = out + (full ? c.FullKeyOffset : c.KeyOffset);
    const int32_t size = full ? c.FullKeyColumnSize : c.KeyColumnSize;
    // Zeroing the column first leaves every byte beyond the copied value at zero, including the 2
    // truncation bytes that terminate a prefix. A NULL column is therefore a 1 followed by zeros.
    std::memset(col, 0, size_t(size));
    if (GetNullBit(record, c.FieldNo)) {
      col[0] = 1;
      continue;
    }
    // For a page key of a prefix column this is size - 1 - 2, the prefix bytes alone, for example
    // 43 - 1 - 2 = 40. A full key copies the whole slot.
    const int32_t valueBytes = size - 1 - (full ? 0 : c.Truncation);
    std::memcpy(col + 1, record + (offsetOf == 0 ? c.RecordOffset : c.StoredOffset),
                size_t(valueBytes));
  }
}

void TVexRecordKeyRef::BuildKey(const uint8_t* recordBuffer, uint8_t* key) const {
  BuildFrom(recordBuffer, 0, key, false);
}

void TVexRecordKeyRef::BuildFullKey(const uint8_t* recordBuffer, uint8_t* fullKey) const {
  BuildFrom(recordBuffer, 0, fullKey, true);
}

void TVexRecordKeyRef::BuildFullKeyFromStored(const uint8_t* storedRecord, uint8_t* fullKey) const {
  BuildFrom(storedRecord, 1, fullKey, true);
}

int TVexRecordKeyRef::CompareRecordIds(const uint8_t* a, const uint8_t* b) {
  // The signed page number decides first; the unsigned slot at offset 4 breaks ties.
  const int r = Sign(ReadInt32LE(a), ReadInt32LE(b));
  return r != 0 ? r : Sign(ReadUInt16LE(a + 4), ReadUInt16LE(b + 4));
}

int TVexRecordKeyRef::CompareColumn(const TVexRecordKeyColumn& c, const uint8_t* a,
                                    const uint8_t* b, bool full, bool* truncatedTie) const {
  // The same column offset is applied to both operands, so a and b must be keys of the same form:
  // both page keys or both full keys.
  const int32_t offset = full ? c.FullKeyOffset : c.KeyOffset;
  const uint8_t* x = a + offset;
  const uint8_t* y = b + offset;
  int r;
  if (x[0] || y[0]) {
    // Two NULLs are equal. This is decided before Descending is applied, so in a descending column
    // NULL comes last.
    r = x[0] && y[0] ? 0 : x[0] ? -1 : 1;  // NULL before any value
  } else {
    // The size excludes the null flag. For the page key of a prefix column it still includes the 2
    // zero terminator bytes.
    const int32_t size = (full ? c.FullKeyColumnSize : c.KeyColumnSize) - 1;
    ++x;
    ++y;
    // Fixed-width numbers are read little-endian with the signedness of their type. Date and Time
    // compare as signed 32-bit integers.
    switch (c.DataType) {
      case vstShortInt:
        r = Sign(int8_t(x[0]), int8_t(y[0]));
        break;
      case vstByte:
        r = Sign(x[0], y[0]);
        break;
      case vstSmallInt:
        r = Sign(ReadInt16LE(x), ReadInt16LE(y));
        break;
      case vstWord:
        r = Sign(ReadUInt16LE(x), ReadUInt16LE(y));
        break;
      case vstInteger:
      case vstDate:
      case vstTime:
        r = Sign(ReadInt32LE(x), ReadInt32LE(y));
        break;
      case vstCardinal:
        r = Sign(ReadUInt32LE(x), ReadUInt32LE(y));
        break;
      case vstLargeInt:
        r = Sign(ReadInt64LE(x), ReadInt64LE(y));
        break;
      case vstBytes:
      case vstVarBytes:
        r = VexCompareBytes(x, size, y, size, c.CompareLength);
        break;
      default:
        // Every type not listed above, text included, goes to the shared three-way comparison with
        // its case rule and CompareLength.
        r = VexCompareThreeWay({x, size, c.DataType, false}, {y, size, c.DataType, false},
                               c.CaseInsensitive, c.CompareLength);
        break;
    }
    // A tie is reported only when both values fill their prefixes. If either value ended inside
    // its prefix, an equal comparison already covered the whole value, so there is nothing to
    // fetch.
    if (r == 0 && !full && c.Truncation > 0 && truncatedTie) {
      // This recovers the prefix length from the column size; 43 - 1 - 2 gives 40 bytes.
      const int32_t prefixBytes = c.KeyColumnSize - 1 - c.Truncation;
      if (FillsPrefix(c.DataType, x, prefixBytes) && FillsPrefix(c.DataType, y, prefixBytes))
        *truncatedTie = true;
    }
  }
  // The sign is flipped last, so a descending column reverses its value order and its NULL
  // placement alike.
  return c.Descending ? -r : r;
}

namespace {

// The stored text of a key value, up to its terminator.
std::string_view KeyText(const uint8_t* p, int32_t size) {
  // The text ends at the first zero byte, or at size when no byte is zero.
  const void* end = std::memchr(p, 0, size_t(size));
  return {reinterpret_cast<const char*>(p),
          end ? size_t(static_cast<const uint8_t*>(end) - p) : size_t(size)};
}

// A column value's order-preserving bytes (after its null flag).
TVexSortKeyKind AppendValueKey(const TVexRecordKeyColumn& c, const uint8_t* x, int32_t size,
                               const TVexPlainTextKeys* plain, std::string& out) {
  // Integers are biased by flipping the sign bit and written most significant byte first, so
  // bytewise order equals signed order. -1 becomes 0x7FFF…FF and 0 becomes 0x8000…00, so -1 sorts
  // first.
  if (IsIntegerStorageType(c.DataType) || c.DataType == vstDate || c.DataType == vstTime) {
    const int64_t v = c.DataType == vstDate || c.DataType == vstTime
                          ? int64_t(ReadInt32LE(x))
                          : ReadStoredInteger(x, c.DataType);
    const uint64_t u = uint64_t(v) ^ (uint64_t(1) << 63);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(char(uint8_t(u >> shift)));
    return TVexSortKeyKind::Exact;
  }
  if (c.DataType == vstString || c.DataType == vstChar) {
    std::string_view text = KeyText(x, size);
    // CompareLength cuts the text before the key is made. The collated key is then asked for with
    // -1 so the text is not cut a second time.
    if (c.CompareLength >= 0) text = text.substr(0, std::min(text.size(), size_t(c.CompareLength)));
    // Plain-text keys are Exact when the text can be expressed in them; otherwise NotPlain is
    // returned and what out holds is not to be relied on.
    if (plain) return plain->Append(text, out) ? TVexSortKeyKind::Exact : TVexSortKeyKind::NotPlain;
    VexAnsiSortKey(text, c.CaseInsensitive, -1, out);
    return TVexSortKeyKind::Collated;
  }
  if (c.DataType == vstWideString || c.DataType == vstWideChar) {
    VexWideSortKey(ReadStoredWide(x, size), c.CaseInsensitive, c.CompareLength, out);
    return TVexSortKeyKind::Collated;
  }
  // A type that matches none of the cases above has no byte string here.
  return TVexSortKeyKind::None;
}

}  // namespace

TVexSortKeyKind TVexRecordKeyRef::AppendSortKey(const uint8_t* key, const uint8_t* fullKey,
                                                bool plainText, std::string& out) const {
  TVexSortKeyKind kind = TVexSortKeyKind::Exact;
  // kind keeps the last kind that was not Exact. join answers false for NotPlain and None, which
  // ends the build early with out holding only part of a key.
  const auto join = [&kind](TVexSortKeyKind k) {
    if (k != TVexSortKeyKind::Exact) kind = k;
    return k == TVexSortKeyKind::Exact || k == TVexSortKeyKind::Collated;
  };
  // A negative ColumnCount gives no columns, and a count above the list is clamped to the list.
  const size_t count = std::min(Columns.size(), size_t(ColumnCount > 0 ? ColumnCount : 0));
  for (size_t i = 0; i < count; ++i) {
    const TVexRecordKeyColumn& c = Columns[i];
    const TVexPlainTextKeys* plain = nullptr;
    if (plainText && (c.DataType == vstString || c.DataType == vstChar)) {
      plain = TVexPlainTextKeys::For(c.CaseInsensitive);
      // Plain text was asked for, but there are no plain-text keys for this case rule, so the
      // build stops before this column writes anything.
      if (!plain) return TVexSortKeyKind::NotPlain;
    }
    // at marks where this column starts, so the Descending inversion below touches only this
    // column's bytes.
    const size_t at = out.size();
    const uint8_t* x = key + c.KeyOffset;
    if (x[0]) {
      // A 0 byte for NULL against a 1 byte before every value puts NULL first, as CompareColumn
      // does.
      out.push_back('\0');  // NULL before any value
    } else {
      out.push_back('\1');
      if (!join(AppendValueKey(c, x + 1, c.KeyColumnSize - 1, plain, out))) return kind;
      // A prefix column: the whole value decides between equal prefixes (a value that the
      // prefix holds whole has the prefix's key again).
      if (c.Truncation > 0) {
        // A prefix column cannot be ordered without its full key, so the build stops with None.
        if (!fullKey) return TVexSortKeyKind::None;
        const uint8_t* f = fullKey + c.FullKeyOffset;
        const bool wide = IsWideStorageType(c.DataType);
        const std::string_view prefix = KeyText(x + 1, c.KeyColumnSize - 1);
        const std::string_view whole = KeyText(f + 1, c.FullKeyColumnSize - 1);
        if (plain) {
          // Plain texts with equal prefix keys have the same characters there, and the
          // collation orders the values by the rest of them (its key after the prefix's).
          TVexRecordKeyColumn rest = c;
          // This is the part of CompareLength left after the prefix. With CompareLength 10 and a
          // 4-character prefix, 6 characters remain; with CompareLength 3 and the same prefix,
          // none remain; -1 stays -1.
          rest.CompareLength = c.CompareLength < 0 ? -1
                               : c.CompareLength > int32_t(prefix.size())
                                   ? c.CompareLength - int32_t(prefix.size())
                                   : 0;
          const size_t skip = std::min(whole.size(), prefix.size());
          if (!join(AppendValueKey(rest, f + 1 + skip, c.FullKeyColumnSize - 1 - int32_t(skip),
                                   plain, out)))
            return kind;
        } else if (!wide && whole == prefix) {
          // A narrow value held whole by its prefix gets the prefix's value bytes copied, from
          // just after the 1 flag to the current end. This repeats the prefix key without calling
          // the collator a second time.
          const size_t valueAt = at + 1, valueEnd = out.size();
          out.append(out, valueAt, valueEnd - valueAt);
        } else if (!join(AppendValueKey(c, f + 1, c.FullKeyColumnSize - 1, nullptr, out))) {
          return kind;
        }
      }
    }
    // Inverting every byte of the column reverses its bytewise order, flags included: the NULL
    // flag 0 becomes 0xFF, so NULL goes last, as in CompareColumn.
    if (c.Descending)
      for (size_t k = at; k < out.size(); ++k) out[k] = char(~uint8_t(out[k]));
  }
  return kind;
}

const uint8_t* TVexRecordKeyRef::FullKeyOf(int32_t sessionId, const uint8_t* data,
                                           std::vector<uint8_t>& buffer) {
  // An operand without a record identifier is the search key, and its full key is SearchFullKey,
  // which may be null.
  if (!data) return SearchFullKey;
  // Without a fetch function this answers null, and CompareKeys then leaves the tie as it stands.
  if (!FetchFullKey) return nullptr;
  // The returned pointer points into buffer and stays valid only until buffer is resized by a
  // later call.
  buffer.resize(size_t(FullKeySize));
  if (!FetchFullKey(sessionId, data, buffer.data()))
    throw EVexException(20170, "Cannot retreive record for index");
  return buffer.data();
}

int TVexRecordKeyRef::CompareKeys(const uint8_t* a, const uint8_t* b, const uint8_t* dataA,
                                  const uint8_t* dataB, int32_t sessionId, bool resolveTies) {
  // A prefix column whose stored characters tie is decided by the full values before the next
  // column is looked at, so keys keep the order of their values.
  const uint8_t* fullA = nullptr;
  const uint8_t* fullB = nullptr;
  // Full keys are fetched at most once per call, even when several prefix columns tie.
  bool fetched = false;
  for (int32_t i = 0; i < ColumnCount; ++i) {
    const TVexRecordKeyColumn& column = Columns[size_t(i)];
    bool truncatedTie = false;
    int r = CompareColumn(column, a, b, false,
                          resolveTies && HasPrefixColumns ? &truncatedTie : nullptr);
    if (r != 0) return r;
    if (!truncatedTie) continue;
    if (!fetched) {
      fullA = FullKeyOf(sessionId, dataA, fullA_);
      fullB = FullKeyOf(sessionId, dataB, fullB_);
      fetched = true;
    }
    // A missing full key leaves this column tied, and comparison goes on with the next column.
    if (!fullA || !fullB) continue;
    r = CompareColumn(column, fullA, fullB, true, nullptr);
    if (r != 0) return r;
  }
  // With all columns equal, the record identifiers decide when both operands have one. A
  // comparison against a search key ends equal.
  if (dataA && dataB) return CompareRecordIds(dataA, dataB);
  return 0;
}

int TVexRecordKeyRef::CompareFullKeys(const uint8_t* a, const uint8_t* b) {
  // Full keys hold whole values, so there are no truncation ties to resolve and no record
  // identifiers to compare.
  for (int32_t i = 0; i < ColumnCount; ++i) {
    const int r = CompareColumn(Columns[size_t(i)], a, b, true, nullptr);
    if (r != 0) return r;
  }
  return 0;
}
