// Conversions between BLOB field bytes and values of other types.
#include "engine/client/cursor/VexBlobText.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "engine/base/values/VexStrUtils.h"

// Sizes that are negative, larger than a std::string can hold, or above 2^40 bytes are refused
// before any memory is allocated. Reading starts at position 0 and goes in pieces of at most 2^30
// bytes, because ReadChecked takes an int32 count. For example, a size of 3·2^30+5 takes four
// reads.
std::string ReadWholeBlob(TVexStream& stream) {
  const int64_t size = stream.GetSize();
  if (size < 0 || uint64_t(size) > std::string().max_size() || size > (int64_t(1) << 40))
    throw EVexException(20248, "Invalid blob field size");
  std::string bytes(size_t(size), '\0');
  stream.SetPosition(0);
  for (int64_t done = 0; done < size;) {
    const int32_t n = int32_t(std::min<int64_t>(size - done, int64_t(1) << 30));
    stream.ReadChecked(bytes.data() + done, n, 20162);
    done += n;
  }
  return bytes;
}

// Each pair of bytes makes one UTF-16 unit, low byte first. For example, bytes 41 00 give u'A'. An
// odd last byte is dropped, because the length is bytes.size()/2.
std::u16string WideMemoText(const std::string& bytes) {
  std::u16string text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
  return text;
}

// This is the inverse of WideMemoText. Each unit is written low byte first, so u'A' gives 41 00.
std::string WideMemoBytes(const std::u16string& text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = char(text[i] & 0xFF);
    bytes[2 * i + 1] = char(text[i] >> 8);
  }
  return bytes;
}

// Empty bytes give an empty MEMO or WIDEMEMO text, not NULL, but a NULL BLOB for the other types.
// More than INT32_MAX bytes are cut to the first INT32_MAX.
TVexVariant BlobBytesToVariant(TVexStorageType blobType, const std::string& bytes) {
  TVexVariant value;
  if (blobType == vstMemo)
    value.SetAsString(bytes);
  else if (blobType == vstWideMemo)
    value.SetAsWideString(WideMemoText(bytes));
  else if (!bytes.empty())
    value.SetFromBuffer(bytes.data(), int32_t(std::min<size_t>(bytes.size(), INT32_MAX)), true,
                        vstBlob);
  else
    value.Clear(vstBlob);
  return value;
}

// A NULL value gives no bytes. Types other than WIDEMEMO take the value's AsString form.
std::string VariantToBlobBytes(TVexStorageType blobType, const TVexVariant& value) {
  if (value.IsNull()) return {};
  if (blobType == vstWideMemo) return WideMemoBytes(value.AsWideString());
  return value.AsString();
}
