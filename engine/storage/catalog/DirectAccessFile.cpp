// TVexInternalDBDirectAccessFile: chain collection at open, positioned access, lock bytes.
#include "engine/storage/catalog/DirectAccessFile.h"

#include <algorithm>
#include <unordered_set>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/FileLayout.h"
#include "engine/storage/catalog/InternalFileHeader.h"

using namespace VexLayout;
using VexInternalFile::kFileHeaderSize;

void TVexInternalDBDirectAccessFile::CheckOpen(const char* operation) {
  // A StartPageNo of -1 marks the file closed. Create and Open set it, and Delete and a failed
  // Open reset it.
  if (StartPageNo == -1)
    throw EVexException(20156, "Cannot perform this operation (%s) on closed internal file",
                        {operation});
}

int32_t TVexInternalDBDirectAccessFile::Create(int32_t size) {
  if (StartPageNo != -1)
    throw EVexException(20157, "Cannot create Internal file. File already exists. StartPageNo=%d",
                        {StartPageNo});
  // A negative size is treated as 0. The page count comes from the size with the file header
  // included.
  size = std::max(size, 0);
  int64_t pages = VexInternalFile::PagesFor(size, PageManager->PageDataSize);
  std::vector<int32_t> chain;
  TVexPage* previous = nullptr;
  std::vector<std::unique_ptr<TVexPageGuard>> guards;
  for (int64_t i = 0; i < pages; ++i) {
    // Each new page is added in session -2, links the page before it to itself, and is held by a
    // guard until Create returns; the header is then written into the first page's data.
    TVexPage* page = PageManager->AddPage(-2, FileType);
    guards.push_back(std::make_unique<TVexPageGuard>(*PageManager, page));
    page->EncryptOnWrite = false;
    if (previous) SetPageNextPageNo(previous->Buffer, page->PageNo);
    chain.push_back(page->PageNo);
    previous = page;
  }
  VexInternalFile::THeader h{kFileHeaderSize, size, 0, 0};
  h.Store(guards.front()->get()->GetData());
  StartPageNo = chain.front();
  ChainPages = chain;
  Size = size;
  return StartPageNo;
}

void TVexInternalDBDirectAccessFile::Delete() {
  CheckOpen("Delete");
  // Every page of the chain is removed in session -2, and the object is marked closed.
  for (int32_t pageNo : ChainPages) PageManager->RemovePage(-2, pageNo);
  StartPageNo = -1;
  ChainPages.clear();
  Size = 0;
}

void TVexInternalDBDirectAccessFile::Open(int32_t startPageNo) {
  // StartPageNo is set before GetSize runs, because GetSize checks that the file is open.
  StartPageNo = startPageNo;
  ChainPages.clear();
  try {
    Size = std::max(GetSize(), 0);
    const int32_t ds = PageManager->PageDataSize;
    // This is the page count that the size implies; say with 1000 data bytes per page and a
    // 20-byte header, Size 1980 needs (1979 + 20) / 1000 + 1 = 2 pages and Size 1981 needs 3.
    int64_t expected = int64_t(Size - 1 + kFileHeaderSize) / ds + 1;
    std::unordered_set<int32_t> seen;
    int32_t pageNo = startPageNo;
    uint8_t header[kPageHeaderSize];
    // The walk stops at the chain's end (-1) or once the expected pages are found; a page number
    // seen twice means a loop and throws.
    while (pageNo != -1 && int64_t(ChainPages.size()) < expected) {
      if (!seen.insert(pageNo).second) throw EVexException(20237, "Invalid database format");
      // Byte 0 of the start page is the file lock byte, which may be locked by others.
      int32_t from = ChainPages.empty() ? 1 : 0;
      PageManager->ReadPageFragment(pageNo, from, header + from, kPageHeaderSize - from);
      uint16_t type = PageType(header);
      // Every page of the chain must carry this file's page type.
      if (type != FileType)
        throw EVexException(20155, "Invalid PageType found: %d but wanted: %d", {type, FileType});
      ChainPages.push_back(pageNo);
      pageNo = PageNextPageNo(header);
    }
    // A chain shorter than its size tells holds only what its pages can.
    if (int64_t(ChainPages.size()) < expected)
      Size = int32_t(int64_t(ChainPages.size()) * ds - kFileHeaderSize);
  } catch (...) {
    // A failed open leaves the file closed and rethrows the error.
    StartPageNo = -1;
    ChainPages.clear();
    throw;
  }
}

int32_t TVexInternalDBDirectAccessFile::GetSize() {
  CheckOpen("GetSize");
  uint8_t bytes[kFileHeaderSize];
  // The file header sits right after the page header of the start page, and its stored size is
  // answered.
  PageManager->ReadPageFragment(StartPageNo, kPageHeaderSize, bytes, kFileHeaderSize);
  VexInternalFile::THeader h;
  h.Load(bytes);
  return h.StoredSize;
}

std::pair<int32_t, int32_t> TVexInternalDBDirectAccessFile::Locate(int32_t position) {
  const int32_t ds = PageManager->PageDataSize;
  // Content positions are shifted by the file header. With 1000 data bytes per page and a 20-byte
  // header, position 1990 becomes 2010, which is chain page 2 at kPageHeaderSize + 10. A negative
  // position or one beyond the chain throws.
  int64_t at = int64_t(position) + kFileHeaderSize;
  if (position < 0 || at / ds >= int64_t(ChainPages.size()))
    throw EVexException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {Size, position});
  return {ChainPages[size_t(at / ds)], int32_t(kPageHeaderSize + at % ds)};
}

template <class Fn>
void TVexInternalDBDirectAccessFile::ForEachPart(int32_t count, int32_t position, Fn fn) {
  int32_t done = 0;
  while (done < count) {
    auto [pageNo, inPage] = Locate(position + done);
    // Each piece runs from inPage to the end of its page. done is the offset into the caller's
    // buffer, so a range that crosses pages is handled one page at a time.
    int32_t n = std::min(int32_t(PageManager->PageSize) - inPage, count - done);
    fn(pageNo, inPage, done, n);
    done += n;
  }
}

void TVexInternalDBDirectAccessFile::DirectReadBuffer(void* buffer, int32_t count,
                                                      int32_t position) {
  CheckOpen("DirectReadBuffer");
  // The whole range must lie within the content; a count of 0 at position Size is allowed.
  if (position < 0 || position > Size || count < 0 || int64_t(position) + count > Size)
    throw EVexException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {Size, position});
  auto* out = static_cast<uint8_t*>(buffer);
  ForEachPart(count, position, [&](int32_t pageNo, int32_t inPage, int32_t done, int32_t n) {
    PageManager->ReadPageFragment(pageNo, inPage, out + done, n);
  });
}

void TVexInternalDBDirectAccessFile::DirectWriteBuffer(const void* buffer, int32_t count,
                                                       int32_t position) {
  CheckOpen("DirectWriteBuffer");
  // A bad position throws 20159 and a range past the end throws 20158; writing never makes the
  // file longer.
  if (position < 0 || position > Size)
    throw EVexException(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                        {Size, position});
  if (count < 0 || int64_t(position) + count > Size)
    throw EVexException(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                        {Size, position, count});
  auto* in = static_cast<const uint8_t*>(buffer);
  ForEachPart(count, position, [&](int32_t pageNo, int32_t inPage, int32_t done, int32_t n) {
    PageManager->WritePageFragment(pageNo, inPage, in + done, n);
  });
}

bool TVexInternalDBDirectAccessFile::LockFile() {
  CheckOpen("LockFile");
  // Byte 0 of the start page is locked, the byte that Open never reads.
  return PageManager->LockPageByte(StartPageNo, 0);
}

bool TVexInternalDBDirectAccessFile::UnlockFile() {
  CheckOpen("UnlockFile");
  return PageManager->UnlockPageByte(StartPageNo, 0);
}

bool TVexInternalDBDirectAccessFile::LockByte(int32_t position) {
  CheckOpen("LockByte");
  // The content byte is mapped to its place in its page before it is locked, so a position outside
  // the chain throws instead of locking.
  auto [pageNo, inPage] = Locate(position);
  return PageManager->LockPageByte(pageNo, inPage);
}

bool TVexInternalDBDirectAccessFile::UnlockByte(int32_t position) {
  CheckOpen("UnlockByte");
  auto [pageNo, inPage] = Locate(position);
  return PageManager->UnlockPageByte(pageNo, inPage);
}

bool TVexInternalDBDirectAccessFile::IsByteLocked(int32_t position) {
  CheckOpen("IsByteLocked");
  auto [pageNo, inPage] = Locate(position);
  return PageManager->IsPageByteLocked(pageNo, inPage);
}

bool TVexInternalDBDirectAccessFile::IsRegionLocked(int32_t position, int32_t count) {
  CheckOpen("IsRegionLocked");
  // An empty or negative region is never locked.
  if (count <= 0) return false;
  bool locked = false;
  ForEachPart(count, position, [&](int32_t pageNo, int32_t inPage, int32_t, int32_t n) {
    // Once one piece is found locked, the remaining pieces are still walked but no longer asked.
    if (!locked) locked = PageManager->IsPageRegionLocked(pageNo, inPage, n);
  });
  return locked;
}
