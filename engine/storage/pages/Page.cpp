// TVexPage buffers and header defaults.
#include "engine/storage/pages/Page.h"

#include <algorithm>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/file/FileLayout.h"
#include "engine/storage/pages/PageManager.h"

TVexPage::TVexPage(TVexPageManager* pageManager, int32_t pageNo)
    : PageManager(pageManager), PageNo(pageNo) {}

TVexPage::~TVexPage() {
  // Only a pool buffer has to be handed back. An own allocation frees itself with own_, and a
  // foreign buffer belongs to its owner.
  if (pooled_ && PageManager) PageManager->GiveBackPageBuffer(pooled_);
}

int32_t TVexPage::GetHeaderSize() const {
  return PageManager->PageHeaderSize;
}
int32_t TVexPage::GetDataSize() const {
  return PageManager->PageDataSize;
}
int32_t TVexPage::GetPageSize() const {
  return PageManager->PageSize;
}

void TVexPage::InitHeader() {
  if (Buffer && GetHeaderSize() >= VexLayout::kPageHeaderSize) VexLayout::InitPageHeader(Buffer);
}

void TVexPage::AllocBuffer(bool zero) {
  FreeBuffer();
  TVexMemoryBlock own;
  // TakePageBuffer either fills own or hands out a pool buffer. pooled_ is set only when own stays
  // empty.
  uint8_t* buffer = PageManager->TakePageBuffer(own, zero);
  own_ = std::move(own);
  pooled_ = own_ ? nullptr : buffer;
  Buffer = buffer;
  OwnsBuffer = true;
  // InitHeader writes the header only when the page's header size is at least
  // VexLayout::kPageHeaderSize.
  if (zero) InitHeader();
}

void TVexPage::FreeBuffer() {
  if (pooled_) PageManager->GiveBackPageBuffer(pooled_);
  pooled_ = nullptr;
  own_.Reset();
  Buffer = nullptr;
  OwnsBuffer = false;
}

void TVexPage::SetForeignBuffer(uint8_t* buffer) {
  FreeBuffer();
  // OwnsBuffer stays false after FreeBuffer, so WritePage of the memory page manager copies
  // nothing for such a page.
  Buffer = buffer;
}

void TVexPage::ResizeBuffer(int32_t size) {
  if (!Buffer) throw EVexException(20038, "Invalid page buffer. Buffer is Nil");
  if (size < GetPageSize()) throw EVexException(20039, "Invalid page modification");
  // The buffer only grows. An own allocation is resized keeping its bytes; otherwise the first
  // page-size bytes are copied into a new owned block, a pool buffer goes back and a foreign one
  // is left to its owner.
  if (OwnsBuffer && !pooled_) {
    own_.Resize(size, true);
  } else {
    TVexMemoryBlock copy(size, true);
    std::memcpy(copy.Data(), Buffer, size_t(GetPageSize()));
    FreeBuffer();
    own_ = std::move(copy);
    OwnsBuffer = true;
  }
  Buffer = own_.Data();
}

void TVexPage::Revalidate() {
  PageManager->RevalidatePage(this);
}

TVexPageGuard::~TVexPageGuard() {
  // A guard holding null releases nothing.
  if (page_) manager_.ReleasePage(page_);
}
