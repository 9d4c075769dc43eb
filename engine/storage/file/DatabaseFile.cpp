// TVexDatabaseFile: modes, positioned I/O, byte locks, retries and reconnects.
#include "engine/storage/file/DatabaseFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/base/core/VexExcept.h"
#include "engine/storage/locks/LockPolling.h"

namespace {

// Errors after which the handle is taken as lost (bad handle, device and network failures).
bool IsConnectionLoss(int e) {
  // Only LockOnce uses this check, to set ConnectionLost; failures of any other kind leave the
  // flag alone.
  switch (e) {
    case EBADF:
    case EIO:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ENOTCONN:
    case ECONNRESET:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return true;
    default:
      return false;
  }
}

// The error of a failed write, with the file's size as it stands after the failure.
[[noreturn]] void RaiseWriteFailure(OsFile& file, int32_t code, const std::string& fileName,
                                    int64_t position, int64_t count, int64_t filePosition, int e) {
  // The size is re-read after the failure only for the message; its own error is ignored, and e is
  // the error raised.
  int64_t size = 0;
  file.GetSize(size);
  throw EVexException(code,
                      "Cannot Write to file: '%s' Position = %d, Count = %d, FilePosition = %d, "
                      "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
                      {fileName, position, count, filePosition, size, e, OsFile::ErrorText(e)});
}

}  // namespace

TVexDatabaseFile::~TVexDatabaseFile() {
  file_.Close();
}

void TVexDatabaseFile::CheckOpen(const char* operation) {
  if (!IsOpen)
    throw EVexException(30376, "Cannot perform this operation (%s) on a closed file", {operation});
}

void TVexDatabaseFile::CheckClosed(const char* operation) {
  if (IsOpen)
    throw EVexException(30377, "Cannot perform this operation (%s) on a opened file", {operation});
}

// Mode 0 opens read-only and 1 opens read-write; any other value throws 30366. The raw mode is
// kept so Reconnect can map it again.
OsFile::Access TVexDatabaseFile::MapAccess(uint8_t accessMode) {
  switch (accessMode) {
    case 0:
      return OsFile::Access::Read;
    case 1:
      return OsFile::Access::ReadWrite;
    default:
      throw EVexException(30366, "Unknown Access mode: '%d'", {accessMode});
  }
}

// Share 0 allows no other opener, 1 lets others read and write, and 2 lets others only read; any
// other value throws 30367.
OsFile::Share TVexDatabaseFile::MapShare(uint8_t shareMode) {
  switch (shareMode) {
    case 0:
      return OsFile::Share::None;
    case 1:
      return OsFile::Share::ReadWrite;
    case 2:
      return OsFile::Share::Read;
    default:
      throw EVexException(30367, "Unknown Share mode: '%d'", {shareMode});
  }
}

void TVexDatabaseFile::CreateFile(const std::string& fileName) {
  CheckClosed("CreateFile");
  if (fileName.empty()) throw EVexException(30374, "Cannot create file with blank FileName");
  struct stat st;
  // An existing file is first opened exclusively, which fails while another handle holds it, and
  // only then deleted.
  if (::stat(fileName.c_str(), &st) == 0) {
    // Refuse a file that another handle holds, then delete it (after making it writable).
    OsFile probe;
    int e = probe.Open(fileName, OsFile::Access::ReadWrite, OsFile::Share::None,
                       OsFile::Disposition::OpenExisting);
    // EACCES gets one retry after the owner write bit is added.
    if (e == EACCES) {
      ::chmod(fileName.c_str(), st.st_mode | S_IWUSR);
      e = probe.Open(fileName, OsFile::Access::ReadWrite, OsFile::Share::None,
                     OsFile::Disposition::OpenExisting);
    }
    if (e == 0) {
      probe.Close();
      // A failed delete reports its own errno under 30361.
      if (::unlink(fileName.c_str()) != 0) e = errno;
    }
    if (e != 0)
      throw EVexException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                          {fileName, e, OsFile::ErrorText(e)});
  }
  // This requests a new, empty file opened with no sharing, replacing anything at that name.
  int e = file_.Open(fileName, OsFile::Access::ReadWrite, OsFile::Share::None,
                     OsFile::Disposition::CreateAlways);
  if (e != 0)
    throw EVexException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {fileName, e, OsFile::ErrorText(e)});
  FileName = fileName;
  // The file is recorded as read-write and unshared, so Reconnect reopens it the same way, with
  // OpenExisting.
  AccessMode = 1;
  ShareMode = 0;
  IsOpen = true;
  // changeCount_ rises on each open, close, reconnect, resize and write.
  ++changeCount_;
  ConnectionLost = false;
  position_ = 0;
}

void TVexDatabaseFile::OpenFile(const std::string& fileName, uint8_t accessMode,
                                uint8_t shareMode) {
  CheckClosed("OpenFile");
  OsFile::Access access = MapAccess(accessMode);
  OsFile::Share share = MapShare(shareMode);
  int e = file_.Open(fileName, access, share, OsFile::Disposition::OpenExisting);
  if (e != 0)
    throw EVexException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                        {fileName, e, OsFile::ErrorText(e)});
  FileName = fileName;
  AccessMode = accessMode;
  ShareMode = shareMode;
  IsOpen = true;
  ++changeCount_;
  ConnectionLost = false;
  position_ = 0;
}

void TVexDatabaseFile::CloseFile() {
  if (!IsOpen) return;
  // IsOpen is cleared before closing, so a close that throws 30365 still leaves the object closed,
  // and a second CloseFile returns at once.
  IsOpen = false;
  ++changeCount_;
  int e = file_.Close();
  if (e != 0)
    throw EVexException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                        {FileName, e, OsFile::ErrorText(e)});
}

bool TVexDatabaseFile::Reconnect() {
  const TVexLockPolling& p = VexLockPolling();
  ++changeCount_;
  // Up to ReconnectTries reopen attempts use the stored name and modes, pausing between attempts
  // but not after the last, so three tries mean at most two pauses; with zero tries the answer is
  // false at once.
  for (int32_t i = 0; i < p.ReconnectTries; ++i) {
    file_.Close();
    if (file_.Open(FileName, MapAccess(AccessMode), MapShare(ShareMode),
                   OsFile::Disposition::OpenExisting) == 0) {
      ConnectionLost = false;
      return true;
    }
    if (i + 1 < p.ReconnectTries) VexSleep(p.ReconnectPauseMs);
  }
  return false;
}

bool TVexDatabaseFile::CheckHandle() {
  int64_t size = 0;
  // A handle that can still report the file size counts as good, and no reconnect happens.
  if (file_.GetSize(size) == 0) return true;
  return Reconnect();
}

template <class Op>
int TVexDatabaseFile::Attempt(Op op) {
  // One failure gives one retry: after CheckHandle confirms or restores the handle, op runs once
  // more and its result stands; if the handle can't be restored, the first error is answered.
  int e = op();
  if (e == 0) return 0;
  if (!CheckHandle()) return e;
  return op();
}

bool TVexDatabaseFile::Seek(int64_t position) {
  CheckOpen("Seek");
  // This only records the position: no system call is made, and a position past the end is
  // accepted.
  if (position < 0) return false;
  position_ = position;
  return true;
}

void TVexDatabaseFile::SetPosition(int64_t position, int32_t code) {
  CheckOpen("SetPosition");
  // Only a negative position fails, raising the caller's error code.
  if (!Seek(position)) {
    int64_t size = 0;
    file_.GetSize(size);
    throw EVexException(
        code, "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
        {position, FileName, position_, size});
  }
}

int64_t TVexDatabaseFile::GetPosition() {
  CheckOpen("GetPosition");
  return position_;
}

void TVexDatabaseFile::SetSize(int64_t size) {
  CheckOpen("SetSize");
  ++changeCount_;
  int e = Attempt([&] { return file_.SetSize(size); });
  if (e != 0)
    throw EVexException(30370,
                        "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, size, e, OsFile::ErrorText(e)});
  // After a resize, the position is the new end of the file.
  position_ = size;
}

int64_t TVexDatabaseFile::GetSize() {
  CheckOpen("GetSize");
  int64_t size = 0;
  int e = Attempt([&] { return file_.GetSize(size); });
  if (e != 0)
    throw EVexException(30371,
                        "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, e, OsFile::ErrorText(e)});
  return size;
}

bool TVexDatabaseFile::ReadBuffer(void* buffer, int64_t position, int32_t count) {
  CheckOpen("ReadBuffer");
  if (count < 0) return false;
  size_t done = 0;
  int e = Attempt([&] { return file_.ReadAt(buffer, size_t(count), position, done); });
  // position_ moves by the bytes done even when the read fails.
  position_ = position + int64_t(done);
  return e == 0;
}

int64_t TVexDatabaseFile::ReadUpTo(void* buffer, int64_t position, int32_t count) {
  CheckOpen("ReadBuffer");
  if (count < 0) return -1;
  size_t done = 0;
  int e = file_.ReadAt(buffer, size_t(count), position, done);
  // The end of the file cuts the read short; any other failure gets the usual second try.
  if (e != 0 && e != ENODATA) {
    done = 0;
    e = Attempt([&] { return file_.ReadAt(buffer, size_t(count), position, done); });
  }
  position_ = position + int64_t(done);
  // ENODATA counts as success, so the answer is the bytes read before the end; other errors and a
  // negative count give -1.
  if (e != 0 && e != ENODATA) return -1;
  return int64_t(done);
}

void TVexDatabaseFile::RaiseRead(int32_t code, int64_t position, int32_t count, int error) {
  int64_t size = 0;
  file_.GetSize(size);
  throw EVexException(
      code,
      "Cannot Read from file: '%s' Position = %d, Count = %d, FilePosition = %d, "
      "FileSize = %d, ErrorCode:%d. ErrorMessage: %s",
      {FileName, position, count, position_, size, error, OsFile::ErrorText(error)});
}

void TVexDatabaseFile::ReadBufferChecked(void* buffer, int32_t code, int64_t position,
                                         int32_t count) {
  CheckOpen("ReadBuffer");
  // A negative count raises the read error with EINVAL without touching the file.
  if (count < 0) RaiseRead(code, position, count, EINVAL);
  size_t done = 0;
  int e = file_.ReadAt(buffer, size_t(count), position, done);
  if (e != 0) {
    // A region locked by someone else may be the cause; probe it and try once more at once.
    IsRegionLocked(count, position);
    // The second read follows at once; a third runs only when CheckHandle confirms or restores the
    // handle.
    e = file_.ReadAt(buffer, size_t(count), position, done);
    if (e != 0 && CheckHandle()) e = file_.ReadAt(buffer, size_t(count), position, done);
  }
  position_ = position + int64_t(done);
  // Any remaining failure raises the caller's code, with the file size in the message.
  if (e != 0) RaiseRead(code, position, count, e);
}

void TVexDatabaseFile::WriteBuffer(const void* buffer, int32_t code, int64_t position,
                                   int32_t count) {
  CheckOpen("WriteBuffer");
  ++changeCount_;
  size_t done = 0;
  // A negative count becomes EINVAL and raises the write error without writing.
  int e = count < 0 ? EINVAL
                    : Attempt([&] { return file_.WriteAt(buffer, size_t(count), position, done); });
  position_ = position + int64_t(done);
  if (e != 0) RaiseWriteFailure(file_, code, FileName, position, count, position_, e);
}

void TVexDatabaseFile::WriteBuffers(const OsFile::Piece* pieces, size_t pieceCount,
                                    int32_t code, int64_t position) {
  CheckOpen("WriteBuffer");
  ++changeCount_;
  int64_t count = 0;
  // The total is summed only for the error message; the gathered write goes out at position in
  // piece order.
  for (size_t i = 0; i < pieceCount; ++i) count += int64_t(pieces[i].Size);
  size_t done = 0;
  int e = Attempt([&] { return file_.WriteGatherAt(pieces, pieceCount, position, done); });
  position_ = position + int64_t(done);
  if (e != 0) RaiseWriteFailure(file_, code, FileName, position, count, position_, e);
}

void TVexDatabaseFile::FlushFileBuffers() {
  CheckOpen("FlushFileBuffers");
  // Flush failures also get Attempt's one retry before 30379 is raised.
  int e = Attempt([&] { return file_.Flush(); });
  if (e != 0)
    throw EVexException(30379,
                        "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FileName, e, OsFile::ErrorText(e)});
}

int TVexDatabaseFile::LockOnce(int64_t count, int64_t position, bool lock) {
  int e = lock ? file_.Lock(position, count) : file_.Unlock(position, count);
  // ConnectionLost is set here and cleared only by a successful open or reconnect.
  if (e != 0 && IsConnectionLoss(e)) ConnectionLost = true;
  return e;
}

bool TVexDatabaseFile::LockByte(int64_t count, int64_t position) {
  CheckOpen("LockByte");
  int e = Attempt([&] { return LockOnce(count, position, true); });
  // The answer is also true when the lock failed with a connection-loss error; ConnectionLost
  // tells that case apart from a lock really taken.
  return e == 0 || ConnectionLost;
}

bool TVexDatabaseFile::UnlockByte(int64_t count, int64_t position) {
  CheckOpen("UnlockByte");
  int e = Attempt([&] { return LockOnce(count, position, false); });
  // As with LockByte, a lost connection counts as success.
  return e == 0 || ConnectionLost;
}

bool TVexDatabaseFile::IsByteLocked(int64_t position) {
  CheckOpen("IsByteLocked");
  return IsRegionLocked(1, position);
}

bool TVexDatabaseFile::IsRegionLocked(int64_t count, int64_t position) {
  CheckOpen("IsRegionLocked");
  // An empty or negative region is reported as unlocked.
  if (count <= 0) return false;
  // The region is probed by taking the lock: any failure counts as locked by someone else, and a
  // lock that succeeds is released at once.
  if (file_.Lock(position, count) != 0) return true;
  file_.Unlock(position, count);
  return false;
}
