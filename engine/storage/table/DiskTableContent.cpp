// Stored forms of the metadata and header files of a disk table.
#include "engine/storage/table/DiskTableContent.h"

#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/streams/VexMemoryStream.h"
#include "engine/base/core/VexStoredForm.h"
#include "platform/LittleEndian.h"

namespace {
// Codes of the reads and writes of the two index roots.
constexpr int32_t kReadRootCode = 20163;
constexpr int32_t kWriteRootCode = 20165;
}  // namespace

// Writes the field, index and constraint definitions, then the record page index root and the BLOB
// page index root. Load reads them back in that same order, so the two must change together.
std::vector<uint8_t> TVexDiskTableMetadata::Store() const {
  TVexMemoryStream stream;
  FieldDefs.SaveToStream(stream);
  IndexDefs.SaveToStream(stream);
  ConstraintDefs.SaveToStream(stream);
  WriteStoredInt32(stream, RecordPageIndexRoot, kWriteRootCode);
  WriteStoredInt32(stream, BlobPageIndexRoot, kWriteRootCode);
  return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

// The bytes are copied into a memory stream sized to them and read from its start. An empty span
// writes nothing, so the first definition read meets an empty stream.
void TVexDiskTableMetadata::Load(std::span<const uint8_t> bytes) {
  TVexMemoryStream stream(int32_t(bytes.size()));
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0, TSeekOrigin::soBeginning);
  FieldDefs.LoadFromStream(stream);
  IndexDefs.LoadFromStream(stream);
  ConstraintDefs.LoadFromStream(stream);
  RecordPageIndexRoot = ReadStoredInt32(stream, kReadRootCode);
  BlobPageIndexRoot = ReadStoredInt32(stream, kReadRootCode);
  // Field numbers are set from each definition's position in the list before CalculateLayout runs.
  for (int32_t i = 0; i < FieldDefs.Count(); ++i) FieldDefs[i].FieldNo = i;
  FieldDefs.CalculateLayout();
}

// Image: a 4-byte counter count, 8 bytes per counter, then TableVersion and RecordCount at 4 bytes
// each. For example, 3 counters give 4 + 24 + 8 = 36 bytes; with fieldCount 3 the limit is 4 x (24
// + 8) = 128, so the image fits.
std::vector<uint8_t> TVexDiskTableHeader::Store(int32_t fieldCount) const {
  size_t size = 4 + 8 * Counters.size() + 8;
  if (int64_t(size) > BufferSize(fieldCount))
    throw EVexException(20164, "Invalid table header data");
  std::vector<uint8_t> bytes(size);
  uint8_t* p = bytes.data();
  WriteInt32LE(p, int32_t(Counters.size()));
  p += 4;
  for (int64_t c : Counters) {
    WriteInt64LE(p, c);
    p += 8;
  }
  WriteInt32LE(p, TableVersion);
  // RecordCount is 64-bit in memory but only its low 4 bytes are written, and Load reads back a
  // 32-bit value.
  WriteInt32LE(p + 4, int32_t(RecordCount));
  return bytes;
}

void TVexDiskTableHeader::Load(std::span<const uint8_t> bytes, int32_t fieldCount) {
  // A count that does not fit the content or the buffer is damage, not a table to read.
  if (bytes.size() < 12 || int64_t(bytes.size()) > BufferSize(fieldCount))
    throw EVexException(20164, "Invalid table header data");
  int32_t n = ReadInt32LE(bytes.data());
  // The count is checked against the bytes actually given. For example, n = 2 needs 4 + 16 + 8 =
  // 28 bytes, so a 20-byte image raises 20164 before anything is resized.
  if (n < 0 || 4 + 8 * int64_t(n) + 8 > int64_t(bytes.size()))
    throw EVexException(20164, "Invalid table header data");
  Counters.resize(size_t(n));
  const uint8_t* p = bytes.data() + 4;
  for (int32_t i = 0; i < n; ++i, p += 8) Counters[size_t(i)] = ReadInt64LE(p);
  TableVersion = ReadInt32LE(p);
  RecordCount = ReadInt32LE(p + 4);
}
