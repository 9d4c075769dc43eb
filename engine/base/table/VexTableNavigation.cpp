// Navigation of a cursor through a table: direct steps, the search under filters, ranges, key
// positions and extra conditions, the record test, record bitmaps and record numbers.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/table/VexAccessPath.h"
#include "engine/base/table/VexBaseSession.h"
#include "engine/base/table/VexCursor.h"
#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexExpressionHooks.h"
#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/table/VexIndex.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/table/VexIndexManager.h"
#include "engine/base/table/VexIndexPositionCache.h"
#include "engine/base/table/VexIndexRangeCache.h"
#include "engine/base/table/VexRecordBitmap.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/base/table/VexScanSearchCondition.h"
#include "engine/base/table/VexTableData.h"

namespace {

// Holds the database's critical section for one table operation.
class TTableLock {
 public:
  explicit TTableLock(TVexTableData& table) : Table_(table) { Table_.Lock(); }
  ~TTableLock() { Table_.Unlock(); }
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

 private:
  TVexTableData& Table_;
};

bool TestExpression(TVexExpression* expression, TVexCursor& cursor, const uint8_t* record) {
  if (!expression) return true;
  if (!ExpressionHooks().Test) throw EVexException(30036, "Not implemented yet");
  return ExpressionHooks().Test(expression, cursor, record);
}

// The size of a work buffer that holds one row of the table with its trailer.
int32_t WorkBufferSize(const TVexTableData& table, const TVexCursor& cursor) {
  return std::max(cursor.RecordBufferSize, table.FieldManager->FieldDefs().RecordBufferSize() + 7);
}

TVexIndexPositionCache* PositionCache(TVexCursor& cursor) {
  if (!cursor.IndexPositionCache)
    cursor.IndexPositionCache =
        MakeOwned<TVexIndexPositionCache>(std::make_unique<TVexIndexPositionCache>());
  return cursor.IndexPositionCache.get();
}

// Rows of an index range handed over by one run at most.
constexpr size_t kRangeRunRows = 4096;

void CheckManagers(const TVexTableData& table) {
  if (!table.RecordManager) throw EVexException(10015, "Nil pointer occured");
  if (!table.FieldManager) throw EVexException(10016, "Nil pointer occured");
}

// One search of the next or prior record that passes every condition of the cursor and the
// extra ones.
class TSearch {
 public:
  TSearch(TVexTableData& table, TVexCursor& cursor, TVexGetRecordMode mode)
      : Table_(table),
        Cursor_(cursor),
        Mode_(mode),
        SessionID_(CursorSessionID(cursor)),
        Work_(WorkBufferSize(table, cursor), true) {}

  // Gathers the conditions in their order: key search, extra expression, filter, second
  // condition, range start and end, the key position.
  void Gather(TVexScanSearchCondition* keyCondition, TVexExpression* extra) {
    if (keyCondition) {
      if (Cursor_.ActiveIndexID == -1)
        throw EVexException(20258,
                            "No active index is set for Key search. Set Table.IndexName to the "
                            "index on search fields.");
      auto key = std::make_unique<TVexScanSearchCondition>();
      key->IndexID = Cursor_.ActiveIndexID;
      key->CompareType =
          keyCondition->CompareType == vscNone ? uint8_t(vscEqual) : keyCondition->CompareType;
      key->KeyFieldCount = keyCondition->KeyFieldCount;
      key->Expression = keyCondition->Expression;
      key->BorrowKey(keyCondition->KeyBuffer, keyCondition->KeySize);
      Conditions_.Add(std::move(key));
    }
    if (extra) Conditions_.Add(TVexScanSearchCondition::MakeExpression(extra));
    if (Cursor_.FilterExpression)
      Conditions_.Add(TVexScanSearchCondition::MakeExpression(Cursor_.FilterExpression.get()));
    if (Cursor_.ConditionExpression)
      Conditions_.Add(TVexScanSearchCondition::MakeExpression(Cursor_.ConditionExpression));
    if (Cursor_.HasActiveIndex()) {
      if (Cursor_.RangeStart)
        AddBound(Cursor_.RangeStart.Data(),
                 Cursor_.RangeStartExclusive ? vscGreater : vscGreaterOrEqual,
                 Cursor_.RangeStartKeyCount);
      if (Cursor_.RangeEnd)
        AddBound(Cursor_.RangeEnd.Data(), Cursor_.RangeEndExclusive ? vscLess : vscLessOrEqual,
                 Cursor_.RangeEndKeyCount);
      if (Cursor_.HasKeyFields() && !Cursor_.Bof && !Cursor_.Eof && Cursor_.RecordBuffer) {
        // The current row, kept while the search runs, is the key to continue from.
        Cursor_.PositionKeyBuffer = Cursor_.AllocKeyBuffer();
        std::memcpy(Cursor_.PositionKeyBuffer.Data(), Cursor_.RecordBuffer.Data(),
                    size_t(Cursor_.RecordSizeWithPosition));
        AddBound(Cursor_.PositionKeyBuffer.Data(), Mode_ == grmNext ? vscGreater : vscLess,
                 Cursor_.KeyFieldCount);
      }
    }
    if (ExpressionHooks().AddIndexConditions) {
      const int32_t count = Conditions_.Count();
      for (int32_t i = 0; i < count; ++i)
        if (TVexExpression* e = Conditions_.Item(i).Expression;
            e && !Conditions_.Item(i).HasIndex())
          ExpressionHooks().AddIndexConditions(e, Cursor_, Table_, Conditions_);
    }
  }

  // Finds the record; recordID receives it.
  bool Run(TVexRecordIDBytes& recordID) {
    if (!MergeSearchConditions(Table_, Conditions_)) return false;
    const TVexAccessPath path = ChooseAccessPath(Table_, Cursor_, Conditions_);
    if (path.IndexID == -1) return ScanTable(recordID);
    if (path.IndexID == Cursor_.ActiveIndexID) return WalkActiveIndex(path, recordID);
    return WalkOtherIndex(path, recordID);
  }

  ~TSearch() { Cursor_.PositionKeyBuffer.Reset(); }

  // Whether the gathered conditions are read by a scan of the table; none is set when no row
  // can pass them.
  bool ScansTable(bool& none) {
    none = !MergeSearchConditions(Table_, Conditions_);
    return none || ChooseAccessPath(Table_, Cursor_, Conditions_).IndexID == -1;
  }
  // The rows of the chosen index range in physical order (the order of a cursor without an
  // active index), at most maxRows of them after run.Last: 1 when more follow, 0 at the end,
  // -1 when the range cannot be kept (the caller steps then). The range's identifiers are read
  // once and kept in the cursor between runs.
  int32_t ReadRangeRun(TVexRowRun& run, size_t maxRows) {
    const TVexAccessPath path = ChooseAccessPath(Table_, Cursor_, Conditions_);
    if (path.IndexID == -1 || Cursor_.HasActiveIndex()) return -1;
    TVexIndexRangeCache* kept = KeptRange(path, nullptr, 0);
    if (!kept) return -1;
    TVexIndexRangeCache& range = *kept;
    const size_t n = range.Count();
    TVexBaseRecordManager& records = *Table_.RecordManager;
    size_t i = 0;
    if (run.Started) {
      if (range.Last < n && range.IDs[range.Last] == run.Last) {
        i = range.Last + 1;
      } else {
        i = size_t(std::upper_bound(range.IDs.begin(), range.IDs.end(), run.Last,
                                    [&](const TVexRecordIDBytes& a, const TVexRecordIDBytes& b) {
                                      return records.CompareRecordIds(a, b) < 0;
                                    }) -
                   range.IDs.begin());
      }
    }
    TVexNavigationRequest request;
    request.Mode = grmCurrent;
    request.IndexID = -1;
    request.RecordBuffer = Work_.Data();
    const size_t rowSize = size_t(run.RowSize);
    for (; i < n && run.Ids.size() < maxRows; ++i) {
      request.RecordID = range.IDs[i];
      records.NavigateRecord(SessionID_, request);
      range.Last = i;
      run.Last = range.IDs[i];
      // A row gone since the range was read is passed over.
      if (request.Result != vnrFound || !Passes(Work_.Data())) continue;
      run.Rows.insert(run.Rows.end(), Work_.Data(), Work_.Data() + rowSize);
      run.Ids.push_back(range.IDs[i]);
    }
    return i < n ? 1 : 0;
  }

  // The search's own row buffer and the test of a row in it.
  uint8_t* WorkRow() { return Work_.Data(); }
  bool PassesRow(const uint8_t* record) { return Passes(record); }

 private:
  void AddBound(const uint8_t* key, uint8_t compareType, int32_t keyFieldCount) {
    auto bound = std::make_unique<TVexScanSearchCondition>();
    bound->IndexID = Cursor_.ActiveIndexID;
    bound->CompareType = compareType;
    bound->KeyFieldCount = keyFieldCount;
    bound->BorrowKey(const_cast<uint8_t*>(key), Cursor_.RecordSizeWithPosition);
    Conditions_.Add(std::move(bound));
  }

  // Every condition and the record filter.
  bool Passes(const uint8_t* record) {
    for (int32_t i = 0; i < Conditions_.Count(); ++i) {
      const TVexScanSearchCondition& c = Conditions_.Item(i);
      if (c.Expression && !TestExpression(c.Expression, Cursor_, record)) return false;
      if (c.HasIndex() && !c.Expression &&
          !KeyConditionHolds(Table_.IndexManager->GetIndex(c.IndexID), record, c))
        return false;
    }
    return !Cursor_.RecordFilter || Cursor_.RecordFilter(record);
  }

  TVexNavigationRequest StartRequest() {
    TVexNavigationRequest request;
    request.Mode = Mode_;
    request.IndexID = Cursor_.ActiveIndexID;
    request.RecordID = Cursor_.CurrentRecordID;
    request.RecordBuffer = Work_.Data();
    request.Bof = Cursor_.Bof;
    request.Eof = Cursor_.Eof;
    return request;
  }

  // One step in the cursor's order (active index, else physical).
  void Step(TVexNavigationRequest& request) {
    if (Cursor_.HasActiveIndex())
      Table_.IndexManager->NavigateByIndex(SessionID_, request, PositionCache(Cursor_));
    else
      Table_.RecordManager->NavigateRecord(SessionID_, request);
    if (request.Result == vnrFound) request.Bof = request.Eof = false;
  }

  bool ScanTable(TVexRecordIDBytes& recordID) {
    TVexNavigationRequest request = StartRequest();
    for (;;) {
      Step(request);
      if (request.Result != vnrFound) return false;
      if (Passes(Work_.Data())) {
        recordID = request.RecordID;
        return true;
      }
    }
  }

  // A range scan of the index between the path's bounds; visit answers true to stop.
  // row receives each entry's row (null: only the identifiers are read).
  template <class Visit>
  void WalkRange(const TVexAccessPath& path, bool ascending, uint8_t* row, Visit visit) {
    TVexIndex& index = Table_.IndexManager->GetIndex(path.IndexID);
    TVexOwned<TVexScanState> state = index.CreateScanState();
    TVexRecordIDBytes id{};
    bool first = true;
    while (index.ScanNext(SessionID_, first, *state, id, row, path.Low, path.High, ascending)) {
      first = false;
      if (visit(id)) break;
    }
    index.FreeScanState(state);
  }

  bool WalkActiveIndex(const TVexAccessPath& path, TVexRecordIDBytes& recordID) {
    const bool fromEnd = (Mode_ == grmNext && Cursor_.Bof) || (Mode_ == grmPrior && Cursor_.Eof);
    const bool keyPosition =
        Cursor_.PositionKeyBuffer &&
        ((path.Low && path.Low->KeyBuffer == Cursor_.PositionKeyBuffer.Data()) ||
         (path.High && path.High->KeyBuffer == Cursor_.PositionKeyBuffer.Data()));
    if (fromEnd || keyPosition) {
      bool found = false;
      WalkRange(path, Mode_ == grmNext, Work_.Data(), [&](const TVexRecordIDBytes& id) {
        if (!Passes(Work_.Data())) return false;
        recordID = id;
        found = true;
        return true;
      });
      return found;
    }
    // From the current row, step in index order until a row passes or the range is left.
    TVexIndex& index = Table_.IndexManager->GetIndex(path.IndexID);
    const TVexScanSearchCondition* ahead = Mode_ == grmNext ? path.High : path.Low;
    TVexNavigationRequest request = StartRequest();
    for (;;) {
      Step(request);
      if (request.Result != vnrFound) return false;
      if (ahead && PastBound(index, Work_.Data(), *ahead)) return false;
      if (Passes(Work_.Data())) {
        recordID = request.RecordID;
        return true;
      }
    }
  }

  // Whether a row lies beyond the bound in the direction of travel (not merely outside it: a
  // row before the start of the range is still ahead of it).
  bool PastBound(TVexIndex& index, const uint8_t* row, const TVexScanSearchCondition& bound) {
    if (!bound.KeyBuffer) return false;
    const int32_t c = index.CompareRecordKeys(row, bound.KeyBuffer, bound.KeyFieldCount);
    if (Mode_ == grmNext) return bound.CompareType == vscLess ? c >= 0 : c > 0;
    return bound.CompareType == vscGreater ? c <= 0 : c < 0;
  }

  // Order of (row a, id a) against (row b, id b) in the cursor's order: the active index's
  // key, then the record identifier.
  int32_t CompareInCursorOrder(TVexIndex* active, int32_t activeColumns, const uint8_t* a,
                               const TVexRecordIDBytes& ia, const uint8_t* b,
                               const TVexRecordIDBytes& ib) {
    if (active) {
      const int32_t c = active->CompareRecordKeys(a, b, activeColumns);
      if (c != 0) return c;
    }
    return Table_.RecordManager->CompareRecordIds(ia, ib);
  }

  // The range of another index (or of an index while none is active): the passing row
  // nearest to the current one in the cursor's order. The range's entries are read once and
  // kept in the cursor's order between steps; each step goes on from the current row.
  bool WalkOtherIndex(const TVexAccessPath& path, TVexRecordIDBytes& recordID) {
    TVexIndex* active =
        Cursor_.HasActiveIndex() ? &Table_.IndexManager->GetIndex(Cursor_.ActiveIndexID) : nullptr;
    const int32_t activeColumns =
        active && active->IndexDef() ? active->IndexDef()->ColumnCount() : 0;
    TVexIndexRangeCache* kept = KeptRange(path, active, activeColumns);
    if (!kept) return WalkWholeRange(path, active, activeColumns, recordID);
    TVexIndexRangeCache& range = *kept;
    const size_t n = range.Count();
    const bool positioned = !(Mode_ == grmNext ? Cursor_.Bof : Cursor_.Eof);
    const uint8_t* current = Cursor_.RecordBuffer.Data();
    // Against the current row: negative when entry i comes before it in the cursor's order.
    auto order = [&](size_t i) {
      return CompareInCursorOrder(active, activeColumns, range.Row(i), range.IDs[i], current,
                                  Cursor_.CurrentRecordID);
    };
    // The entries after (before) the current row; the last delivered entry saves the search.
    const bool onLast =
        positioned && range.Last < n && range.IDs[range.Last] == Cursor_.CurrentRecordID;
    auto firstWhere = [&](auto&& holds) {
      size_t low = 0, high = n;
      while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (holds(middle))
          high = middle;
        else
          low = middle + 1;
      }
      return low;
    };
    TVexNavigationRequest request;
    request.Mode = grmCurrent;
    request.IndexID = -1;
    request.RecordBuffer = Work_.Data();
    auto deliver = [&](size_t i) {
      request.RecordID = range.IDs[i];
      Table_.RecordManager->NavigateRecord(SessionID_, request);
      // A row gone since the range was read is passed over.
      if (request.Result != vnrFound || !Passes(Work_.Data())) return false;
      recordID = range.IDs[i];
      range.Last = i;
      return true;
    };
    if (Mode_ == grmNext) {
      size_t i = !positioned ? 0
                 : onLast    ? range.Last + 1
                             : firstWhere([&](size_t k) { return order(k) > 0; });
      for (; i < n; ++i)
        if (deliver(i)) return true;
    } else {
      size_t i = !positioned ? n
                 : onLast    ? range.Last
                             : firstWhere([&](size_t k) { return order(k) >= 0; });
      while (i-- > 0)
        if (deliver(i)) return true;
    }
    return false;
  }

  // The kept entries of the path's range in the cursor's order, read now unless the cursor
  // keeps them from an earlier step of the same walk; null when the rows the order needs
  // would take too much memory.
  TVexIndexRangeCache* KeptRange(const TVexAccessPath& path, TVexIndex* active,
                                 int32_t activeColumns) {
    TVexIndexRangeCache& range = TVexIndexRangeCache::Of(Cursor_);
    TVexIndex& index = Table_.IndexManager->GetIndex(path.IndexID);
    const int32_t changeCounter = Table_.ChangeCounter();
    if (range.Describes(index, path.IndexID, Cursor_.ActiveIndexID, SessionID_, changeCounter,
                        path.Low, path.High))
      return range.TooLarge ? nullptr : &range;
    range.Restart(path.IndexID, Cursor_.ActiveIndexID, SessionID_, changeCounter, path.Low,
                  path.High);
    // Under an active index the order is that index's key: the rows are kept to compare.
    const int32_t rowSize = active ? Work_.Size() : 0;
    std::vector<TVexRecordIDBytes> ids;
    std::vector<uint8_t> rows;
    bool tooLarge = false;
    WalkRange(path, true, active ? Work_.Data() : nullptr, [&](const TVexRecordIDBytes& id) {
      ids.push_back(id);
      if (active) {
        if (rows.size() + size_t(rowSize) > TVexIndexRangeCache::MaxRowBytes) {
          tooLarge = true;
          return true;
        }
        rows.insert(rows.end(), Work_.Data(), Work_.Data() + rowSize);
      }
      return false;
    });
    if (tooLarge) {
      // Remembered, so that the next steps do not try again.
      range.Restart(path.IndexID, Cursor_.ActiveIndexID, SessionID_, changeCounter, path.Low,
                    path.High);
      range.TooLarge = true;
      range.Valid = true;
      return nullptr;
    }
    std::vector<size_t> sorted(ids.size());
    for (size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    auto rowOf = [&](size_t i) { return active ? rows.data() + i * size_t(rowSize) : nullptr; };
    std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
      return CompareInCursorOrder(active, activeColumns, rowOf(a), ids[a], rowOf(b), ids[b]) < 0;
    });
    range.IDs.reserve(ids.size());
    for (size_t i : sorted) range.IDs.push_back(ids[i]);
    if (active) {
      range.Rows.reserve(rows.size());
      for (size_t i : sorted) range.Rows.insert(range.Rows.end(), rowOf(i), rowOf(i) + rowSize);
      range.RowSize = rowSize;
    }
    range.Last = range.Count();
    range.Valid = true;
    return &range;
  }

  // The same answer without keeping the range: every entry of it is read and compared.
  bool WalkWholeRange(const TVexAccessPath& path, TVexIndex* active, int32_t activeColumns,
                      TVexRecordIDBytes& recordID) {
    const bool positioned = !(Mode_ == grmNext ? Cursor_.Bof : Cursor_.Eof);
    const uint8_t* current = Cursor_.RecordBuffer.Data();
    TVexMemoryBlock best(WorkBufferSize(Table_, Cursor_), true);
    bool found = false;
    const int32_t sign = Mode_ == grmNext ? 1 : -1;
    WalkRange(path, true, Work_.Data(), [&](const TVexRecordIDBytes& id) {
      if (!Passes(Work_.Data())) return false;
      if (positioned && sign * CompareInCursorOrder(active, activeColumns, Work_.Data(), id,
                                                    current, Cursor_.CurrentRecordID) <=
                            0)
        return false;
      if (found && sign * CompareInCursorOrder(active, activeColumns, Work_.Data(), id,
                                               best.Data(), recordID) >=
                       0)
        return false;
      std::memcpy(best.Data(), Work_.Data(), size_t(best.Size()));
      recordID = id;
      found = true;
      return false;
    });
    return found;
  }

  TVexTableData& Table_;
  TVexCursor& Cursor_;
  TVexGetRecordMode Mode_;
  int32_t SessionID_;
  TVexMemoryBlock Work_;
  TVexScanSearchConditionArray Conditions_;
};

// Reads the record into the cursor's buffer and makes it current.
bool ReadCurrent(TVexTableData& table, TVexCursor& cursor, const TVexRecordIDBytes& recordID) {
  if (!cursor.RecordBuffer) cursor.RecordBuffer = cursor.AllocRecordBuffer();
  TVexNavigationRequest request;
  request.Mode = grmCurrent;
  request.IndexID = -1;
  request.RecordID = recordID;
  request.RecordBuffer = cursor.RecordBuffer.Data();
  table.RecordManager->NavigateRecord(CursorSessionID(cursor), request);
  if (request.Result != vnrFound) return false;
  cursor.CurrentRecordID = recordID;
  if (cursor.RecordBufferSize >= cursor.PositionOffset + kVexRecordIDSize &&
      cursor.PositionOffset > 0)
    cursor.SetRecordID(cursor.RecordBuffer.Data(), recordID);
  cursor.Bof = cursor.Eof = false;
  return true;
}

// Puts the cursor's position and record buffer back as they were at construction.
class TCursorPlaceGuard {
 public:
  explicit TCursorPlaceGuard(TVexCursor& cursor)
      : Cursor_(cursor), Bof_(cursor.Bof), Eof_(cursor.Eof), RecordID_(cursor.CurrentRecordID) {
    if (cursor.RecordBuffer) {
      const uint8_t* row = cursor.RecordBuffer.Data();
      Row_.assign(row, row + cursor.RecordBuffer.Size());
    }
  }
  ~TCursorPlaceGuard() { Restore(); }
  void Restore() {
    Cursor_.Bof = Bof_;
    Cursor_.Eof = Eof_;
    Cursor_.CurrentRecordID = RecordID_;
    if (!Row_.empty() && Cursor_.RecordBuffer && size_t(Cursor_.RecordBuffer.Size()) == Row_.size())
      std::memcpy(Cursor_.RecordBuffer.Data(), Row_.data(), Row_.size());
  }
  TCursorPlaceGuard(const TCursorPlaceGuard&) = delete;
  TCursorPlaceGuard& operator=(const TCursorPlaceGuard&) = delete;

 private:
  TVexCursor& Cursor_;
  bool Bof_, Eof_;
  TVexRecordIDBytes RecordID_;
  std::vector<uint8_t> Row_;
};

}  // namespace

bool TVexTableData::FindPositionAfterDelete(TVexCursor& cursor, TVexRecordIDBytes& recordID) {
  TTableLock lock(*this);
  CheckManagers(*this);
  TCursorPlaceGuard place(cursor);
  for (TVexGetRecordMode mode : {grmNext, grmPrior}) {
    place.Restore();
    // The base navigation: the caller already holds whatever an engine's own slot would take.
    if (TVexTableData::GetRecord(cursor, mode) == vnrFound) {
      recordID = cursor.CurrentRecordID;
      return true;
    }
  }
  return false;
}

void TVexTableData::StandAfterDelete(TVexCursor& cursor, const TVexRecordIDBytes* recordID) {
  TTableLock lock(*this);
  // A kept index path may name the removed entry's place.
  if (cursor.IndexPositionCache) cursor.IndexPositionCache->Clear();
  if (recordID && RecordManager && ReadCurrent(*this, cursor, *recordID)) return;
  cursor.Bof = true;
  cursor.Eof = false;
}

bool TVexTableData::RecordPasses(TVexCursor& cursor, const uint8_t* recordBuffer) {
  if (cursor.HasActiveIndex() && (cursor.RangeStart || cursor.RangeEnd)) {
    TVexIndex& index = IndexManager->GetIndex(cursor.ActiveIndexID);
    if (cursor.RangeStart) {
      const int32_t c = index.CompareRecordKeys(recordBuffer, cursor.RangeStart.Data(),
                                                cursor.RangeStartKeyCount);
      if (cursor.RangeStartExclusive ? c <= 0 : c < 0) return false;
    }
    if (cursor.RangeEnd) {
      const int32_t c =
          index.CompareRecordKeys(recordBuffer, cursor.RangeEnd.Data(), cursor.RangeEndKeyCount);
      if (cursor.RangeEndExclusive ? c >= 0 : c > 0) return false;
    }
  }
  if (!TestExpression(cursor.FilterExpression.get(), cursor, recordBuffer)) return false;
  if (!TestExpression(cursor.ConditionExpression, cursor, recordBuffer)) return false;
  return !cursor.RecordFilter || cursor.RecordFilter(recordBuffer);
}

int32_t TVexTableData::GetRecord(TVexCursor& cursor, TVexGetRecordMode mode) {
  TTableLock lock(*this);
  CheckManagers(*this);
  if (RecordManager->RecordCount == 0) return vnrEOF;
  if (cursor.IsRestricted() && mode != grmCurrent) {
    TVexRecordIDBytes recordID{};
    bool found;
    {
      TSearch search(*this, cursor, mode);
      search.Gather(nullptr, nullptr);
      found = search.Run(recordID);
    }
    if (!found) {
      cursor.Bof = mode == grmPrior;
      cursor.Eof = mode == grmNext;
      return mode == grmNext ? vnrEOF : vnrBOF;
    }
    return ReadCurrent(*this, cursor, recordID) ? vnrFound : vnrNotFound;
  }

  if (!cursor.RecordBuffer) cursor.RecordBuffer = cursor.AllocRecordBuffer();
  TVexNavigationRequest request;
  request.Mode = mode;
  request.IndexID = cursor.ActiveIndexID;
  request.RecordID = cursor.CurrentRecordID;
  request.RecordBuffer = cursor.RecordBuffer.Data();
  request.Bof = cursor.Bof;
  request.Eof = cursor.Eof;
  const int32_t sessionID = CursorSessionID(cursor);
  if (cursor.HasActiveIndex() && mode != grmCurrent) {
    if (!IndexManager) throw EVexException(10380, "Nil pointer occured");
    IndexManager->NavigateByIndex(sessionID, request, PositionCache(cursor));
  } else {
    RecordManager->NavigateRecord(sessionID, request);
  }
  if (request.Result == vnrFound && mode == grmCurrent && cursor.IsRestricted() &&
      !RecordPasses(cursor, cursor.RecordBuffer.Data()))
    return vnrNotFound;
  switch (request.Result) {
    case vnrFound:
      cursor.CurrentRecordID = request.RecordID;
      if (cursor.PositionOffset > 0 &&
          cursor.RecordBufferSize >= cursor.PositionOffset + kVexRecordIDSize)
        cursor.SetRecordID(cursor.RecordBuffer.Data(), request.RecordID);
      cursor.Bof = cursor.Eof = false;
      break;
    case vnrBOF:
      cursor.Bof = true;
      cursor.Eof = false;
      break;
    case vnrEOF:
      cursor.Eof = true;
      cursor.Bof = false;
      break;
    default:
      break;
  }
  return request.Result;
}

int32_t TVexTableData::ReadRowRun(TVexCursor& cursor, TVexRowRun& run) {
  TTableLock lock(*this);
  CheckManagers(*this);
  run.Rows.clear();
  run.Ids.clear();
  if (cursor.HasActiveIndex() || cursor.HasRange() || cursor.HasKeyFields()) return -1;
  run.RowSize = FieldManager->FieldDefs().RecordBufferSize();
  if (RecordManager->RecordCount == 0) return 0;
  TSearch search(*this, cursor, grmNext);
  search.Gather(nullptr, nullptr);
  bool none = false;
  if (!search.ScansTable(none)) {
    const int32_t read = search.ReadRangeRun(run, kRangeRunRows);
    if (read >= 0) run.Started = true;
    return read;
  }
  if (none) return 0;
  const bool more = RecordManager->ReadRun(
      CursorSessionID(cursor), !run.Started, run.Last, search.WorkRow(),
      [&](const uint8_t* row, const TVexRecordIDBytes& id) {
        if (!search.PassesRow(row)) return;
        run.Rows.insert(run.Rows.end(), row, row + run.RowSize);
        run.Ids.push_back(id);
      });
  run.Started = true;
  return more ? 1 : 0;
}

bool TVexTableData::FindByCondition(TVexCursor& cursor, TVexExpression* expression,
                                    TVexGetRecordMode mode) {
  TTableLock lock(*this);
  CheckManagers(*this);
  if (RecordManager->RecordCount == 0) return false;
  TVexRecordIDBytes recordID{};
  bool found;
  {
    TSearch search(*this, cursor, mode);
    search.Gather(nullptr, expression);
    found = search.Run(recordID);
  }
  // Not found: the cursor keeps its place.
  return found && ReadCurrent(*this, cursor, recordID);
}

bool TVexTableData::FindByKey(TVexCursor& cursor, TVexScanSearchCondition& keyCondition,
                              TVexGetRecordMode mode) {
  TTableLock lock(*this);
  CheckManagers(*this);
  if (cursor.ActiveIndexID == -1)
    throw EVexException(20258,
                        "No active index is set for Key search. Set Table.IndexName to the index "
                        "on search fields.");
  if (RecordManager->RecordCount == 0) return false;
  TVexRecordIDBytes recordID{};
  bool found;
  {
    TSearch search(*this, cursor, mode);
    search.Gather(&keyCondition, nullptr);
    found = search.Run(recordID);
  }
  return found && ReadCurrent(*this, cursor, recordID);
}

void TVexTableData::BuildRecordBitmap(TVexCursor& cursor) {
  CheckManagers(*this);
  if (!cursor.RecordBitmap)
    cursor.RecordBitmap = MakeOwned<TVexRecordBitmap>(std::make_unique<TVexRecordBitmap>(this));
  TVexRecordBitmap& bitmap = *cursor.RecordBitmap;
  if (bitmap.Complete && !bitmap.IsStale()) return;
  bitmap.Reset();
  const int32_t sessionID = CursorSessionID(cursor);
  const bool indexOrder = cursor.HasActiveIndex();
  bitmap.IndexOrder = indexOrder;
  const int64_t size = indexOrder ? RecordManager->RecordCount : GetRecordNumberLimit(sessionID);
  if (size > INT32_MAX) throw EVexException(10381, "Too many records for a record bitmap");
  bitmap.Bits.SetSize(int32_t(size));

  TVexIndex* index = indexOrder ? &IndexManager->GetIndex(cursor.ActiveIndexID) : nullptr;
  TVexMemoryBlock work(WorkBufferSize(*this, cursor), true);
  TVexMemoryBlock lastKept(WorkBufferSize(*this, cursor), true);
  bool kept = false;
  TVexNavigationRequest request;
  request.Mode = grmNext;
  request.IndexID = cursor.ActiveIndexID;
  request.RecordBuffer = work.Data();
  request.Bof = true;
  TVexIndexPositionCache cache;
  for (int64_t ordinal = 0;; ++ordinal) {
    if (index)
      IndexManager->NavigateByIndex(sessionID, request, &cache);
    else
      RecordManager->NavigateRecord(sessionID, request);
    if (request.Result != vnrFound) break;
    request.Bof = request.Eof = false;
    if (!RecordPasses(cursor, work.Data())) continue;
    // Key positioning: one row per distinct key.
    if (index && cursor.HasKeyFields() && kept &&
        index->CompareRecordKeys(work.Data(), lastKept.Data(), cursor.KeyFieldCount) == 0)
      continue;
    const int64_t bit = index ? ordinal : RecordIdToNumber(request.RecordID);
    if (bit < 0 || bit >= bitmap.Bits.BitCount())
      bitmap.Bits.SetSize(int32_t(std::min<int64_t>(INT32_MAX, bit + 1)));
    bitmap.Bits.SetBit(int32_t(bit), true);
    std::memcpy(lastKept.Data(), work.Data(), size_t(lastKept.Size()));
    kept = true;
  }
  bitmap.MarkBuilt();
}

int64_t TVexTableData::GetCursorRecordCount(TVexCursor& cursor) {
  TTableLock lock(*this);
  if (cursor.IsRestricted()) {
    BuildRecordBitmap(cursor);
    return cursor.RecordBitmap->Bits.SetBitCount();
  }
  return GetRecordCount(cursor);
}

int64_t TVexTableData::GetRecordNumber(TVexCursor& cursor) {
  TTableLock lock(*this);
  CheckManagers(*this);
  const int32_t sessionID = CursorSessionID(cursor);
  if (cursor.IsRestricted()) {
    if (cursor.Bof || cursor.Eof) return -1;
    BuildRecordBitmap(cursor);
    const TVexRecordBitmap& bitmap = *cursor.RecordBitmap;
    const int64_t bit = bitmap.IndexOrder
                            ? IndexManager->GetIndex(cursor.ActiveIndexID)
                                      .GetRecordNumber(sessionID, cursor.CurrentRecordID,
                                                       cursor.RecordBuffer.Data()) -
                                  1
                            : RecordIdToNumber(cursor.CurrentRecordID);
    if (bit < 0 || bit >= bitmap.Bits.BitCount()) return -1;
    if (bitmap.Bits.GetBit(int32_t(bit)))
      return int64_t(bitmap.Bits.OrdinalOfSetBit(int32_t(bit))) + 1;
    // With key positioning the bitmap keeps the first row of each key; a step backwards lands
    // on a later row of the same key, which shares that row's number.
    if (!bitmap.IndexOrder || !cursor.HasKeyFields()) return -1;
    const int32_t kept = bitmap.Bits.FindPriorSet(int32_t(bit));
    return kept < 0 ? -1 : int64_t(bitmap.Bits.OrdinalOfSetBit(kept)) + 1;
  }
  if (cursor.HasActiveIndex())
    return IndexManager->GetIndex(cursor.ActiveIndexID)
        .GetRecordNumber(sessionID, cursor.CurrentRecordID, cursor.RecordBuffer.Data());
  return GetPhysicalRecordNumber(cursor);
}

void TVexTableData::GoToRecordNumber(TVexCursor& cursor, int64_t recordNumber) {
  TTableLock lock(*this);
  CheckManagers(*this);
  const int32_t sessionID = CursorSessionID(cursor);
  TVexRecordIDBytes recordID{};
  if (cursor.IsRestricted()) {
    BuildRecordBitmap(cursor);
    const TVexRecordBitmap& bitmap = *cursor.RecordBitmap;
    const int32_t bit = recordNumber >= 1 && recordNumber <= bitmap.Bits.SetBitCount()
                            ? bitmap.Bits.SetBitByOrdinal(int32_t(recordNumber - 1))
                            : -1;
    if (bit < 0) throw EVexException(20113, "Cannot set RecNo greater than RecordCount");
    if (bitmap.IndexOrder)
      IndexManager->GetIndex(cursor.ActiveIndexID).GoToRecordNumber(sessionID, recordID, bit + 1);
    else
      recordID = NumberToRecordId(bit);
  } else if (cursor.HasActiveIndex()) {
    IndexManager->GetIndex(cursor.ActiveIndexID)
        .GoToRecordNumber(sessionID, recordID, recordNumber);
  } else {
    GoToPhysicalRecordNumber(cursor, recordNumber);
    return;
  }
  if (!ReadCurrent(*this, cursor, recordID))
    throw EVexException(20253, "Cannot retreive record for index");
}
