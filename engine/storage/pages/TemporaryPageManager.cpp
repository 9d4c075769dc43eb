// TVexTemporaryPageManager: page numbers mapped to memory pages or temporary-file pages.
#include "engine/storage/pages/TemporaryPageManager.h"

#include <algorithm>
#include <climits>

#include "engine/base/core/VexExcept.h"
#include "engine/base/streams/VexFileStream.h"
#include "engine/storage/temp/TemporaryMemoryBudget.h"

namespace {
constexpr int32_t kPage = TVexMemoryPageManager::kPageSize;
constexpr int32_t kMinFileCache = 64;
}  // namespace

TVexTemporaryPageManager::TVexTemporaryPageManager(bool memoryOnly, int64_t availableMemory)
    : TVexPageManager(TVexMemoryPageManager::kPageSize, 0, availableMemory),
      Inner(std::make_unique<TVexMemoryPageManager>(availableMemory)),
      MemoryOnly(memoryOnly) {
  // In memory, page objects only point into the inner manager's buffers and all of them are
  // kept; once pages may live in the file, the cache bounds the file pages held in memory.
  CacheCapacity = memoryOnly ? INT32_MAX : std::max(CacheCapacity, kMinFileCache);
}

TVexTemporaryPageManager::~TVexTemporaryPageManager() {
  ReleaseAll();
  // The bytes granted by the shared budget for memory pages are handed back only here.
  TVexTemporaryMemoryBudget::Instance().Release(Reserved_);
}

void TVexTemporaryPageManager::SetMemoryLimit(int64_t bytes) {
  // Every negative value becomes -1, meaning no limit of its own.
  MemoryLimit_ = bytes < 0 ? -1 : bytes;
  if (MemoryOnly || MemoryLimit_ < 0) return;
  // For example, a 1 MiB limit gives 256 cached file pages, and a 100000-byte limit gives 24,
  // raised to 64.
  CacheCapacity = int32_t(std::max<int64_t>(MemoryLimit_ / kPage, kMinFileCache));
}

bool TVexTemporaryPageManager::IsAllocated(int32_t pageNo) const {
  // The bounds check comes first because Allocated may be shorter than the page numbers asked for.
  return pageNo >= 0 && pageNo < Allocated.BitCount() && Allocated.GetBit(pageNo);
}

bool TVexTemporaryPageManager::IsFilePage(int32_t pageNo) const {
  return IsAllocated(pageNo) && Location_[size_t(pageNo)] < 0;
}

int32_t TVexTemporaryPageManager::LocationOf(int32_t pageNo, int32_t code) const {
  if (!IsAllocated(pageNo)) throw EVexException(code, "Not released page is allocated");
  return Location_[size_t(pageNo)];
}

void TVexTemporaryPageManager::EnsureFile(int32_t slot) {
  if (!TempFile) TempFile = TVexFileStream::CreateTemporary("Vex");
  const int64_t needed = (int64_t(slot) + 1) * kPage;
  // The file grows by half again. For example, slot 9 needs 40960 bytes and the file becomes
  // 61440, so slots 10 to 14 need no resize.
  if (TempFile->GetSize() < needed) TempFile->SetSize(needed + needed / 2);
}

void TVexTemporaryPageManager::AllocatePage(TVexPage* page) {
  // A gap below PageCounter exists only when fewer pages are handed out than numbered. A free bit
  // found at or past PageCounter, or none (-1), falls back to PageCounter.
  int32_t pageNo = TotalPageCount < PageCounter ? Allocated.FindFirst(false) : -1;
  if (pageNo < 0 || pageNo >= PageCounter) {
    if (PageCounter == INT32_MAX) throw EVexException(20064, "Invalid page number");
    pageNo = PageCounter;
    if (pageNo >= Allocated.BitCount()) {
      // Allocated grows to at least pageNo + 1, at least 64 and at least 1.5 times its size,
      // capped at INT32_MAX.
      const int64_t grown = std::max<int64_t>({int64_t(pageNo) + 1, 64,
                                               int64_t(Allocated.BitCount()) * 3 / 2});
      Allocated.SetSize(int32_t(std::min<int64_t>(grown, INT32_MAX)));
    }
  }
  if (size_t(pageNo) >= Location_.size())
    Location_.resize(std::max(size_t(pageNo) + 1, Location_.size() + Location_.size() / 2));
  TVexTemporaryMemoryBudget& budget = TVexTemporaryMemoryBudget::Instance();
  // A page of memory is taken from the shared budget only when no freed buffer is at hand.
  bool inMemory = MemoryOnly || Inner->HasFreedBuffer();
  int64_t granted = 0;
  // For example, with a limit of 8192 and 2 pages in memory, 12288 > 8192, so the page goes to the
  // file.
  const bool withinLimit =
      MemoryLimit_ < 0 || (int64_t(MemoryPages_) + 1) * kPage <= MemoryLimit_;
  if (!inMemory && withinLimit) {
    granted = budget.Reserve(kPage, kPage);
    inMemory = granted == kPage;
  }
  if (inMemory) {
    try {
      Inner->AllocatePage(page);
    } catch (...) {
      // The grant is returned before rethrowing, so Reserved_ counts only pages that were actually
      // placed.
      budget.Release(granted);
      throw;
    }
    Reserved_ += granted;
    ++MemoryPages_;
    // This is the inner manager's number, written into page->PageNo by Inner->AllocatePage. The
    // outer number overwrites it only afterwards.
    Location_[size_t(pageNo)] = page->PageNo;
  } else {
    // A freed file page is written over before the file grows.
    const bool reuse = !FreeFileSlots_.empty();
    const int32_t slot = reuse ? FreeFileSlots_.back() : FileSlots_;
    // The file and the buffer are secured before the slot is taken off the free list or counted,
    // so a throw leaves both unchanged.
    EnsureFile(slot);
    page->AllocBuffer();
    if (reuse)
      FreeFileSlots_.pop_back();
    else
      ++FileSlots_;
    // Slot 0 is stored as -1, so no file slot is confused with inner page 0.
    Location_[size_t(pageNo)] = -(slot + 1);
  }
  page->PageNo = pageNo;
  Allocated.SetBit(pageNo, true);
  PageCounter = std::max(PageCounter, pageNo + 1);
  ++TotalPageCount;
}

void TVexTemporaryPageManager::FreePage(int32_t pageNo) {
  // Unallocated numbers are ignored, so freeing twice cannot put a file slot on the free list
  // twice.
  if (!IsAllocated(pageNo)) return;
  const int32_t location = Location_[size_t(pageNo)];
  if (location >= 0) {
    Inner->FreePage(location);
    // The budget grant is kept: the freed inner buffer serves a later AllocatePage, which then
    // reserves nothing.
    --MemoryPages_;
  } else {
    FreeFileSlots_.push_back(-location - 1);
  }
  Allocated.SetBit(pageNo, false);
  --TotalPageCount;
}

bool TVexTemporaryPageManager::ReadPage(TVexPage* page) {
  const int32_t location = LocationOf(page->PageNo, 10396);
  if (location >= 0) {
    // A memory page is not copied: the page object points into the inner buffer.
    page->SetForeignBuffer(Inner->PageBuffer(location));
    return true;
  }
  if (!TempFile) throw EVexException(30482, "Invalid pointer");
  // A page still pointing at an inner buffer gets its own buffer before the file is read into it.
  if (!page->OwnsBuffer) page->AllocBuffer();
  TempFile->SeekChecked(int64_t(-location - 1) * kPage, 10396);
  TempFile->ReadChecked(page->Buffer, kPage, 10396);
  return true;
}

void TVexTemporaryPageManager::WritePage(TVexPage* page) {
  const int32_t location = LocationOf(page->PageNo, 10397);
  if (location >= 0) {
    uint8_t* stored = Inner->PageBuffer(location);
    // A page pointing at the stored buffer was changed in place; only a separate buffer is copied
    // back.
    if (page->OwnsBuffer && page->Buffer != stored)
      std::copy(page->Buffer, page->Buffer + kPage, stored);
    return;
  }
  EnsureFile(-location - 1);
  TempFile->SeekChecked(int64_t(-location - 1) * kPage, 10397);
  TempFile->WriteChecked(page->Buffer, kPage, 10397);
}
