// TVexBTreeRecordIndex: definition to key reference, index creation from the table's records,
// navigation by index order, record numbers, unique checks and key maintenance.
#include "engine/storage/btree/VexBTreeRecordIndex.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexIndexPositionCache.h"
#include "engine/base/table/VexRecordBitmap.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/base/table/VexScanSearchCondition.h"
#include "engine/base/table/VexTableData.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/storage/btree/VexIndexBuildRuns.h"
#include "engine/storage/btree/VexKeySort.h"
#include "engine/storage/pages/TemporaryPageManager.h"

namespace {

// Compares over a number of key columns for the life of a scope.
class TColumnCountScope {
 public:
  TColumnCountScope(TVexRecordKeyRef& ref, int32_t count) : ref_(ref), saved_(ref.ColumnCount) {
    ref.SetColumnCount(count > 0 ? count : int32_t(ref.Columns.size()));
  }
  ~TColumnCountScope() { ref_.SetColumnCount(saved_); }
  TColumnCountScope(const TColumnCountScope&) = delete;
  TColumnCountScope& operator=(const TColumnCountScope&) = delete;

 private:
  TVexRecordKeyRef& ref_;
  int32_t saved_;
};

}  // namespace

TVexBTreeRecordIndex::TVexBTreeRecordIndex(TVexBaseIndexManager* indexManager)
    : TVexIndex(indexManager) {}

TVexBTreeRecordIndex::~TVexBTreeRecordIndex() = default;

int32_t TVexBTreeRecordIndex::SessionOf(const TVexCursor& cursor) {
  return cursor.Session ? cursor.Session->SessionID : -2;
}

TVexRecordIDBytes TVexBTreeRecordIndex::IdFromData(const uint8_t* data) {
  TVexRecordIDBytes id{};
  std::memcpy(id.data(), data, id.size());
  return id;
}

void TVexBTreeRecordIndex::Prepare(const TVexIndexDef& indexDef) {
  TVexTableData* table = IndexManager ? IndexManager->Table : nullptr;
  if (!table || !table->FieldManager) throw EVexException(20044, "Pointer is nil");
  const TVexFieldDefs& fields = table->FieldManager->FieldDefs();
  if (fields.Count() == 0) throw EVexException(20045, "Pointer is nil");
  keyRef_.ClearColumns();
  for (const TVexIndexColumn& column : indexDef.Columns) {
    const int32_t fieldNo = fields.IndexOfName(column.FieldName);
    if (fieldNo < 0) throw EVexException(20043, "Cannot find index field '%s'", {column.FieldName});
    const TVexFieldDef& field = fields[fieldNo];
    if (IsBlobStorageType(field.StorageType()))
      throw EVexException(20295,
                          "Cannot index BLOB field '%s'. Direct indexing of BLOB fields is not "
                          "supported yet, please use CAST(blob_field, string) function to "
                          "convert BLOB field to a string expression before indexing.",
                          {column.FieldName});
    keyRef_.AddColumn(field.StorageType(), field.RecordBufferSize(), field.RecordBufferOffset(),
                      field.StoredOffset(), fieldNo, column.PrefixLength, column.Descending != 0,
                      column.CaseInsensitive != 0);
  }
  key_.assign(size_t(keyRef_.KeySize), 0);
  fullKey_.assign(size_t(keyRef_.FullKeySize), 0);
  fullKey2_.assign(size_t(keyRef_.FullKeySize), 0);
  // Room for the record and the trailer a cursor keeps after it.
  record_ = TVexMemoryBlock(fields.RecordBufferSize() + 16, true);
  fetchRecord_ = TVexMemoryBlock(fields.RecordBufferSize() + 16, true);
  keyRef_.FetchFullKey = [this](int32_t sessionID, const uint8_t* recordID, uint8_t* fullKey) {
    if (!ReadRecord(sessionID, IdFromData(recordID), fetchRecord_.Data())) return false;
    keyRef_.BuildFullKey(fetchRecord_.Data(), fullKey);
    return true;
  };
  auto* pageManager = dynamic_cast<TVexPageManager*>(IndexManager->PageManagerFor(indexDef));
  if (!pageManager) throw EVexException(20299, "Pointer is nil");
  tree_ = std::make_unique<TVexBTreePage>(*pageManager, keyRef_);
  tree_->RootPageNo = indexDef.RootPage;
}

TVexBTreePage& TVexBTreeRecordIndex::CheckedTree(int32_t code) {
  if (!tree_ || tree_->RootPageNo < 0) throw EVexException(code, "Invalid page number");
  return *tree_;
}

bool TVexBTreeRecordIndex::ReadRecord(int32_t sessionID, const TVexRecordIDBytes& recordID,
                                      uint8_t* buffer) {
  TVexTableData* table = IndexManager->Table;
  if (!table->RecordManager) throw EVexException(20044, "Pointer is nil");
  TVexNavigationRequest request;
  request.Mode = grmCurrent;
  request.RecordID = recordID;
  request.RecordBuffer = buffer;
  table->RecordManager->NavigateRecord(sessionID, request);
  return request.Result == vnrFound;
}

const uint8_t* TVexBTreeRecordIndex::SearchKeyOf(const uint8_t* recordBuffer) {
  keyRef_.BuildKey(recordBuffer, key_.data());
  if (keyRef_.HasPrefixColumns) {
    keyRef_.BuildFullKey(recordBuffer, fullKey_.data());
    keyRef_.SearchFullKey = fullKey_.data();
  }
  return key_.data();
}

void TVexBTreeRecordIndex::CreateIndex(TVexCursor* cursor, const TVexIndexDef& indexDef) {
  TVexIndex::CreateIndex(cursor, indexDef);
  Prepare(*IndexDef());
  const int32_t sessionID = cursor ? SessionOf(*cursor) : -2;
  IndexDef()->RootPage = tree_->CreateRoot(sessionID);
  TVexBaseRecordManager* records = IndexManager->Table->RecordManager.get();
  if (!cursor || !records) return;
  // Every record of the table in physical order gives its key; the entries go into the tree
  // in their order, each after the ones before it. They are sorted in runs of at most
  // BuildRunBytes: a table whose entries take more goes through sorted runs in a temporary
  // file and their merge, so that the build's memory stays that of one run.
  // A manager that bounds its memory, with pages built afresh, also takes them as the tree
  // grows (see append below).
  auto* bounded = dynamic_cast<TVexTemporaryPageManager*>(&tree_->PageManager);
  if (bounded && bounded->MemoryLimit() < 0) bounded = nullptr;
  const int64_t runLimit = bounded ? BuildRunBytes : UnboundedBuildRunBytes;
  const size_t keySize = size_t(keyRef_.KeySize);
  const size_t entryBytes = keySize + sizeof(TVexRecordIDBytes) + sizeof(size_t) + 1;
  const size_t runEntries = size_t(std::min<int64_t>(
      records->RecordCount, std::max<int64_t>(1, runLimit / int64_t(entryBytes))));
  std::vector<uint8_t> keys;
  std::vector<TVexRecordIDBytes> ids;
  std::string sortKeys;
  std::vector<size_t> sortKeyEnds;
  std::vector<uint8_t> exactKeys;  // per entry: its byte key decides its order alone
  bool bySortKeys = true, exact = true;
  std::unique_ptr<TVexIndexBuildRuns> runs;
  const auto startRun = [&] {
    keys.clear();
    ids.clear();
    sortKeys = std::string();
    sortKeyEnds.clear();
    exactKeys.clear();
    bySortKeys = exact = true;
  };
  // The entries gathered so far, in the tree's order; with keepSortKeys their byte keys stay
  // for the run's file, else their memory goes as soon as they are sorted.
  const auto sortRun = [&](bool keepSortKeys) {
    if (!bySortKeys) {
      sortKeys = std::string();
      sortKeyEnds = std::vector<size_t>();
      exactKeys = std::vector<uint8_t>();
      exact = false;
    }
    return EntryOrder(sessionID, keys, ids, sortKeys, sortKeyEnds, exact, keepSortKeys);
  };
  // Sorts the entries gathered so far and writes them as a run.
  const auto spillRun = [&] {
    if (!runs) runs = std::make_unique<TVexIndexBuildRuns>(keySize);
    runs->AddRun(sortRun(true), keys, ids, sortKeys, sortKeyEnds, exactKeys);
  };
  // One pass over the records. With plainText the texts take plain-text keys; the first text
  // that is not plain stops the pass (false), to be made again with collation keys.
  const auto readEntries = [&](bool plainText) {
    runs.reset();
    startRun();
    VexReserveLarge(keys, runEntries * keySize);
    VexReserveLarge(ids, runEntries);
    VexReserveLarge(sortKeyEnds, runEntries);
    VexReserveLarge(exactKeys, runEntries);
    // The rows a run at a time (a record page's rows read while the page is held once).
    bool notPlain = false;
    const auto visit = [&](const uint8_t* row, const TVexRecordIDBytes& id) {
      if (notPlain) return;
      keyRef_.BuildKey(row, key_.data());
      keys.insert(keys.end(), key_.begin(), key_.begin() + std::ptrdiff_t(keySize));
      ids.push_back(id);
      if (bySortKeys) {
        const uint8_t* full = nullptr;
        if (keyRef_.HasPrefixColumns) {
          keyRef_.BuildFullKey(row, fullKey_.data());
          full = fullKey_.data();
        }
        const TVexSortKeyKind kind =
            keyRef_.AppendSortKey(key_.data(), full, plainText, sortKeys);
        if (kind == TVexSortKeyKind::NotPlain) {
          notPlain = true;
          return;
        }
        bySortKeys = kind != TVexSortKeyKind::None;
        exact = exact && kind == TVexSortKeyKind::Exact;
        sortKeyEnds.push_back(sortKeys.size());
        exactKeys.push_back(kind == TVexSortKeyKind::Exact ? 1 : 0);
        // Room for keys about as long as the first one of the run.
        if (sortKeyEnds.size() == 1)
          VexReserveLarge(sortKeys, runEntries * (sortKeys.size() + 4));
      }
      const size_t runBytes = keys.size() + ids.size() * sizeof(TVexRecordIDBytes) +
                              sortKeys.size() + sortKeyEnds.size() * sizeof(size_t) +
                              exactKeys.size();
      if (int64_t(runBytes) >= runLimit) {
        spillRun();
        startRun();
      }
    };
    TVexRecordIDBytes last{};
    for (bool fromStart = true;
         !notPlain && records->ReadRun(sessionID, fromStart, last, record_.Data(), visit);
         fromStart = false) {
    }
    return !notPlain;
  };
  if (!readEntries(true)) readEntries(false);
  // Pages built afresh in a bounded manager are committed as the tree grows: the ones beyond
  // its memory go to its file instead of staying in memory as changes until the end.
  const bool fresh = bounded && bounded->FreshBuild;
  int64_t appended = 0;
  const auto append = [&](const uint8_t* key, const uint8_t* id) {
    tree_->AppendEntry(sessionID, key, id);
    if (fresh && ++appended % 1024 == 0) {
      const TVexPageSession* staged = bounded->FindSession(sessionID);
      if (staged && staged->DirtyPages.Count() >= bounded->CacheCapacity)
        bounded->Commit(sessionID);
    }
  };
  if (!runs) {
    const std::vector<uint32_t> order = sortRun(false);
    exactKeys = std::vector<uint8_t>();
    tree_->BeginAppend(int64_t(order.size()));
    // The entries are read in key order, scattered over the table's order: each one is
    // fetched ahead while the ones before it go in.
    constexpr size_t kAhead = 8;
    for (size_t k = 0; k < order.size(); ++k) {
      if (k + kAhead < order.size()) {
        __builtin_prefetch(keys.data() + size_t(order[k + kAhead]) * keySize);
        __builtin_prefetch(ids[order[k + kAhead]].data());
      }
      const size_t i = order[k];
      append(keys.data() + i * keySize, ids[i].data());
    }
    return;
  }
  if (!ids.empty()) spillRun();
  keys = std::vector<uint8_t>();
  ids = std::vector<TVexRecordIDBytes>();
  sortKeys = std::string();
  sortKeyEnds = std::vector<size_t>();
  exactKeys = std::vector<uint8_t>();
  // Entries with exact byte keys merge by those bytes, ties by record identifier where the
  // tree keeps them (as one sort orders them); other byte keys too, each pair they placed
  // checked by the key comparison as one sort checks them. Should a pair be out of order, the
  // tree is emptied and the runs merged again by the key comparison wherever the keys are not
  // exact.
  const bool withIds = tree_->KeyRef.HasRecordIds;
  const auto compare = [&](const uint8_t* keyA, const uint8_t* idA, const uint8_t* keyB,
                           const uint8_t* idB) {
    return keyRef_.CompareKeys(keyA, keyB, withIds ? idA : nullptr, withIds ? idB : nullptr,
                               sessionID, true);
  };
  const auto tie = [withIds](const uint8_t* idA, const uint8_t* idB) {
    return withIds ? TVexRecordKeyRef::CompareRecordIds(idA, idB) : 0;
  };
  const size_t bufferBytes = size_t(std::min<int64_t>(runLimit, int64_t(16) << 20));
  tree_->BeginAppend(runs->EntryCount());
  if (!runs->Merge(compare, tie, append, bufferBytes, true)) {
    tree_->FreeTree(sessionID, true);
    tree_->BeginAppend(runs->EntryCount());
    runs->Merge(compare, tie, append, bufferBytes, false);
  }
}

std::vector<uint32_t> TVexBTreeRecordIndex::EntryOrder(int32_t sessionID,
                                                       const std::vector<uint8_t>& keys,
                                                       const std::vector<TVexRecordIDBytes>& ids,
                                                       std::string& sortKeys,
                                                       std::vector<size_t>& sortKeyEnds,
                                                       bool exact, bool keepSortKeys) {
  const size_t n = ids.size(), keySize = size_t(keyRef_.KeySize);
  std::vector<uint32_t> order;
  VexReserveLarge(order, n);
  order.resize(n);
  for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
  const bool withIds = tree_->KeyRef.HasRecordIds;
  // The order of two entries as the tree's inserts order them: the key comparison, record
  // identifiers breaking ties where the tree keeps them, else the order of insertion.
  const auto compare = [&](uint32_t a, uint32_t b) {
    return keyRef_.CompareKeys(keys.data() + a * keySize, keys.data() + b * keySize,
                               withIds ? ids[a].data() : nullptr,
                               withIds ? ids[b].data() : nullptr, sessionID, true);
  };
  if (!sortKeyEnds.empty() && n > 1) {
    // Byte keys sort bytewise; unless they are exact, the comparison of the keys themselves
    // then checks each neighbouring pair, and any pair out of order sends the whole sort to
    // the comparison.
    order = VexSortByByteKeys(sortKeys, sortKeyEnds, [&](uint32_t a, uint32_t b) {
      if (withIds) {
        const int r = TVexRecordKeyRef::CompareRecordIds(ids[a].data(), ids[b].data());
        if (r != 0) return r < 0;
      }
      return a < b;
    });
    // The keys have done their work: their memory goes before the check and the build
    // (unless a run's file takes them).
    if (!keepSortKeys) {
      sortKeys = std::string();
      sortKeyEnds = std::vector<size_t>();
    }
    // Exact keys order as the comparison does; ties went by record identifier (or insertion)
    // as the tree's inserts would have them.
    if (exact) return order;
    bool sorted = true;
    for (size_t k = 1; k < n && sorted; ++k) {
      const int c = compare(order[k - 1], order[k]);
      sorted = c < 0 || (c == 0 && order[k - 1] < order[k]);
    }
    if (sorted) return order;
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return compare(a, b) < 0; });
  return order;
}

void TVexBTreeRecordIndex::DropIndex(int32_t sessionID) {
  if (tree_ && tree_->RootPageNo >= 0) tree_->FreeTree(sessionID, false);
  if (IndexDef()) IndexDef()->RootPage = -1;
}

void TVexBTreeRecordIndex::EmptyIndex(int32_t sessionID) {
  CheckedTree(20120).FreeTree(sessionID, true);
}

void TVexBTreeRecordIndex::OpenIndex(const TVexIndexDef& indexDef) {
  TVexIndex::OpenIndex(indexDef);
  Prepare(*IndexDef());
}

void TVexBTreeRecordIndex::RebuildIndex(TVexCursor* cursor) {
  if (!IndexDef()) throw EVexException(20078, "Index error: invalid params");
  TVexIndexDef definition;
  definition.AssignDef(*IndexDef());
  DropIndex(cursor ? SessionOf(*cursor) : -2);
  definition.RootPage = -1;
  CreateIndex(cursor, definition);
}

void TVexBTreeRecordIndex::GetRecord(int32_t sessionID, TVexNavigationRequest& request,
                                     TVexIndexPositionCache* positionCache) {
  if (request.Mode == grmCurrent)
    throw EVexException(20053, "Invalid get record mode for index: grmCurrent");
  TVexBTreePage& tree = CheckedTree(20121);
  const bool next = request.Mode == grmNext;
  const int32_t indexID = IndexDef()->ObjectID;
  TVexKeyPath path;
  bool found;
  if (request.Bof || request.Eof) {
    if (request.Bof != next) {  // stepping out of the index from its edge
      request.Result = next ? vnrEOF : vnrBOF;
      (next ? request.Eof : request.Bof) = true;
      return;
    }
    found = next ? tree.FirstEntry(sessionID, path) : tree.LastEntry(sessionID, path);
    if (!found) {
      request.Result = next ? vnrEOF : vnrBOF;
      (next ? request.Eof : request.Bof) = true;
      return;
    }
  } else {
    // A kept path is used only while its leaf still holds this record there: other changes of
    // the tree may have moved the entry.
    if (positionCache && positionCache->Describes(indexID, request.RecordID) &&
        tree.PathHolds(sessionID, *positionCache->Path, request.RecordID.data())) {
      path = *positionCache->Path;
    } else if (!FindRecord(sessionID, request.RecordID, path, nullptr)) {
      request.Result = vnrNotFound;
      return;
    }
    if (!(next ? tree.Next(sessionID, path) : tree.Prior(sessionID, path))) {
      request.Result = next ? vnrEOF : vnrBOF;
      (next ? request.Eof : request.Bof) = true;
      return;
    }
  }
  uint8_t data[6];
  tree.ReadEntry(sessionID, path, nullptr, data);
  const TVexRecordIDBytes recordID = IdFromData(data);
  if (request.RecordBuffer && !ReadRecord(sessionID, recordID, request.RecordBuffer)) {
    request.Result = vnrNotFound;
    return;
  }
  request.RecordID = recordID;
  request.Result = vnrFound;
  request.Bof = request.Eof = false;
  if (positionCache) {
    if (!positionCache->Path) positionCache->Path = CreateKeyPath();
    *positionCache->Path = path;
    positionCache->IndexID = indexID;
    positionCache->RecordID = recordID;
  }
}

void TVexBTreeRecordIndex::FindNearest(int32_t sessionID, TVexNavigationRequest& request) {
  TVexBTreePage& tree = CheckedTree(20122);
  if (!request.RecordBuffer || request.Mode == grmCurrent)
    throw EVexException(20078, "Index error: invalid params");
  const bool next = request.Mode == grmNext;
  TVexKeyPath path;
  if (!tree.Search(sessionID, next, path, next ? vscGreater : vscLess,
                   SearchKeyOf(request.RecordBuffer))) {
    request.Result = next ? vnrEOF : vnrBOF;
    (next ? request.Eof : request.Bof) = true;
    return;
  }
  uint8_t data[6];
  tree.ReadEntry(sessionID, path, nullptr, data);
  request.RecordID = IdFromData(data);
  request.Result =
      ReadRecord(sessionID, request.RecordID, request.RecordBuffer) ? vnrFound : vnrNotFound;
  if (request.Result == vnrFound) request.Bof = request.Eof = false;
}

TVexOwned<TVexKeyPath> TVexBTreeRecordIndex::CreateKeyPath() {
  return MakeOwned<TVexKeyPath>(std::make_unique<TVexKeyPath>());
}

bool TVexBTreeRecordIndex::FindRecord(int32_t sessionID, const TVexRecordIDBytes& recordID,
                                      TVexKeyPath& path, const uint8_t* recordBuffer) {
  TVexBTreePage& tree = CheckedTree(20123);
  if (!recordBuffer) {
    if (!ReadRecord(sessionID, recordID, record_.Data())) return false;
    recordBuffer = record_.Data();
  }
  return tree.FindEntry(sessionID, SearchKeyOf(recordBuffer), recordID.data(), path);
}

int32_t TVexBTreeRecordIndex::ComparePaths(const TVexKeyPath& a, const TVexKeyPath& b) {
  return TVexBTreePage::ComparePaths(a, b);
}

int64_t TVexBTreeRecordIndex::GetRecordNumber(int32_t sessionID, const TVexRecordIDBytes& recordID,
                                              const uint8_t* recordBuffer) {
  TVexKeyPath path;
  if (!FindRecord(sessionID, recordID, path, recordBuffer)) return -1;
  return tree_->PathPosition(sessionID, path) + 1;
}

void TVexBTreeRecordIndex::GoToRecordNumber(int32_t sessionID, TVexRecordIDBytes& recordID,
                                            int64_t recordNumber) {
  TVexBTreePage& tree = CheckedTree(20124);
  const int64_t count = tree.CountEntries(sessionID);
  if (count == 0) throw EVexException(20074, "Cannot retreive record from empty index");
  if (recordNumber > count) throw EVexException(20075, "Cannot set RecNo greater than RecordCount");
  TVexKeyPath path;
  if (!tree.PathAtPosition(sessionID, recordNumber < 1 ? 0 : recordNumber - 1, path))
    throw EVexException(20075, "Cannot set RecNo greater than RecordCount");
  uint8_t data[6];
  tree.ReadEntry(sessionID, path, nullptr, data);
  recordID = IdFromData(data);
}

void TVexBTreeRecordIndex::FilterBitmap(int32_t sessionID, TVexRecordBitmap& bitmap,
                                        int32_t columnCount) {
  TVexBTreePage& tree = CheckedTree(20125);
  TColumnCountScope columns(keyRef_, columnCount);
  std::vector<uint8_t> kept(key_.size()), keptData(6), entry(key_.size());
  uint8_t data[6];
  bool haveKept = false;
  TVexKeyPath path;
  int64_t ordinal = 0;
  for (bool ok = tree.FirstEntry(sessionID, path); ok; ok = tree.Next(sessionID, path), ++ordinal) {
    tree.ReadEntry(sessionID, path, entry.data(), data);
    const int64_t number =
        bitmap.IndexOrder ? ordinal : IndexManager->Table->RecordIdToNumber(IdFromData(data));
    if (number < 0 || number >= bitmap.Bits.BitCount() || !bitmap.Bits.GetBit(int32_t(number)))
      continue;
    bool same = false;
    if (haveKept) {
      if (keyRef_.HasPrefixColumns) {
        // Truncated keys cannot tell values apart: the records' full keys do.
        if (!keyRef_.FetchFullKey(sessionID, keptData.data(), fullKey_.data()) ||
            !keyRef_.FetchFullKey(sessionID, data, fullKey2_.data()))
          throw EVexException(20170, "Cannot retreive record for index");
        same = keyRef_.CompareFullKeys(fullKey_.data(), fullKey2_.data()) == 0;
      } else {
        same =
            keyRef_.CompareKeys(kept.data(), entry.data(), nullptr, nullptr, sessionID, false) == 0;
      }
    }
    if (same) {
      bitmap.Bits.SetBit(int32_t(number), false);
    } else {
      kept = entry;
      std::memcpy(keptData.data(), data, 6);
      haveKept = true;
    }
  }
}

TVexOwned<TVexScanState> TVexBTreeRecordIndex::CreateScanState() {
  return MakeOwned<TVexScanState>(std::make_unique<TVexBTreeScanState>());
}

namespace {
// Sorts two conditions into the lower and the upper bound of a range; an equality bounds both
// sides. False for a condition without a comparison or key.
bool SplitBounds(const TVexScanSearchCondition* a, const TVexScanSearchCondition* b,
                 const TVexScanSearchCondition*& lower, const TVexScanSearchCondition*& upper) {
  lower = upper = nullptr;
  for (const TVexScanSearchCondition* c : {a, b}) {
    if (!c) continue;
    if (!c->KeyBuffer) return false;
    switch (c->CompareType) {
      case vscEqual:
        if (!lower) lower = c;
        if (!upper) upper = c;
        break;
      case vscGreater:
      case vscGreaterOrEqual:
        lower = c;
        break;
      case vscLess:
      case vscLessOrEqual:
        upper = c;
        break;
      default:
        return false;
    }
  }
  return true;
}
}  // namespace

bool TVexBTreeRecordIndex::BoundPath(int32_t sessionID, const TVexScanSearchCondition* bound,
                                     bool forward, TVexKeyPath& path) {
  if (!bound)
    return forward ? tree_->FirstEntry(sessionID, path) : tree_->LastEntry(sessionID, path);
  TColumnCountScope columns(keyRef_, bound->KeyFieldCount);
  return tree_->Search(sessionID, forward, path, bound->CompareType, SearchKeyOf(bound->KeyBuffer));
}

bool TVexBTreeRecordIndex::ScanNext(int32_t sessionID, bool firstCall, TVexScanState& state,
                                    TVexRecordIDBytes& recordID, uint8_t* recordBuffer,
                                    const TVexScanSearchCondition* low,
                                    const TVexScanSearchCondition* high, bool ascending) {
  CheckedTree(20126);
  auto* scan = dynamic_cast<TVexBTreeScanState*>(&state);
  if (!scan) throw EVexException(20078, "Index error: invalid params");
  auto passedEnd = [&] {
    const int c = TVexBTreePage::ComparePaths(scan->CurrentPath, scan->EndPath);
    return scan->Ascending ? c > 0 : c < 0;
  };
  if (firstCall || !scan->Started) {
    const TVexScanSearchCondition *lower, *upper;
    if (!SplitBounds(low, high, lower, upper))
      throw EVexException(20078, "Index error: invalid params");
    scan->Started = true;
    scan->Ascending = ascending;
    scan->Empty = !BoundPath(sessionID, ascending ? lower : upper, ascending, scan->CurrentPath) ||
                  !BoundPath(sessionID, ascending ? upper : lower, !ascending, scan->EndPath) ||
                  passedEnd();
  } else if (!scan->Empty) {
    scan->Empty = !(scan->Ascending ? tree_->Next(sessionID, scan->CurrentPath)
                                    : tree_->Prior(sessionID, scan->CurrentPath)) ||
                  passedEnd();
  }
  if (scan->Empty) return false;
  uint8_t data[6];
  tree_->ReadEntry(sessionID, scan->CurrentPath, nullptr, data);
  recordID = IdFromData(data);
  if (recordBuffer && !ReadRecord(sessionID, recordID, recordBuffer))
    throw EVexException(20170, "Cannot retreive record for index");
  return true;
}

int32_t TVexBTreeRecordIndex::CompareRecordKeys(const uint8_t* a, const uint8_t* b,
                                                int32_t keyFieldCount) {
  TColumnCountScope columns(keyRef_, keyFieldCount);
  keyRef_.BuildFullKey(a, fullKey_.data());
  keyRef_.BuildFullKey(b, fullKey2_.data());
  return keyRef_.CompareFullKeys(fullKey_.data(), fullKey2_.data());
}

int64_t TVexBTreeRecordIndex::EstimateRange(int32_t sessionID, const TVexScanSearchCondition* a,
                                            const TVexScanSearchCondition* b, int64_t recordCount) {
  CheckedTree(20127);
  const TVexScanSearchCondition *lower, *upper;
  if (!SplitBounds(a, b, lower, upper)) throw EVexException(20078, "Index error: invalid params");
  TVexKeyPath first, last;
  if (!BoundPath(sessionID, lower, true, first) || !BoundPath(sessionID, upper, false, last))
    return 0;
  const double difference = TVexBTreePage::PathFraction(last) - TVexBTreePage::PathFraction(first);
  if (difference < 0) return 0;
  return std::min(recordCount, int64_t(difference * double(recordCount) + 0.5));
}

bool TVexBTreeRecordIndex::CheckUnique(int32_t sessionID, const uint8_t* recordBuffer) {
  TVexBTreePage& tree = CheckedTree(20293);
  if (!IndexDef()->IsUnique()) return true;
  TColumnCountScope columns(keyRef_, -1);
  TVexKeyPath path;
  return !tree.Search(sessionID, true, path, vscEqual, SearchKeyOf(recordBuffer));
}

bool TVexBTreeRecordIndex::FullKeysDiffer(const uint8_t* a, const uint8_t* b) {
  // Most row changes leave an index's columns alone: the same null flags and slot bytes make
  // the same key, seen without building the keys.
  bool sameSlots = true;
  for (const TVexRecordKeyColumn& c : keyRef_.Columns) {
    const bool isNull = GetNullBit(a, c.FieldNo);
    if (isNull != GetNullBit(b, c.FieldNo) ||
        (!isNull && std::memcmp(a + c.RecordOffset, b + c.RecordOffset,
                                size_t(c.FullKeyColumnSize - 1)) != 0)) {
      sameSlots = false;
      break;
    }
  }
  if (sameSlots) return false;
  keyRef_.BuildFullKey(a, fullKey_.data());
  keyRef_.BuildFullKey(b, fullKey2_.data());
  return std::memcmp(fullKey_.data(), fullKey2_.data(), fullKey_.size()) != 0;
}

bool TVexBTreeRecordIndex::CheckUniqueOnUpdate(int32_t sessionID, const uint8_t* oldRecord,
                                               const uint8_t* newRecord) {
  if (!IndexDef() || !IndexDef()->IsUnique()) return true;
  TColumnCountScope columns(keyRef_, -1);
  keyRef_.BuildFullKey(oldRecord, fullKey_.data());
  keyRef_.BuildFullKey(newRecord, fullKey2_.data());
  if (keyRef_.CompareFullKeys(fullKey_.data(), fullKey2_.data()) == 0) return true;
  return CheckUnique(sessionID, newRecord);
}

void TVexBTreeRecordIndex::InsertKey(TVexCursor& cursor) {
  TVexBTreePage& tree = CheckedTree(20119);
  keyRef_.BuildKey(cursor.RecordBuffer.Data(), key_.data());
  tree.InsertEntry(SessionOf(cursor), key_.data(), cursor.CurrentRecordID.data());
}

void TVexBTreeRecordIndex::DeleteKey(TVexCursor& cursor) {
  TVexBTreePage& tree = CheckedTree(20120);
  keyRef_.BuildKey(cursor.RecordBuffer.Data(), key_.data());
  if (!tree.DeleteEntry(SessionOf(cursor), key_.data(), cursor.CurrentRecordID.data()))
    throw EVexException(20027, "Index error: cannot delete entry. Entry not found");
}

void TVexBTreeRecordIndex::UpdateKey(TVexCursor& cursor, bool deletePhase) {
  TVexBTreePage& tree = CheckedTree(20119);
  if (!cursor.OldRecordBuffer || !cursor.RecordBuffer)
    throw EVexException(20078, "Index error: invalid params");
  const uint8_t* oldRecord = cursor.OldRecordBuffer.Data();
  const uint8_t* newRecord = cursor.RecordBuffer.Data();
  if (!FullKeysDiffer(oldRecord, newRecord)) return;
  const int32_t sessionID = SessionOf(cursor);
  if (deletePhase) {
    keyRef_.BuildKey(oldRecord, key_.data());
    if (!tree.DeleteEntry(sessionID, key_.data(), cursor.CurrentRecordID.data()))
      throw EVexException(20250, "Index error: cannot delete entry. Entry not found");
  } else {
    keyRef_.BuildKey(newRecord, key_.data());
    tree.InsertEntry(sessionID, key_.data(), cursor.CurrentRecordID.data());
  }
}

void TVexBTreeRecordIndex::GetEntriesPerPage(int32_t& entries, int32_t& rest) {
  const int32_t dataSize = tree_ ? tree_->PageManager.PageDataSize : 0;
  const int32_t entrySize = keyRef_.KeySize + 4;
  entries = dataSize / entrySize;
  rest = dataSize % entrySize;
}

void TVexBTreeRecordIndex::GetDataAtPath(int32_t sessionID, const TVexKeyPath& path,
                                         uint8_t* data) {
  CheckedTree(20127).DataAtPath(sessionID, path, data);
}

std::unique_ptr<TVexIndex> TVexBTreeIndexManager::NewIndex() {
  return std::make_unique<TVexBTreeRecordIndex>(this);
}
