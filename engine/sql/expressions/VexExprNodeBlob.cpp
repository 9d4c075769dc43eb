// MIME base64 decoding of MIMETOBIN's text.
#include "engine/sql/expressions/VexExprNodeBlob.h"

#include <cstdint>

namespace {
// The 6-bit value of a base64 character, or -1 outside the alphabet.
int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string MimeDecode(std::string_view text) {
  std::string bytes;
  // Every four characters give three bytes; the extra three leave room for a short last group.
  bytes.reserve(text.size() / 4 * 3 + 3);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const int v = Sextet(c);
    if (v < 0) continue;
    bits = bits << 6 | uint32_t(v);
    // Four sextets make 24 bits, written high byte first: sextets 1, 2, 3, 4 give 0x0420C4, so the
    // bytes 0x04, 0x20 and 0xC4.
    if (++count == 4) {
      bytes.push_back(char(bits >> 16 & 0xFF));
      bytes.push_back(char(bits >> 8 & 0xFF));
      bytes.push_back(char(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  // Two leftover sextets hold 12 bits and the top 8 make a byte; three hold 18 bits and the top 16
  // make two bytes; a single leftover sextet is dropped.
  if (count == 2) {
    bytes.push_back(char(bits >> 4 & 0xFF));
  } else if (count == 3) {
    bytes.push_back(char(bits >> 10 & 0xFF));
    bytes.push_back(char(bits >> 2 & 0xFF));
  }
  return bytes;
}

TVexExprNodeBlob::TVexExprNodeBlob(std::string_view mimeText) : TVexExprNode(eoMimeToBin) {
  const std::string bytes = MimeDecode(mimeText);
  Value.Clear(vstBlob);
  // When decoding yields no bytes, the BLOB stays NULL as Clear left it.
  if (!bytes.empty()) Value.SetFromBuffer(bytes.data(), int32_t(bytes.size()), true, vstBlob);
}
