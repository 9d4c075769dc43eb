// Little-endian members of stored forms over the engine's checked stream operations.
#include "engine/base/core/VexStoredForm.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"

uint8_t ReadStoredByte(TVexStream& stream, int32_t code) {
  uint8_t b = 0;
  stream.ReadChecked(&b, 1, code);
  return b;
}

int32_t ReadStoredInt32(TVexStream& stream, int32_t code) {
  uint8_t b[4];
  stream.ReadChecked(b, 4, code);
  // The bytes assemble least significant first: 01 02 00 00 gives 0x0201 = 513.
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                 uint32_t(b[3]) << 24);
}

int64_t ReadStoredInt64(TVexStream& stream, int32_t code) {
  uint8_t b[8];
  stream.ReadChecked(b, 8, code);
  uint64_t v = 0;
  // Shifting in from the last byte down leaves b[0] in the low eight bits, so the stored order
  // matches WriteStoredInt64.
  for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
  return int64_t(v);
}

std::string ReadStoredChars(TVexStream& stream, int32_t count, int32_t code) {
  // A negative length raises 10391 before anything is read or allocated.
  if (count < 0) RaiseInvalidStoredValue("text length", count);
  if (count > stream.Remaining()) {
    // Let the checked read report the shortfall without sizing a buffer from the count.
    std::string rest(size_t(stream.Remaining()), '\0');
    // The position is taken before the partial read, so the error reports where the text began and
    // how many bytes arrived.
    const int64_t position = stream.GetPosition();
    const int32_t done = stream.Read(rest.data(), int32_t(rest.size()));
    RaiseStreamReadError(code, position, stream.GetSize(), count, done);
  }
  std::string text(size_t(count), '\0');
  stream.ReadChecked(text.data(), count, code);
  return text;
}

std::string ReadStoredShortString(TVexStream& stream, int32_t lengthCode, int32_t charsCode) {
  // The length byte is 0..255, so the count passed on is never negative.
  return ReadStoredChars(stream, ReadStoredByte(stream, lengthCode), charsCode);
}

void WriteStoredByte(TVexStream& stream, uint8_t value, int32_t code) {
  stream.WriteChecked(&value, 1, code);
}

void WriteStoredInt32(TVexStream& stream, int32_t value, int32_t code) {
  const uint32_t v = uint32_t(value);
  // 513 is written as 01 02 00 00, the order ReadStoredInt32 assembles.
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  stream.WriteChecked(b, 4, code);
}

void WriteStoredInt64(TVexStream& stream, int64_t value, int32_t code) {
  uint64_t v = uint64_t(value);
  uint8_t b[8];
  for (uint8_t& x : b) {
    x = uint8_t(v);
    v >>= 8;
  }
  stream.WriteChecked(b, 8, code);
}

void WriteStoredChars(TVexStream& stream, const std::string& text, int32_t code) {
  // No length is written, so the reader must know the count from elsewhere.
  stream.WriteChecked(text.data(), int32_t(text.size()), code);
}

void WriteStoredShortString(TVexStream& stream, const std::string& text, int32_t lengthCode,
                            int32_t charsCode) {
  // The check comes before any byte is written, so a name that is too long leaves the stream
  // unchanged.
  CheckStoredTextLength(text, 255);
  WriteStoredByte(stream, uint8_t(text.size()), lengthCode);
  WriteStoredChars(stream, text, charsCode);
}

void CheckStoredTextLength(const std::string& text, size_t limit) {
  // A text of exactly limit characters is accepted; only a longer one raises.
  if (text.size() > limit)
    throw EVexException(10005, "Name is too long to be stored (%d characters, at most %d): %s",
                        {text.size(), limit, text});
}

void RaiseInvalidStoredValue(const char* what, int64_t value) {
  throw EVexException(10391, "Invalid stored definition: %s = %d", {what, value});
}
