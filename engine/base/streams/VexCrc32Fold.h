// CRC-32 (zlib's polynomial) of long runs by carry-less multiplication: the bytes are folded
// 64 at a time into a 128-bit remainder and reduced to 32 bits at the end.
#pragma once

#include <cstddef>
#include <cstdint>

// Whether this processor has the carry-less multiply and SSE4.1 instructions the fold needs.
bool CanFoldCrc32();

// The running CRC state (zlib's value inverted) after size bytes, size at least 64 and a
// multiple of 16. Only when CanFoldCrc32.
uint32_t FoldCrc32(const uint8_t* data, size_t size, uint32_t state);
