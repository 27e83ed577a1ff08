// A file stream with one read/write buffer in front of the file, so that many small reads and writes
// become few file operations. Reads and writes smaller than the buffer touch the file only when they
// leave the buffered window; seeking inside the window costs nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "rtl/streams.h"

namespace bigcommerce {

class TBufferedFileStream : public TFileStream {
  BC_CLASS(TBufferedFileStream, TFileStream)
public:
  static constexpr int32_t DefaultBufferSize = 32768;

  // Rights 0 gives a new file the usual read/write permissions (0666 less the umask).
  TBufferedFileStream(const std::string &fileName, uint16_t mode, int32_t bufferSize = DefaultBufferSize);
  TBufferedFileStream(const std::string &fileName, uint16_t mode, uint32_t rights, int32_t bufferSize);
  // Writes back pending changes. A failure there cannot be reported from a destructor: call Flush
  // first where it matters.
  ~TBufferedFileStream() override;

  int32_t Read(void *buffer, int32_t count) override;
  int32_t Write(const void *buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;

  // Writes back pending changes and empties the buffer.
  void Flush() { SyncBuffer(false); }
  // Writes back pending changes; then refills the buffer from the position, or empties it.
  void SyncBuffer(bool reRead);

private:
  int64_t FileSeek(int64_t offset, TSeekOrigin origin);

  int64_t position_ = 0;
  int64_t bufferStart_ = 0;
  int64_t bufferEnd_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  int32_t bufferSize_;
  bool dirty_ = false;
  bool buffering_ = true;
};

} // namespace bigcommerce
