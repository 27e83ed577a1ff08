// The buffered file stream.
#include "foundation/buffered_file_stream.h"

#include <cstring>

namespace bigcommerce {

namespace {

// The common small sizes are copied as single values.
inline void CopySmall(void *dst, const void *src, int32_t n) {
  // Fixed sizes let memcpy become a single load and store.
  switch (n) {
  case 1:
    *static_cast<uint8_t *>(dst) = *static_cast<const uint8_t *>(src);
    break;
  case 2:
    std::memcpy(dst, src, 2);
    break;
  case 4:
    std::memcpy(dst, src, 4);
    break;
  case 8:
    std::memcpy(dst, src, 8);
    break;
  default:
    std::memcpy(dst, src, size_t(n));
    break;
  }
}

} // namespace

TBufferedFileStream::TBufferedFileStream(const std::string &fileName, uint16_t mode, int32_t bufferSize)
    : TBufferedFileStream(fileName, mode, 0, bufferSize) {}

TBufferedFileStream::TBufferedFileStream(const std::string &fileName, uint16_t mode, uint32_t rights,
                                         int32_t bufferSize)
    : TFileStream(fileName, mode, rights ? rights : 0666),
      buffer_(new uint8_t[size_t(bufferSize > 0 ? bufferSize : 1)]),
      bufferSize_(bufferSize > 0 ? bufferSize : 1) {
  // Fills the window from position 0 at once, so the first small read needs no file access.
  SyncBuffer(true);
}

TBufferedFileStream::~TBufferedFileStream() {
  // Exceptions are swallowed here because a destructor cannot report them.
  try {
    SyncBuffer(false);
  } catch (const std::exception &) {
  }
}

int64_t TBufferedFileStream::FileSeek(int64_t offset, TSeekOrigin origin) {
  int64_t r = TFileStream::Seek(offset, origin);
  // A negative result from the file becomes an exception, so callers never store a negative
  // offset.
  if (r < 0)
    throw EStreamError("Stream seek error");
  return r;
}

void TBufferedFileStream::SyncBuffer(bool reRead) {
  // Pending bytes cover exactly [bufferStart_, bufferEnd_) and are written back at bufferStart_
  // before the window moves.
  if (dirty_) {
    FileSeek(bufferStart_, soBeginning);
    int32_t n = static_cast<int32_t>(bufferEnd_ - bufferStart_);
    if (TFileStream::Write(buffer_.get(), n) != n)
      throw EWriteError("Stream write error");
    dirty_ = false;
  }
  if (reRead) {
    // The window restarts at position_; a short read at the end of the file makes it smaller, and
    // a failed read leaves it empty.
    bufferStart_ = FileSeek(position_, soBeginning);
    int32_t n = TFileStream::Read(buffer_.get(), bufferSize_);
    bufferEnd_ = bufferStart_ + (n > 0 ? n : 0);
  } else {
    FileSeek(position_, soBeginning);
    bufferEnd_ = bufferStart_;
  }
}

int32_t TBufferedFileStream::Read(void *buffer, int32_t count) {
  if (count <= 0)
    return 0;
  int32_t n;
  if (count < bufferSize_) {
    // Refills only when the request leaves the window. With a 32768-byte buffer holding [0,
    // 32768), reading 100 bytes at 32700 ends at 32800, so the window restarts at 32700.
    if (bufferStart_ > position_ || position_ + count > bufferEnd_)
      SyncBuffer(true);
    int64_t available = bufferEnd_ - position_;
    n = available < count ? static_cast<int32_t>(available > 0 ? available : 0) : count;
    if (n > 0)
      CopySmall(buffer, buffer_.get() + (position_ - bufferStart_), n);
  } else {
    // Reads at least as large as the buffer write back pending bytes and go straight to the file.
    SyncBuffer(false);
    n = TFileStream::Read(buffer, count);
  }
  position_ += n;
  return n;
}

int32_t TBufferedFileStream::Write(const void *buffer, int32_t count) {
  if (count <= 0)
    return 0;
  if (count < bufferSize_) {
    // The window must contain position_, and the write must fit in the buffer's capacity counted
    // from bufferStart_. With bufferStart_ 0 and size 32768, 16 bytes at 32760 reach 32776, so the
    // window restarts at 32760.
    if (bufferStart_ > position_ || position_ > bufferEnd_ || bufferStart_ + bufferSize_ < position_ + count)
      SyncBuffer(true);
    CopySmall(buffer_.get() + (position_ - bufferStart_), buffer, count);
    dirty_ = true;
    position_ += count;
    // A write past the window's end extends it, even beyond the file's current size, until the
    // next write-back.
    if (position_ > bufferEnd_)
      bufferEnd_ = position_;
    return count;
  }
  SyncBuffer(false);
  int32_t n = TFileStream::Write(buffer, count);
  position_ += n;
  return n;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!buffering_)
    return position_ = FileSeek(offset, origin);
  switch (origin) {
  case soBeginning:
    // A target inside the window, its end included, only moves position_.
    if (offset < bufferStart_ || offset > bufferEnd_)
      SyncBuffer(false);
    position_ = offset;
    break;
  case soCurrent:
    if (position_ + offset < bufferStart_ || position_ + offset > bufferEnd_)
      SyncBuffer(false);
    position_ += offset;
    break;
  case soEnd:
    // The end of the file is known only to the file, so pending bytes are written first.
    SyncBuffer(false);
    position_ = FileSeek(offset, soEnd);
    break;
  }
  return position_;
}

void TBufferedFileStream::SetSize(int64_t newSize) {
  if (bufferEnd_ > newSize)
    SyncBuffer(false);
  // The file's own position is not kept in step; the size change sees the stream's position.
  FileSeek(position_, soBeginning);
  // Seeks that reach this stream while the base class changes the size go straight to the file.
  buffering_ = false;
  struct Restore {
    bool &flag;
    // Turns buffering back on however SetSize ends, including when it throws.
    ~Restore() { flag = true; }
  } restore{buffering_};
  TFileStream::SetSize(newSize);
}

} // namespace bigcommerce
