// Large BLOB values: head page, data pages and the page list behind the last stored byte.
#include "engine/storage/blob/LargeBlobChain.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/FileLayout.h"
#include "engine/storage/pages/Page.h"
#include "engine/storage/pages/PageManager.h"

namespace {
constexpr int32_t kHeadData = TVexBlobPageList::kHeadDataOffset;

[[noreturn]] void InvalidSize() {
  throw EVexException(20248, "Invalid blob field size");
}
[[noreturn]] void CannotRead() {
  throw EVexException(20162, "Cannot read BLOB field value");
}
}  // namespace

TVexLargeBlobChain::TVexLargeBlobChain(TVexPageManager& pageManager, int32_t ownerObjectId)
    : PageManager_(pageManager),
      OwnerObjectId_(ownerObjectId),
      DataSize_(pageManager.PageDataSize) {}

int64_t TVexLargeBlobChain::DataPageCount(int64_t storedSize) const {
  const int64_t first = DataSize_ - kHeadData;
  if (storedSize <= first) return 1;
  return 1 + (storedSize - first + DataSize_ - 1) / DataSize_;
}

TVexPage* TVexLargeBlobChain::GetBlobPage(int32_t sessionId, int32_t pageNo) {
  if (pageNo <= 0 || pageNo >= PageManager_.GetTotalPageCount()) CannotRead();
  TVexPage* page = PageManager_.GetPage(sessionId, pageNo, true, VexLayout::kAnyPageType);
  const uint8_t* h = page->GetHeader();
  const int32_t owner = VexLayout::PageOwnerObjectId(h);
  if (VexLayout::PageType(h) != VexLayout::ptTableBlob || (owner != OwnerObjectId_ && owner != -1)) {
    PageManager_.ReleasePage(page);
    CannotRead();
  }
  return page;
}

TVexPage* TVexLargeBlobChain::AddBlobPage(int32_t sessionId) {
  TVexPage* page = PageManager_.AddPage(sessionId, VexLayout::ptTableBlob);
  VexLayout::SetPageOwnerObjectId(page->GetHeader(), OwnerObjectId_);
  VexLayout::SetPageNextPageNo(page->GetHeader(), -1);
  return page;
}

int32_t TVexLargeBlobChain::Write(int32_t sessionId, const TVexBlobValueHeader& header,
                                  const uint8_t* data) {
  const int64_t size = header.StoredSize;
  if (size < 0) InvalidSize();
  const int64_t count = DataPageCount(size);
  if (count > INT32_MAX / 2) InvalidSize();
  std::vector<int32_t> pages;
  pages.reserve(size_t(count));
  // The data pages are taken from the map in one go; any not used go back.
  struct TReserve {
    TVexPageManager& Pages;
    ~TReserve() {
      try {
        Pages.ReleaseReservedPages();
      } catch (const Exception&) {
        // Pages that cannot go back are found as leaked by the next check of the file.
      }
    }
  } reserve{PageManager_};
  PageManager_.ReservePages(int32_t(count));
  int64_t done = 0;
  int32_t used = 0;  // bytes written on the last data page
  for (int64_t k = 0; k < count; ++k) {
    TVexPageGuard page(PageManager_, AddBlobPage(sessionId));
    page->Transient = k > 0;  // the head page is read again for the value's layout
    const int32_t start = k == 0 ? kHeadData : 0;
    const int32_t n = int32_t(std::min<int64_t>(size - done, DataSize_ - start));
    if (n > 0) std::memcpy(page->GetData() + start, data + done, size_t(n));
    done += n;
    used = start + n;
    pages.push_back(page->PageNo);
  }
  // The page list: right after the last stored byte, or on a new page when that one is full.
  TVexBlobPageList list;
  list.ListCount = int32_t(count);
  int32_t listPage = pages.back();
  int32_t offset = used;
  if (offset == DataSize_) {
    TVexPageGuard page(PageManager_, AddBlobPage(sessionId));
    listPage = page->PageNo;
    offset = 0;
  }
  list.ListPageNo = listPage;
  list.ListOffset = uint16_t(offset);
  size_t written = 0;
  while (written < pages.size()) {
    TVexPageGuard page(PageManager_,
                       PageManager_.GetPage(sessionId, listPage, false, VexLayout::ptTableBlob));
    const size_t take = std::min(size_t((DataSize_ - offset) / 4), pages.size() - written);
    for (size_t i = 0; i < take; ++i)
      WriteInt32LE(page->GetData() + offset + 4 * i, pages[written + i]);
    written += take;
    page->Dirty = true;
    if (written < pages.size()) {
      TVexPageGuard next(PageManager_, AddBlobPage(sessionId));
      VexLayout::SetPageNextPageNo(page->GetHeader(), next->PageNo);
      listPage = next->PageNo;
      offset = 0;
    }
  }
  TVexPageGuard head(PageManager_,
                     PageManager_.GetPage(sessionId, pages.front(), false, VexLayout::ptTableBlob));
  TVexBlobValueHeader stored = header;
  stored.BlobId = TVexBlobReference::kLargeId;
  stored.Store(head->GetData());
  list.Store(head->GetData() + TVexBlobValueHeader::kSize);
  head->Dirty = true;
  return pages.front();
}

TVexLargeBlobChain::TLayout TVexLargeBlobChain::ReadLayout(int32_t sessionId, int32_t headPageNo) {
  TLayout layout;
  const int64_t total = PageManager_.GetTotalPageCount();
  {
    TVexPageGuard head(PageManager_, GetBlobPage(sessionId, headPageNo));
    layout.Header = TVexBlobValueHeader::Load(head->GetData());
    layout.List = TVexBlobPageList::Load(head->GetData() + TVexBlobValueHeader::kSize);
  }
  const TVexBlobValueHeader& h = layout.Header;
  const TVexBlobPageList& list = layout.List;
  // Sizes and counts must fit the pages the file has before anything is taken for them.
  if (h.StoredSize < 0 || h.StoredSize > total * DataSize_ || h.UncompressedSize < 0)
    InvalidSize();
  const int64_t count = DataPageCount(h.StoredSize);
  if (list.ListCount != count || count > total || list.ListOffset > DataSize_) InvalidSize();
  layout.DataPages.reserve(size_t(count));
  std::unordered_set<int32_t> listPages;
  int32_t pageNo = list.ListPageNo;
  int32_t offset = list.ListOffset;
  while (int64_t(layout.DataPages.size()) < count) {
    // A list that ends early, leaves the file or comes back to one of its pages is damaged.
    if (pageNo <= 0 || pageNo >= total || !listPages.insert(pageNo).second) CannotRead();
    TVexPageGuard page(PageManager_, GetBlobPage(sessionId, pageNo));
    const int64_t take =
        std::min<int64_t>((DataSize_ - offset) / 4, count - int64_t(layout.DataPages.size()));
    for (int64_t i = 0; i < take; ++i)
      layout.DataPages.push_back(ReadInt32LE(page->GetData() + offset + 4 * i));
    pageNo = VexLayout::PageNextPageNo(page->GetHeader());
    offset = 0;
  }
  if (layout.DataPages.front() != headPageNo) CannotRead();
  std::unordered_set<int32_t> data;
  for (int32_t p : layout.DataPages)
    if (p <= 0 || p >= total || !data.insert(p).second) CannotRead();
  for (int32_t p : listPages)
    if (!data.count(p)) layout.ListPages.push_back(p);
  std::sort(layout.ListPages.begin(), layout.ListPages.end());
  return layout;
}

void TVexLargeBlobChain::ReadBytes(int32_t sessionId, const TLayout& layout, int64_t offset,
                                   uint8_t* destination, int64_t count) {
  if (offset < 0 || count < 0 || count > layout.Header.StoredSize - offset) InvalidSize();
  const int64_t first = DataSize_ - kHeadData;
  while (count > 0) {
    size_t index;
    int32_t inPage;
    if (offset < first) {
      index = 0;
      inPage = int32_t(kHeadData + offset);
    } else {
      index = size_t(1 + (offset - first) / DataSize_);
      inPage = int32_t((offset - first) % DataSize_);
    }
    if (index >= layout.DataPages.size()) InvalidSize();
    TVexPageGuard page(PageManager_, GetBlobPage(sessionId, layout.DataPages[index]));
    const int64_t n = std::min<int64_t>(count, DataSize_ - inPage);
    // A reader that took the page to its end is past it: the page need not stay cached.
    if (index > 0 && inPage + n == DataSize_) page->Transient = true;
    std::memcpy(destination, page->GetData() + inPage, size_t(n));
    destination += n;
    offset += n;
    count -= n;
  }
}

void TVexLargeBlobChain::Delete(int32_t sessionId, int32_t headPageNo) {
  const TLayout layout = ReadLayout(sessionId, headPageNo);
  // Every page is checked before the first is given back, so that a damaged list cannot free
  // pages of another object.
  for (int32_t p : layout.DataPages) TVexPageGuard page(PageManager_, GetBlobPage(sessionId, p));
  for (int32_t p : layout.DataPages) PageManager_.RemovePage(sessionId, p);
  for (int32_t p : layout.ListPages) PageManager_.RemovePage(sessionId, p);
}
