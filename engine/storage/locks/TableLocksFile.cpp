// TVexTableLocksFile: lock-type bytes and record identifier slots.
#include "engine/storage/locks/TableLocksFile.h"

#include <algorithm>

#include "engine/base/core/VexExcept.h"
#include "platform/LittleEndian.h"

// Each session uses twelve bytes: six lock-type bytes and six record-identifier bytes. A capacity
// of 10 gives a 120-byte file.
int32_t TVexTableLocksFile::Create(int32_t capacity) {
  SessionCapacity = std::max(capacity, 1);
  return File.Create(12 * SessionCapacity);
}

void TVexTableLocksFile::Open(int32_t startPageNo) {
  File.Open(startPageNo);
  // The capacity is recovered from the size: 120 bytes give 10 sessions.
  SessionCapacity = File.Size / 12;
}

void TVexTableLocksFile::Delete() {
  File.Delete();
  SessionCapacity = 0;
}

// Byte number is type x N + session. With N = 10, type 2 for session 3 is byte 23. Type 6 has no
// byte here and raises.
int32_t TVexTableLocksFile::TypeByte(uint8_t lockType, int32_t session) const {
  if (lockType > 5 || session < 0 || session >= SessionCapacity)
    throw EVexException(20200,
                        "Cannot set table lock. Try to repair database or to increase number of "
                        "allowed connections");
  return lockType * SessionCapacity + session;
}

bool TVexTableLocksFile::LockType(uint8_t lockType, int32_t session) {
  return File.LockByte(TypeByte(lockType, session));
}

bool TVexTableLocksFile::UnlockType(uint8_t lockType, int32_t session) {
  return File.UnlockByte(TypeByte(lockType, session));
}

bool TVexTableLocksFile::IsTypeLockedByOthers(uint8_t lockType, int32_t session) {
  // first is type x N. The two regions cover every session of the type except this one; for
  // session 0 the first region has length 0.
  int32_t first = TypeByte(lockType, session) - session;
  return File.IsRegionLocked(first, session) ||
         File.IsRegionLocked(first + session + 1, SessionCapacity - session - 1);
}

bool TVexTableLocksFile::IsTypeLockedBy(uint8_t lockType, int32_t session) {
  return File.IsByteLocked(TypeByte(lockType, session));
}

bool TVexTableLocksFile::AnyOtherHolder(uint8_t lockType, int32_t session,
                                        const std::function<bool(int32_t)>& match) {
  const int32_t base = TypeByte(lockType, session) - session;
  return AnyHolderIn(base, 0, session, match) ||
         AnyHolderIn(base, session + 1, SessionCapacity - session - 1, match);
}

bool TVexTableLocksFile::AnyHolderIn(int32_t base, int32_t first, int32_t count,
                                     const std::function<bool(int32_t)>& match) {
  // A region with no locked byte is dropped whole; only locked ranges are split. Of 8 sessions
  // with one holder, about 2 log 8 probes are made.
  if (count <= 0 || !File.IsRegionLocked(base + first, count)) return false;
  // The position inside the type's bytes is the session number handed to match.
  if (count == 1) return match(first);
  const int32_t half = count / 2;
  return AnyHolderIn(base, first, half, match) ||
         AnyHolderIn(base, first + half, count - half, match);
}

void TVexTableLocksFile::WriteRecordId(int32_t session, int32_t pageNo, uint16_t slot) {
  uint8_t bytes[6];
  WriteInt32LE(bytes, pageNo);
  WriteUInt16LE(bytes + 4, slot);
  // Called only for its range check of session.
  TypeByte(0, session);
  // The identifiers follow the 6 x N type bytes. With N = 10, session 3's identifier starts at
  // offset 60 + 18 = 78.
  File.DirectWriteBuffer(bytes, 6, 6 * SessionCapacity + 6 * session);
}

void TVexTableLocksFile::ReadRecordId(int32_t session, int32_t& pageNo, uint16_t& slot) {
  uint8_t bytes[6];
  TypeByte(0, session);
  File.DirectReadBuffer(bytes, 6, 6 * SessionCapacity + 6 * session);
  pageNo = ReadInt32LE(bytes);
  slot = ReadUInt16LE(bytes + 4);
}
