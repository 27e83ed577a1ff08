// The transport base: closing once, the buffered read and the write loop, and the receive thread.
#include "net/vio.h"

#include <cstring>

#include "rtl/system.h"

namespace bigcommerce {

// Offset and count are widened to 64 bits before they are added, so two large int32 values cannot
// wrap round and slip past the size check. An empty range at the very end, with offset equal to
// the size and count 0, passes.
void CheckBufferRange(TByteSpan buffer, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) > buffer.size())
    throw ERangeError(Format("Buffer range [%d, %d) outside a buffer of %d bytes",
                             {offset, int64_t(offset) + count, int64_t(buffer.size())}));
}

// --- receive thread -----------------------------------------------------------------------------------
TAsyncThread::TAsyncThread(TCRVio *vio, AsyncCallback callback, TBytes buffer, int32_t offset, int32_t count)
    : Vio(vio) {
  // Setup signals WakeEvent, so once the thread is started its first wait returns at once and it
  // goes straight to WaitForData.
  Setup(vio, callback, std::move(buffer), offset, count);
}

TAsyncThread::~TAsyncThread() {
  // Terminate alone would leave a thread blocked in WakeEvent.WaitFor(INFINITE); the signal lets
  // it wake and see that it is terminated.
  Wake();
}

void TAsyncThread::Setup(TCRVio *vio, AsyncCallback callback, TBytes buffer, int32_t offset, int32_t count) {
  {
    // All fields are replaced together under Lock. Execute and EndReceive read them under the same
    // lock, so neither ever sees old and new values mixed.
    std::lock_guard<TCriticalSection> g(Lock);
    Vio = vio;
    Callback = callback;
    Buffer = std::move(buffer);
    Offset = offset;
    Count = count;
  }
  // Nothing in Execute resets WakeEvent; only Stop does. The loop therefore keeps waiting for data
  // and calling back until it is stopped or terminated.
  WakeEvent.SetEvent();
}

void TAsyncThread::Stop() {
  // The reset parks the loop at its next wait. Taking Lock then waits out any callback Execute is
  // running under that lock, and clearing Callback makes Execute's check skip the call.
  WakeEvent.ResetEvent();
  std::lock_guard<TCriticalSection> g(Lock);
  Callback = AsyncCallback();
}

bool TAsyncThread::Armed() {
  std::lock_guard<TCriticalSection> g(Lock);
  // Setup assigns the callback; Stop and the end of Execute clear it.
  return Callback.Assigned();
}

void TAsyncThread::Wake() {
  Terminate();
  WakeEvent.SetEvent();
}


TAsyncReceiveThread::~TAsyncReceiveThread() {
  Wake();
  // Blocks until Execute has returned, so once the destructor goes on the thread no longer touches
  // Vio or the callback.
  TerminateAndWait();
  // A thread stopped before it ran never signalled its end; a waiter would wait for ever.
  Vio->AsyncStopEvent.SetEvent();
}

void TAsyncReceiveThread::Execute() {
  // Setup may change the transport from another thread: it is read under the lock.
  auto currentVio = [this] {
    std::lock_guard<TCriticalSection> g(Lock);
    return Vio;
  };
  TCRVio *vio = currentVio();
  // Reset on the transport current at start, so WaitForAsyncStop blocks until this run ends.
  vio->AsyncStopEvent.ResetEvent();
  try {
    while (!Terminated() && !vio->Closed) {
      if (WakeEvent.WaitFor(INFINITE) != wrSignaled)
        continue;
      // Read again after each wake, because Setup may have switched the transport while the thread
      // waited.
      vio = currentVio();
      if (Terminated() || vio->Closed)
        break;
      // Waits without limit; a false return just loops back to the wake check.
      if (!vio->WaitForData(-1))
        continue;
      if (Terminated() || vio->Closed)
        break;
      // The callback runs with Lock held, so Setup, Stop and EndReceive's field reads wait until
      // it returns. It is passed an empty result.
      std::lock_guard<TCriticalSection> g(Lock);
      if (Callback)
        Callback(IScAsyncResultPtr());
    }
  } catch (...) {
  }
  // Every way out of the loop, including an exception swallowed above, closes the transport.
  // Close's own exception is swallowed as well, so the stop event is always signalled.
  try {
    vio->Close();
  } catch (...) {
  }
  vio->AsyncStopEvent.SetEvent();
  std::lock_guard<TCriticalSection> g(Lock);
  // Disarms, so Armed turns false and BeginReceive may arm again.
  Callback = AsyncCallback();
}

// --- TCRVio -------------------------------------------------------------------------------------------
TCRVio::~TCRVio() {
  try {
    // StopAsyncThread can throw; the exception is swallowed because a destructor must not throw.
    StopAsyncThread();
  } catch (...) {
  }
}

bool TCRVio::TryConnect() {
  // Clearing Closed lets a later Close run its full sequence again, and emptying the read-ahead
  // keeps bytes from an earlier connection from being returned.
  Closed = false;
  ReadBufferCount = 0;
  ReadBufferPos = 0;
  ReadBuffer.SetLength(ReadBufferSize);
  return false;
}

void TCRVio::StopAsyncThread() {
  std::unique_ptr<TAsyncReceiveThread> taken;
  {
    std::lock_guard<TCriticalSection> g(Lock);
    // The receive thread reaches this point through its own Close. A thread cannot wait for its
    // own end, so it returns and the thread stays owned.
    if (!asyncThread_ || asyncThread_->ThreadID() == GetCurrentThreadId())
      return;
    // The thread is taken out under Lock and waited for without it, because the thread's own Close
    // takes Lock and waiting while holding it could never finish.
    taken = std::move(asyncThread_);
  }
  taken->Wake();
  taken.reset(); // waits for the thread to end
}

void TCRVio::FireOnClose() {
  TNotifyEvent handler;
  {
    std::lock_guard<TCriticalSection> g(Lock);
    // Taking and clearing the handler under Lock makes it run at most once, even when two threads
    // close. It then runs outside the lock, so it may call back into the transport.
    handler = onClose_;
    onClose_ = TNotifyEvent();
  }
  if (handler) {
    try {
      handler(this);
    } catch (...) {
    }
  }
}

void TCRVio::Close() {
  bool first = false;
  if (!Closed) {
    std::lock_guard<TCriticalSection> g(Lock);
    // The unlocked read of the atomic flag is checked again under Lock, so exactly one caller
    // becomes first. Later callers only stop the thread.
    if (!Closed) {
      Closed = true;
      first = true;
    }
  }
  if (!first) {
    StopAsyncThread();
    return;
  }
  // The close handler runs whatever happens while the channel is released.
  struct FireOnExit {
    TCRVio *vio;
    ~FireOnExit() { vio->FireOnClose(); }
  } fire{this};
  Shutdown();
  DoClose();
  StopAsyncThread();
}

int32_t TCRVio::Read(TByteSpan buffer, int32_t offset, int32_t count) {
  CheckBufferRange(buffer, offset, count);
  int32_t result = 0;
  auto fromBuffer = [&] {
    // Copies what the read-ahead holds, up to count, and empties it once it is used up. Example:
    // Count 100, Pos 90, count 30 copies 10, resets both to 0 and leaves 20 to read.
    int32_t n = std::min(count, ReadBufferCount - ReadBufferPos);
    if (n > 0) {
      std::memcpy(buffer.data() + offset, ReadBuffer.data() + ReadBufferPos, static_cast<size_t>(n));
      offset += n;
      result += n;
      ReadBufferPos += n;
      count -= n;
    }
    if (ReadBufferPos >= ReadBufferCount)
      ReadBufferCount = ReadBufferPos = 0;
  };
  fromBuffer();
  if (count == 0)
    return result;
  // A small request (under 2048 bytes) refills the read-ahead with one receive of up to 32768
  // bytes and is served from it. Larger requests, or a buffer not yet sized by TryConnect, read
  // straight into the caller's buffer. A negative result is clamped to 0.
  if (count < 2048 && ReadBuffer.Length() >= static_cast<size_t>(ReadBufferSize)) {
    ReadBufferCount = std::max(0, ReadNoWait(SpanOf(ReadBuffer), 0, ReadBufferSize));
    // A failure with an error code returns what was copied so far. A 0 without a code falls
    // through to the direct loop, which tries once more.
    if (ReadBufferCount == 0 && LastErrorCode != 0)
      return result;
    fromBuffer();
  }
  while (count > 0) {
    int32_t n = ReadNoWait(buffer, offset, count);
    // A receive that gives nothing ends the read with a short count.
    if (n <= 0)
      return result;
    offset += n;
    result += n;
    count -= n;
  }
  return result;
}

int32_t TCRVio::Write(TByteSpan buffer, int32_t offset, int32_t count) {
  CheckBufferRange(buffer, offset, count);
  int32_t result = 0;
  // The budget is three consecutive empty sends, and each successful send restores it. Three zeros
  // in a row return after two 10 ms sleeps.
  int tries = 3;
  while (count > 0) {
    int32_t n = WriteNoWait(buffer, offset, count);
    if (n > 0) {
      offset += n;
      result += n;
      count -= n;
      tries = 3;
    } else {
      // Any error code stops the loop at once; the bytes sent so far are returned.
      if (LastErrorCode != 0)
        break;
      if (--tries == 0)
        break;
      Sleep(10);
    }
  }
  return result;
}

bool TCRVio::WaitForData(int32_t) {
  // The base has no channel to wait on. HasData reaches this call too unless a derived transport
  // overrides WaitForData.
  throw Exception(Format("The %s function must be overriden", {"TCRVio.WaitForData"}));
}

void TCRVio::ArmReceiveThread(AsyncCallback callback, TBytes buffer, int32_t offset, int32_t count) {
  // Neither lock is held while the other is taken: a running callback holds the thread's lock and may
  // call EndReceive, which takes the transport's.
  TAsyncReceiveThread *t;
  {
    std::lock_guard<TCriticalSection> g(Lock);
    t = asyncThread_.get();
  }
  if (t) {
    // Re-arms the existing thread, called without the transport's lock.
    t->Setup(this, callback, std::move(buffer), offset, count);
    return;
  }
  auto created = std::make_unique<TAsyncReceiveThread>(this, callback, std::move(buffer), offset, count);
  t = created.get();
  {
    std::lock_guard<TCriticalSection> g(Lock);
    asyncThread_ = std::move(created); // in place before the thread runs
  }
  t->Start();
}

void TCRVio::BeginReceive(IScAsyncResultPtr &asyncResult, TBytes &buffer, int32_t offset, int32_t count,
                          void *, AsyncCallback callback) {
  TAsyncReceiveThread *t;
  {
    std::lock_guard<TCriticalSection> g(Lock);
    t = asyncThread_.get();
  }
  if (t && t->Armed())
    throw Exception("Input/Output error");
  // The result is always null: completion is reported through the callback, and EndReceive ignores
  // its argument.
  asyncResult = nullptr;
  ArmReceiveThread(callback, buffer, offset, count);
}

int32_t TCRVio::EndReceive(const IScAsyncResultPtr &) {
  TAsyncReceiveThread *t;
  {
    std::lock_guard<TCriticalSection> g(Lock);
    t = asyncThread_.get();
  }
  if (!t || !t->Armed())
    throw Exception("Input/Output error");
  TBytes buf;
  int32_t offset, count;
  {
    std::lock_guard<TCriticalSection> g(t->Lock);
    buf = t->Buffer;
    offset = t->Offset;
    count = t->Count;
  }
  // Disarmed before the read, so the thread does not fire again for the same data; the caller must
  // call BeginReceive again.
  t->Stop();
  // One receive into the armed buffer; a transport that is not connected gives 0 without reading.
  int32_t result = GetConnected() ? ReadNoWait(SpanOf(buf), offset, count) : 0;
  if (result <= 0) {
    // Terminate without a wake ends the thread at its next check. The exception is raised only
    // when an error text exists and the transport is not closed, so a receive cut short by Close
    // returns 0 instead.
    t->Terminate();
    if (!LastError.empty() && !Closed)
      throw SocketException(LastError, LastErrorCode);
  }
  return result;
}

void TCRVio::SetOnClose(TNotifyEvent handler) {
  std::lock_guard<TCriticalSection> g(Lock);
  onClose_ = handler;
}

TNotifyEvent TCRVio::GetOnClose() {
  std::lock_guard<TCriticalSection> g(Lock);
  return onClose_;
}

void TCRVio::SetAsyncReceive(bool value) {
  // Turning the setting on arms the thread with DoAsyncReceive. Turning it off, or setting false
  // again, disarms the thread but leaves it running. Setting true again does nothing.
  if (value != asyncReceive_) {
    asyncReceive_ = value;
    if (value) {
      ArmReceiveThread(AsyncCallback::Of<&TCRVio::DoAsyncReceive>(this), TBytes(), 0, 0);
      return;
    }
  } else if (value) {
    return;
  }
  TAsyncReceiveThread *t;
  {
    std::lock_guard<TCriticalSection> g(Lock);
    t = asyncThread_.get();
  }
  if (t)
    t->Stop();
}

void TCRVio::StopAsyncReceive() {
  std::lock_guard<TCriticalSection> g(Lock);
  // Does not wait; WaitForAsyncStop waits for the thread's end.
  if (asyncThread_)
    asyncThread_->Wake();
}

void TCRVio::DoAsyncReceive(const IScAsyncResultPtr &) {
  // Passes the transport as sender; without a handler nothing happens.
  if (OnAsyncReceive)
    OnAsyncReceive(this);
}

} // namespace bigcommerce
