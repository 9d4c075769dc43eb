// The base of every index: its own copy of its definition and the order of two conditions.
#include "engine/base/table/VexIndex.h"

#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexScanSearchCondition.h"

TVexIndex::TVexIndex(TVexBaseIndexManager* indexManager) : IndexManager(indexManager) {}

TVexIndex::~TVexIndex() = default;

// The base ignores cursor. Each call replaces any earlier copy of the definition.
void TVexIndex::CreateIndex(TVexCursor* /*cursor*/, const TVexIndexDef& indexDef) {
  auto copy = std::make_unique<TVexIndexDef>();
  copy->AssignDef(indexDef);
  IndexDef_ = std::move(copy);
}

void TVexIndex::OpenIndex(const TVexIndexDef& indexDef) {
  // The qualified call skips virtual dispatch, so opening only copies the definition and never
  // runs a derived CreateIndex.
  TVexIndex::CreateIndex(nullptr, indexDef);
}

void TVexIndex::FreeKeyPath(TVexOwned<TVexKeyPath>& path) {
  path.reset();
}

void TVexIndex::FreeScanState(TVexOwned<TVexScanState>& state) {
  state.reset();
}

int32_t TVexIndex::ConditionOrder(const TVexScanSearchCondition& a,
                                  const TVexScanSearchCondition& /*b*/) {
  // Only a's comparison decides the result and b is ignored. For example, a ">=" condition gives
  // -1 against any b.
  switch (a.CompareType) {
    case vscGreater:
    case vscGreaterOrEqual:
      return -1;
    case vscLess:
    case vscLessOrEqual:
      return 1;
    default:
      return 0;
  }
}
