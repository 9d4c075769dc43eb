// A table for the record index tests: rows of an INTEGER, a STRING(30) and a BLOB field kept
// in memory by a record manager of four slots per "page", with its indexes in memory pages.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/metadata/VexFieldDef.h"
#include "engine/base/table/VexFieldManager.h"
#include "engine/base/metadata/VexIndexDef.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/table/VexRecordManager.h"
#include "engine/base/table/VexTableData.h"
#include "engine/storage/pages/MemoryPageManager.h"
#include "engine/storage/btree/VexBTreeRecordIndex.h"
#include "platform/LittleEndian.h"

// Keeps each row as an optional byte buffer indexed by record number. A removed row leaves an
// empty slot, so the numbers and ids of later rows never shift.
class TestRecords : public TVexBaseRecordManager {
 public:
  explicit TestRecords(int32_t size) : size_(size) {}
  // Record number i maps to page i/4+1 in the first four little-endian bytes and slot i%4 in the
  // next two. For example, number 9 gives page 3, slot 1, and Number turns that back into
  // (3-1)*4+1 = 9.
  static TVexRecordIDBytes Id(int64_t i) {
    TVexRecordIDBytes id{};
    WriteInt32LE(id.data(), int32_t(i / 4 + 1));
    WriteUInt16LE(id.data() + 4, uint16_t(i % 4));
    return id;
  }
  static int64_t Number(const TVexRecordIDBytes& id) {
    return int64_t(ReadInt32LE(id.data()) - 1) * 4 + ReadUInt16LE(id.data() + 4);
  }
  // Drops every slot, so the next added row gets number 0 again; ChangeCounter is left as it is.
  void DeleteAllRecords(int32_t) override {
    rows_.clear();
    RecordCount = 0;
  }
  // Copies exactly size_ bytes from buffer and never fails. The new id is the row's index in
  // rows_. Only this method bumps ChangeCounter.
  bool AddRecord(int32_t, const uint8_t* buffer, TVexRecordIDBytes& id) override {
    rows_.emplace_back(std::vector<uint8_t>(buffer, buffer + size_));
    id = Id(int64_t(rows_.size()) - 1);
    ++RecordCount;
    ++ChangeCounter;
    return true;
  }
  // Answers false both for numbers past the end and for removed rows.
  bool ModifyRecord(int32_t, const uint8_t* buffer, const TVexRecordIDBytes& id) override {
    if (!Live(Number(id))) return false;
    rows_[size_t(Number(id))]->assign(buffer, buffer + size_);
    return true;
  }
  // Resetting the slot instead of erasing it keeps Limit unchanged.
  bool RemoveRecord(int32_t, const TVexRecordIDBytes& id) override {
    if (!Live(Number(id))) return false;
    rows_[size_t(Number(id))].reset();
    --RecordCount;
    return true;
  }
  // For grmCurrent, Result 3 means the row is gone. Otherwise it steps over removed slots from the
  // current number. Bof starts before number 0, and Eof starts after the last slot, taking
  // precedence if both are set. Result 2 means forward ran past the end; 1 means backward ran
  // before the start.
  void NavigateRecord(int32_t, TVexNavigationRequest& request) override {
    int64_t i = Number(request.RecordID);
    if (request.Mode == grmCurrent) {
      if (!Live(i)) {
        request.Result = 3;
        return;
      }
    } else {
      const int64_t step = request.Mode == grmNext ? 1 : -1;
      if (request.Bof) i = -1;
      if (request.Eof) i = int64_t(rows_.size());
      do i += step;
      while (i >= 0 && i < int64_t(rows_.size()) && !Live(i));
      // Live is also false once i has stepped past either end.
      if (!Live(i)) {
        request.Result = step > 0 ? 2 : 1;
        return;
      }
    }
    // On a hit the request's id moves to the found row, so repeated calls continue from there.
    request.RecordID = Id(i);
    if (request.RecordBuffer)
      std::memcpy(request.RecordBuffer, rows_[size_t(i)]->data(), size_t(size_));
    request.Bof = request.Eof = false;
    request.Result = 0;
  }
  // Orders ids by record number, which is page first and then slot.
  int32_t CompareRecordIds(const TVexRecordIDBytes& a, const TVexRecordIDBytes& b) override {
    return Number(a) < Number(b) ? -1 : Number(a) > Number(b) ? 1 : 0;
  }
  int64_t EstimateRecordNumber(int32_t, const TVexRecordIDBytes&) override { return -1; }
  // Counts removed slots too, so it is one past the highest number ever handed out.
  int64_t Limit() const { return int64_t(rows_.size()); }

 private:
  bool Live(int64_t i) const { return i >= 0 && i < int64_t(rows_.size()) && rows_[size_t(i)]; }
  int32_t size_;
  std::vector<std::optional<std::vector<uint8_t>>> rows_;
};

// A table with fields N INTEGER, S STRING(30) and B BLOB. Its indexes are B-trees in memory pages.
// Cursor insert, delete and update answer false, and the BLOB methods do nothing.
class TestTable : public TVexTableData {
 public:
  TestTable() : TVexTableData(nullptr, "t") {
    TVexFieldDefs fields;
    auto add = [&](const char* name, TVexDataType type, int32_t length) {
      TVexFieldDef& f = fields.AddFieldDef();
      f.Name = name;
      f.SetDataType(type, length);
    };
    add("N", vdtInteger, 0);
    add("S", vdtString, 30);
    add("B", vdtBlob, 0);
    // The field manager must come first, because CreateRecordManager sizes rows from its layout.
    CreateFieldManager(fields);
    CreateIndexManager(TVexIndexDefs());
    CreateRecordManager();
  }
  const TVexRecordLayout& Layout() const { return FieldManager->FieldDefs().Layout(); }
  TestRecords& Records() { return static_cast<TestRecords&>(*RecordManager); }
  // A record buffer with these values (nullopt: NULL).
  std::vector<uint8_t> Row(std::optional<int32_t> n, std::optional<std::string> s = "x") const {
    // The buffer is 16 bytes longer than the layout needs and zero-filled. The zeros terminate S,
    // and B is always NULL. The record manager copies only the layout's size.
    std::vector<uint8_t> r(size_t(Layout().RecordBufferSize) + 16, 0);
    SetNullBit(r.data(), 0, !n);
    SetNullBit(r.data(), 1, !s);
    SetNullBit(r.data(), 2, true);
    if (n) WriteInt32LE(r.data() + Layout().Fields[0].BufferOffset, *n);
    if (s) std::memcpy(r.data() + Layout().Fields[1].BufferOffset, s->data(), s->size());
    return r;
  }
  TVexRecordIDBytes Add(std::optional<int32_t> n, std::optional<std::string> s = "x") {
    TVexRecordIDBytes id;
    // Session -2; the result is ignored since TestRecords never refuses an add.
    RecordManager->AddRecord(-2, Row(n, s).data(), id);
    return id;
  }

  void CreateRecordManager() override {
    RecordManager = std::make_unique<TestRecords>(Layout().RecordBufferSize);
  }
  void CreateTable(TVexCursor&, const TVexFieldDefs&, const TVexIndexDefs&,
                   const TVexConstraintDefs&) override {}
  // Includes removed slots, so every issued record number stays below the limit.
  int64_t GetRecordNumberLimit(int32_t) override { return Records().Limit(); }
  int64_t RecordIdToNumber(const TVexRecordIDBytes& id) override { return TestRecords::Number(id); }
  TVexRecordIDBytes NumberToRecordId(int64_t n) override { return TestRecords::Id(n); }
  void SetBlobFromStream(uint8_t*, int32_t, TVexStream&) override {}
  TVexOwned<TVexStream> OpenBlobStream(TVexCursor&, int32_t, uint8_t) override { return {}; }
  void ReadBlobValue(int32_t, const uint8_t*, int32_t, TVexBlobValue&) override {}
  void WriteBlobValue(uint8_t*, int32_t, TVexBlobValue&) override {}
  void ReleaseBlobValue(TVexBlobValue&) override {}
  bool InsertRecord(TVexCursor&) override { return false; }
  bool DeleteRecord(TVexCursor&) override { return false; }
  bool UpdateRecord(TVexCursor&) override { return false; }
  void GoToPhysicalRecordNumber(TVexCursor&, int64_t) override {}
  int64_t GetPhysicalRecordNumber(TVexCursor&) override { return 0; }
  int64_t GetRecordCount(TVexCursor&) override { return RecordManager->RecordCount; }

  // Built before the constructor body runs, so the index manager made in CreateIndexManager can
  // take its address as both page sources.
  TVexMemoryPageManager Pages{int64_t(64) << 20};

 protected:
  std::unique_ptr<TVexBaseIndexManager> NewIndexManager() override {
    return std::make_unique<TVexBTreeIndexManager>(this, &Pages, &Pages);
  }
};

// An index definition over the named fields (prefix length 20 unless given).
inline std::unique_ptr<TVexIndexDef> IndexOn(const std::vector<std::string>& fields,
                                             bool unique = false, int32_t prefixLength = 20) {
  // The name is always "IX", and the second and third column lists are empty strings. Every column
  // gets the same prefix length.
  auto result = std::make_unique<TVexIndexDef>();
  TVexIndexDef& def = *result;
  def.Name = "IX";
  def.SetColumns(fields, std::vector<std::string>(fields.size()),
                 std::vector<std::string>(fields.size()));
  for (TVexIndexColumn& c : def.Columns) c.PrefixLength = prefixLength;
  def.Unique = unique ? 1 : 0;
  return result;
}

// The record numbers of an index's entries, first to last, walked by a session's navigation.
inline std::vector<int64_t> WalkNumbers(TVexBTreeRecordIndex& index, int32_t sessionId = -2) {
  // Starts at Bof and steps forward with grmNext and no record buffer. The request keeps the last
  // id, so each call continues from the previous entry. The walk stops at the first result that is
  // not vnrFound.
  std::vector<int64_t> order;
  TVexNavigationRequest request;
  request.Mode = grmNext;
  request.Bof = true;
  for (index.GetRecord(sessionId, request, nullptr); request.Result == vnrFound;
       index.GetRecord(sessionId, request, nullptr))
    order.push_back(TestRecords::Number(request.RecordID));
  return order;
}
