// The TOP operator: the input's rows, cut while materialising.
#include "engine/sql/operators/VexAOSQLTopRowCount.h"

TVexAOSQLTopRowCount::TVexAOSQLTopRowCount(TVexTableService& service,
                                           std::unique_ptr<TVexAO> input)
    : TVexAO(service) {
  Left = std::move(input);
  AddInputItems(*Left, false);
  if (Left->SelectListSet) {
    // Only the input's selected columns, in their order.
    // (a column selected twice appears twice)
    std::vector<TVexFieldLink> items;
    for (int32_t i : Left->SelectedFields) {
      TVexFieldLink link = Items[size_t(i)].PlainCopy();
      link.Hidden = false;
      items.push_back(std::move(link));
    }
    Items = std::move(items);
  }
}

void TVexAOSQLTopRowCount::InternalFirst() {
  Left->First();
}

void TVexAOSQLTopRowCount::InternalNext() {
  Left->Next();
}

bool TVexAOSQLTopRowCount::InternalEof() {
  return Left->Eof();
}

int64_t TVexAOSQLTopRowCount::InternalRecordCount() {
  return Left->RecordCount();
}

void TVexAOSQLTopRowCount::SetTop(int64_t first, int64_t count) {
  TopFirst = first < 0 ? 1 : first;
  TopCount = count;
  // The input stops once it holds every row that can be kept (a table reads through).
  if (!Left->IsTableOperator) Left->SetTop(1, TopFirst - 1 + count);
}
