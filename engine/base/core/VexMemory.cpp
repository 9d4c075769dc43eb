// The guarded memory manager.
#include "engine/base/core/VexMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>

#include "engine/base/core/VexExcept.h"

namespace {

// Header fields relative to the user pointer.
constexpr ptrdiff_t kSizeAt = -9;
// The size fills bytes -9 to -6, the source is at -5, and the head guard ends right before the
// user bytes; the first 7 of the 16 header bytes are unused.
constexpr ptrdiff_t kSourceAt = -5;
constexpr ptrdiff_t kHeadGuardAt = -4;

// Little-endian byte by byte, whatever the host order, so the unaligned tail guard at user + size
// reads correctly.
uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Write32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// 100 user bytes take 16 + 100 + 4 = 120 raw bytes.
size_t RawSize(int32_t userSize) {
  return TVexMemoryManager::kHeaderSize + size_t(userSize) + TVexMemoryManager::kTailSize;
}

// msGlobal is served by the heap just like msHeap. Anonymous mapped pages already read as zero, so
// `zero` matters only for malloc.
uint8_t* RawAllocate(uint8_t source, size_t rawSize, bool zero) {
  void* raw = nullptr;
  switch (source) {
    case TVexMemoryManager::msHeap:
    case TVexMemoryManager::msGlobal:
      raw = zero ? std::calloc(1, rawSize) : std::malloc(rawSize);
      if (!raw) throw EVexException(30015, "GetMem error: %s", {"Out of memory"});
      break;
    case TVexMemoryManager::msVirtual:
      raw = mmap(nullptr, rawSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (raw == MAP_FAILED)
        throw EVexException(30015, "GetMem error: %s", {std::string(std::strerror(errno))});
      break;
    default:
      throw EVexException(30340, "Unknown GetMem method type: %d", {int(source)});
  }
  return static_cast<uint8_t*>(raw);
}

// Releases a raw block; returns an error text when the system refuses.
std::string RawRelease(uint8_t* raw, uint8_t source, size_t rawSize) {
  // Failures come back as text rather than raised, so FreeAndNilMem can finish its bookkeeping
  // first.
  if (source == TVexMemoryManager::msVirtual) {
    if (munmap(raw, rawSize) != 0) return std::strerror(errno);
    return {};
  }
  if (source == TVexMemoryManager::msHeap || source == TVexMemoryManager::msGlobal) {
    std::free(raw);
    return {};
  }
  return "Unknown GetMem method type: " + std::to_string(int(source));
}

// The tail guard sits directly after the user bytes, so writing even one byte past the size
// changes it.
uint8_t* Init(uint8_t* raw, int32_t size, uint8_t source) {
  uint8_t* p = raw + TVexMemoryManager::kHeaderSize;
  Write32(p + kSizeAt, uint32_t(size));
  p[kSourceAt] = source;
  Write32(p + kHeadGuardAt, TVexMemoryManager::kHeadGuard);
  Write32(p + size, TVexMemoryManager::kTailGuard);
  return p;
}

bool HeadGuardOk(const uint8_t* p) {
  return Read32(p + kHeadGuardAt) == TVexMemoryManager::kHeadGuard;
}
int32_t UserSize(const uint8_t* p) {
  return int32_t(Read32(p + kSizeAt));
}

// From 64 MiB up, blocks are mapped pages.
uint8_t ChooseSource(int32_t size) {
  return size >= TVexMemoryManager::kVirtualThreshold ? TVexMemoryManager::msVirtual
                                                      : TVexMemoryManager::msHeap;
}

}  // namespace

// The check and the addition happen under one lock, so two threads cannot both pass the limit with
// the room for only one. Past the limit, Total_ is left unchanged.
void TVexMemoryManager::Reserve(int64_t delta) {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  if (Limit_ > 0 && Total_ + delta > Limit_)
    throw EVexException(30004, "Memory limit exceeded (Limit = %d bytes)", {Limit_});
  Total_ += delta;
}

void TVexMemoryManager::Unreserve(int64_t delta) {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  Total_ -= delta;
}

void* TVexMemoryManager::GetMem(int32_t size) {
  return GetMemFrom(size, ChooseSource(size), false);
}

void* TVexMemoryManager::GetMemZero(int32_t size) {
  return GetMemFrom(size, ChooseSource(size), true);
}

// The size is reserved before the system call and unreserved if it fails, so Total_ counts only
// live blocks.
void* TVexMemoryManager::GetMemFrom(int32_t size, uint8_t source, bool zero) {
  if (size == 0) throw EVexException(30286, "Cannot allocate 0 bytes");
  if (size < 0)
    throw EVexException(30015, "GetMem error: %s", {"Invalid block size " + std::to_string(size)});
  if (source > msGlobal)
    throw EVexException(30340, "Unknown GetMem method type: %d", {int(source)});
  Reserve(size);
  try {
    uint8_t* raw = RawAllocate(source, RawSize(size), zero);
    return Init(raw, size, source);
  } catch (...) {
    Unreserve(size);
    throw;
  }
}

// A null p with newSize 0 or below stays null and raises nothing. Otherwise a new block is always
// allocated, sourced by the new size, and the bytes are copied. The new size is reserved while the
// old is still counted: with limit 100, resizing a 60-byte block to 50 needs 110 and raises 30004.
void* TVexMemoryManager::Resize(void*& p, int32_t newSize, bool zero) {
  if (!p) {
    if (newSize > 0) p = zero ? GetMemZero(newSize) : GetMem(newSize);
    return p;
  }
  uint8_t* old = static_cast<uint8_t*>(p);
  if (!HeadGuardOk(old)) throw EVexException(30002, "Invalid pointer");
  if (newSize == 0) {
    FreeAndNilMem(p);
    return p;
  }
  if (newSize < 0)
    throw EVexException(30014, "ReallocMem error: %s",
                        {"Invalid block size " + std::to_string(newSize)});
  const int32_t oldSize = UserSize(old);
  void* fresh = GetMemFrom(newSize, ChooseSource(newSize), false);
  uint8_t* q = static_cast<uint8_t*>(fresh);
  const int32_t keep = oldSize < newSize ? oldSize : newSize;
  std::memcpy(q, old, size_t(keep));
  if (zero && newSize > keep) std::memset(q + keep, 0, size_t(newSize - keep));
  // If freeing the old block raises, the new one is released too, so the caller never holds both.
  try {
    FreeAndNilMem(p);
  } catch (...) {
    FreeAndNilMem(fresh);
    throw;
  }
  p = fresh;
  return p;
}

void TVexMemoryManager::ReallocMem(void*& p, int32_t newSize) {
  Resize(p, newSize, false);
}

void TVexMemoryManager::ReallocMemZero(void*& p, int32_t newSize) {
  Resize(p, newSize, true);
}

// The tail guard is read before the release, since the bytes are gone afterwards. Unreserve runs
// before either error is raised, so the total stays right. A release error is reported in place of
// an overrun.
void TVexMemoryManager::FreeAndNilMem(void*& p) {
  if (!p) return;
  uint8_t* user = static_cast<uint8_t*>(p);
  if (!HeadGuardOk(user)) throw EVexException(30001, "Invalid pointer");
  const int32_t size = UserSize(user);
  const uint8_t source = user[kSourceAt];
  const bool tailOk = Read32(user + size) == kTailGuard;
  p = nullptr;
  // Clear the head guard so that a second free of the same pointer is caught.
  Write32(user + kHeadGuardAt, 0);
  const std::string error = RawRelease(user - kHeaderSize, source, RawSize(size));
  Unreserve(size);
  if (!error.empty()) throw EVexException(30138, "FreeAndNillMem error: %s", {error});
  if (!tailOk) throw EVexException(30137, "Memory overrun detected");
}

int32_t TVexMemoryManager::GetMemSize(const void* p) const {
  const uint8_t* user = static_cast<const uint8_t*>(p);
  if (!user || !HeadGuardOk(user)) throw EVexException(30005, "Invalid pointer");
  return UserSize(user);
}

int64_t TVexMemoryManager::TotalAllocated() const {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  return Total_;
}

int64_t TVexMemoryManager::MemoryLimit() const {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  return Limit_;
}

// A negative limit becomes 0, which means no limit.
void TVexMemoryManager::SetMemoryLimit(int64_t limit) {
  std::lock_guard<std::recursive_mutex> guard(Lock_);
  Limit_ = limit < 0 ? 0 : limit;
}

// With a 1 GB limit and 4 GB free this gives 1 GB; with an 8 GB limit it gives 4 GB.
int64_t TVexMemoryManager::GetAvailableMemory() const {
  const int64_t freePhysical = VexFreePhysicalMemory();
  const int64_t limit = MemoryLimit();
  if (limit > 0 && limit < freePhysical) return limit;
  return freePhysical;
}

// A function-local static, so it is built on the first call, and that construction is thread-safe.
TVexMemoryManager& VexMemoryManager() {
  static TVexMemoryManager manager;
  return manager;
}

namespace {
// Scans the file as key, value and unit triples; if MemAvailable is not found, it uses the
// available pages times the page size, or 0 when either is unknown.
int64_t ReadFreePhysicalMemory() {
  // MemAvailable counts reclaimable caches as free, as the system's own figure does.
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kb = 0;
  std::string unit;
  while (meminfo >> key >> kb >> unit)
    if (key == "MemAvailable:") return kb * 1024;
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize : 0;
}
}  // namespace

int64_t VexFreePhysicalMemory() {
  // Reading the system's figure costs a file open; every page manager asks for it, so one
  // reading serves for a tenth of a second.
  static std::atomic<int64_t> cached{-1};
  static std::atomic<int64_t> readAt{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t value = cached.load(std::memory_order_relaxed);
  // -1 marks a value not yet read. A value read at 1000 ms serves a call at 1099 ms, and one at
  // 1100 ms reads afresh. Threads racing here at worst read the file twice.
  if (value >= 0 && now - readAt.load(std::memory_order_relaxed) < 100) return value;
  const int64_t fresh = ReadFreePhysicalMemory();
  cached.store(fresh, std::memory_order_relaxed);
  readAt.store(now, std::memory_order_relaxed);
  return fresh;
}

// A size of 0 raises 30286, so an empty block must come from the default constructor.
TVexMemoryBlock::TVexMemoryBlock(int32_t size, bool zero)
    : Ptr_(zero ? VexMemoryManager().GetMemZero(size) : VexMemoryManager().GetMem(size)) {}

TVexMemoryBlock::~TVexMemoryBlock() {
  try {
    VexMemoryManager().FreeAndNilMem(Ptr_);
  } catch (const EVexException& e) {
    // A destructor cannot raise: a guard fault found here goes to the error output instead.
    std::fprintf(stderr, "%s\n", e.Message().c_str());
  }
}

TVexMemoryBlock::TVexMemoryBlock(TVexMemoryBlock&& other) noexcept : Ptr_(other.Ptr_) {
  other.Ptr_ = nullptr;
}

// The current block moves into `old`, which frees it when the if-block ends, after this object has
// taken the other's pointer.
TVexMemoryBlock& TVexMemoryBlock::operator=(TVexMemoryBlock&& other) noexcept {
  if (this != &other) {
    TVexMemoryBlock old(std::move(*this));
    Ptr_ = other.Ptr_;
    other.Ptr_ = nullptr;
  }
  return *this;
}

// The manager always moves the bytes to a new block, so pointers taken from Data() before the call
// no longer hold.
void TVexMemoryBlock::Resize(int32_t newSize, bool zero) {
  if (zero)
    VexMemoryManager().ReallocMemZero(Ptr_, newSize);
  else
    VexMemoryManager().ReallocMem(Ptr_, newSize);
}

// Unlike the destructor, guard faults raise to the caller here.
void TVexMemoryBlock::Reset() {
  VexMemoryManager().FreeAndNilMem(Ptr_);
}
