// The abstract byte transport of the secure-networking library: open, read, write, wait and close,
// with time-outs, a last-error record, a 32 KB read-ahead buffer and an optional background thread
// that reports incoming data. SocketException is the failure of a transport.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "foundation/method_ref.h"
#include "foundation/shared_types.h"
#include "rtl/dynarray.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/threads.h"

namespace bigcommerce {

class SocketException : public Exception {
public:
  explicit SocketException(std::string msg, int32_t errorCode = 0)
      : Exception(std::move(msg)), ErrorCode(errorCode) {}
  static SocketException CreateFmt(const std::string &msg, std::initializer_list<FormatArg> args,
                                   int32_t errorCode) {
    return SocketException(Format(msg, args), errorCode);
  }
  const char *ClassName() const noexcept override { return "SocketException"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "SocketException" || Exception::InheritsFrom(name);
  }
  int32_t ErrorCode;
};

// The buffer a transport reads into or writes from, with its size so that Offset and Count are checked.
using TByteSpan = std::span<uint8_t>;
inline TByteSpan SpanOf(TBytes &b) {
  return TByteSpan(b.data(), b.Length());
}
// Raises ERangeError unless [offset, offset + count) lies inside buffer.
void CheckBufferRange(TByteSpan buffer, int32_t offset, int32_t count);

// A text that several threads read and write (a transport's last error while one thread reads and
// another writes): every access is under its own lock.
class TLockedText {
public:
  TLockedText &operator=(std::string value) {
    std::lock_guard<std::mutex> g(m_);
    s_ = std::move(value);
    return *this;
  }
  void clear() {
    std::lock_guard<std::mutex> g(m_);
    s_.clear();
  }
  bool empty() const {
    std::lock_guard<std::mutex> g(m_);
    return s_.empty();
  }
  std::string str() const {
    std::lock_guard<std::mutex> g(m_);
    return s_;
  }
  operator std::string() const { return str(); }
  bool operator==(const std::string &other) const { return str() == other; }

private:
  mutable std::mutex m_;
  std::string s_;
};

class TCRVio;

// The background receive thread of a transport: armed by Setup, disarmed by Stop; while armed it calls
// Callback each time the transport reports data.
class TAsyncThread : public TThread {
  BC_CLASS(TAsyncThread, TThread)
public:
  TAsyncThread(TCRVio *vio, AsyncCallback callback, TBytes buffer, int32_t offset, int32_t count);
  ~TAsyncThread() override;
  void Setup(TCRVio *vio, AsyncCallback callback, TBytes buffer, int32_t offset, int32_t count);
  // After it returns no callback runs or starts until the next Setup.
  void Stop();
  bool Armed();
  // Marks the thread terminated and wakes it.
  void Wake();

  TCriticalSection Lock;
  TEvent WakeEvent{true, false};
  TCRVio *Vio;
  AsyncCallback Callback;
  TBytes Buffer;
  int32_t Offset = 0;
  int32_t Count = 0;
};

class TAsyncReceiveThread : public TAsyncThread {
  BC_CLASS(TAsyncReceiveThread, TAsyncThread)
public:
  using TAsyncThread::TAsyncThread;
  ~TAsyncReceiveThread() override;

protected:
  void Execute() override;
};

class TCRVio : public TObject {
  BC_CLASS(TCRVio, TObject)
public:
  static constexpr int32_t ReadBufferSize = 32768;

  TCRVio() = default;
  // A derived transport closes itself in its own destructor (a base destructor cannot reach the
  // derived channel); this one only stops what the base owns.
  ~TCRVio() override;
  TCRVio(const TCRVio &) = delete;
  TCRVio &operator=(const TCRVio &) = delete;

  // Time-outs in seconds.
  virtual int32_t GetTimeout() { return GetReceiveTimeout(); }
  virtual void SetTimeout(int32_t value) {
    SetReceiveTimeout(value);
    SetConnectionTimeout(value);
  }
  virtual int32_t GetConnectionTimeout() { return 0; }
  virtual void SetConnectionTimeout(int32_t) {}
  virtual int32_t GetSendTimeout() { return 0; }
  virtual void SetSendTimeout(int32_t) {}
  virtual int32_t GetReceiveTimeout() { return 0; }
  virtual void SetReceiveTimeout(int32_t) {}
  virtual bool GetConnected() { return !Closed; }
  virtual void Shutdown() {}
  virtual void DoClose() {}
  virtual bool HasData() { return WaitForData(0); }
  // Resets the closed flag and the read-ahead buffer; an override opens the channel after it.
  virtual bool TryConnect();
  virtual void Connect() = 0;
  virtual void Close();
  // One receive of at most count bytes; 0 at the end of the stream or on failure (LastError set).
  virtual int32_t ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) = 0;
  virtual int32_t WriteNoWait(TByteSpan buffer, int32_t offset, int32_t count) = 0;
  // Reads through the read-ahead buffer; fewer bytes than asked only when a read gives nothing.
  virtual int32_t Read(TByteSpan buffer, int32_t offset, int32_t count);
  // Sends everything, giving up after three empty sends without an error code.
  virtual int32_t Write(TByteSpan buffer, int32_t offset, int32_t count);
  // Waits up to timeout ms (negative: without limit; 0: only looks) for readable data.
  virtual bool WaitForData(int32_t timeout);
  // Arms (or creates) the receive thread so that callback runs when data arrives.
  virtual void BeginReceive(IScAsyncResultPtr &asyncResult, TBytes &buffer, int32_t offset, int32_t count,
                            void *state, AsyncCallback callback);
  virtual int32_t EndReceive(const IScAsyncResultPtr &asyncResult);

  int32_t Read(TBytes &buffer, int32_t offset, int32_t count) { return Read(SpanOf(buffer), offset, count); }
  int32_t Write(TBytes &buffer, int32_t offset, int32_t count) {
    return Write(SpanOf(buffer), offset, count);
  }

  void SetOnClose(TNotifyEvent handler);
  TNotifyEvent GetOnClose();
  bool GetAsyncReceive() const { return asyncReceive_; }
  void SetAsyncReceive(bool value);
  // Terminates the receive thread, which then closes the transport.
  void StopAsyncReceive();
  // Waits until a started receive thread has ended.
  void WaitForAsyncStop() { AsyncStopEvent.WaitFor(INFINITE); }
  bool IsClosed() const { return Closed; }

  TNotifyEvent OnAsyncReceive;
  TLockedText LastError;
  std::atomic<int32_t> LastErrorCode{0};

protected:
  friend class TAsyncReceiveThread;
  void DoAsyncReceive(const IScAsyncResultPtr &asyncResult);
  // Re-arms the receive thread, or creates and starts it.
  void ArmReceiveThread(AsyncCallback callback, TBytes buffer, int32_t offset, int32_t count);
  void StopAsyncThread();
  void FireOnClose();

  std::atomic<bool> Closed{false};
  TCriticalSection Lock;
  TEvent AsyncStopEvent{true, false};
  TBytes ReadBuffer;
  int32_t ReadBufferCount = 0;
  int32_t ReadBufferPos = 0;

private:
  TNotifyEvent onClose_;
  std::unique_ptr<TAsyncReceiveThread> asyncThread_;
  bool asyncReceive_ = false;
};

} // namespace bigcommerce
