// The reference-counted buffered connection the HTTP client reads and writes: a 32 KB read buffer and
// an optional 16 KB write buffer in front of four primitives that a derived connection supplies, with
// byte, stream and CR LF line reads and writes.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/encoding.h"
#include "foundation/thread_utils.h"
#include "net/vio.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TCRWebHandler : public TObject {
  BC_CLASS(TCRWebHandler, TObject)
public:
  static constexpr int32_t ReadBufferSize = 32768;
  static constexpr int32_t WriteBufferSize = 16384;
  // A line longer than this many buffered bytes is refused.
  static constexpr int32_t MaxLineBuffer = 3276800;

  TCRWebHandler();
  ~TCRWebHandler() override = default;

  void AddRef() { ++refCount_; }
  // Frees the handler when the last holder lets go; nothing for an absent handler.
  static void Release(TCRWebHandler *handler);
  int32_t RefCount() const { return refCount_; }

  void BeginWriteBuffering();
  // Sends what was collected.
  void EndWriteBuffering();
  bool WriteBuffering() const { return writeBuffering_; }
  // Without buffering: one DoWrite. With buffering: collects into 16 KB pieces and returns count; a
  // piece the connection does not take whole raises the connection's last error.
  int32_t Write(TByteSpan buffer, int32_t offset, int32_t count);
  int32_t WriteBytes(TBytes data) { return Write(SpanOf(data), 0, static_cast<int32_t>(data.Length())); }
  // Writes text followed by CR LF (UTF-8 when encoding is absent).
  void WriteLine(const std::string &text, Encoding *encoding = nullptr);

  void ResetReadBuffer();
  // Reads once when fewer than minCount bytes are buffered (after waiting up to timeout ms unless the
  // time-out is negative); the buffered count.
  int32_t FillReadBuffer(int32_t minCount, int32_t timeout);
  // Takes up to count buffered bytes (an absent buffer discards them).
  int32_t ReadFromBuffer(uint8_t *buffer, int32_t offset, int32_t count);
  int32_t ReadFromBufferToStream(TStream *stream, int32_t count);
  // Buffered bytes first, then at most one DoRead.
  int32_t Read(uint8_t *buffer, int32_t offset, int32_t count);
  int32_t Read(TBytes &buffer, int32_t offset, int32_t count);
  int32_t ReadToStream(TStream *stream, int32_t count);
  // One CR LF-terminated line without its end; empty when not connected.
  void ReadLine(std::string &line, Encoding *encoding, TScCancellationToken *cancellationToken);
  void ReadLine(std::string &line, TScCancellationToken *cancellationToken) {
    ReadLine(line, nullptr, cancellationToken);
  }
  // ReadLine for a line of at most maxBytes bytes with its CR LF; false, with nothing consumed and at
  // most maxBytes plus one read buffered, when the line is longer.
  bool TryReadLine(std::string &line, int32_t maxBytes, TScCancellationToken *cancellationToken);
  int32_t BufferedCount() const { return readEnd_ - readPos_; }

  virtual int32_t DoWrite(TByteSpan buffer, int32_t offset, int32_t count) = 0;
  virtual bool GetConnected() = 0;
  [[noreturn]] virtual void RaiseLastError() = 0;
  virtual int32_t DoRead(TByteSpan buffer, int32_t offset, int32_t count) = 0;
  // True when unread bytes are buffered; an override then waits on its connection.
  virtual bool WaitForData(int32_t timeout);

protected:
  void CompactReadBuffer();
  bool ReadLineUpTo(std::string &line, Encoding *encoding, int32_t maxBytes,
                    TScCancellationToken *cancellationToken);
  // One DoRead that must take the whole range, or the buffered writes are dropped and the error raised.
  void SendAll(TByteSpan buffer, int32_t offset, int32_t count);

private:
  std::atomic<int32_t> refCount_{1};
  TBytes writeBuffer_;
  int32_t writeCount_ = 0;
  bool writeBuffering_ = false;
  TBytes readBuffer_;
  int32_t readPos_ = 0;
  int32_t readEnd_ = 0;
};

} // namespace bigcommerce
