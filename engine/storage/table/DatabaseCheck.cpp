// CheckDatabase and FreeLeakedPages: reachability of every page, map agreement, page index
// agreement with the record pages, B-tree order, and the indexes against the rows.
#include "engine/storage/table/DatabaseCheck.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/base/core/VexExcept.h"
#include "engine/base/table/VexNavigation.h"
#include "engine/base/values/VexRecordLayout.h"
#include "engine/base/values/VexTypesRoutines.h"
#include "engine/storage/blob/LargeBlobChain.h"
#include "engine/storage/btree/VexBTreePageFormat.h"
#include "engine/storage/catalog/DiskDatabaseCatalog.h"
#include "engine/storage/catalog/TransactedFile.h"
#include "engine/storage/file/FreeSpaceManager.h"
#include "engine/storage/table/DiskRecordManager.h"
#include "engine/storage/table/DiskTableContent.h"
#include "engine/storage/table/SmallRecordPage.h"

using namespace VexLayout;

namespace {

class TChecker {
 public:
  TChecker(TVexDiskDatabaseCatalog& catalog, int32_t sessionId)
      : catalog_(catalog), pm_(*catalog.PageManager), session_(sessionId) {}

  TVexDatabaseCheck Run() {
    total_ = pm_.GetTotalPageCount();
    owners_.assign(size_t(std::max(total_, 0)), -1);
    Guard("system directory", [&] {
      Chain(TVexSystemDirectory::kStartPageNo, ptFileSystemDirectory);
      Chain(catalog_.SystemDirectory->FindEntry(TVexSystemDirectory::kActiveSessionsKind),
            ptActiveSessionList);
      Chain(catalog_.TableList->StartPageNo(), ptTableList);
    });
    for (const TVexTableListEntry& table : catalog_.TableList->Tables)
      Guard("table " + table.TableName, [&] { Table(table); });
    Map();
    return std::move(result_);
  }

 private:
  void Fault(const std::string& text) {
    result_.Faults.push_back(what_ + ": " + text);
  }

  // Runs a part of the check; an engine error ends that part as a fault.
  void Guard(const std::string& what, const std::function<void()>& part) {
    what_ = what;
    try {
      part();
    } catch (const EVexException& e) {
      Fault(e.Message());
    }
  }

  // Marks a page reached by the current structure; false when it cannot be (then reported).
  bool Reach(int32_t pageNo) {
    if (pageNo < 0 || pageNo >= total_) {
      Fault("page " + std::to_string(pageNo) + " beyond the file (TotalPageCount=" +
            std::to_string(total_) + ")");
      return false;
    }
    if (pm_.FreeSpaceManager->IsMapPage(pageNo)) {
      Fault("map page " + std::to_string(pageNo) + " used as data");
      return false;
    }
    int32_t& owner = owners_[size_t(pageNo)];
    if (owner >= 0) {
      Fault("page " + std::to_string(pageNo) + " also belongs to " + names_[size_t(owner)]);
      return false;
    }
    if (names_.empty() || names_.back() != what_) names_.push_back(what_);
    owner = int32_t(names_.size() - 1);
    ++result_.PagesReached;
    return true;
  }

  // An internal file's chain of pages, read header by header from byte 1 on, so that the lock
  // byte of a direct-access file is never read.
  void Chain(int32_t pageNo, uint16_t type) {
    uint8_t header[kPageHeaderSize] = {};
    while (pageNo != -1) {
      if (!Reach(pageNo)) return;
      pm_.ReadPageFragment(pageNo, 1, header + 1, kPageHeaderSize - 1);
      if (PageType(header) != type) {
        Fault("page " + std::to_string(pageNo) + " is a " + PageTypeName(PageType(header)) +
              ", wanted a " + PageTypeName(type));
        return;
      }
      pageNo = PageNextPageNo(header);
    }
  }

  // Every page of a page index tree; visit receives each leaf entry (page number, count).
  void Tree(int32_t root, int32_t ownerId, const std::function<void(int32_t, uint16_t)>& visit) {
    if (root == -1) return;
    TVexBTreePageIndex index(pm_, root, ownerId);
    std::string order = index.Tree.CheckTree(session_, false);
    if (!order.empty()) Fault("page index " + std::to_string(root) + ": " + order);
    std::vector<int32_t> level{root};
    while (!level.empty()) {
      std::vector<int32_t> next;
      for (int32_t pageNo : level) {
        if (!Reach(pageNo)) continue;
        TVexPageGuard page(pm_, pm_.GetPage(session_, pageNo, false, ptTableIndex));
        TVexBTreePageView view(page->GetData(), 2);
        for (int32_t i = 0; i < view.ItemCount(); ++i) {
          if (view.IsLeaf())
            visit(ReadInt32LE(view.Key(i)), ReadUInt16LE(view.LeafData(i)));
          else
            next.push_back(view.Child(i));
        }
      }
      level.swap(next);
    }
  }

  void Table(const TVexTableListEntry& entry) {
    Chain(entry.LocksFileStart, ptTableLocks);
    Chain(entry.MetadataFileStart, ptTableMetaData);
    Chain(entry.HeaderFileStart, ptTableMostUpdated);
    TVexInternalDBTransactedAccessFile metadataFile(&pm_, ptTableMetaData);
    metadataFile.Open(entry.MetadataFileStart);
    TVexDiskTableMetadata metadata;
    metadata.Load(metadataFile.ReadAll(session_, false));
    TVexInternalDBTransactedAccessFile headerFile(&pm_, ptTableMostUpdated);
    headerFile.Open(entry.HeaderFileStart);
    TVexDiskTableHeader header;
    header.Load(headerFile.ReadAll(session_, false), metadata.FieldDefs.Count());
    TVexDiskRecordManager records(&pm_, &metadata.FieldDefs.Layout(), entry.TableId);
    int64_t indexed = 0;
    Tree(metadata.RecordPageIndexRoot, entry.TableId, [&](int32_t pageNo, uint16_t count) {
      indexed += count;
      if (!Reach(pageNo)) return;
      TVexPageGuard page(pm_, pm_.GetPage(session_, pageNo, false, kAnyPageType));
      if (!records.IsTablePage(page.get())) {
        Fault("record page " + std::to_string(pageNo) + " is not a record page of the table");
        return;
      }
      TVexSmallRecordPage view(page.get(), records.StoredRecordSize, records.RecordsPerPage);
      int64_t held = view.CountRecords();
      if (held != count)
        Fault("record page index says " + std::to_string(count) + " records on page " +
              std::to_string(pageNo) + ", the page holds " + std::to_string(held));
    });
    if (metadata.RecordPageIndexRoot != -1 && indexed != header.RecordCount)
      Fault("record page index counts " + std::to_string(indexed) + " records, RecordCount is " +
            std::to_string(header.RecordCount));
    Tree(metadata.BlobPageIndexRoot, entry.TableId, [&](int32_t pageNo, uint16_t) {
      Reach(pageNo);
    });
    uint8_t root[TVexDiskRecordManager::kMetadataPartSize];
    WriteInt32LE(root, metadata.RecordPageIndexRoot);
    records.LoadFromMetadata(root);
    uint8_t counts[TVexDiskRecordManager::kHeaderPartSize];
    WriteInt32LE(counts, header.TableVersion);
    WriteInt32LE(counts + 4, int32_t(header.RecordCount));
    records.LoadFromHeader(counts);
    LargeBlobs(records, metadata.FieldDefs.Layout(), entry.TableId);
    Indexes(records, metadata);
  }

  // The table's indexes against its rows. Their entries are built from the rows by every
  // process that opens the table, so what the file can hold wrong is the definitions and the
  // rows: an index column that names no field, and rows that repeat the key of a unique
  // index (the index cannot be built: the table would not open). Keys count as repeated only
  // when their stored bytes are equal and none is NULL, so that no collation rule can make a
  // sound table fail.
  void Indexes(TVexDiskRecordManager& records, const TVexDiskTableMetadata& metadata) {
    const TVexRecordLayout& layout = metadata.FieldDefs.Layout();
    struct TUnique {
      std::string Name;
      std::vector<int32_t> Fields;
      std::set<std::string> Keys;
      int64_t Repeats = 0;
    };
    std::vector<TUnique> unique;
    for (int32_t i = 0; i < metadata.IndexDefs.Count(); ++i) {
      const TVexIndexDef& index = metadata.IndexDefs[i];
      std::vector<int32_t> fields;
      for (const TVexIndexColumn& column : index.Columns) {
        const int32_t fieldNo = metadata.FieldDefs.IndexOfName(column.FieldName);
        if (fieldNo < 0 || size_t(fieldNo) >= layout.Fields.size())
          Fault("index " + index.Name + ": column " + column.FieldName +
                " is not a field of the table");
        else
          fields.push_back(fieldNo);
      }
      if (index.Columns.empty()) Fault("index " + index.Name + " has no column");
      if (index.IsUnique() && !fields.empty() && fields.size() == index.Columns.size())
        unique.push_back({index.Name, std::move(fields), {}, 0});
    }
    if (unique.empty()) return;
    ForEachRow(records, layout, [&](const std::vector<uint8_t>& row) {
      for (TUnique& index : unique) {
        std::string key;
        bool null = false;
        for (int32_t fieldNo : index.Fields) {
          if (GetNullBit(row.data(), fieldNo)) null = true;
          const TVexFieldSlot& field = layout.Fields[size_t(fieldNo)];
          key.append(reinterpret_cast<const char*>(row.data() + field.BufferOffset),
                     size_t(field.BufferSize));
        }
        if (!null && !index.Keys.insert(std::move(key)).second) ++index.Repeats;
      }
    });
    for (const TUnique& index : unique)
      if (index.Repeats > 0)
        Fault("unique index " + index.Name + ": " + std::to_string(index.Repeats) +
              " rows repeat the key of an earlier row");
  }

  // The pages of values stored in page chains of their own, followed from the records' BLOB
  // references (small values are reached through the BLOB page index).
  void LargeBlobs(TVexDiskRecordManager& records, const TVexRecordLayout& layout,
                  int32_t tableId) {
    std::vector<int32_t> blobFields;
    for (size_t i = 0; i < layout.Fields.size(); ++i)
      if (IsBlobStorageType(layout.Fields[i].StorageType)) blobFields.push_back(int32_t(i));
    if (blobFields.empty()) return;
    TVexLargeBlobChain chain(pm_, tableId);
    ForEachRow(records, layout, [&](const std::vector<uint8_t>& row) {
      for (int32_t fieldNo : blobFields) {
        if (GetNullBit(row.data(), fieldNo)) continue;
        const TVexBlobReference reference =
            TVexBlobReference::Load(row.data() + layout.Fields[size_t(fieldNo)].BufferOffset);
        if (!reference.HasValue() || reference.BlobId != TVexBlobReference::kLargeId) continue;
        const TVexLargeBlobChain::TLayout value = chain.ReadLayout(session_, reference.PageNo);
        for (int32_t pageNo : value.DataPages) Reach(pageNo);
        for (int32_t pageNo : value.ListPages) Reach(pageNo);
      }
    });
  }

  // Every stored row of the table in physical order, read into one buffer of the record size.
  void ForEachRow(TVexDiskRecordManager& records, const TVexRecordLayout& layout,
                  const std::function<void(const std::vector<uint8_t>&)>& visit) {
    std::vector<uint8_t> row(size_t(layout.RecordBufferSize));
    TVexNavigationRequest nav;
    nav.Mode = 1;
    nav.Bof = true;
    nav.RecordBuffer = row.data();
    for (;;) {
      records.NavigateRecord(session_, nav);
      if (nav.Result != vnrFound) return;
      visit(row);
    }
  }

  void Map() {
    what_ = "free-space map";
    TVexDatabaseFreeSpaceManager& map = *pm_.FreeSpaceManager;
    uint8_t header[kPageHeaderSize];
    for (int32_t pageNo = 0; pageNo < total_; ++pageNo) {
      if (map.IsMapPage(pageNo)) continue;
      bool used = map.IsPageUsed(pageNo);
      bool reached = owners_[size_t(pageNo)] >= 0;
      if (reached && !used)
        Fault("page " + std::to_string(pageNo) + " of " + names_[size_t(owners_[size_t(pageNo)])] +
              " is marked free");
      if (!used || reached) continue;
      if (pm_.ReadFileRange(header, pm_.GetPageOffset(pageNo), kPageHeaderSize) &&
          PageType(header) == ptTableBlob) {
        ++result_.UnfollowedBlobPages;
        continue;
      }
      result_.LeakedPages.push_back(pageNo);
    }
  }

  TVexDiskDatabaseCatalog& catalog_;
  TVexDiskPageManager& pm_;
  int32_t session_;
  int32_t total_ = 0;
  std::string what_;
  std::vector<std::string> names_;  // the structures that own pages
  std::vector<int32_t> owners_;     // per page: index into names_, -1 = not reached
  TVexDatabaseCheck result_;
};

}  // namespace

TVexDatabaseCheck CheckDatabase(TVexDiskDatabaseCatalog& catalog, int32_t sessionId) {
  return TChecker(catalog, sessionId).Run();
}

int32_t FreeLeakedPages(TVexDiskDatabaseCatalog& catalog) {
  TVexDatabaseCheck check = CheckDatabase(catalog);
  if (!check.Faults.empty()) return 0;
  TVexDiskPageManager& pm = *catalog.PageManager;
  int32_t freed = 0;
  for (int32_t pageNo : check.LeakedPages) {
    // Pages that a transaction of this process still holds, or that it took from the map for
    // its next new pages, are not leaked.
    const std::vector<int32_t>& reserved = pm.ReservedPages();
    bool held = std::find(reserved.begin(), reserved.end(), pageNo) != reserved.end();
    for (const auto& session : pm.Sessions)
      held = held || std::find(session->AddedPages.begin(), session->AddedPages.end(), pageNo) !=
                         session->AddedPages.end();
    if (held) continue;
    pm.FreePage(pageNo);
    ++freed;
  }
  return freed;
}
