// Operating-system file handle with positioned I/O, emulated share modes and OFD byte locks.
#include "platform/OsFile.h"

#include "platform/OsFileFaults.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// Pieces handed to one gathered write (the system's limit, IOV_MAX, is 1024 on Linux).
#ifdef IOV_MAX
constexpr size_t kMaxPiecesPerCall = IOV_MAX;
#else
// This value is used when the system headers define no IOV_MAX.
constexpr size_t kMaxPiecesPerCall = 1024;
#endif

// Share modes are kept as shared locks on bytes far beyond any real file content: each open
// holds a shared lock on the bytes that describe its access and what it denies to others.
constexpr int64_t kShareBase = INT64_MAX - 64;
constexpr int64_t kHasRead = kShareBase + 0;
constexpr int64_t kHasWrite = kShareBase + 1;
constexpr int64_t kDeniesRead = kShareBase + 2;
constexpr int64_t kDeniesWrite = kShareBase + 3;
// Every open takes this byte for the whole check-and-claim in ClaimShare, so the checks and the
// claims of two opens do not interleave.
constexpr int64_t kShareGate = kShareBase + 4;  // serialises the check-and-claim of opens

}  // namespace

// Closing the descriptor also drops every OFD lock it holds, including the share-mode bytes.
OsFile::~OsFile() {
  Close();
}

namespace {

// The struct is zeroed because OFD lock requests need l_pid to be 0.
struct flock LockDescription(short type, int64_t pos, int64_t count) {
  struct flock fl;
  std::memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = pos;
  fl.l_len = count;
  return fl;
}

}  // namespace

int OsFile::LockRange(short type, int64_t pos, int64_t count, bool wait) {
  struct flock fl = LockDescription(type, pos, count);
  // Without wait, a conflicting lock makes fcntl fail at once, with errno returned.
  if (fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) return errno;
  return 0;
}

int OsFile::TestRange(short type, int64_t pos, int64_t count, bool& conflict) {
  struct flock fl = LockDescription(type, pos, count);
  if (fcntl(fd_, F_OFD_GETLK, &fl) != 0) return errno;
  // F_OFD_GETLK sets l_type to F_UNLCK when no other open file description holds a conflicting
  // lock.
  conflict = fl.l_type != F_UNLCK;
  return 0;
}

int OsFile::ClaimShare(Access access, Share share) {
  // Only a descriptor open for writing can take write locks, so a read-only handle takes the gate
  // as a shared lock.
  short gateType = exclusiveLocks_ ? F_WRLCK : F_RDLCK;
  if (int e = LockRange(gateType, kShareGate, 1, true)) return e;
  struct Probe {
    bool wanted;
    int64_t byte;
  };
  // Each probe tests for a write lock, which conflicts with any other open's shared lock on that
  // byte. For example, open A with ReadWrite access and Share::Read holds HasRead, HasWrite and
  // DeniesWrite. A later Read open with Share::ReadWrite passes, but a later ReadWrite open finds
  // DeniesWrite held and gets EBUSY.
  const Probe probes[] = {
      {true, kDeniesRead},
      {access == Access::ReadWrite, kDeniesWrite},
      {share == Share::None, kHasRead},
      {share != Share::ReadWrite, kHasWrite},
  };
  int result = 0;
  for (const Probe& p : probes) {
    bool conflict = false;
    if (!p.wanted) continue;
    if (int e = TestRange(F_WRLCK, p.byte, 1, conflict)) {
      result = e;
      break;
    }
    if (conflict) {
      result = EBUSY;
      break;
    }
  }
  if (result == 0) {
    const Probe claims[] = {
        {true, kHasRead},
        {access == Access::ReadWrite, kHasWrite},
        {share == Share::None, kDeniesRead},
        {share != Share::ReadWrite, kDeniesWrite},
    };
    // Claims are shared locks taken without waiting. On a failure, the claims already made stay
    // until Open closes the descriptor.
    for (const Probe& c : claims)
      if (c.wanted && (result = LockRange(F_RDLCK, c.byte, 1, false)) != 0) break;
  }
  // The gate is released whatever the result.
  LockRange(F_UNLCK, kShareGate, 1, false);
  return result;
}

int OsFile::Open(const std::string& name, Access access, Share share, Disposition disposition) {
  if (fd_ >= 0) return EBUSY;
  // CreateAlways adds only O_CREAT; truncation waits until the share modes are claimed, so a
  // refused open empties no file.
  int flags = O_CLOEXEC | (disposition == Disposition::CreateAlways ? O_CREAT : 0);
  // Exclusive byte locks need a descriptor open for writing, so a read-only handle is opened
  // for writing too where the file allows it; writes through it are refused below.
  fd_ = ::open(name.c_str(), flags | O_RDWR, 0644);
  exclusiveLocks_ = fd_ >= 0;
  // The read-only fallback is taken only for read access, and only when read-write opening failed
  // with EACCES or EROFS.
  if (fd_ < 0 && access == Access::Read && (errno == EACCES || errno == EROFS))
    fd_ = ::open(name.c_str(), flags | O_RDONLY);
  if (fd_ < 0) return errno;
  struct stat st;
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Directories are refused with EISDIR, and any other non-regular file with EINVAL.
    int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd_);
    fd_ = -1;
    return e;
  }
  writable_ = access == Access::ReadWrite;
  if (int e = ClaimShare(access, share)) {
    ::close(fd_);
    fd_ = -1;
    return e;
  }
  if (disposition == Disposition::CreateAlways && ftruncate(fd_, 0) != 0) {
    int e = errno;
    // Close is used rather than ::close, so held_ is cleared as well.
    Close();
    return e;
  }
  return 0;
}

int OsFile::Close() {
  // The record of held locks is cleared even when no file is open.
  held_.clear();
  if (fd_ < 0) return 0;
  int r = ::close(fd_);
  fd_ = -1;
  return r == 0 ? 0 : errno;
}

int OsFile::ReadAt(void* buffer, size_t count, int64_t pos, size_t& done) {
  done = 0;
  if (fd_ < 0) return EBADF;
  if (pos < 0) return EINVAL;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // Short reads are continued and EINTR is retried. done always holds the bytes read so far.
    ssize_t n = ::pread(fd_, p + done, count - done, off_t(pos + int64_t(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Reaching end of file before count bytes returns ENODATA, with done set to the bytes that
    // were read.
    if (n == 0) return ENODATA;
    done += size_t(n);
  }
  return 0;
}

int OsFile::WriteAt(const void* buffer, size_t count, int64_t pos, size_t& done) {
  done = 0;
  if (fd_ < 0) return EBADF;
  if (!writable_) return EBADF;
  if (pos < 0) return EINVAL;
  auto* p = static_cast<const uint8_t*>(buffer);
  size_t allowed = count;
  // When OsFileFaults::BeforeWrite returns an error, at most allowed bytes are written in a single
  // call, and that error is returned.
  if (int fault = OsFileFaults::BeforeWrite(count, allowed)) {
    if (allowed > 0 && ::pwrite(fd_, p, allowed, off_t(pos)) == ssize_t(allowed)) done = allowed;
    return fault;
  }
  while (done < count) {
    ssize_t n = ::pwrite(fd_, p + done, count - done, off_t(pos + int64_t(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += size_t(n);
  }
  return 0;
}

int OsFile::WriteGatherAt(const Piece* pieces, size_t count, int64_t pos, size_t& done) {
  done = 0;
  if (fd_ < 0) return EBADF;
  if (!writable_) return EBADF;
  if (pos < 0) return EINVAL;
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += pieces[i].Size;
  size_t allowed = total;
  if (int fault = OsFileFaults::BeforeWrite(total, allowed)) {
    // The fault counts as one write: the bytes it lets through go first, piece by piece.
    for (size_t i = 0; i < count && done < allowed; ++i) {
      const size_t n = std::min(pieces[i].Size, allowed - done);
      if (::pwrite(fd_, pieces[i].Data, n, off_t(pos + int64_t(done))) != ssize_t(n)) break;
      done += n;
    }
    return fault;
  }
  // The pieces still to write, in groups of at most IOV_MAX; a partial write resumes inside
  // the piece it stopped in.
  size_t first = 0, skip = 0;
  std::vector<iovec> vec;
  while (first < count) {
    vec.clear();
    for (size_t i = first; i < count && vec.size() < kMaxPiecesPerCall; ++i) {
      const size_t offset = i == first ? skip : 0;
      vec.push_back({const_cast<uint8_t*>(static_cast<const uint8_t*>(pieces[i].Data)) + offset,
                     pieces[i].Size - offset});
    }
    ssize_t n = ::pwritev(fd_, vec.data(), int(vec.size()), off_t(pos + int64_t(done)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += size_t(n);
    size_t left = size_t(n);
    // For pieces of 10 and 20 bytes and a write of 15, the first piece is done, leaving first at 1
    // and skip at 5, so the next call starts 5 bytes into the second piece.
    while (first < count && left >= pieces[first].Size - skip) {
      left -= pieces[first].Size - skip;
      skip = 0;
      ++first;
    }
    skip += left;
    // A write of 0 bytes with pieces left returns EIO instead of looping.
    if (n == 0 && first < count) return EIO;
  }
  return 0;
}

int OsFile::GetSize(int64_t& size) {
  size = 0;
  if (fd_ < 0) return EBADF;
  struct stat st;
  if (fstat(fd_, &st) != 0) return errno;
  size = int64_t(st.st_size);
  return 0;
}

int OsFile::SetSize(int64_t size) {
  if (fd_ < 0) return EBADF;
  if (!writable_) return EBADF;
  if (size < 0) return EINVAL;
  return ftruncate(fd_, off_t(size)) == 0 ? 0 : errno;
}

int OsFile::Flush() {
  if (fd_ < 0) return EBADF;
  // fsync is used, so the file's data and metadata are both flushed.
  return fsync(fd_) == 0 ? 0 : errno;
}

int OsFile::Lock(int64_t pos, int64_t count) {
  if (fd_ < 0) return EBADF;
  // A range must end before kShareBase, so it can never touch the share-mode bytes. The test is
  // written as a subtraction so it cannot overflow.
  if (pos < 0 || count <= 0 || pos > kShareBase - count) return EINVAL;
  // An overlap with a range this handle already holds is refused, because locks of one open file
  // description merge with each other rather than conflict.
  for (const auto& [start, len] : held_)
    if (pos < start + len && start < pos + count) return EAGAIN;
  // A read-only handle can take only shared locks.
  int e = LockRange(exclusiveLocks_ ? F_WRLCK : F_RDLCK, pos, count, false);
  // EACCES is reported as EAGAIN, so a busy range always gives the same error.
  if (e == EACCES) e = EAGAIN;
  if (e == 0) held_.emplace_back(pos, count);
  return e;
}

int OsFile::Unlock(int64_t pos, int64_t count) {
  if (fd_ < 0) return EBADF;
  // Only a range exactly as passed to a successful Lock can be unlocked.
  auto it = std::find(held_.begin(), held_.end(), std::make_pair(pos, count));
  if (it == held_.end()) return ENOLCK;
  if (int e = LockRange(F_UNLCK, pos, count, false)) return e;
  held_.erase(it);
  return 0;
}

std::string OsFile::ErrorText(int error) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be in buf.
  const char* text = strerror_r(error, buf, sizeof buf);
  return text ? std::string(text) : std::string();
}
