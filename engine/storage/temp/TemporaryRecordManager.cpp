// TVexTemporaryRecordManager: rows in memory blocks, then in the temporary file.
#include "engine/storage/temp/TemporaryRecordManager.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/base/core/VexExcept.h"
#include "engine/base/streams/VexFileStream.h"
#include "engine/storage/temp/TemporaryMemoryBudget.h"

namespace {
// File rows are written and read in runs of about this many bytes.
constexpr int64_t kFileRunBytes = 65536;

// This runs in the initializer list, so an invalid size raises 10124 when the manager is
// constructed.
int32_t CheckedRecordSize(int32_t recordSize) {
  if (recordSize <= 0) throw EVexException(10124, "Invalid record size = 0");
  return recordSize;
}

// The answer is at least atLeast rows, or enough rows for about 64 KiB, capped so that rows *
// recordSize fits in int32. For example, size 100 and atLeast 10 give 655; size 100000 gives 10.
int32_t RunRows(int32_t recordSize, int32_t atLeast) {
  const int64_t rows = std::max<int64_t>(atLeast, kFileRunBytes / recordSize);
  return int32_t(std::clamp<int64_t>(rows, 1, INT32_MAX / recordSize));
}
}  // namespace

TVexTemporaryRecordManager::TVexTemporaryRecordManager(int32_t recordSize, int32_t writeBufferSize,
                                                       int32_t growthStep, bool memoryOnly)
    : RecordSize_(CheckedRecordSize(recordSize)),
      WriteBufferRows_(RunRows(recordSize, std::max(writeBufferSize, 1))),
      Rows_(recordSize),
      GrowthStep_(std::max(growthStep, 1)),
      MemoryOnly_(memoryOnly) {
  StoredRecordSize = recordSize;
}

TVexTemporaryRecordManager::~TVexTemporaryRecordManager() {
  FreeStorage();
}

// The index's low 6 bytes are stored least significant first (258 → 02 01 00 00 00 00); IndexOf
// reverses this. The 2^47 cap in AddRecord keeps every index within those bytes.
TVexRecordIDBytes TVexTemporaryRecordManager::IndexToRecordId(int64_t index) {
  TVexRecordIDBytes id{};
  for (int i = 0; i < 6; ++i) id[size_t(i)] = uint8_t(uint64_t(index) >> (8 * i));
  return id;
}

int64_t TVexTemporaryRecordManager::IndexOf(const TVexRecordIDBytes& recordID) {
  uint64_t value = 0;
  for (int i = 5; i >= 0; --i) value = value << 8 | recordID[size_t(i)];
  return int64_t(value);
}

// The reserved budget is returned and the temporary file is dropped. MemoryLimit_ goes back to -1,
// so rows go to memory again. RecordCount is left to the caller.
void TVexTemporaryRecordManager::FreeStorage() {
  Rows_.Clear();
  TVexTemporaryMemoryBudget::Instance().Release(Reserved_);
  Reserved_ = 0;
  WriteBuffer_.Reset();
  Cache_.Reset();
  TempFile_.reset();
  InMemoryCount_ = 0;
  BufferedCount_ = 0;
  MemoryLimit_ = -1;
  CacheCount_ = 0;
}

void TVexTemporaryRecordManager::DeleteAllRecords(int32_t) {
  FreeStorage();
  RecordCount = 0;
  ++ChangeCounter;
}

// The budget grants whole rows of the wanted growth, and the target shrinks to what was granted:
// with capacity 1000, target 2000 and RecordSize 50, a grant of 20000 bytes gives a target of
// 1400. MemoryOnly_ skips the budget. If GrowTo throws, the grant is returned. Answering false
// makes AddRecord spill to the file.
bool TVexTemporaryRecordManager::GrowMemory() {
  const int64_t capacity = Rows_.Capacity();
  int64_t target = Rows_.NextCapacity(InMemoryCount_ + 1, GrowthStep_);
  int64_t granted = 0;
  if (!MemoryOnly_) {
    granted = TVexTemporaryMemoryBudget::Instance().Reserve((target - capacity) * RecordSize_,
                                                             RecordSize_);
    target = capacity + granted / RecordSize_;
  }
  if (target <= capacity) return false;
  try {
    Rows_.GrowTo(target);
  } catch (...) {
    TVexTemporaryMemoryBudget::Instance().Release(granted);
    throw;
  }
  Reserved_ += granted;
  return true;
}

// The buffered rows are the newest BufferedCount_ rows, so their first file row is RecordCount -
// MemoryLimit_ - BufferedCount_. For example, 1300 - 1000 - 100 = 200. Seeking to that place
// rather than appending lets a row dropped by DropLastRow be overwritten.
void TVexTemporaryRecordManager::FlushBuffer() {
  if (BufferedCount_ == 0) return;
  if (BufferedCount_ > WriteBufferRows_)
    throw EVexException(10126, "Invalid record count = %d. Limit is %d",
                        {BufferedCount_, WriteBufferRows_});
  const int64_t firstFileRow = RecordCount - MemoryLimit_ - BufferedCount_;
  TempFile_->SeekChecked(firstFileRow * RecordSize_, 10128);
  const int32_t bytes = BufferedCount_ * RecordSize_;
  if (TempFile_->Write(WriteBuffer_.Data(), bytes) != bytes)
    throw EVexException(10125, "Error writing to stream");
  BufferedCount_ = 0;
}

bool TVexTemporaryRecordManager::AddRecord(int32_t, const uint8_t* recordBuffer,
                                           TVexRecordIDBytes& recordID) {
  try {
    if (RecordCount >= (int64_t(1) << 47)) return false;
    // Once MemoryLimit_ is set, no later row goes to memory, even if the budget frees up. This
    // keeps the rule that an index below MemoryLimit_ is in memory and every later index is in the
    // file or the buffer.
    const bool inMemory =
        MemoryLimit_ < 0 && (InMemoryCount_ < Rows_.Capacity() || GrowMemory());
    if (inMemory) {
      std::memcpy(Rows_.Row(InMemoryCount_), recordBuffer, size_t(RecordSize_));
      ++InMemoryCount_;
    } else {
      // The first spilled row fixes MemoryLimit_ at the number of rows held in memory.
      if (MemoryLimit_ < 0) MemoryLimit_ = InMemoryCount_;
      if (!TempFile_) TempFile_ = TVexFileStream::CreateTemporary("Vex");
      if (!WriteBuffer_) WriteBuffer_ = TVexMemoryBlock(WriteBufferRows_ * RecordSize_);
      // A full buffer is written out before the new row is added, so the buffer always holds the
      // newest spilled rows.
      if (BufferedCount_ == WriteBufferRows_) FlushBuffer();
      std::memcpy(WriteBuffer_.Data() + int64_t(BufferedCount_) * RecordSize_, recordBuffer,
                  size_t(RecordSize_));
      ++BufferedCount_;
    }
    recordID = IndexToRecordId(RecordCount);
    ++RecordCount;
    ++ChangeCounter;
    return true;
  } catch (const EVexException&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void TVexTemporaryRecordManager::DropLastRow() {
  if (RecordCount == 0) return;
  if (MemoryLimit_ < 0 || RecordCount <= MemoryLimit_) {
    --InMemoryCount_;
  } else if (BufferedCount_ > 0) {
    --BufferedCount_;
  } else {
    // The row is in the file already: the next row written takes its place there.
    const int64_t fileRow = RecordCount - 1 - MemoryLimit_;
    // A cache run reaching the dropped row's position is discarded, because the next row written
    // goes to that same file position.
    if (CacheCount_ > 0 && fileRow < CacheFirst_ + CacheCount_) CacheCount_ = 0;
  }
  --RecordCount;
  ++ChangeCounter;
}

// Rows cannot be changed or removed one by one; both calls answer false.
bool TVexTemporaryRecordManager::ModifyRecord(int32_t, const uint8_t*, const TVexRecordIDBytes&) {
  return false;
}

bool TVexTemporaryRecordManager::RemoveRecord(int32_t, const TVexRecordIDBytes&) {
  return false;
}

// There are three places a row can be: memory below MemoryLimit_, the write buffer for the newest
// rows, and the file through the read cache. For example, with MemoryLimit_ 1000, RecordCount 1300
// and 100 buffered, 200 rows are written; index 1250 is buffer row 50, and index 1100 is file row
// 100.
void TVexTemporaryRecordManager::ReadRow(int64_t index, uint8_t* buffer) {
  if (index < 0 || index >= RecordCount) throw EVexException(10127, "Error retreiving record");
  if (MemoryLimit_ < 0 || index < MemoryLimit_) {
    std::memcpy(buffer, Rows_.Row(index), size_t(RecordSize_));
    return;
  }
  const int64_t fileRow = index - MemoryLimit_;
  const int64_t written = RecordCount - MemoryLimit_ - BufferedCount_;
  if (fileRow >= written) {
    std::memcpy(buffer, WriteBuffer_.Data() + (fileRow - written) * RecordSize_,
                size_t(RecordSize_));
    return;
  }
  // A miss loads a run that starts at the wanted row, holds up to CacheRows_ rows, and stops at
  // the rows already written. CacheCount_ is zeroed first so a failed read leaves no stale run,
  // and file errors become 10127.
  if (fileRow < CacheFirst_ || fileRow >= CacheFirst_ + CacheCount_) {
    try {
      if (!Cache_) {
        CacheRows_ = RunRows(RecordSize_, 1);
        Cache_ = TVexMemoryBlock(CacheRows_ * RecordSize_);
      }
      CacheCount_ = 0;
      const int32_t rows = int32_t(std::min<int64_t>(CacheRows_, written - fileRow));
      TempFile_->SeekChecked(fileRow * RecordSize_, 10129);
      TempFile_->ReadChecked(Cache_.Data(), rows * RecordSize_, 10130);
      CacheFirst_ = fileRow;
      CacheCount_ = rows;
    } catch (const EVexException&) {
      throw EVexException(10127, "Error retreiving record");
    }
  }
  std::memcpy(buffer, Cache_.Data() + (fileRow - CacheFirst_) * RecordSize_, size_t(RecordSize_));
}

// Result 2 is set for an empty table or a step past the last row, 1 for a step before the first
// row, and 3 for a current position that is no row; 0 is set for a found row.
void TVexTemporaryRecordManager::NavigateRecord(int32_t, TVexNavigationRequest& request) {
  if (RecordCount == 0) {
    request.Result = 2;
    return;
  }
  int64_t index;
  if (request.Bof && request.Mode != grmCurrent) {
    if (request.Mode == grmPrior) {
      request.Result = 1;
      return;
    }
    index = 0;
  } else if (request.Eof && request.Mode != grmCurrent) {
    if (request.Mode == grmNext) {
      request.Result = 2;
      return;
    }
    index = RecordCount - 1;
  } else {
    const int64_t current = IndexOf(request.RecordID);
    if (request.Mode == grmCurrent) {
      if (request.Bof || request.Eof || current >= RecordCount) {
        request.Result = 3;
        return;
      }
      index = current;
    } else if (request.Mode == grmNext) {
      if (current >= RecordCount - 1) {
        request.Result = 2;
        return;
      }
      index = current + 1;
    } else {
      if (current <= 0) {
        request.Result = 1;
        return;
      }
      // A current ID beyond the end steps back to the last row: with RecordCount 5 and current 9,
      // the index is 4.
      index = std::min(current, RecordCount) - 1;
    }
  }
  if (request.RecordBuffer) ReadRow(index, request.RecordBuffer);
  request.RecordID = IndexToRecordId(index);
  request.Bof = request.Eof = false;
  request.Result = 0;
}

int32_t TVexTemporaryRecordManager::CompareRecordIds(const TVexRecordIDBytes& a,
                                                     const TVexRecordIDBytes& b) {
  const int64_t x = IndexOf(a), y = IndexOf(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// The answer is the 1-based row position (index 0 → 1), or -1 for an ID at or past RecordCount.
int64_t TVexTemporaryRecordManager::EstimateRecordNumber(int32_t,
                                                         const TVexRecordIDBytes& recordID) {
  const int64_t index = IndexOf(recordID);
  return index < RecordCount ? index + 1 : -1;
}
