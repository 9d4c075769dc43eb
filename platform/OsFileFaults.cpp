// The injected write faults of OsFileFaults.h: a write counter and the armed fault.
#include "platform/OsFileFaults.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace OsFileFaults {
namespace {

std::atomic<TKind> gKind{TKind::None};
std::atomic<int64_t> gAt{0};
std::atomic<int32_t> gCount{0};
std::atomic<int64_t> gSeen{0};
std::atomic<bool> gFired{false};

}  // namespace

// Clears the write count and the fired flag, so atWrite counts from the next write: with Arm(Fail,
// 3, 2), writes 3 and 4 fail and write 5 works.
void Arm(TKind kind, int64_t atWrite, int32_t count) {
  gSeen = 0;
  gFired = false;
  gAt = atWrite;
  gCount = count;
  gKind = kind;
}

void Disarm() {
  gKind = TKind::None;
  gSeen = 0;
  gFired = false;
}

int64_t WritesSeen() {
  return gSeen.load();
}

bool Fired() {
  return gFired.load();
}

int BeforeWrite(size_t count, size_t& allowed) {
  allowed = count;
  // Every write is counted, armed or not, and WritesSeen reports this count.
  int64_t n = ++gSeen;
  TKind kind = gKind.load(std::memory_order_relaxed);
  if (kind == TKind::None || n < gAt) return 0;
  switch (kind) {
    case TKind::Kill:
      raise(SIGKILL);
      return EIO;
    case TKind::Fail:
      if (n >= gAt + gCount) return 0;
      gFired = true;
      return EIO;
    case TKind::DiskFull:
      gFired = true;
      allowed = 0;
      return ENOSPC;
    case TKind::ShortWrite:
      gFired = true;
      // Only the write numbered atWrite passes half its bytes, rounded down (9 gives 4); every
      // later one passes none.
      allowed = n == gAt ? count / 2 : 0;
      return ENOSPC;
    case TKind::None:
      break;
  }
  return 0;
}

}  // namespace OsFileFaults
