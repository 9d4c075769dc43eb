// MIMETOBIN: a constant byte string written as MIME base64 text.
#pragma once

#include <string>
#include <string_view>

#include "engine/sql/expressions/VexExprNode.h"

// Code 48. The text is decoded once, when the node is built; the value is a BLOB (NULL for
// no bytes).
class TVexExprNodeBlob : public TVexExprNode {
 public:
  explicit TVexExprNodeBlob(std::string_view mimeText);
  TVexVariant& GetValue() override { return Value; }
  TVexDataType GetDataType() override { return vdtBlob; }
  int32_t GetDataSize() override { return Value.IsNull() ? 0 : Value.ValueSize(); }
};

// MIME base64 decoding: characters outside the alphabet (line breaks, blanks) are skipped,
// the first '=' ends the data, and an incomplete last group of one character gives no byte.
std::string MimeDecode(std::string_view text);
