// Shared parts of the data-changing statements: the target table name, value assignment into
// fields and the record identities a statement changes.
#include "engine/sql/commands/VexSQLWriteCommand.h"

#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/sql/lexer/VexLexer.h"
#include "engine/sql/operators/VexAO.h"
#include "engine/sql/operators/VexTableService.h"


void TVexSQLWriteCommand::ParseTableName(int32_t missingCode, std::string& databaseFileName,
                                         std::string& tableName, bool& inMemory,
                                         std::string& password, std::string& pseudonym) {
  constexpr const char* kTableExpected = "Table name expected, but '%s' found at line %d, column %d";
  databaseFileName.clear();
  password.clear();
  inMemory = false;
  if (!(kTableSourceTokens & (1u << CurrentToken.TokenType)) || CurrentToken.Text.empty())
    Fail(missingCode, kTableExpected);
  if (AtWord(rwMEMORY)) {
    inMemory = true;
    NextTokenExpect(kTableSourceTokens, 30231, kTableExpected);
  }
  tableName = NameText();
  GetNextToken();
  if (AtType(tktDot)) {
    NextTokenExpect(kTableSourceTokens, 30231, kTableExpected);
    databaseFileName = tableName;
    tableName = NameText();
    GetNextToken();
  }
  if (!AtWord(rwPASSWORD) && !AtWord(rwSET) && !AtWord(rwWHERE)) ParsePseudonym(pseudonym);
  if (AtWord(rwPASSWORD)) {
    NextTokenExpect(kQuotedOrParameterTokens, 30238,
                    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at "
                    "line %d, column %d");
    password = NameText();
    GetNextToken();
  }
}

int32_t TVexSQLWriteCommand::FieldNumber(const TVexCursor& cursor, const std::string& name) {
  const TVexFieldDefs& defs = *cursor.VisibleFieldDefs;
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (SameFieldName(defs[i].Name, name)) return i;
  throw EVexException(20196, "Field '%s' not found", {name});
}

void TVexSQLWriteCommand::AssignValue(TVexCursor& cursor, int32_t fieldNo,
                                      const TVexVariant& value) {
  const TVexFieldDef& def = (*cursor.VisibleFieldDefs)[fieldNo];
  const TVexStorageType storage = def.StorageType();
  const bool blobSlot = storage == vstBlob || storage == vstMemo || storage == vstWideMemo;
  if ((storage == vstBytes || storage == vstVarBytes) && value.IsBlob() && !value.IsNull()) {
    // A BYTES field takes a BLOB value's bytes as they are (MIMETOBIN gives such values), as
    // far as its length reaches: no conversion leads into BYTES, but the bytes need none.
    TVexVariant bytes(storage);
    bytes.SetFromBuffer(value.ValueData(), value.ValueSize(), true, storage);
    cursor.SetFieldValue(bytes, fieldNo, nullptr, false);
    return;
  }
  if (!blobSlot || value.IsNull()) {
    cursor.SetFieldValue(value, fieldNo, nullptr, false);
    return;
  }
  // A BLOB slot takes the value's bytes through its stream: every character of a text (its
  // last one too; only the terminator is not part of it), every byte of a BLOB value.
  std::string bytes;
  if (storage == vstWideMemo) {
    TVexVariant wide;
    wide.Assign(value, true);
    wide.CastTo(vstWideString);
    const int32_t length = wide.TextLength();
    if (length > 0 && wide.ValueData())
      bytes.assign(reinterpret_cast<const char*>(wide.ValueData()), size_t(length) * 2);
  } else if (value.IsBlob()) {
    if (value.ValueData())
      bytes.assign(reinterpret_cast<const char*>(value.ValueData()), size_t(value.ValueSize()));
  } else {
    bytes = value.AsString();
  }
  TVexStream* stream = cursor.OpenBlob(fieldNo, 0, false, true, false);
  if (!stream) throw EVexException(10001, "Nil pointer occured");
  stream->SetSize(0);
  if (!bytes.empty()) stream->Write(bytes.data(), int32_t(bytes.size()));
  // The written value goes into the record buffer; without this the row would keep its old
  // value (NULL for a new row).
  cursor.WriteBlob(fieldNo);
}

TVexSQLWriteCommand::TWriteTarget::TWriteTarget(TVexTableService& service,
                                                const std::string& databaseFileName,
                                                const std::string& tableName, bool inMemory,
                                                const std::string& password)
    : Service_(service),
      Cursor_(service.OpenTableForChanges(databaseFileName, tableName, inMemory, password)) {
  Cursor_->ReadOnly = false;
}

TVexSQLWriteCommand::TWriteTarget::~TWriteTarget() {
  Service_.ReleaseTable(std::move(Cursor_));
}

std::vector<TVexRecordIDBytes> CollectRecordIDs(TVexCursor& cursor) {
  std::vector<TVexRecordIDBytes> ids;
  cursor.First();
  // The rows in runs where the table layer can (a scan, an index range), else step by step.
  cursor.ScanForward([&] {
    ids.push_back(cursor.CurrentRecordID);
    return true;
  });
  return ids;
}
