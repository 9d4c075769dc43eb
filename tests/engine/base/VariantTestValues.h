// Test helpers that build variants of every storage type from native values.
#pragma once

#include <string>
#include <vector>

#include "engine/base/values/VexValueConvert.h"
#include "engine/base/values/VexVariant.h"

// Writes v into an 8-byte scratch buffer in t's stored form and loads FixedValueSize(t) bytes from
// it, so t's fixed size must not exceed 8.
inline TVexVariant VInt(TVexStorageType t, int64_t v) {
  uint8_t b[8];
  WriteStoredInteger(b, t, v);
  TVexVariant r;
  r.SetFromBuffer(b, FixedValueSize(t), true, t);
  return r;
}

// The 10-byte buffer holds a stored long double, so any float type up to 10 bytes fits.
inline TVexVariant VFlt(TVexStorageType t, long double v) {
  uint8_t b[10];
  WriteStoredFloat(b, t, v);
  TVexVariant r;
  r.SetFromBuffer(b, FixedValueSize(t), true, t);
  return r;
}

// The size counts the terminator that c_str supplies, so "ab" is loaded as 3 bytes.
inline TVexVariant VStr(const std::string& s, TVexStorageType t = vstString) {
  TVexVariant r;
  r.SetFromBuffer(s.c_str(), int32_t(s.size() + 1), true, t);
  return r;
}

// The size comes from MakeWideBlock rather than from the string length.
inline TVexVariant VWStr(const std::u16string& s, TVexStorageType t = vstWideString) {
  int32_t size;
  TVexMemoryBlock b = MakeWideBlock(s, size);
  TVexVariant r;
  r.SetFromBuffer(b.Data(), size, true, t);
  return r;
}

// Loads exactly the string's bytes, with no terminator, so embedded zero bytes are kept.
inline TVexVariant VBytes(const std::string& bytes, TVexStorageType t) {
  TVexVariant r;
  r.SetFromBuffer(bytes.data(), int32_t(bytes.size()), true, t);
  return r;
}

inline TVexVariant VDate(int32_t days) {
  TVexVariant r(vstDate);
  r.SetAsDateDays(days);
  return r;
}

inline TVexVariant VTime(int32_t ms) {
  TVexVariant r(vstTime);
  r.SetAsTimeMs(ms);
  return r;
}

inline TVexVariant VDateTime(int32_t days, int32_t ms) {
  TVexVariant r(vstDateTime);
  r.SetAsDateTimeRaw({days, ms});
  return r;
}

inline TVexVariant VBool(bool v) {
  TVexVariant r(vstLogical);
  r.SetAsLogical(v);
  return r;
}

inline TVexVariant VNull(TVexStorageType t) {
  return TVexVariant(t);
}

// Copies ValueSize bytes from ValueData, giving the variant's stored value for byte-wise
// comparison.
inline std::vector<uint8_t> Bytes(const TVexVariant& v) {
  return std::vector<uint8_t>(v.ValueData(), v.ValueData() + v.ValueSize());
}
