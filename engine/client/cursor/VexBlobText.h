// The bytes of a BLOB field's value and the values other fields hold: MEMO values are ANSI
// text, WIDEMEMO values UTF-16 text (little-endian), BLOB and GRAPHIC values plain bytes.
#pragma once

#include <string>

#include "engine/base/streams/VexStream.h"
#include "engine/base/values/VexTypes.h"
#include "engine/base/values/VexVariant.h"

// Every byte of the stream from its start (a value too large for memory raises 20248).
std::string ReadWholeBlob(TVexStream& stream);
// A value's bytes as a variant: text for MEMO and WIDEMEMO, bytes (BLOB) otherwise.
TVexVariant BlobBytesToVariant(TVexStorageType blobType, const std::string& bytes);
// What a BLOB field of that type stores for a value of another type.
std::string VariantToBlobBytes(TVexStorageType blobType, const TVexVariant& value);
// WIDEMEMO bytes and UTF-16 text.
std::u16string WideMemoText(const std::string& bytes);
std::string WideMemoBytes(const std::u16string& text);
