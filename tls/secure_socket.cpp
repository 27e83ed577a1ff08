// Secure connections over a transport or over application callbacks.
#include "tls/secure_socket.h"

#include <cerrno>
#include <limits>

#include "foundation/thread_utils.h"
#include "net/http_tunnel.h"
#include "net/tcp_transport.h"
#include "net/transport_options.h"
#include "tls/client_handshake_layer.h"

namespace bigcommerce {

// Empty until the server side registers a layer; StartHandshake then refuses a server-end
// connection with seServerCertificateNotSpecified.
THandshakeLayerClass TCustomSecureConnection::ServerHandshakeLayerClass;

namespace {
// The controller whose receive completion runs on this thread, if any.
thread_local const TSecureSocketController *CompletingReceive = nullptr;
} // namespace

// ---- TCustomSecureConnection ----

TCustomSecureConnection::TCustomSecureConnection() : Options(std::make_unique<TScSecurityOptions>()) {}

// The controller holds a reference to *Options and callbacks that capture this, so it is released
// here, before any member is destroyed.
TCustomSecureConnection::~TCustomSecureConnection() {
  Controller.reset();
}

// Timeout keeps seconds, with INT32_MAX standing for no limit, while Options->Timeout keeps
// milliseconds clamped to INT32_MAX. For example, 30 becomes 30000 ms, and 0 becomes 2147483647 s,
// whose millisecond value overflows and is clamped. An unchanged value returns early, and
// TSecureSocket::SetTimeout relies on that to skip its transport update.
void TCustomSecureConnection::SetTimeout(int32_t Seconds) {
  // 0 or less is no limit.
  const int32_t stored = Seconds <= 0 ? 2147483647 : Seconds;
  if (stored == Timeout)
    return;
  Timeout = stored;
  const int64_t ms = static_cast<int64_t>(stored) * 1000;
  Options->Timeout = ms > 2147483647 ? 2147483647 : static_cast<int32_t>(ms);
}

// A live controller is restarted in place. Otherwise a new one is built and wired, and if anything
// throws, the error is kept for GetLastException, the controller is dropped so the next call
// builds afresh, and the exception propagates.
void TCustomSecureConnection::StartHandshake() {
  if (Controller) {
    Controller->Restart();
    return;
  }
  LastException.reset();
  try {
    THandshakeLayerClass layer;
    if (Options->ConnectionEnd == ceServer) {
      if (!ServerHandshakeLayerClass)
        throw EScError(seServerCertificateNotSpecified);
      layer = ServerHandshakeLayerClass;
    } else {
      layer = &TClientHandshakeLayer::Create;
    }
    Controller = CreateController(layer);
    // The controller reaches the carrier only through these virtuals, so each subclass decides
    // where raw bytes go and come from.
    Controller->OnSendData = [this](const uint8_t *B, int O, int C) { WriteRaw(B, O, C); };
    Controller->OnReceiveData = [this](TBytes &B, int O, int C) { return ReadRaw(B, O, C); };
    Controller->OnClose = [this](TObject *) { CloseTransport(); };
    // Installed before Start so that data decrypted during or right after the handshake already
    // notifies the application.
    if (OnAsyncReceive)
      Controller->GetReceiveBuffer().OnDataReceived = OnAsyncReceive;
    Controller->Start();
  } catch (const Exception &e) {
    KeepException(e);
    Controller.reset();
    throw;
  }
}

// Kept for controllers built later, and applied at once to the current controller's receive
// buffer.
void TCustomSecureConnection::SetOnAsyncReceive(const std::function<void(TObject *)> &Callback) {
  OnAsyncReceive = Callback;
  if (Controller)
    Controller->GetReceiveBuffer().OnDataReceived = Callback;
}

int64_t TCustomSecureConnection::GetAvailable() {
  return Controller ? Controller->DataLength() : 0;
}

// Waits for at least one decrypted byte; without a controller the answer is false at once.
bool TCustomSecureConnection::WaitForData(int Milliseconds) {
  return Controller && Controller->WaitForData(1, static_cast<uint32_t>(Milliseconds));
}

// Errors of the close exchange are swallowed, and nothing is sent unless the transport is
// connected.
void TCustomSecureConnection::Shutdown() {
  try {
    if (IsConnected() && Controller)
      Controller->Shutdown();
  } catch (...) {
  }
}

// Falls back to the controller's pending failure, cloned once and cached until the next WriteData
// or ReadData clears LastException.
const Exception *TCustomSecureConnection::GetLastException() {
  if (!LastException && Controller && Controller->GetPendingException())
    LastException = CloneTlsException(Controller->GetPendingException());
  return LastException.get();
}

// In clear mode the bytes go straight to the carrier and the whole Count is reported as written.
int TCustomSecureConnection::WriteData(const uint8_t *Buffer, int Offset, int Count) {
  if (!IsSecure) {
    WriteRaw(Buffer, Offset, Count);
    return Count;
  }
  LastException.reset();
  // A connection the peer ended with an alert reports the alert rather than the closed transport.
  if (!Controller || (!IsConnected() && !Controller->HasPendingException()))
    throw SocketException("Socket error");
  try {
    return Controller->Write(Buffer, Offset, Count);
  } catch (const Exception &e) {
    KeepException(e);
    throw;
  }
}

// In clear mode the bytes come through a temporary buffer, and only a positive count is copied
// into Buffer. Without a controller the secure path returns 0 rather than throwing.
int TCustomSecureConnection::ReadData(uint8_t *Buffer, int Offset, int Count) {
  if (!IsSecure) {
    TBytes tmp(static_cast<size_t>(Count));
    const int n = ReadRaw(tmp, 0, Count);
    if (n > 0)
      std::memcpy(Buffer + Offset, tmp.data(), static_cast<size_t>(n));
    return n;
  }
  LastException.reset();
  if (!Controller)
    return 0;
  try {
    return Controller->Read(Buffer, Offset, Count);
  } catch (const Exception &e) {
    KeepException(e);
    throw;
  }
}

// Stops at Count bytes, at a read returning less than 1, or once Options->Timeout ms have passed.
// The time is checked only after a successful read, so a single read is never cut short here. For
// example, reads of 60 and 40 bytes with Count 100 return 100.
int TCustomSecureConnection::ReadFull(uint8_t *Buffer, int Offset, int Count) {
  const int64_t start = GetTickCount();
  int total = 0;
  while (total < Count) {
    const int n = ReadData(Buffer, Offset + total, Count - total);
    if (n < 1)
      break;
    total += n;
    if (GetTickCount() - start > Options->Timeout)
      break;
  }
  return total;
}

void TCustomSecureConnection::Renegotiate() {
  if (!IsConnected() || !Controller)
    throw EScError(seConnectionNotSecure);
  Controller->Renegotiate();
}

// Turning security on while connected runs the handshake at once; IsSecure is set only afterwards,
// so a failed handshake leaves it false. When not connected, Connect starts the handshake later.
// Turning it off only clears the flag.
void TCustomSecureConnection::SetIsSecure(bool Value) {
  if (Value == IsSecure)
    return;
  if (Value && IsConnected())
    StartHandshake();
  IsSecure = Value;
}

// ---- TSecureSocketController ----

TSecureSocketController::~TSecureSocketController() {
  // Runs only when a receive was begun, and waits for it to stop so ReceiveCompleted cannot run on
  // a destroyed object. Errors are ignored.
  if (Vio && Options.AsyncReceive && ReceiveBegun) {
    try {
      Vio->StopAsyncReceive();
      Vio->WaitForAsyncStop();
    } catch (...) {
    }
  }
}

// The base Start runs the handshake on this thread; the receive loop starts only after it
// succeeds. OnDataTaken is hooked first so that a paused receive can resume.
void TSecureSocketController::Start() {
  try {
    TSecureController::Start();
    if (Options.AsyncReceive) {
      GetReceiveBuffer().OnDataTaken = [this](int64_t Left) { DataTaken(Left); };
      BeginNextReceive();
    }
  } catch (const Exception &e) {
    Close(&e);
    throw;
  }
}

// CompletingReceive is set only for the duration of ReceiveCompleted on its own thread. A send
// failing inside that completion is therefore treated as being on the receiving thread, which may
// read for itself.
bool TSecureSocketController::ReceivesElsewhere() const {
  return Options.AsyncReceive && ReceiveBegun && CompletingReceive != this;
}

// A zero-millisecond wait probes the transport without blocking; any error there counts as no
// data.
bool TSecureSocketController::CanReadNow() {
  if (!Vio || ReceivesElsewhere())
    return false;
  try {
    return Vio->WaitForData(0);
  } catch (...) {
    return false;
  }
}

std::unique_ptr<Exception> TSecureSocketController::ReceivePeerAlert(const Exception &Failure) {
  if (!ReceivesElsewhere())
    return TSecureController::ReceivePeerAlert(Failure);
  // The receive thread reads the peer's records. A peer that has reset the connection has nothing
  // more to send: the receive thread meets what came before the reset (an alert, if the peer sent
  // one) or the reset itself at once and closes the connection with it; this thread waits for that.
  // A send that failed otherwise (a time-out) is reported as it is.
  const auto *socketError = dynamic_cast<const SocketException *>(&Failure);
  // Only a broken pipe or a reset means the receive thread is about to meet the peer's last
  // records; any other code is reported as it is.
  if (!socketError || (socketError->ErrorCode != EPIPE && socketError->ErrorCode != ECONNRESET))
    return nullptr;
  {
    // A paused receive thread is not reading, so nothing would close the buffer and the wait would
    // only run to its time-out.
    std::lock_guard<TCriticalSection> g(PauseLock);
    if (Paused)
      return nullptr;
  }
  // No amount of data satisfies the wait: it ends when the receive buffer closes with the connection.
  TScErrorCode reason;
  // Bounded by Options.Timeout ms, and the reason is ignored. What the receive thread found is
  // reported through its own Close, not through this return value.
  ReceiveBuffer->WaitForData(std::numeric_limits<int>::max(), static_cast<uint32_t>(Options.Timeout), reason);
  return nullptr;
}

// Room for ReceiveChunk bytes is ensured after WriteOffset, and ReceiveBegun is set before the
// receive is posted so the destructor knows to stop it.
void TSecureSocketController::BeginNextReceive() {
  TRecordMessage &rm = GetRecordMessage();
  rm.EnsureCapacity(ReceiveChunk);
  ReceiveBegun = true;
  IScAsyncResultPtr result;
  Vio->BeginReceive(result, rm.Data, rm.WriteOffset, ReceiveChunk, nullptr,
                    AsyncCallback::Of<&TSecureSocketController::ReceiveCompleted>(this));
}

void TSecureSocketController::ReceiveCompleted(const IScAsyncResultPtr &Result) {
  // Sets the thread-local marker for this completion; the destructor clears it on every return or
  // throw.
  struct TCompleting {
    explicit TCompleting(const TSecureSocketController *C) { CompletingReceive = C; }
    ~TCompleting() { CompletingReceive = nullptr; }
  } completing(this);
  try {
    const int n = Vio->EndReceive(Result);
    TRecordMessage &rm = GetRecordMessage();
    if (n <= 0) {
      // The transport ended without close_notify: CloseNotifyReceived stays false for the reader.
      Close(nullptr);
      return;
    }
    // The received bytes extend the record buffer; ProcessRecords below consumes whole records
    // into ReceiveBuffer.
    rm.WriteOffset += n;
    TScSSLStatus status = ssMessageIncomplete;
    bool over = false;
    {
      int needed = 0;
      status = RecordLayer->ProcessRecords(rm, ReceiveBuffer.get(), needed);
      if (status == ssShuttedDown) {
        over = PeerClosed();
        // Unless told to keep the socket, a TLS 1.3 peer's close_notify is answered and the socket
        // closed here as in the earlier versions.
        if (!over && !Options.DisableCloseSocketOnShutdownAlert)
          RecordLayer->Shutdown();
      }
      // Sends what processing queued (handshake replies or the close_notify answer) unless the
      // connection is already closed.
      if (!IsClosed())
        Flush();
    }
    if (status == ssShuttedDown && !Options.DisableCloseSocketOnShutdownAlert)
      Close(nullptr);
    if (IsClosed())
      return;
    // The socket was kept after shutdown: any bytes past the close_notify are an error; otherwise
    // receiving simply stops.
    if (status == ssShuttedDown) {
      if (rm.WriteOffset > rm.ReadOffset)
        throw EScError(seDataSentAfterShutdown);
      Vio->StopAsyncReceive();
      return;
    }
    {
      // Checked under the same lock DataTaken uses, so a reader draining the buffer between this
      // check and setting Paused cannot go unnoticed. For example, 5 MB waiting is more than
      // PauseAbove (4194304), so receiving pauses.
      std::lock_guard<TCriticalSection> g(PauseLock);
      if (GetReceiveBuffer().DataLength() > PauseAbove) {
        Paused = true;
        return;
      }
    }
    BeginNextReceive();
  } catch (const Exception &e) {
    // This side's alert goes out first; when it cannot, the error in hand is still the one reported.
    if (!IsClosed())
      SendPending();
    Close(&e);
  } catch (const std::exception &e) {
    Exception copy(e.what());
    Close(&copy);
  }
}

// Called on the reader's thread after each read. Receiving resumes only when it is paused and Left
// is at most ResumeBelow (1048576): 2 MB left keeps it paused, while 1048576 resumes it. Clearing
// Paused under the lock lets exactly one caller restart it.
void TSecureSocketController::DataTaken(int64_t Left) {
  {
    std::lock_guard<TCriticalSection> g(PauseLock);
    if (!Paused || Left > ResumeBelow)
      return;
    Paused = false;
  }
  if (IsClosed())
    return;
  try {
    BeginNextReceive();
  } catch (const Exception &e) {
    Close(&e);
  }
}

// ---- TSecureSocket ----

TSecureSocket::TSecureSocket(const THttpOptions *HttpOptions, const TProxyOptions *ProxyOptions,
                             const std::string &UserAgent, const std::string &HostName, int32_t Port,
                             TIPVersion IPVersion, bool TransportFlag) {
  // TransportFlag turns on both blocking reads and the asynchronous receive loop. The transport is
  // an HTTP tunnel when the HTTP options enable it, otherwise TCP, and this socket owns it.
  Options->BlockingRead = TransportFlag;
  Options->AsyncReceive = TransportFlag;
  if (HttpOptions && HttpOptions->Enabled)
    Vio = new TCRVioHttp(nullptr, HttpOptions, ProxyOptions, HostName, Port, IPVersion);
  else
    Vio = new TCRVioTcp(ProxyOptions, UserAgent, HostName, Port, IPVersion);
  OwnsVio = true;
}

TSecureSocket::TSecureSocket(TCRVio *AVio, bool AOwnsVio) : Vio(AVio), OwnsVio(AOwnsVio) {}

// The controller goes before the transport is deleted, because it holds the same pointer and may
// still be stopping a receive on it.
TSecureSocket::~TSecureSocket() {
  try {
    Close();
  } catch (...) {
  }
  TCRVio *vio = Vio;
  Controller.reset();
  Vio = nullptr;
  if (OwnsVio)
    delete vio;
}

// The transport is told only when the stored value changed, and it gets 0 for no limit rather than
// INT32_MAX, for both receive and send.
void TSecureSocket::SetTimeout(int32_t Seconds) {
  const int32_t before = Timeout;
  TCustomSecureConnection::SetTimeout(Seconds);
  if (Timeout != before && Vio) {
    Vio->SetTimeout(Seconds <= 0 ? 0 : Seconds);
    Vio->SetSendTimeout(Seconds <= 0 ? 0 : Seconds);
  }
}

// Switches off the transport's own data notification, which SetOnAsyncReceive installs only while
// there is no controller, before the controller starts reading the transport.
void TSecureSocket::StartHandshake() {
  if (Vio)
    Vio->SetAsyncReceive(false);
  TCustomSecureConnection::StartHandshake();
}

void TSecureSocket::OnVioClosed(TObject *) {
  if (CloseHandler)
    CloseHandler(this);
}

void TSecureSocket::OnVioData(TObject *) {
  if (OnAsyncReceive)
    OnAsyncReceive(this);
}

// Transport close events reach the handler through OnVioClosed with this socket as sender; an
// empty handler detaches them.
void TSecureSocket::SetOnClose(const std::function<void(TObject *)> &Handler) {
  CloseHandler = Handler;
  if (Vio)
    Vio->SetOnClose(Handler ? TNotifyEvent::Of<&TSecureSocket::OnVioClosed>(this) : TNotifyEvent());
}

// With a controller, notification follows decrypted data in the receive buffer. Without one it
// follows raw transport data, and the transport's async receive stays on only while a callback is
// set.
void TSecureSocket::SetOnAsyncReceive(const std::function<void(TObject *)> &Callback) {
  OnAsyncReceive = Callback;
  if (Controller) {
    Controller->GetReceiveBuffer().OnDataReceived = Callback;
    return;
  }
  if (!Vio)
    return;
  Vio->OnAsyncReceive = Callback ? TNotifyEvent::Of<&TSecureSocket::OnVioData>(this) : TNotifyEvent();
  Vio->SetAsyncReceive(static_cast<bool>(Callback));
}

std::unique_ptr<TSecureController> TSecureSocket::CreateController(THandshakeLayerClass LayerClass) {
  // The controller shares the transport pointer but does not own it.
  auto c = std::make_unique<TSecureSocketController>(*Options, std::move(LayerClass));
  c->SetVio(Vio);
  return c;
}

// Loops until all Count bytes are out. A failure carries the transport's text and error code when
// there is text, which is how ReceivePeerAlert can recognise EPIPE or ECONNRESET.
void TSecureSocket::WriteRaw(const uint8_t *Buffer, int Offset, int Count) {
  int sent = 0;
  while (sent < Count) {
    const int n = Vio->Write(TByteSpan(const_cast<uint8_t *>(Buffer) + Offset, static_cast<size_t>(Count)), sent,
                             Count - sent);
    if (n <= 0) {
      const std::string text = Vio->LastError;
      if (!text.empty())
        throw SocketException(text, Vio->LastErrorCode);
      throw EScError(seCannotWriteSocketData);
    }
    sent += n;
  }
}

void TSecureSocket::CloseTransport() {
  if (Vio)
    Vio->Close();
}

// Never waits. A result of 0 or less with no error text is passed back as it is, meaning nothing
// is available yet.
int TSecureSocket::ReadRaw(TBytes &Buffer, int Offset, int Count) {
  const int n = Vio->ReadNoWait(SpanOf(Buffer), Offset, Count);
  if (n <= 0) {
    const std::string text = Vio->LastError;
    if (!text.empty())
      throw SocketException(text, Vio->LastErrorCode);
  }
  return n;
}

int64_t TSecureSocket::GetAvailable() {
  if (IsSecure)
    return Controller ? Controller->DataLength() : 0;
  // In clear mode the answer is 1 or 0, not a byte count.
  return Vio->HasData() ? 1 : 0;
}

bool TSecureSocket::IsConnected() {
  return Vio && Vio->GetConnected();
}

bool TSecureSocket::HasData() {
  if (Controller)
    return Controller->DataLength() > 0;
  // Without a controller this reports whether the transport is connected, not whether bytes wait.
  return Vio->GetConnected();
}

void TSecureSocket::Connect(TScCancellationToken *Token) {
  Controller.reset();
  LastException.reset();
  // The transport's Close is registered with the token, so cancelling interrupts Connect. It is
  // unregistered on both paths, and cancellation is raised in preference to the connect error.
  if (Token) {
    const TMethod closer = TMethod::Of<&TCRVio::Close>(Vio);
    Token->Register(closer);
    try {
      Vio->Connect();
    } catch (...) {
      Token->Unregister(closer);
      Token->ThrowIfCancellationRequested();
      throw;
    }
    Token->Unregister(closer);
    Token->ThrowIfCancellationRequested();
  } else {
    Vio->Connect();
  }
  if (IsSecure)
    StartHandshake();
}

bool TSecureSocket::WaitForData(int Milliseconds) {
  if (IsSecure)
    return TCustomSecureConnection::WaitForData(Milliseconds);
  return Vio->WaitForData(Milliseconds);
}

void TSecureSocket::SetBindAddress(const std::string &Address) {
  if (auto *tcp = dynamic_cast<TCRVioTcp *>(Vio); tcp && !Address.empty()) {
    tcp->SetBindAddress(Address);
    tcp->Bind();
  }
}

void TSecureSocket::SetSocketOption(int32_t Level, int32_t Name, int32_t Value) {
  if (auto *tcp = dynamic_cast<TCRVioTcp *>(Vio))
    tcp->SetSocketOption(Level, Name, Value);
}

std::string TSecureSocket::GetLocalAddress() {
  auto *tcp = dynamic_cast<TCRVioTcp *>(Vio);
  return tcp ? tcp->GetLocalAddress() : std::string();
}

int32_t TSecureSocket::GetLocalPort() {
  auto *tcp = dynamic_cast<TCRVioTcp *>(Vio);
  return tcp ? tcp->GetLocalPort() : 0;
}

std::string TSecureSocket::GetRemoteAddress() {
  auto *tcp = dynamic_cast<TCRVioTcp *>(Vio);
  return tcp ? tcp->GetRemoteAddress() : std::string();
}

int32_t TSecureSocket::GetRemotePort() {
  auto *tcp = dynamic_cast<TCRVioTcp *>(Vio);
  return tcp ? tcp->GetRemotePort() : 0;
}

void TSecureSocket::Shutdown() {
  if (IsSecure) {
    TCustomSecureConnection::Shutdown();
    return;
  }
  try {
    if (Vio->GetConnected())
      Vio->Shutdown();
  } catch (...) {
  }
}

// With a controller, closing goes through its Disconnect; without one the transport is closed
// directly. A failure is kept for GetLastException and rethrown.
void TSecureSocket::Close() {
  LastException.reset();
  try {
    if (Controller)
      Controller->Disconnect();
    else if (Vio)
      Vio->Close();
  } catch (const Exception &e) {
    KeepException(e);
    throw;
  }
}

const Exception *TSecureSocket::GetLastException() {
  const Exception *e = TCustomSecureConnection::GetLastException();
  // In clear mode the transport's last error text, if any, becomes the reported exception.
  if (!e && !IsSecure && Vio) {
    const std::string text = Vio->LastError;
    if (!text.empty()) {
      LastException = std::make_unique<SocketException>(text, Vio->LastErrorCode);
      e = LastException.get();
    }
  }
  return e;
}

// ---- TSecureConnection ----

TSecureConnection::~TSecureConnection() {
  try {
    Close();
  } catch (...) {
  }
  Controller.reset();
}

void TSecureConnection::StartHandshake() {
  // Both callbacks are checked before any controller exists, so a missing one fails with its name
  // instead of part-way through the handshake.
  if (!OnSendDataToTarget)
    throw EScError::CreateFmt(seEventHandlerNotDefined, {std::string("OnSendDataToTarget")});
  if (!OnReceiveDataFromSource)
    throw EScError::CreateFmt(seEventHandlerNotDefined, {std::string("OnReceiveDataFromSource")});
  TCustomSecureConnection::StartHandshake();
}

std::unique_ptr<TSecureController> TSecureConnection::CreateController(THandshakeLayerClass LayerClass) {
  return std::make_unique<TSecureController>(*Options, std::move(LayerClass));
}

void TSecureConnection::WriteRaw(const uint8_t *Buffer, int Offset, int Count) {
  if (!OnSendDataToTarget)
    throw EScError::CreateFmt(seEventHandlerNotDefined, {std::string("OnSendDataToTarget")});
  // The bytes are copied into a new buffer, so the callback always sees them from index 0.
  OnSendDataToTarget(TBytes(Buffer + Offset, static_cast<size_t>(Count)), 0, Count);
}

// The controller's close callback, which is what leads here, is cleared before the application's
// OnClose runs.
void TSecureConnection::CloseTransport() {
  if (Controller)
    Controller->OnClose = nullptr;
  if (OnClose)
    OnClose(this);
}

int TSecureConnection::ReadRaw(TBytes &Buffer, int Offset, int Count) {
  if (!OnReceiveDataFromSource)
    throw EScError::CreateFmt(seEventHandlerNotDefined, {std::string("OnReceiveDataFromSource")});
  return OnReceiveDataFromSource(Buffer, Offset, Count);
}

void TSecureConnection::Connect(TScCancellationToken *Token) {
  Controller.reset();
  LastException.reset();
  if (OnConnect)
    OnConnect(this);
  // Connected becomes true only after OnConnect returns; the token is checked only after that,
  // since there is no transport call to interrupt.
  Connected = true;
  if (Token)
    Token->ThrowIfCancellationRequested();
  if (IsSecure)
    StartHandshake();
}

void TSecureConnection::Close() {
  LastException.reset();
  // Cleared first, so IsConnected is false throughout Disconnect even when it throws.
  Connected = false;
  try {
    if (Controller)
      Controller->Disconnect();
    else if (OnClose)
      OnClose(this);
  } catch (const Exception &e) {
    KeepException(e);
    throw;
  }
}

} // namespace bigcommerce
