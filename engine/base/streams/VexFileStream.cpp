// The file stream over a POSIX file descriptor.
#include "engine/base/streams/VexFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/base/core/VexExcept.h"

// TMPDIR counts only when it is set and not empty; an empty value would otherwise make the mkstemp
// pattern start at the file system root.
std::string TemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

// fmCreate is tested before the access bits because 0xFFFF has 3 in its low two bits, which would
// otherwise fall into the read-write branch below.
TVexFileStream::TVexFileStream(const std::string& fileName, uint16_t mode, bool deleteOnClose)
    : FileName_(fileName), Mode_(mode), DeleteOnClose_(deleteOnClose) {
  if (mode == fmCreate) {
    // O_TRUNC empties an existing file, and O_CLOEXEC keeps the descriptor out of programs started
    // by exec.
    Handle_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Handle_ < 0) throw EVexException(10104, "Cannot create file. FileName = %s", {fileName});
    // The name goes at once: nobody else can open the file, and it is gone however the
    // process ends.
    if (deleteOnClose) ::unlink(fileName.c_str());
    return;
  }
  // Only the low two bits choose the access, and 3 also opens read-write. There is no O_CREAT
  // here, so a missing file raises 10105.
  const int access = (mode & 3) == fmOpenRead    ? O_RDONLY
                     : (mode & 3) == fmOpenWrite ? O_WRONLY
                                                 : O_RDWR;
  Handle_ = ::open(fileName.c_str(), access | O_CLOEXEC);
  if (Handle_ < 0)
    throw EVexException(10105, "Cannot open file. FileName = %s, Mode = %d", {fileName, mode});
  // Unlinking an opened existing file removes its name for every other user as well; the data
  // lives on until this descriptor is closed.
  if (deleteOnClose) ::unlink(fileName.c_str());
}

// Adopts a descriptor from mkstemp whose name is already unlinked, so DeleteOnClose is true and
// Mode reports fmCreate.
TVexFileStream::TVexFileStream(int handle, std::string fileName)
    : Handle_(handle), FileName_(std::move(fileName)), Mode_(fmCreate), DeleteOnClose_(true) {}

TVexFileStream::~TVexFileStream() {
  if (Handle_ >= 0) ::close(Handle_);
}

// mkstemp needs a writable, NUL-terminated buffer ending in six X characters, which it replaces
// with a unique suffix while creating the file; the error message shows the pattern, since no name
// was made.
std::unique_ptr<TVexFileStream> TVexFileStream::CreateTemporary(const std::string& prefix) {
  std::string pattern = TemporaryDirectory() + "/" + prefix + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int handle = ::mkstemp(name.data());
  if (handle < 0) throw EVexException(10104, "Cannot create file. FileName = %s", {pattern});
  ::unlink(name.data());
  return std::unique_ptr<TVexFileStream>(new TVexFileStream(handle, name.data()));
}

// A failed fstat answers size 0 rather than raising.
int64_t TVexFileStream::GetSize() {
  struct stat info {};
  return ::fstat(Handle_, &info) == 0 ? int64_t(info.st_size) : 0;
}

void TVexFileStream::SetSize(int64_t newSize) {
  if (newSize < 0 || ::ftruncate(Handle_, off_t(newSize)) != 0)
    throw EStreamError("Cannot set the size of file " + FileName_);
}

// pread at Position_ leaves the descriptor's own offset untouched, so the position lives only in
// Position_. Short reads loop, EINTR retries, and end of file or an error stops. Example: 100
// bytes asked with 60 left gives 60, and the position moves 60.
int32_t TVexFileStream::Read(void* buffer, int32_t count) {
  int32_t done = 0;
  auto p = static_cast<uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pread(Handle_, p + done, size_t(count - done), off_t(Position_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += int32_t(n);
    Position_ += n;
  }
  return done;
}

// The same loop for writes; writing past the end of the file extends it, and by POSIX a gap reads
// back as zeros.
int32_t TVexFileStream::Write(const void* buffer, int32_t count) {
  int32_t done = 0;
  auto p = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(Handle_, p + done, size_t(count - done), off_t(Position_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += int32_t(n);
    Position_ += n;
  }
  return done;
}

// Only soEnd needs the file size. An overflowing or negative target keeps the old position, and
// the position afterwards is answered, which SeekChecked compares with what it asked.
int64_t TVexFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target =
      SeekTarget(offset, origin, Position_, origin == TSeekOrigin::soEnd ? GetSize() : 0);
  if (target >= 0) Position_ = target;
  return Position_;
}
