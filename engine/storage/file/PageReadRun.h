// TVexPageReadRun: the bytes of neighbouring pages read from the database file with one call
// for a scan that walks pages in ascending order, with the stamp they were read under. A page
// of the run is handed out only while the stamp still holds, so that it is as fresh as a page
// read on its own at that moment and kept in the cache.
#pragma once

#include <cstdint>
#include <vector>

// What a run's bytes were read under. FileChanges counts this process's changes of the file;
// with other processes the bytes stand only for the session's table at the version it was
// locked with (the rule of the shared cache).
struct TVexReadRunStamp {
  uint64_t FileChanges = 0;
  bool MultiUser = false;
  int32_t SessionId = -1;
  int32_t TableId = -1;
  int32_t TableVersion = -1;
  bool operator==(const TVexReadRunStamp&) const = default;
};

class TVexPageReadRun {
 public:
  // Pages read by one call at most and at least: a scan whose pages lie apart reads short runs.
  static constexpr int32_t kMaxPages = 64;
  static constexpr int32_t kMinPages = 4;

  // The pages to read for the next run: twice as many as the last run handed out, within the
  // bounds (the first run is a long one).
  int32_t NextLength() const;
  // A buffer for pageCount pages of pageSize bytes from firstPageNo on; the run is empty until
  // Filled.
  uint8_t* Prepare(int32_t firstPageNo, int32_t pageCount, int32_t pageSize);
  // pagesRead whole pages were read into the buffer under the stamp.
  void Filled(int32_t pagesRead, const TVexReadRunStamp& stamp);
  // The bytes of the page when the run holds it and was read under this stamp, else nullptr.
  const uint8_t* Find(int32_t pageNo, const TVexReadRunStamp& stamp);
  // Nothing read is handed out any more.
  void Clear();
  int32_t FirstPageNo() const { return FirstPageNo_; }
  int32_t PageCount() const { return PageCount_; }

 private:
  std::vector<uint8_t> Buffer_;
  TVexReadRunStamp Stamp_;
  int32_t FirstPageNo_ = -1;
  int32_t PageCount_ = 0;  // whole pages in the buffer
  int32_t PageSize_ = 0;
  uint64_t Served_ = 0;    // one bit per page of the run handed out at least once
  int32_t LastServed_ = kMaxPages;  // pages the previous run handed out
};
