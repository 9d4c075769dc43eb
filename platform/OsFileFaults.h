// Injected write faults for the tests of crash and disk-full handling: from the Nth write of
// any OsFile on, the process dies, writes fail, the disk is full, or a write stops half way.
// Production code never arms it; an unarmed seam costs one load per write.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OsFileFaults {

enum class TKind {
  None,
  Kill,        // SIGKILL the process at the write
  Fail,        // the write fails with EIO (Count writes in a row, then writes work again)
  DiskFull,    // this write and every later one fail with ENOSPC
  ShortWrite,  // half of the bytes are written, then ENOSPC; later writes fail with ENOSPC
};

// Arms the fault at the write numbered atWrite (1 = the next write); count is used by Fail.
void Arm(TKind kind, int64_t atWrite, int32_t count = 1);
void Disarm();
// Writes seen since the last Arm or Disarm (armed or not).
int64_t WritesSeen();
// Whether a fault has been injected since the last Arm.
bool Fired();

// Called by OsFile::WriteAt before it writes; answers 0 to go on, else the error to return.
// allowed receives how many bytes may be written before that error (short writes).
int BeforeWrite(size_t count, size_t& allowed);

}  // namespace OsFileFaults
