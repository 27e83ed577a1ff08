// The secure controller and its receive buffer.
#include "tls/secure_controller.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "net/exception_clone.h"
#include "net/vio.h"
#include "rtl/streams.h"

namespace bigcommerce {

namespace {

void RegisterTlsExceptions() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterExceptionClass<EScAlertError>(); });
}
} // namespace

std::unique_ptr<Exception> CloneTlsException(const Exception *E) {
  if (!E)
    return nullptr;
  if (auto *alert = dynamic_cast<const EScAlertError *>(E))
    return std::make_unique<EScAlertError>(*alert);
  return CloneException(E);
}

// ---- receive buffer ----

TReceiveBuffer::TReceiveBuffer(int ABlockSize) : BlockSize(ABlockSize) {
  // Blocks is never empty: DataLengthLocked counts every block but the last as full, so it relies
  // on at least one block being present.
  Blocks.emplace_back(static_cast<size_t>(BlockSize));
}

int64_t TReceiveBuffer::DataLengthLocked() const {
  // Full blocks before the last, plus the filled part of the last, minus what was already read
  // from the front block: with BlockSize 16384, 3 blocks, WritePosition 100 and ReadPosition 5000
  // this gives 2*16384+100-5000 = 27868.
  return static_cast<int64_t>(Blocks.size() - 1) * BlockSize + WritePosition - ReadPosition;
}

int64_t TReceiveBuffer::DataLength() {
  std::lock_guard<TCriticalSection> l(DataLock);
  return DataLengthLocked();
}

// The lock is taken per chunk, so readers can drain between chunks, and DataEvent is set after
// each chunk to wake WaitForData. OnDataReceived runs under EventLock, outside DataLock, and only
// when Count is positive.
void TReceiveBuffer::Write(const uint8_t *Data, int Offset, int Count) {
  int done = 0;
  while (done < Count) {
    std::lock_guard<TCriticalSection> l(DataLock);
    if (WritePosition == BlockSize) {
      Blocks.emplace_back(static_cast<size_t>(BlockSize));
      WritePosition = 0;
    }
    // A new block is opened only when the last one is full: with Count 20000 and WritePosition
    // 10000, the first chunk is 6384 bytes and the second is 13616 bytes in a fresh block.
    const int n = std::min(Count - done, BlockSize - WritePosition);
    std::memcpy(Blocks.back().data() + WritePosition, Data + Offset + done, static_cast<size_t>(n));
    WritePosition += n;
    done += n;
    DataEvent.SetEvent();
  }
  if (Count >= 1) {
    std::lock_guard<TCriticalSection> e(EventLock);
    if (OnDataReceived)
      OnDataReceived(nullptr);
  }
}

int TReceiveBuffer::Read(uint8_t *Buffer, int Offset, int Count) {
  int64_t left = 0;
  // OnDataTaken gets the bytes still buffered, measured under the same lock as the read, and runs
  // outside that lock.
  const int done = ReadLocked(Buffer, Offset, Count, left);
  if (done > 0 && OnDataTaken)
    OnDataTaken(left);
  return done;
}

// Copies from the front block forward, and a null Buffer just discards Count bytes. Fully read
// blocks are dropped, but the last block is kept and rewound to 0 once read to its end.
int TReceiveBuffer::ReadLocked(uint8_t *Buffer, int Offset, int Count, int64_t &Left) {
  std::lock_guard<TCriticalSection> l(DataLock);
  int done = 0;
  while (done < Count) {
    const bool last = Blocks.size() == 1;
    const int limit = last ? WritePosition : BlockSize;
    const int n = std::min(Count - done, limit - ReadPosition);
    // In the last block, no readable bytes means the buffer is empty. In an earlier block, control
    // falls through to the block switch below.
    if (n <= 0) {
      if (last)
        break;
    } else {
      if (Buffer)
        std::memcpy(Buffer + Offset + done, Blocks.front().data() + ReadPosition, static_cast<size_t>(n));
      ReadPosition += n;
      done += n;
    }
    if (ReadPosition == BlockSize) {
      if (!last) {
        Blocks.pop_front();
        ReadPosition = 0;
      } else {
        ReadPosition = WritePosition = 0;
        break;
      }
    }
  }
  Left = DataLengthLocked();
  return done;
}

// Drains only what is buffered now in 4096-byte steps without waiting for more data, and returns
// the byte count written to Stream.
int64_t TReceiveBuffer::ReadToStream(TStream &Stream) {
  int64_t total = 0;
  uint8_t chunk[4096];
  for (;;) {
    const int n = Read(chunk, 0, sizeof chunk);
    if (n <= 0)
      break;
    Stream.Write(chunk, n);
    total += n;
  }
  return total;
}

// Timeout 0 checks once. Otherwise the event is reset under DataLock after the data check, so a
// Write that lands before the wait sets it again and is not missed. Having exactly Count bytes
// counts as success.
bool TReceiveBuffer::WaitForData(int Count, uint32_t Timeout, TScErrorCode &Reason) {
  Reason = seConnectionTimeout;
  if (Timeout == 0) {
    const bool ok = DataLength() >= Count;
    if (ok)
      Reason = seSuccess;
    return ok;
  }
  const uint32_t start = static_cast<uint32_t>(GetTickCount());
  for (;;) {
    {
      std::lock_guard<TCriticalSection> l(DataLock);
      if (DataLengthLocked() >= Count) {
        Reason = seSuccess;
        return true;
      }
      // Closed is looked at only after the length check, so bytes buffered before Close still
      // satisfy a wait.
      if (Closed) {
        Reason = seSocketClosed;
        return false;
      }
      if (GetTickInterval(start, static_cast<uint32_t>(GetTickCount())) >= Timeout)
        return false;
      DataEvent.ResetEvent();
    }
    if (DataEvent.WaitFor(Timeout) != wrSignaled)
      return false;
  }
}

uint8_t TReceiveBuffer::PeekByte(int Index) {
  std::lock_guard<TCriticalSection> l(DataLock);
  if (Index < 0 || Index >= DataLengthLocked())
    throw EScError(seNotEnoughData);
  // Index is relative to the first unread byte: with ReadPosition 16000, Index 500 and BlockSize
  // 16384, pos 16500 selects block 1, offset 116.
  const int64_t pos = static_cast<int64_t>(ReadPosition) + Index;
  return Blocks[static_cast<size_t>(pos / BlockSize)][static_cast<size_t>(pos % BlockSize)];
}

int TReceiveBuffer::IndexOf(uint8_t Value, int StartIndex) {
  std::lock_guard<TCriticalSection> l(DataLock);
  const int64_t n = DataLengthLocked();
  // A negative StartIndex searches from 0; the result is an offset into the unread data, or -1.
  for (int64_t i = std::max(0, StartIndex); i < n; ++i) {
    const int64_t pos = ReadPosition + i;
    if (Blocks[static_cast<size_t>(pos / BlockSize)][static_cast<size_t>(pos % BlockSize)] == Value)
      return static_cast<int>(i);
  }
  return -1;
}

void TReceiveBuffer::Close() {
  std::lock_guard<TCriticalSection> l(DataLock);
  Closed = true;
  // Wakes WaitForData callers, which then see Closed and stop unless enough data is already
  // buffered.
  DataEvent.SetEvent();
}

bool TReceiveBuffer::IsClosed() {
  std::lock_guard<TCriticalSection> l(DataLock);
  return Closed;
}

// ---- controller ----

TSecureController::TSecureController(TScSecurityOptions &AOptions, THandshakeLayerClass HandshakeLayerClass)
    : Options(AOptions) {
  // Done before anything here can clone an error, so EScAlertError is registered once per process
  // however many controllers exist.
  RegisterTlsExceptions();
  RecordMessage = std::make_unique<TRecordMessage>();
  RecordLayer = std::make_unique<TRecordLayer>(Options, std::move(HandshakeLayerClass));
  ReceiveBuffer = std::make_unique<TReceiveBuffer>(16384);
}

// A destructor must not throw, so any failure of the close_notify or the close is dropped.
TSecureController::~TSecureController() {
  if (!Options.DisableDisconnectOnDestroy) {
    try {
      Disconnect();
    } catch (...) {
    }
  }
}

bool TSecureController::IsClosed() {
  std::lock_guard<TCriticalSection> l(Lock);
  return Closed;
}

void TSecureController::Start() {
  // Each check fails before any bytes are exchanged. A server with AsyncReceive set returns
  // without running the handshake here.
  if (!OnSendData || !OnReceiveData)
    throw EScError(seInvalidInputArgs);
  if (Options.Protocols == 0)
    throw EScError(seNormalConnectionIsNotSupported);
  if (Options.CipherSuites.empty())
    throw EScError(seInvalidCipherAlgorithm);
  if (Options.ConnectionEnd == ceServer && !Options.OnCertificateRequest)
    throw EScError(seServerCertificateNotSpecified);
  if (Options.ConnectionEnd == ceClient || !Options.AsyncReceive)
    DoHandshake();
}

void TSecureController::Restart() {
  // Reset returns the record layer to no protection with a fresh handshake layer; Start then
  // validates the options and handshakes again.
  RecordLayer->Reset();
  Start();
}

void TSecureController::DoHandshake() {
  // IncomingLock keeps Read and ReceivePeerAlert from consuming records while the handshake does.
  // The client sends its first flight; if that fails, whatever was queued, such as an alert, is
  // still flushed before the error is rethrown.
  std::lock_guard<std::recursive_mutex> in(IncomingLock);
  if (Options.ConnectionEnd == ceClient) {
    try {
      RecordLayer->StartHandshake();
    } catch (...) {
      if (!IsClosed())
        Flush();
      throw;
    }
    Flush();
  }
  while (RecordLayer->IsHandshaking()) {
    ReadFromTransport(0);
    ProcessIncoming();
  }
  // This side's last flight could not be sent (the handshake layer counts its part done): the
  // handshake has failed, with the peer's alert or the transport's error.
  if (IsClosed())
    CheckException();
}

// With Count below 1, it reads up to ReceiveChunk only when no unconsumed bytes remain. Otherwise
// it loops until exactly Count more bytes have arrived. A result below 1 from OnReceiveData means
// the transport ended.
void TSecureController::ReadFromTransport(int Count) {
  TRecordMessage &rm = *RecordMessage;
  if (Count < 1) {
    if (rm.WriteOffset - rm.ReadOffset > 0)
      return;
    rm.EnsureCapacity(ReceiveChunk);
    if (IsClosed())
      throw EScError(seConnectionClosed);
    const int n = OnReceiveData(rm.Data, rm.WriteOffset, ReceiveChunk);
    if (n < 1)
      throw EScError(seConnectionClosed);
    rm.WriteOffset += n;
    return;
  }
  rm.EnsureCapacity(Count);
  int got = 0;
  while (got < Count) {
    if (IsClosed())
      throw EScError(seConnectionClosed);
    const int n = OnReceiveData(rm.Data, rm.WriteOffset, Count - got);
    if (n < 1)
      throw EScError(seConnectionClosed);
    rm.WriteOffset += n;
    got += n;
  }
}

TScSSLStatus TSecureController::ProcessIncoming() {
  TScSSLStatus status;
  try {
    int needed = 0;
    // Needed drives exact reads: a 5-byte header announcing 300 body bytes with 105 bytes buffered
    // gives 200, so the next read asks for 200 bytes.
    status = RecordLayer->ProcessRecords(*RecordMessage, ReceiveBuffer.get(), needed);
    while (needed > 0 && status != ssShuttedDown) {
      ReadFromTransport(needed);
      status = RecordLayer->ProcessRecords(*RecordMessage, ReceiveBuffer.get(), needed);
    }
  } catch (const EScError &e) {
    // This side's alert goes out first; when it cannot, the error in hand is still the one reported.
    const bool unsent = !IsClosed() && SendPending();
    // An alert this side sent, or a fatal one it received, ends both directions: nothing more is
    // read, and writes fail with the error.
    if (unsent || dynamic_cast<const EScAlertError *>(&e) || e.ErrorCode == seFailureAlert)
      Close(&e);
    throw;
  } catch (...) {
    if (!IsClosed())
      Flush();
    throw;
  }
  if (status == ssShuttedDown)
    PeerClosed();
  if (!IsClosed())
    Flush();
  return status;
}

// Returns true when the whole connection should end. When the handshake layer reports that the
// peer closed only its side, reading alone ends: the receive buffer closes and writes stay
// possible.
bool TSecureController::PeerClosed() {
  FCloseNotifyReceived = true;
  if (!RecordLayer->GetHandshakeLayer().PeerClosedReadSideOnly())
    return true;
  ReadEnded = true;
  ReceiveBuffer->Close();
  return false;
}

bool TSecureController::ReadSideClosed() {
  return ReadEnded && !IsClosed();
}

void TSecureController::Flush() {
  if (const std::unique_ptr<Exception> failure = SendPending())
    SendFailed(*failure);
}

std::unique_ptr<Exception> TSecureController::SendPending() {
  // The send lock keeps concurrent flushes from interleaving segments. The pipe is advanced to its
  // end even when OnSendData throws, so bytes of a failed send are never sent again, and errors
  // come back as values.
  std::lock_guard<TCriticalSection> s(RecordLayer->GetSendLock());
  try {
    TScReadResult result;
    TScPipeReader &reader = RecordLayer->GetPipeReader();
    if (!reader.TryRead(result) || !result.Sequence)
      return nullptr;
    TScSequencePosition pos = result.Sequence->GetStart();
    TScMemoryRef mem;
    try {
      while (result.Sequence->TryGetNext(pos, mem))
        if (mem.Count > 0)
          OnSendData(mem.Memory, mem.Offset, mem.Count);
    } catch (...) {
      reader.AdvanceTo(result.Sequence->GetEnd());
      throw;
    }
    reader.AdvanceTo(result.Sequence->GetEnd());
  } catch (const Exception &e) {
    return CloneTlsException(&e);
  } catch (const std::exception &e) {
    return std::make_unique<Exception>(e.what());
  }
  return nullptr;
}

void TSecureController::SendFailed(const Exception &Failure) {
  // A fatal alert from the peer explains a failed send better than the transport error, so it is
  // reported when one can be read.
  const std::unique_ptr<Exception> alert = ReceivePeerAlert(Failure);
  const Exception &reported = alert ? *alert : Failure;
  Close(&reported);
  // Closed meanwhile by the receive thread without an error (the transport ended): the failed send
  // is still to be reported to its caller.
  std::lock_guard<TCriticalSection> l(Lock);
  // Close does nothing once already closed, so the failure is stored here when the earlier close
  // carried no error.
  if (!PendingException)
    PendingException = CloneTlsException(&reported);
}

std::unique_ptr<Exception> TSecureController::ReceivePeerAlert(const Exception &) {
  // Another thread reading records meets the alert itself.
  std::unique_lock<std::recursive_mutex> in(IncomingLock, std::try_to_lock);
  if (!in.owns_lock())
    return nullptr;
  TRecordMessage &rm = *RecordMessage;
  try {
    // Bounded: a peer that goes on sending does not keep the writer here.
    for (int reads = 0; reads < 64; ++reads) {
      int needed = 0;
      if (RecordLayer->ProcessRecords(rm, ReceiveBuffer.get(), needed) == ssShuttedDown || IsClosed() ||
          !CanReadNow())
        return nullptr;
      rm.EnsureCapacity(ReceiveChunk);
      const int n = OnReceiveData(rm.Data, rm.WriteOffset, ReceiveChunk);
      if (n < 1)
        return nullptr;
      rm.WriteOffset += n;
    }
  } catch (const EScError &e) {
    // Only a received fatal alert (seFailureAlert) is returned; any other error ends the search
    // with nothing.
    if (e.ErrorCode == seFailureAlert)
      return CloneTlsException(&e);
  } catch (...) {
  }
  return nullptr;
}

int TSecureController::Write(const uint8_t *Buffer, int Offset, int Count) {
  // Errors from earlier operations are raised before any new data is queued. A Timeout of 0 during
  // a handshake fails at once with seTimeoutSession. Close sets HandshakeEvent, so a waiter wakes
  // and then sees Closed.
  CheckException();
  if (IsClosed())
    throw EScError(seConnectionClosed);
  if (RecordLayer->IsHandshaking()) {
    const uint32_t timeout = static_cast<uint32_t>(Options.Timeout);
    if (timeout == 0 || RecordLayer->HandshakeEvent.WaitFor(timeout) != wrSignaled || IsClosed())
      throw EScError(seTimeoutSession);
  }
  RecordLayer->WriteRecord(Buffer + Offset, Count, ctApplicationData);
  Flush();
  // Flush reports a send failure through PendingException instead of throwing, so it is checked
  // again here.
  CheckException();
  return Count;
}

int TSecureController::Read(uint8_t *Buffer, int Offset, int Count) {
  if (Options.BlockingRead) {
    CheckException();
    TScErrorCode reason;
    // Only a timeout throws, with code 503; a Timeout of 0 throws at once when nothing is
    // buffered. After a close, Read returns what is left, possibly 0.
    if (!ReceiveBuffer->WaitForData(1, static_cast<uint32_t>(Options.Timeout), reason) &&
        reason == seConnectionTimeout)
      throw SocketException::CreateFmt("The reading timed out after %d milliseconds", {Options.Timeout}, 503);
    const int n = ReceiveBuffer->Read(Buffer, Offset, Count);
    CheckException();
    return n;
  }
  int n = ReceiveBuffer->Read(Buffer, Offset, Count);
  // Buffered data is served first; once the read side has ended, 0 means end of data.
  if (n > 0 || ReadSideClosed())
    return n;
  std::lock_guard<std::recursive_mutex> in(IncomingLock);
  for (;;) {
    // Asks for the 5-byte record header; ProcessIncoming reads the rest of the record through
    // Needed.
    ReadFromTransport(5);
    const TScSSLStatus status = ProcessIncoming();
    n = ReceiveBuffer->Read(Buffer, Offset, Count);
    if (status == ssShuttedDown) {
      // A full close ends the connection without an error. A half close leaves writes open, and
      // any remaining bytes, possibly none, are returned.
      if (!ReadSideClosed())
        Close(nullptr);
      return n;
    }
    if (n > 0)
      return n;
  }
}

void TSecureController::Renegotiate() {
  if (IsClosed() || RecordLayer->IsHandshaking())
    throw EScError(seInvalidOperation);
  RecordLayer->Renegotiate();
  Flush();
  CheckException();
}

// On a closed connection this returns quietly after raising any stored error; a handshake in
// progress is refused.
void TSecureController::Shutdown() {
  CheckException();
  if (IsClosed())
    return;
  if (RecordLayer->IsHandshaking())
    throw EScError(seInvalidOperation);
  RecordLayer->Shutdown();
  Flush();
  // The peer had already ended its direction (TLS 1.3): both have now ended.
  if (ReadEnded)
    Close(nullptr);
}

void TSecureController::Close(const Exception *E) {
  std::function<void(TObject *)> onClose;
  {
    std::lock_guard<TCriticalSection> l(Lock);
    // Only the first close counts, so its error is the one kept. OnClose is copied under Lock and
    // run outside it, and its exceptions are dropped.
    if (Closed)
      return;
    Closed = true;
    PendingException = CloneTlsException(E);
    onClose = OnClose;
  }
  if (onClose) {
    try {
      onClose(this);
    } catch (...) {
    }
  }
  // Ends the handshake state and wakes any Write waiting on HandshakeEvent, then wakes readers
  // waiting for data.
  RecordLayer->SetHandshaking(false);
  RecordLayer->HandshakeEvent.SetEvent();
  ReceiveBuffer->Close();
}

void TSecureController::Disconnect() {
  // A peer that ended only its own direction (TLS 1.3) is still owed this side's close_notify.
  if (ReadSideClosed()) {
    try {
      RecordLayer->Shutdown();
      Flush();
    } catch (...) {
    }
  }
  Close(nullptr);
  // OnClose is cleared before it runs, so a Disconnect made from inside the handler does not run
  // it again.
  if (OnClose) {
    auto onClose = OnClose;
    OnClose = nullptr;
    onClose(this);
  }
}

bool TSecureController::HasPendingException() {
  std::lock_guard<TCriticalSection> l(Lock);
  return PendingException != nullptr;
}

void TSecureController::CheckException() {
  std::unique_ptr<Exception> e;
  {
    std::lock_guard<TCriticalSection> l(Lock);
    // Moving the error out means each stored error is raised only once; later calls see nothing.
    e = std::move(PendingException);
  }
  if (e)
    RaiseClone(*e);
}

} // namespace bigcommerce
