// The computing operator: rows are the input's rows; the work happens while materialising.
#include "engine/sql/operators/VexAOTableExpr.h"

TVexAOTableExpr::TVexAOTableExpr(TVexTableService& service, std::unique_ptr<TVexAO> input)
    : TVexAO(service) {
  Left = std::move(input);
  AddInputItems(*Left, true);
  TableAlias = Left->TableAlias;
  TableName = Left->TableName;
}

void TVexAOTableExpr::InternalFirst() {
  Left->First();
}

void TVexAOTableExpr::InternalNext() {
  Left->Next();
}

bool TVexAOTableExpr::InternalEof() {
  return Left->Eof();
}

int64_t TVexAOTableExpr::InternalRecordCount() {
  return Left->RecordCount();
}

void TVexAOTableExpr::SetTop(int64_t first, int64_t count) {
  TVexAO::SetTop(first, count);
}

// When the input is a materialised table operator, rows come from the cursor's ScanForward
// callback instead of First/Next. Each row's buffer is exposed as Left's CurrentRow so the items
// read from it. The callback returns FillRow's result, which is false once TOP is reached.
// CurrentRow is cleared afterwards so no stale buffer remains.
void TVexAOTableExpr::FillRows(TVexCursor& result, const std::vector<int32_t>& resultFields) {
  TVexCursor* table = Left->IsTableOperator && Left->Materialized ? Left->Cursor() : nullptr;
  if (!table) {
    TVexAO::FillRows(result, resultFields);
    return;
  }
  TFillCounts counts;
  table->First();
  table->ScanForward([&] {
    Left->CurrentRow = table->RecordBuffer.Data();
    return FillRow(result, resultFields, counts);
  });
  Left->CurrentRow = nullptr;
}
