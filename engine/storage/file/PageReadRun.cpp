// TVexPageReadRun: run length, buffer and the stamp check.
#include "engine/storage/file/PageReadRun.h"

#include <algorithm>
#include <bit>

// Served_ keeps one bit per page of a run in 64 bits.
static_assert(TVexPageReadRun::kMaxPages <= 64, "one bit per page of a run");

// Uses the pages handed out of the current run, or of the previous one when none is held: 3 served
// gives 6, none gives 4, 40 gives 64. LastServed_ starts at kMaxPages, so the first run is the
// longest.
int32_t TVexPageReadRun::NextLength() const {
  const int32_t served = PageCount_ > 0 ? std::popcount(Served_) : LastServed_;
  return std::clamp(served * 2, kMinPages, kMaxPages);
}

uint8_t* TVexPageReadRun::Prepare(int32_t firstPageNo, int32_t pageCount, int32_t pageSize) {
  // The served count of the run being replaced is kept before Clear wipes it.
  if (PageCount_ > 0) LastServed_ = std::popcount(Served_);
  Clear();
  pageCount = std::clamp(pageCount, 1, kMaxPages);
  const size_t size = size_t(pageCount) * size_t(pageSize);
  // The buffer only grows and is reused by later runs.
  if (Buffer_.size() < size) Buffer_.resize(size);
  FirstPageNo_ = firstPageNo;
  PageSize_ = pageSize;
  return Buffer_.data();
}

void TVexPageReadRun::Filled(int32_t pagesRead, const TVexReadRunStamp& stamp) {
  const int64_t room = PageSize_ > 0 ? int64_t(Buffer_.size()) / PageSize_ : 0;
  // More pages than the buffer holds are never claimed.
  PageCount_ = int32_t(std::clamp<int64_t>(pagesRead, 0, std::min<int64_t>(room, kMaxPages)));
  Stamp_ = stamp;
  Served_ = 0;
}

const uint8_t* TVexPageReadRun::Find(int32_t pageNo, const TVexReadRunStamp& stamp) {
  if (PageCount_ <= 0 || pageNo < FirstPageNo_ || int64_t(pageNo) - FirstPageNo_ >= PageCount_ ||
      !(stamp == Stamp_))
    return nullptr;
  const int32_t index = pageNo - FirstPageNo_;
  Served_ |= uint64_t(1) << index;
  return Buffer_.data() + size_t(index) * size_t(PageSize_);
}

void TVexPageReadRun::Clear() {
  PageCount_ = 0;
  FirstPageNo_ = -1;
  Served_ = 0;
}
