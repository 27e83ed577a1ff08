// Stream implementations and the share-mode locks of file streams.
#include "rtl/streams.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// --- TStream --------------------------------------------------------------------------------------
int64_t TStream::Size() {
  // Finds the size by seeking to the end and then back to the saved position, so it works on any
  // seekable stream.
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}
// Streams of a fixed size throw.
void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void *buffer, int64_t count) {
  auto *p = static_cast<uint8_t *>(buffer);
  // Loops because Read may return fewer bytes than asked. Each request is capped at INT32_MAX
  // because Read takes a 32-bit count. A read of 0 bytes before count is met throws, so an early
  // end of stream is an error.
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    int32_t n = Read(p, chunk);
    if (n <= 0) throw EReadError("Stream read error");
    p += n;
    count -= n;
  }
}
void TStream::WriteBuffer(const void *buffer, int64_t count) {
  auto *p = static_cast<const uint8_t *>(buffer);
  // Repeats partial writes until all bytes are written. A write of 0 bytes throws EWriteError.
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    int32_t n = Write(p, chunk);
    if (n <= 0) throw EWriteError("Stream write error");
    p += n;
    count -= n;
  }
}
int32_t TStream::Read(TBytes &buffer, int32_t offset, int32_t count) {
  // offset + count is summed in size_t so that two large ints cannot overflow. The range must lie
  // inside the array.
  if (offset < 0 || count < 0 || size_t(offset) + size_t(count) > buffer.Length()) throw EReadError("Stream read error");
  return Read(buffer.data() + offset, count);
}
int32_t TStream::Write(const TBytes &buffer, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || size_t(offset) + size_t(count) > buffer.Length())
    throw EWriteError("Stream write error");
  return Write(buffer.data() + offset, count);
}
int64_t TStream::CopyFrom(TStream &source, int64_t count) {
  // A count of 0 copies the entire source from its start. Otherwise, count bytes are copied from
  // the source's current position. ReadBuffer throws if the source ends early.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // The buffer holds at most one block of about 64 KiB, so large copies do not allocate their full
  // size.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 16)) + 1);
  int64_t done = 0;
  while (done < count) {
    int32_t n = static_cast<int32_t>(std::min<int64_t>(count - done, static_cast<int64_t>(buf.size())));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

namespace {
// Converts a seek to an absolute position; any origin other than soBeginning or soCurrent counts
// from the size. Nothing is clamped, so a negative or past-end result is stored as it is.
int64_t NewPosition(int64_t offset, TSeekOrigin origin, int64_t current, int64_t size) {
  switch (origin) {
  case soBeginning:
    return offset;
  case soCurrent:
    return current + offset;
  default:
    return size + offset;
  }
}
} // namespace

// --- TMemoryStream --------------------------------------------------------------------------------
int32_t TMemoryStream::Read(void *buffer, int32_t count) {
  // A position at or past the end yields 0; otherwise at most the remaining bytes are copied.
  if (count <= 0 || position_ >= Size()) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, Size() - position_));
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}
int32_t TMemoryStream::Write(const void *buffer, int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  int64_t end = position_ + count;
  // Writing past the end grows the buffer, and the gap left by a seek beyond the end is
  // zero-filled. For example, with size 4 and position 10, writing 2 bytes gives size 12.
  if (end > Size()) data_.resize(static_cast<size_t>(end));
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = NewPosition(offset, origin, position_, Size());
  return position_;
}
void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  data_.resize(static_cast<size_t>(newSize));
  // Shrinking pulls the position back to the new end.
  if (position_ > newSize) position_ = newSize;
}
void TMemoryStream::Clear() {
  data_.clear();
  position_ = 0;
}
void TMemoryStream::LoadFromStream(TStream &source) {
  // Loads the entire source from its start, then leaves this stream at position 0.
  source.SetPosition(0);
  int64_t n = source.Size();
  SetSize(n);
  if (n) source.ReadBuffer(data_.data(), n);
  position_ = 0;
}
void TMemoryStream::SaveToStream(TStream &dest) {
  if (!data_.empty()) dest.WriteBuffer(data_.data(), Size());
}
void TMemoryStream::LoadFromFile(const std::string &fileName) {
  // Denying writes keeps other streams from writing the file while it loads.
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}
void TMemoryStream::SaveToFile(const std::string &fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// Copies the string's bytes and leaves the position at 0.
TStringStream::TStringStream(const std::string &s) { data_.assign(s.begin(), s.end()); }

// --- TBytesStream ---------------------------------------------------------------------------------
int32_t TBytesStream::Read(void *buffer, int32_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
  std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}
int32_t TBytesStream::Write(const void *buffer, int32_t count) {
  if (count <= 0 || position_ < 0) return 0;
  int64_t end = position_ + count;
  // bytes_ can be longer than size_. For example, with length 100, a write ending at 110 grows it
  // to 150, while size_ tracks the furthest byte written.
  if (end > static_cast<int64_t>(bytes_.Length())) {
    // Grow geometrically like the platform's memory streams; Size stays exact.
    int64_t cap = std::max<int64_t>(end, static_cast<int64_t>(bytes_.Length()) * 3 / 2);
    bytes_.SetLength(static_cast<size_t>(cap));
  }
  std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  size_ = std::max(size_, end);
  return count;
}
int64_t TBytesStream::Seek(int64_t offset, TSeekOrigin origin) {
  position_ = NewPosition(offset, origin, position_, size_);
  return position_;
}
void TBytesStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EStreamError("Invalid stream size");
  // Unlike Write, this sets the array to exactly newSize.
  bytes_.SetLength(static_cast<size_t>(newSize));
  size_ = newSize;
  if (position_ > newSize) position_ = newSize;
}

// --- THandleStream --------------------------------------------------------------------------------
int32_t THandleStream::Read(void *buffer, int32_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  // Retries reads interrupted by a signal. Other errors are reported as 0 bytes, which ReadBuffer
  // turns into EReadError.
  do {
    n = ::read(handle_, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}
int32_t THandleStream::Write(const void *buffer, int32_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do {
    n = ::write(handle_, buffer, static_cast<size_t>(count));
  } while (n < 0 && errno == EINTR);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}
int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(handle_, static_cast<off_t>(offset), whence);
  // Reports failure as -1 instead of throwing.
  return r < 0 ? -1 : static_cast<int64_t>(r);
}
void THandleStream::SetSize(int64_t newSize) {
  int64_t pos = Position();
  // Throws with the system message on failure. The position moves only when it lies beyond the new
  // end.
  if (::ftruncate(handle_, static_cast<off_t>(newSize)) != 0)
    throw EStreamError("Stream size cannot be changed. " + SysErrorMessage(errno));
  if (pos > newSize) Seek(newSize, soBeginning);
}

// --- TFileStream and share modes ------------------------------------------------------------------
namespace {

// Each open stream holds shared (read) locks on marker bytes far past any real data, through its own
// open file description: one marker for its access and one for each kind of access it denies. A
// stream conflicts with another when one denies what the other does; each side checks after placing
// its own markers, so of two racing openers at least one sees the other.
constexpr off_t kMarkBase = (off_t(1) << 62);
// Each marker is a single byte at kMarkBase plus this value.
enum Marker { kReading = 0, kWriting = 1, kDenyRead = 2, kDenyWrite = 3 };

bool PlaceMarker(int fd, Marker m) {
  struct flock fl {};
  // Shared locks from other openers coexist, so placing a marker only announces it and never
  // conflicts. The lock belongs to this open file description and is released when fd closes.
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkBase + m;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool MarkerHeldElsewhere(int fd, Marker m) {
  struct flock fl {};
  // Probes with an exclusive lock. F_OFD_GETLK ignores locks held through this same description,
  // so only other openers count. A failed query counts as not held.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkBase + m;
  fl.l_len = 1;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

// Returns the lock descriptor (or -1 when the file cannot carry locks); sets `conflict`.
int AcquireShareLocks(const std::string &path, bool reads, bool writes, uint16_t share, bool &conflict) {
  conflict = false;
  // A separate read-only descriptor carries the markers, independent of the data handle.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // fmShareExclusive denies both reading and writing. For example, fmOpenRead | fmShareDenyWrite
  // places kReading and kDenyWrite, then conflicts when another opener holds kDenyRead or
  // kWriting.
  bool denyRead = share == fmShareExclusive || share == fmShareDenyRead;
  bool denyWrite = share == fmShareExclusive || share == fmShareDenyWrite;
  bool ok = (!reads || PlaceMarker(fd, kReading)) && (!writes || PlaceMarker(fd, kWriting)) &&
            (!denyRead || PlaceMarker(fd, kDenyRead)) && (!denyWrite || PlaceMarker(fd, kDenyWrite));
  if (!ok) {
    ::close(fd);
    return -1;  // the file system does not take locks: no emulation
  }
  conflict = (reads && MarkerHeldElsewhere(fd, kDenyRead)) || (writes && MarkerHeldElsewhere(fd, kDenyWrite)) ||
             (denyRead && MarkerHeldElsewhere(fd, kReading)) || (denyWrite && MarkerHeldElsewhere(fd, kWriting));
  if (conflict) {
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace

TFileStream::TFileStream(const std::string &fileName, uint16_t mode, uint32_t rights)
    : THandleStream(-1), fileName_(fileName) {
  const bool create = (mode & fmCreate) == fmCreate;
  // The low two bits of mode select the access and the 0xF0 bits the share mode. fmCreate forces
  // read-write.
  const uint16_t access = create ? fmOpenReadWrite : (mode & 3);
  const uint16_t share = mode & 0xF0;
  int flags = O_CLOEXEC | (access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR);
  // A new file is opened without truncation first, so a share conflict cannot destroy its contents.
  if (create) flags |= O_CREAT;
  handle_ = ::open(fileName.c_str(), flags, static_cast<mode_t>(rights));
  if (handle_ < 0) {
    int err = errno;
    if (create) throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(err)}));
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(err)}));
  }
  bool conflict = false;
  // A lockHandle_ of -1 without a conflict lets the open go ahead with no share checks.
  lockHandle_ = AcquireShareLocks(fileName, access != fmOpenWrite, access != fmOpenRead, share, conflict);
  if (conflict) {
    ::close(handle_);
    handle_ = -1;
    std::string reason = "The file is in use by another stream";
    if (create) throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName, reason}));
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, reason}));
  }
  // On a truncate failure, both descriptors are closed before the throw.
  if (create && ::ftruncate(handle_, 0) != 0) {
    int err = errno;
    ::close(handle_);
    if (lockHandle_ >= 0) ::close(lockHandle_);
    handle_ = lockHandle_ = -1;
    throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(err)}));
  }
}

// Closing lockHandle_ releases the markers, so other streams may then open the file.
TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
  if (lockHandle_ >= 0) ::close(lockHandle_);
}

} // namespace bigcommerce
