// The WebSocket client: opening handshake over the HTTP client, sending, the receive path on the
// connection's receive thread, the closing handshake, event delivery and the release of the connection.
#include "messaging/websocket_client.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "crypto/hash_algorithm.h"
#include "crypto/os_random.h"
#include "foundation/base64.h"
#include "foundation/framework_exceptions.h"
#include "messaging/websocket_interval_thread.h"
#include "net/exception_clone.h"
#include "net/http_request.h"
#include "net/http_response.h"
#include "rtl/format.h"
#include "rtl/startup.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Registers WebSocketException at the messaging start-up stage, so the exception cloning used on
// the receive path can copy it with its class.
BC_STARTUP(
    ScWebSocketClient, sbMessaging + 20, [] { RegisterExceptionClass<WebSocketException>(); }, nullptr);

namespace {

// The fixed GUID of the WebSocket protocol: it is appended to the client key before the SHA-1 hash
// that gives the expected Sec-WebSocket-Accept.
const char *const kAcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Payload bytes still missing from a frame from which on they are read straight into the frame.
constexpr size_t kDirectReadMin = 4096;
// Size of the receive buffer, set once in the constructor; ReceiveAvailable reads into it whenever
// a frame is not long enough for a direct read.
constexpr size_t kReceiveChunk = 65536;

[[noreturn]] void RaiseClosed() {
  throw WebSocketException("The operation is not allowed when the client is closed");
}

[[noreturn]] void RaiseInvalidArgument(const char *name) {
  throw WebSocketException(Format("Invalid input argument: %s", {name}));
}

// Reads what is there without blocking: bytes the connection already buffered are handed out on their
// own, since a read past them would wait on the socket.
int32_t ReadAvailable(TScSecureConnection *conn, uint8_t *buffer, size_t count) {
  // The count is capped at INT32_MAX for Read's int32 argument, then at the buffered bytes. For
  // example, asking for 65536 with 300 buffered reads just 300. A result of zero or less raises
  // the connection's error, so the value returned is always positive.
  size_t n = std::min<size_t>(count, INT32_MAX);
  if (conn->BufferedCount() > 0)
    n = std::min<size_t>(n, static_cast<size_t>(conn->BufferedCount()));
  int32_t got = conn->Read(buffer, 0, static_cast<int32_t>(n));
  if (got <= 0)
    conn->RaiseLastError();
  return got;
}

// A copy of a receive failure with its class (the WebSocket exception also before start-up has
// registered it for copying).
std::unique_ptr<Exception> CopyFailure(const Exception *e) {
  // Keeps the WebSocketException class, and with it its CloseCode, when the stored failure is
  // copied; any other class goes through CloneException.
  if (auto *w = dynamic_cast<const WebSocketException *>(e))
    return std::make_unique<WebSocketException>(*w);
  return CloneException(e);
}

// Throws a copy that keeps the failure's class, so callers of Connect can catch WebSocketException
// and read its close code.
[[noreturn]] void RaiseFailure(const Exception &e) {
  if (auto *w = dynamic_cast<const WebSocketException *>(&e))
    throw WebSocketException(*w);
  RaiseClone(e);
}

[[noreturn]] void RaiseNoData() {
  throw WebSocketException("There is no enough data to read");
}

uint32_t Tick32() {
  return static_cast<uint32_t>(GetTickCount());
}

// A negative timeout means wait without end: -1 gives INFINITE, and 5000 stays 5000 ms.
uint32_t WaitMs(int32_t timeout) {
  return timeout < 0 ? INFINITE : static_cast<uint32_t>(timeout);
}

// True when list, cut at commas into trimmed items, holds value (without regard to case).
bool ListHolds(const std::string &list, const std::string &value) {
  // Checks a single value the server chose against the list the client offered. For example, the
  // offer "chat, superchat" holds "SuperChat". A server value that itself contains commas matches
  // only if one offered item equals the whole value.
  for (const auto &item : TScHttpParser::Split(list, ','))
    if (SameText(item, value))
      return true;
  return false;
}

// Runs an application handler; its failure goes to the background-failure handler instead of the
// thread that delivers the event.
template <class F> void RunHandler(F &&f) {
  // Every exception, not only Exception, is caught, so a failing handler never unwinds into the
  // receive thread or into the event pump.
  try {
    f();
  } catch (...) {
    ReportBackgroundException(std::current_exception());
  }
}

} // namespace

// --- creation and destruction -------------------------------------------------------------------------

TScWebSocketClient::TScWebSocketClient(TComponent *owner) : TComponent(owner) {
  // The receive buffer is sized once here; ReceiveAvailable fills it and never grows it.
  receiveBuffer_.SetLength(kReceiveChunk);
}

TScWebSocketClient::TScWebSocketClient(const std::string &requestUri) : TScWebSocketClient(nullptr) {
  SetRequestUri(requestUri);
}

// The order matters. First destroying_ stops message delivery. Then the interval thread is
// terminated and woken, and a running HTTP exchange is aborted; both happen before the thread is
// joined, since the thread may be blocked inside a reconnecting Connect. Only then is the
// connection dropped and any queued event cancelled.
TScWebSocketClient::~TScWebSocketClient() {
  // Queued message deliveries are dropped, and a delivery running now is the last one.
  destroying_ = true;
  {
    std::lock_guard<TCriticalSection> g(framesLock_);
    pendingMessages_.clear();
  }
  // A reconnection in progress ends now rather than at its time-out.
  {
    std::lock_guard<TCriticalSection> g(stateLock_);
    if (intervalThread_) {
      intervalThread_->Terminate();
      intervalThread_->Wake();
    }
  }
  // The exchange is aborted before the join in StopIntervalThread, which would otherwise wait
  // until the request timed out.
  AbortAttempt();
  StopIntervalThread();
  // Closed is set before the connection is dropped, so frames processed during the drop are
  // ignored by ProcessFrame.
  state_ = sClosed;
  try {
    DropConnection();
  } catch (...) {
    // nobody to report to from a destructor
  }
  // No delivery queued for this client may run once it is gone, message deliveries included.
  CancelAsyncEvent(TMethod::Of<&TScWebSocketClient::CallAfterDisconnect>(this));
  CancelAsyncEvent(TMethod::Of<&TScWebSocketClient::CallConnectFail>(this));
  CancelAsyncEvent(TMethod::Of<&TScWebSocketClient::CallOnAsyncError>(this));
  CancelAsyncEvent(TMethod::Of<&TScWebSocketClient::CallOnControlMessage>(this));
  CancelAsyncEvent(TMethod::Of<&TScWebSocketClient::CallOnMessage>(this));
}

void TScWebSocketClient::AbortAttempt() {
  // Runs under attemptLock_, the lock AttemptEnd takes to clear the pointer, so the request
  // aborted here is still alive.
  std::lock_guard<TCriticalSection> g(attemptLock_);
  if (attemptRequest_)
    attemptRequest_->Abort();
}

void TScWebSocketClient::StopIntervalThread() {
  // The thread is taken out under stateLock_ but destroyed outside it: destroying it waits for the
  // thread, and the thread itself may be waiting for stateLock_ inside Connect.
  std::unique_ptr<TScWSConnectionIntervalThread> thread;
  {
    std::lock_guard<TCriticalSection> g(stateLock_);
    thread = std::move(intervalThread_);
  }
  thread.reset(); // tells it to terminate, wakes it and waits for it
}

// --- properties ---------------------------------------------------------------------------------------

void TScWebSocketClient::CheckInactive() const {
  // Settings can be changed only while the client is Closed or Aborted.
  TScWebSocketState s = state_;
  if (s != sClosed && s != sAborted)
    throw WebSocketException("Changing an option is not allowed when the client is open");
}

TScWebSocketState TScWebSocketClient::State() const {
  return state_;
}

int32_t TScWebSocketClient::CloseStatusCodeValue() const {
  std::lock_guard<TCriticalSection> g(stateLock_);
  return closeStatusCode_;
}

TScWebSocketCloseStatus TScWebSocketClient::CloseStatus() const {
  return CloseStatusFromCode(CloseStatusCodeValue());
}

std::string TScWebSocketClient::CloseStatusDescription() const {
  std::lock_guard<TCriticalSection> g(stateLock_);
  return closeStatusDescription_;
}

std::string TScWebSocketClient::AcceptedSubProtocol() const {
  std::lock_guard<TCriticalSection> g(stateLock_);
  return acceptedSubProtocol_;
}

std::string TScWebSocketClient::AcceptedExtensions() const {
  std::lock_guard<TCriticalSection> g(stateLock_);
  return acceptedExtensions_;
}

std::string TScWebSocketClient::Key() const {
  std::lock_guard<TCriticalSection> g(stateLock_);
  return key_;
}

// Read under sendLock_, the lock under which connection_ is set and cleared.
bool TScWebSocketClient::IsSecure() const {
  std::lock_guard<TCriticalSection> g(sendLock_);
  return connection_ && connection_->GetIsSecure();
}

void TScWebSocketClient::SetRequestUri(const std::string &value) {
  // Setting the current value again returns before the state check, so it is allowed while the
  // client is open.
  if (value == requestUri_)
    return;
  CheckInactive();
  requestUri_ = value;
}

void TScWebSocketClient::SetEventsCallMode(TScEventCallMode value) {
  if (value == eventsCallMode_)
    return;
  CheckInactive();
  eventsCallMode_ = value;
}

void TScWebSocketClient::SetProxy(const TScWebProxy &value) {
  // Compares identity, not contents: assigning the client's own proxy object is a no-op.
  if (&value == &proxy_)
    return;
  CheckInactive();
  proxy_.Assign(&value);
}

void TScWebSocketClient::SetSSLOptions(std::shared_ptr<const TScSSLClientOptions> value) {
  // Options are compared by pointer, so the same shared options object can be set again while the
  // client is open.
  if (value == sslOptions_)
    return;
  CheckInactive();
  sslOptions_ = std::move(value);
}

void TScWebSocketClient::ApplyTimeout(int32_t seconds) {
  // The held reference keeps the connection alive if DropConnection runs at the same time; it is
  // released on both the failure path and the normal path.
  if (TScSecureConnection *conn = HoldConnection()) {
    try {
      conn->SetTimeout(seconds);
    } catch (...) {
      TCRWebHandler::Release(conn);
      throw;
    }
    TCRWebHandler::Release(conn);
  }
}

void TScWebSocketClient::AssignTo(TPersistent *dest) const {
  // A destination that is not a WebSocket client falls back to the base class. The setters run
  // CheckInactive, so assigning to an open client throws.
  auto *d = dynamic_cast<TScWebSocketClient *>(dest);
  if (!d)
    return TComponent::AssignTo(dest);
  d->SetRequestUri(requestUri_);
  d->SetEventsCallMode(eventsCallMode_);
  d->options_.Assign(&options_);
  d->SetProxy(proxy_);
  d->SetSSLOptions(sslOptions_);
  d->heartBeatOptions_.Assign(&heartBeatOptions_);
  d->watchDogOptions_.Assign(&watchDogOptions_);
}

TScSecureConnection *TScWebSocketClient::HoldConnection() {
  // Adds a reference under sendLock_ so the connection cannot be released between the read and the
  // AddRef. The caller must call TCRWebHandler::Release on any result that is not null.
  std::lock_guard<TCriticalSection> g(sendLock_);
  if (connection_)
    connection_->AddRef();
  return connection_;
}

// --- opening handshake --------------------------------------------------------------------------------

void TScWebSocketClient::ComputeAcceptKey() {
  // 16 random bytes give a 24-character Base64 key. The expected answer is the Base64 of SHA-1(key
  // + GUID), which is 28 characters. Both are stored together under stateLock_.
  TBytes nonce = OSRandomBytes(16);
  std::string key = StringOf(TBase64::Encode(nonce));
  THash_SHA1 sha1;
  TBytes digest = sha1.ComputeHash(BytesOf(key + kAcceptGuid));
  std::lock_guard<TCriticalSection> g(stateLock_);
  key_ = key;
  expectedAccept_ = StringOf(TBase64::Encode(digest));
}

void TScWebSocketClient::CheckHandshake(TScHttpWebResponse &response) {
  // The checks run in order: status 101, an Upgrade of websocket, an Upgrade token in Connection,
  // then the exact accept value. Only then is an extension or sub-protocol the server named
  // required to be among those offered. The accepted values are stored only after every check has
  // passed; a missing header stores an empty value.
  if (response.StatusCodeValue != 101)
    throw WebSocketException("WebSocket protocol is not used by the server");
  auto header = [&](const char *name, std::string &value) {
    if (!response.Headers.TryGetValue(name, value))
      throw WebSocketException(Format("\"%s\" header field is not found", {name}));
  };
  auto incorrect = [](const char *name) {
    return WebSocketException(Format("\"%s\" header field is incorrect", {name}));
  };
  std::string v;
  header("Upgrade", v);
  if (!SameText(HttpTrim(v), "websocket"))
    throw incorrect("Upgrade");
  header("Connection", v);
  if (!TScHttpParser::HasToken("Upgrade", v))
    throw incorrect("Connection");
  header("Sec-WebSocket-Accept", v);
  if (HttpTrim(v) != expectedAccept_) // Base64 is case-sensitive: compared exactly
    throw incorrect("Sec-WebSocket-Accept");
  std::string extensions, protocol;
  if (response.Headers.TryGetValue("Sec-WebSocket-Extensions", extensions) &&
      !ListHolds(options_.GetExtensions(), extensions))
    throw incorrect("Sec-WebSocket-Extensions");
  if (response.Headers.TryGetValue("Sec-WebSocket-Protocol", protocol) &&
      !ListHolds(options_.GetSubProtocols(), protocol))
    throw incorrect("Sec-WebSocket-Protocol");
  std::lock_guard<TCriticalSection> g(stateLock_);
  acceptedExtensions_ = HttpTrim(extensions);
  acceptedSubProtocol_ = HttpTrim(protocol);
}

// Changing the URI throws if the client is open; connecting to the current URI goes straight to
// Connect.
void TScWebSocketClient::ConnectTo(const std::string &requestUri, TScCancellationToken *cancellationToken) {
  SetRequestUri(requestUri);
  Connect(cancellationToken);
}

void TScWebSocketClient::Connect(TScCancellationToken *cancellationToken) {
  // The async event processor is set up before the handshake, since events can be queued as soon
  // as the first frames are processed.
  if (requestUri_.empty())
    throw WebSocketException("The RequestUri cannot be empty");
  if (eventsCallMode_ == ecAsynchronous)
    InitAsyncEventProcessor();
  {
    // connectLock_ is held for the whole handshake. Close, the final part of Abort and the
    // clearing in DropConnection take the same lock, so they wait for the attempt to end.
    std::lock_guard<TCriticalSection> connectGuard(connectLock_);
    {
      std::lock_guard<TCriticalSection> g(stateLock_);
      if (state_ != sClosed && state_ != sAborted)
        throw WebSocketException("The operation is not allowed when the client is open");
      pendingError_.reset();
    }
    // A connection left over from an Aborted or Closed session is released before the state
    // becomes Connecting.
    DropConnection();
    state_ = sConnecting;
    try {
      abnormalClose_ = false;
      closeEvent_.ResetEvent();
      dataEvent_.ResetEvent();
      {
        std::lock_guard<TCriticalSection> g(framesLock_);
        frames_.clear();
        // Counting a take makes a ReceiveMessage that is still waiting restart its scan of the
        // cleared queue.
        ++framesTaken_;
        pendingControl_.clear();
        pendingMessages_.clear();
      }
      {
        std::lock_guard<TCriticalSection> g(stateLock_);
        responseHeaders_.Clear();
        closeStatusCode_ = 0;
        closeStatusDescription_.clear();
        acceptedExtensions_.clear();
        acceptedSubProtocol_.clear();
      }
      {
        std::lock_guard<TCriticalSection> g(receiveLock_);
        // The frame parser and both buffer positions restart together, so no partial frame from
        // the old connection is carried into the new one.
        reader_.Reset();
        readPos_ = writePos_ = 0;
        receiveFailed_ = false;
        receiveFailure_.reset();
        closeAfterReceive_ = false;
      }
      {
        // A message left unfinished on the previous connection ended with it.
        std::lock_guard<TCriticalSection> g(sendLock_);
        lastSendFinal_ = true;
        sendFrameType_ = ftBinary;
      }
      if (BeforeConnect)
        BeforeConnect(this);
      // Every handshake, a watchdog reconnection included, sends a fresh key.
      ComputeAcceptKey();
      // A finished interval thread is replaced, but never from that thread itself, since joining
      // itself would hang. A live thread is kept and reused.
      if (heartBeatOptions_.GetEnabled() || watchDogOptions_.GetEnabled()) {
        std::unique_ptr<TScWSConnectionIntervalThread> finished;
        {
          std::lock_guard<TCriticalSection> g(stateLock_);
          bool onThread = intervalThread_ && intervalThread_->ThreadID() == GetCurrentThreadId();
          if (intervalThread_ && !onThread && (intervalThread_->Done || intervalThread_->Terminated()))
            finished = std::move(intervalThread_);
        }
        // The old thread is joined outside stateLock_, which it may need in order to finish.
        finished.reset();
        std::lock_guard<TCriticalSection> g(stateLock_);
        if (!intervalThread_) {
          intervalThread_ = std::make_unique<TScWSConnectionIntervalThread>(this);
          intervalThread_->Start();
        }
        // Zero ticks mean no ping has been sent and no pong received yet on this connection.
        lastPingTick_ = 0;
        lastPongTick_ = 0;
      }

      TScHttpWebRequest request(requestUri_);
      request.ReadWriteTimeout = options_.GetReadWriteTimeout();
      request.Credentials.Assign(&options_.GetCredentials());
      request.Proxy.Assign(&proxy_);
      request.SSLOptions = sslOptions_;
      request.IPVersion = options_.GetIPVersion();
      if (!options_.GetCookies().empty())
        for (const auto &c : TScHttpParser::Split(options_.GetCookies(), ';'))
          if (!c.empty())
            request.Cookies.push_back(c);
      request.UserAgent = options_.GetUserAgent();
      // The caller's extra headers may carry names the request otherwise writes itself.
      request.Headers.OnCheckNewStrValue = [](const std::string &, const std::string &) {};
      request.Headers.Assign(&options_.GetRequestHeaders());
      request.Upgrade = "websocket";
      request.Connection = "Upgrade";
      if (!options_.GetOrigin().empty())
        request.Headers.Add("Origin", options_.GetOrigin());
      request.Headers.Add("Sec-WebSocket-Key", Key());
      if (!options_.GetSubProtocols().empty())
        request.Headers.Add("Sec-WebSocket-Protocol", options_.GetSubProtocols());
      request.Headers.Add("Sec-WebSocket-Version", "13");
      if (!options_.GetExtensions().empty())
        request.Headers.Add("Sec-WebSocket-Extensions", options_.GetExtensions());

      // Abort and the destructor end the exchange through the request; a reconnection that they
      // stopped before it got here does not start.
      {
        // Abort terminates the thread first and then aborts the request, both under locks. So
        // either this check sees Terminated, or attemptRequest_ is already set when AbortAttempt
        // runs. Current() returns the interval thread running this call, or null when an
        // application thread calls.
        std::lock_guard<TCriticalSection> g(attemptLock_);
        TScWSConnectionIntervalThread *own = TScWSConnectionIntervalThread::Current();
        if (own && own->Terminated())
          throw OperationCanceledException("Operation canceled");
        attemptRequest_ = &request;
      }
      // AttemptEnd is declared after request, so it is destroyed first: the pointer is cleared on
      // every exit, throws included, before the request goes away.
      struct AttemptEnd {
        TScWebSocketClient &client;
        ~AttemptEnd() {
          std::lock_guard<TCriticalSection> g(client.attemptLock_);
          client.attemptRequest_ = nullptr;
        }
      } attemptEnd{*this};
      std::unique_ptr<TScHttpWebResponse> response = request.GetResponse(cancellationToken);
      CheckHandshake(*response);
      {
        std::lock_guard<TCriticalSection> g(stateLock_);
        responseHeaders_.Assign(&response->Headers);
      }
      // Reserved frame bits are accepted only when the server agreed to an extension; any other
      // frame with them set fails.
      reader_.MaxMessageSize = options_.GetMaxMessageSize();
      reader_.AllowReservedBits = !AcceptedExtensions().empty();
      // The client now owns the detached connection's reference, which DropConnection releases.
      TScSecureConnection *conn = response->DetachConnection();
      {
        std::lock_guard<TCriticalSection> g(sendLock_);
        connection_ = conn;
      }
      // The state is Open before the receive callbacks are set, since ProcessControlMessage
      // answers a ping with a pong only while the state is Open.
      state_ = sOpen;
      conn->SetAfterDisconnect(TNotifyEvent::Of<&TScWebSocketClient::DoAfterDisconnect>(this));
      conn->SetOnAsyncReceive(TNotifyEvent::Of<&TScWebSocketClient::DoAsyncReceive>(this));
      // Frames that came with the handshake answer are already buffered: the receive thread only
      // reports what the socket still holds. A failure among them is this call's failure.
      if (conn->BufferedCount() > 0) {
        // Stays at 1006 unless the failure is a WebSocketException that carries its own close
        // code.
        int32_t code = CloseCodeAbnormal;
        if (std::unique_ptr<Exception> failure = ReceiveFrames(code)) {
          FailConnection(code);
          RaiseFailure(*failure);
        }
      }
      // A connection that failed or was lost in the meantime is no success.
      std::unique_ptr<Exception> failure;
      {
        // Copies a failure the receive thread stored during the handshake.
        std::lock_guard<TCriticalSection> g(receiveLock_);
        failure = CopyFailure(receiveFailure_.get());
      }
      if (failure)
        RaiseFailure(*failure);
      if (abnormalClose_ || state_ == sAborted)
        throw WebSocketException("The connection was lost while connecting", CloseCodeAbnormal);
    } catch (...) {
      // Any failure leaves the client Aborted, so another Connect is allowed.
      state_ = sAborted;
      throw;
    }
    // Wakes the thread so the heartbeat starts timing from the new connection.
    if (heartBeatOptions_.GetEnabled()) {
      std::lock_guard<TCriticalSection> g(stateLock_);
      if (intervalThread_)
        intervalThread_->Wake();
    }
  }
  // Called after connectLock_ is released, so the handler does not run while the connect lock is
  // held.
  if (AfterConnect)
    AfterConnect(this);
}

void TScWebSocketClient::DropConnection() {
  TScSecureConnection *conn;
  {
    std::lock_guard<TCriticalSection> g(sendLock_);
    conn = connection_;
  }
  if (!conn)
    return;
  // Waiters are woken first, so a blocked Receive or Ping returns and checks the state.
  WakeWaiters();
  try {
    conn->Close();
  } catch (...) {
  }
  // Waits for a receive call that is still running, so none runs after the connection is gone.
  try {
    conn->SetOnAsyncReceive(TNotifyEvent());
  } catch (...) {
  }
  {
    // The locks are taken in the order connect lock, then send lock. connection_ is cleared only
    // after the receive callback has been removed, so no receive call sees a released connection.
    std::lock_guard<TCriticalSection> cg(connectLock_);
    std::lock_guard<TCriticalSection> sg(sendLock_);
    connection_ = nullptr;
  }
  TCRWebHandler::Release(conn);
}

// --- sending ------------------------------------------------------------------------------------------

void TScWebSocketClient::CheckOpen() const {
  // Sending is allowed in Open and in CloseReceived; the latter lets the client answer the
  // server's close frame.
  TScWebSocketState s = state_;
  if ((s != sOpen && s != sCloseReceived) || !connection_)
    RaiseClosed();
}

void TScWebSocketClient::NextMaskKey(uint8_t key[4]) {
  // Keys come from the system's generator, drawn 64 at a time.
  if (maskPos_ + 4 > sizeof(maskPool_)) {
    OSRandomBytes(maskPool_, sizeof(maskPool_));
    maskPos_ = 0;
  }
  std::memcpy(key, maskPool_ + maskPos_, 4);
  maskPos_ += 4;
}

void TScWebSocketClient::WriteOneFrame(const uint8_t *data, uint32_t count, TScWebSocketFrameType frameType,
                                       bool final) {
  // The frame, header and payload together, must fit Write's int32 count. The send buffer only
  // ever grows and is reused for every frame.
  const size_t size = ClientFrameHeaderSize(count) + count;
  if (size > static_cast<size_t>(INT32_MAX))
    RaiseInvalidArgument("Count");
  if (sendBuffer_.Length() < size)
    sendBuffer_.SetLength(size);
  uint8_t key[4];
  NextMaskKey(key);
  WriteClientFrame(std::span<uint8_t>(sendBuffer_.data(), sendBuffer_.Length()),
                   std::span<const uint8_t>(data, count), frameType, final, key);
  connection_->Write(SpanOf(sendBuffer_), 0, static_cast<int32_t>(size));
}

void TScWebSocketClient::SendFrame(const uint8_t *data, uint32_t count, TScWebSocketFrameType frameType,
                                   bool final) {
  // The whole message goes out under sendLock_, so frames from two threads never interleave within
  // a fragmented message. Control frames do not touch the continuation state, so they may go out
  // between the fragments of a message.
  std::lock_guard<TCriticalSection> g(sendLock_);
  CheckOpen();
  if (!data && count > 0)
    RaiseInvalidArgument("Data");
  if (frameType == ftClose || frameType == ftPing || frameType == ftPong) {
    WriteOneFrame(data, count, frameType, true);
    return;
  }
  if (frameType == ftContinue)
    RaiseInvalidArgument("FrameType");
  // A message that is not finished must go on with the same type, and its frames are sent as
  // continuations.
  if (!lastSendFinal_) {
    if (frameType != sendFrameType_)
      throw WebSocketException("The MessageType argument is not equal to the previous value");
    frameType = ftContinue;
  } else {
    sendFrameType_ = frameType;
  }
  lastSendFinal_ = final;
  // For example, with MaxFragmentSize 1000, a final 2500-byte binary send goes out as 1000 bytes
  // (binary), 1000 bytes (continuation) and 500 bytes (continuation, final). A count of 0 still
  // sends one empty frame, because the loop always runs once.
  const uint32_t maxFragment = options_.MaxFragmentSize;
  uint32_t remaining = count;
  const uint8_t *p = data;
  do {
    uint32_t n = (maxFragment == 0 || remaining <= maxFragment) ? remaining : maxFragment;
    WriteOneFrame(p, n, frameType, n == remaining ? final : false);
    frameType = ftContinue;
    p += n;
    remaining -= n;
  } while (remaining > 0);
}

void TScWebSocketClient::Send(const uint8_t *data, int32_t count, TScWebSocketMessageType messageType,
                              bool endOfMessage) {
  // The count is checked before it is cast to uint32, so a negative value cannot turn into a huge
  // length.
  if (count < 0)
    RaiseInvalidArgument("Count");
  switch (messageType) {
  case mtBinary:
    return SendFrame(data, static_cast<uint32_t>(count), ftBinary, endOfMessage);
  case mtText:
    return SendFrame(data, static_cast<uint32_t>(count), ftText, endOfMessage);
  case mtClose:
    throw WebSocketException("Use the Close method to send the close message");
  }
  RaiseInvalidArgument("MessageType");
}

void TScWebSocketClient::Send(const TBytes &buffer, int32_t offset, int32_t count,
                              TScWebSocketMessageType messageType, bool endOfMessage) {
  // The sum is taken in size_t, so offset + count cannot overflow int32 before it is compared with
  // the length.
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.Length())
    RaiseInvalidArgument("Count");
  // An empty send passes null data, which SendFrame accepts when the count is 0.
  Send(count ? buffer.data() + offset : nullptr, count, messageType, endOfMessage);
}

void TScWebSocketClient::SendText(const std::string &text) {
  if (text.size() > static_cast<size_t>(INT32_MAX))
    RaiseInvalidArgument("Count");
  Send(reinterpret_cast<const uint8_t *>(text.data()), static_cast<int32_t>(text.size()), mtText, true);
}

void TScWebSocketClient::SendControl(TScWebSocketFrameType frameType, const uint8_t *data, uint32_t count) {
  // A control frame carries at most 125 bytes.
  if (count > 125)
    RaiseInvalidArgument("Data");
  SendFrame(data, count, frameType, true);
}

void TScWebSocketClient::SendPing() {
  SendControl(ftPing, nullptr, 0);
}

void TScWebSocketClient::SendPong() {
  SendControl(ftPong, nullptr, 0);
}

void TScWebSocketClient::SendPong(const TBytes &data) {
  SendControl(ftPong, data.data(), static_cast<uint32_t>(data.Length()));
}

void TScWebSocketClient::Ping() {
  Ping(TBytes());
}

// The event is reset before the ping goes out, so an earlier pong does not count. Any pong
// answers, whatever its payload. WakeWaiters also sets this event, which is why the state is
// checked as well.
void TScWebSocketClient::Ping(const TBytes &data) {
  pongEvent_.ResetEvent();
  SendControl(ftPing, data.data(), static_cast<uint32_t>(data.Length()));
  bool answered = pongEvent_.WaitFor(WaitMs(options_.GetReadWriteTimeoutMs())) == wrSignaled;
  TScWebSocketState s = state_;
  if (!answered || s == sClosed || s == sAborted)
    throw WebSocketException("Timeout expired, server has not responded");
}

// --- receiving ----------------------------------------------------------------------------------------

void TScWebSocketClient::DoAsyncReceive(TObject *) {
  // Runs on the connection's receive thread. The close code stays 1006 unless the failure carries
  // one.
  int32_t code = CloseCodeAbnormal;
  std::unique_ptr<Exception> failure = ReceiveFrames(code);
  if (!failure)
    return;
  // Outside the receive lock: closing the connection from the connecting thread waits for the receive
  // thread, which may be waiting for that lock.
  DoAsyncError(*failure);
  FailConnection(code);
}

std::unique_ptr<Exception> TScWebSocketClient::ReceiveFrames(int32_t &code) {
  std::unique_ptr<Exception> failure;
  bool closeWanted = false;
  {
    std::lock_guard<TCriticalSection> g(receiveLock_);
    // Once a receive has failed, later calls return at once, so no frame after a failure is
    // processed.
    if (!connection_ || receiveFailed_)
      return nullptr;
    try {
      ReceiveAvailable();
      closeWanted = closeAfterReceive_;
      closeAfterReceive_ = false;
    } catch (const WebSocketException &e) {
      failure = std::make_unique<WebSocketException>(e);
      code = e.CloseCode;
    } catch (const Exception &e) {
      failure = CloneException(&e);
    } catch (const std::exception &e) {
      failure = std::make_unique<Exception>(e.what());
    }
    // One copy goes back to the caller; the stored copy lets Connect see a failure that happened
    // on the receive thread.
    if (failure) {
      receiveFailed_ = true;
      receiveFailure_ = CopyFailure(failure.get());
    }
  }
  // Closing waits for the connection's receive thread, which may itself be waiting for the receive lock
  // (this call can come from the connecting thread with frames that arrived with the handshake answer).
  if (closeWanted) {
    if (TScSecureConnection *conn = HoldConnection()) {
      try {
        conn->Close();
      } catch (...) {
      }
      TCRWebHandler::Release(conn);
    }
  }
  return failure;
}

void TScWebSocketClient::ReceiveAvailable() {
  // Runs under receiveLock_. Buffered bytes are parsed first, and the socket is read only once
  // they are used up; processing stops as soon as a close frame has been handled or the connection
  // has closed.
  TScSecureConnection *conn = connection_;
  // A read that got fewer bytes than it asked for emptied the socket: the receive thread reports what
  // comes next, so no further look at the socket is needed now.
  bool drained = false;
  for (;;) {
    while (readPos_ < writePos_) {
      readPos_ +=
          reader_.Consume(std::span<const uint8_t>(receiveBuffer_.data() + readPos_, writePos_ - readPos_));
      if (reader_.FrameReady()) {
        TScWebSocketFrame frame = reader_.TakeFrame();
        ProcessFrame(frame);
        if (closeAfterReceive_ || conn->IsClosed())
          return;
      }
    }
    readPos_ = writePos_ = 0;
    // WaitForData(0) only polls, so the loop never blocks the receive thread.
    if (closeAfterReceive_ || conn->IsClosed() || (drained && conn->BufferedCount() == 0) ||
        !conn->WaitForData(0))
      return;
    // For example, for a 70000-byte frame, once its header has been parsed the part of the payload
    // still missing is at least 4096 bytes, so it is read straight into the frame rather than
    // copied through the receive buffer.
    if (reader_.InPayload() && reader_.PayloadSpace().size() >= kDirectReadMin) {
      // A long payload goes straight into its frame.
      auto space = reader_.PayloadSpace();
      size_t n = static_cast<size_t>(ReadAvailable(conn, space.data(), space.size()));
      drained = n < space.size();
      reader_.PayloadFilled(n);
      if (reader_.FrameReady()) {
        TScWebSocketFrame frame = reader_.TakeFrame();
        ProcessFrame(frame);
      }
    } else {
      // A read that does not fill the 65536-byte buffer marks the socket as drained.
      writePos_ = static_cast<size_t>(ReadAvailable(conn, receiveBuffer_.data(), receiveBuffer_.Length()));
      drained = writePos_ < receiveBuffer_.Length();
    }
  }
}

void TScWebSocketClient::ProcessFrame(TScWebSocketFrame &frame) {
  // A frame processed before the connection is fully set up still counts, since only the states
  // after a close are dropped here.
  TScWebSocketState s = state_;
  // Nothing after the server's close frame counts.
  if (s == sCloseReceived || s == sClosed || s == sAborted)
    return;
  if (frame.FrameType == ftPing || frame.FrameType == ftPong)
    ProcessControlMessage(frame.Payload, frame.FrameType);
  else
    ProcessDataFrame(std::move(frame.Payload), frame.FrameType, frame.Final);
}

void TScWebSocketClient::Deliver(const TMethod &call) {
  // Asynchronous queues the call for the event processor; Synchronous runs it through the pump and
  // waits for it; Directly runs it on the thread that receives.
  switch (eventsCallMode_) {
  case ecAsynchronous:
    PostAsyncEvent(call);
    break;
  case ecSynchronous:
    RunHandler([&] { SynchronizeWithPump([&] { call(); }); });
    break;
  case ecDirectly:
    RunHandler([&] { call(); });
    break;
  }
}

void TScWebSocketClient::ProcessDataFrame(TBytes payload, TScWebSocketFrameType frameType, bool final) {
  if (frameType != ftContinue) {
    // The type is taken only from the first frame of a message, so continuation frames inherit it.
    // A close frame also passes through this path and reaches the queue or OnMessage as an mtClose
    // message.
    receiveMessageType_ = frameType == ftText ? mtText : frameType == ftBinary ? mtBinary : mtClose;
    if (frameType == ftClose)
      ProcessCloseFrame(payload);
  }
  TDataFrame frame{payload, 0, receiveMessageType_, final};
  // Without an OnMessage handler, frames are queued for Receive and ReceiveMessage, and dataEvent_
  // wakes those calls.
  if (!OnMessage) {
    std::lock_guard<TCriticalSection> g(framesLock_);
    frames_.push_back(std::move(frame));
    dataEvent_.SetEvent();
  } else if (eventsCallMode_ == ecAsynchronous) {
    {
      std::lock_guard<TCriticalSection> g(framesLock_);
      // Nothing is queued while the client is being destroyed; the posted call then finds the flag
      // set and returns.
      if (!destroying_)
        pendingMessages_.push_back(std::move(frame));
    }
    PostAsyncEvent(TMethod::Of<&TScWebSocketClient::CallOnMessage>(this));
  } else if (eventsCallMode_ == ecSynchronous) {
    RunHandler([&] {
      SynchronizeWithPump([&] { OnMessage(this, frame.Data, frame.MessageType, frame.EndOfMessage); });
    });
  } else {
    RunHandler([&] { OnMessage(this, frame.Data, frame.MessageType, frame.EndOfMessage); });
  }
  // The close frame was already delivered, with its status stored by ProcessCloseFrame, before the
  // answer goes back.
  if (frameType == ftClose) {
    int32_t code;
    std::string description;
    {
      std::lock_guard<TCriticalSection> g(stateLock_);
      code = closeStatusCode_;
      description = closeStatusDescription_;
    }
    try {
      SendCloseFrame(code, description); // the server's status goes back as it came
    } catch (...) {
      // the connection closes in any case
    }
    closeAfterReceive_ = true; // once the receive lock is released
  }
}

void TScWebSocketClient::CallOnMessage() {
  // Each message is taken out under framesLock_ and handled outside it, so the handler may send or
  // receive without deadlock. The loop runs until the queue is empty, so one posted call can
  // deliver several messages.
  for (;;) {
    TDataFrame frame;
    {
      std::lock_guard<TCriticalSection> g(framesLock_);
      if (pendingMessages_.empty() || destroying_)
        return;
      frame = std::move(pendingMessages_.front());
      pendingMessages_.pop_front();
    }
    if (OnMessage)
      RunHandler([&] { OnMessage(this, frame.Data, frame.MessageType, frame.EndOfMessage); });
  }
}

void TScWebSocketClient::ProcessControlMessage(const TBytes &payload, TScWebSocketFrameType frameType) {
  TScWebSocketControlMessageType kind;
  if (frameType == ftPing) {
    kind = cmtPing;
  } else if (frameType == ftPong) {
    kind = cmtPong;
    // A pong records its tick and releases a Ping that is waiting.
    lastPongTick_ = Tick32();
    pongEvent_.SetEvent();
  } else {
    throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                           {"TScWebSocketClient.ProcessControlMessage", "FrameType", int(frameType)}));
  }
  // Only the Directly mode with a handler calls the handler at once. In every other case the kind
  // is queued, and once more than MaxPendingControl are queued the oldest is dropped.
  if (eventsCallMode_ == ecDirectly && OnControlMessage) {
    RunHandler([&] { OnControlMessage(this, kind); });
  } else {
    {
      std::lock_guard<TCriticalSection> g(framesLock_);
      pendingControl_.push_back(kind);
      if (pendingControl_.size() > MaxPendingControl)
        pendingControl_.pop_front();
    }
    if (OnControlMessage)
      Deliver(TMethod::Of<&TScWebSocketClient::CallOnControlMessage>(this));
  }
  // The pong echoes the ping's payload, and only while the state is Open.
  if (frameType == ftPing && state_ == sOpen)
    SendControl(ftPong, payload.data(), static_cast<uint32_t>(payload.Length()));
}

void TScWebSocketClient::CallOnControlMessage() {
  if (!OnControlMessage)
    return;
  std::deque<TScWebSocketControlMessageType> taken;
  {
    std::lock_guard<TCriticalSection> g(framesLock_);
    // Takes the whole queue at once, so handlers run without holding framesLock_.
    taken.swap(pendingControl_);
  }
  for (auto kind : taken)
    RunHandler([&] { OnControlMessage(this, kind); });
}

bool TScWebSocketClient::WaitData(int32_t timeout) {
  return dataEvent_.WaitFor(WaitMs(timeout)) == wrSignaled;
}

int32_t TScWebSocketClient::Receive(uint8_t *buffer, int32_t count, TScWebSocketMessageType &messageType,
                                    bool &endOfMessage) {
  if (!connection_)
    RaiseClosed();
  if (OnMessage)
    throw WebSocketException(
        "Calling the Receive method is prohibited when the OnMessage event handler is set");
  if (count < 0 || (!buffer && count > 0))
    RaiseInvalidArgument("Count");
  endOfMessage = false;
  int32_t result = 0;
  if (state_ == sOpen && !WaitData(options_.GetReadWriteTimeoutMs()))
    return 0;
  std::lock_guard<TCriticalSection> g(framesLock_);
  if (frames_.empty())
    RaiseNoData();
  if (count == 0) {
    messageType = frames_.front().MessageType;
    return 0;
  }
  while (count > 0 && !endOfMessage && !frames_.empty()) {
    TDataFrame &f = frames_.front();
    messageType = f.MessageType;
    int32_t unread = static_cast<int32_t>(f.Data.Length()) - f.Offset;
    int32_t n = std::min(count, unread);
    if (n > 0)
      std::memcpy(buffer + result, f.Data.data() + f.Offset, static_cast<size_t>(n));
    if (n < unread) {
      f.Offset += n;
      // A partial read also counts as a take, since the changed Offset changes the totals a
      // waiting ReceiveMessage has summed.
      ++framesTaken_;
    } else {
      endOfMessage = f.EndOfMessage;
      frames_.pop_front();
      ++framesTaken_;
      if (frames_.empty())
        dataEvent_.ResetEvent();
    }
    result += n;
    count -= n;
  }
  return result;
}

int32_t TScWebSocketClient::Receive(TBytes &buffer, int32_t offset, int32_t count,
                                    TScWebSocketMessageType &messageType, bool &endOfMessage) {
  if (offset < 0 || count < 0 || static_cast<size_t>(offset) + static_cast<size_t>(count) > buffer.Length())
    RaiseInvalidArgument("Count");
  return Receive(count ? buffer.data() + offset : nullptr, count, messageType, endOfMessage);
}

void TScWebSocketClient::ReceiveMessage(TBytes &data, TScWebSocketMessageType &messageType) {
  ReceiveMessage(data, options_.GetReadWriteTimeoutMs(), messageType);
}

void TScWebSocketClient::ReceiveMessage(TStream *stream, TScWebSocketMessageType &messageType) {
  ReceiveMessage(stream, options_.GetReadWriteTimeoutMs(), messageType);
}

void TScWebSocketClient::ReceiveMessage(TStream *stream, int32_t timeout,
                                        TScWebSocketMessageType &messageType) {
  TBytes data;
  ReceiveMessage(data, timeout, messageType);
  if (stream && data.Length())
    stream->WriteBuffer(data.data(), static_cast<int64_t>(data.Length()));
}

void TScWebSocketClient::ReceiveMessage(TBytes &data, int32_t timeout, TScWebSocketMessageType &messageType) {
  // The output is emptied first, so a call that fails leaves no stale data.
  data = TBytes();
  if (!connection_)
    RaiseClosed();
  if (OnMessage)
    throw WebSocketException(
        "Calling the Receive method is prohibited when the OnMessage event handler is set");
  std::unique_lock<TCriticalSection> lock(framesLock_);
  // The frames of the first message, when all of them are here. Each wake-up goes on from the frames
  // already looked at, unless frames were taken from the queue meanwhile.
  size_t count = 0;
  // framesTaken_ is remembered so that a take made by another caller while this one waited
  // restarts the scan.
  uint64_t total = 0, removed = framesTaken_;
  bool complete = false;
  for (;;) {
    if (removed != framesTaken_) {
      count = 0;
      total = 0;
      removed = framesTaken_;
    }
    // The scan goes on from where the last one stopped and ends at the first frame that finishes a
    // message.
    for (; count < frames_.size() && !complete; ++count) {
      const TDataFrame &f = frames_[count];
      total += f.Data.Length() - static_cast<size_t>(f.Offset);
      complete = f.EndOfMessage;
    }
    if (complete) {
      // 1009 is the WebSocket close code for a message that is too big.
      if (total > static_cast<uint64_t>(INT32_MAX))
        throw WebSocketException("The message is too big", 1009);
      data.SetLength(static_cast<size_t>(total));
      size_t pos = 0;
      for (size_t i = 0; i < count; ++i) {
        TDataFrame &f = frames_.front();
        messageType = f.MessageType;
        size_t n = f.Data.Length() - static_cast<size_t>(f.Offset);
        if (n)
          std::memcpy(data.data() + pos, f.Data.data() + f.Offset, n);
        pos += n;
        frames_.pop_front();
      }
      ++framesTaken_;
      if (frames_.empty())
        dataEvent_.ResetEvent();
      return;
    }
    // Outside Open, no more frames can come, so a message that is not complete is reported as
    // missing data.
    if (state_ != sOpen)
      RaiseNoData();
    // Wait for more frames: the event is reset under the frames lock, so an append cannot be missed.
    dataEvent_.ResetEvent();
    lock.unlock();
    bool arrived = WaitData(timeout);
    lock.lock();
    // The event is set again while frames are still queued, so other waiters and Receive still see
    // them.
    if (!frames_.empty())
      dataEvent_.SetEvent();
    // On timeout no data is returned, even when some frames of the message have arrived.
    if (!arrived)
      RaiseNoData();
  }
}

// --- closing ------------------------------------------------------------------------------------------

void TScWebSocketClient::SendCloseFrame(int32_t code, const std::string &description) {
  // Runs under stateLock_ and only in Open or CloseReceived. Afterwards the state is CloseSent or
  // Closed, so at most one close frame goes out. The state changes even if the send fails, and the
  // failure is then thrown again.
  std::lock_guard<TCriticalSection> g(stateLock_);
  TScWebSocketState s = state_;
  if (s != sOpen && s != sCloseReceived)
    return;
  closeStatusCode_ = code;
  closeStatusDescription_ = CutUtf8(description, MaxCloseDescription);
  uint8_t payload[125];
  uint32_t size = 0;
  // 1005, 1006, 1015 and 0 name local states only: such a close goes out without a status.
  if (IsValidWireCloseCode(code)) {
    // The code goes out big-endian: 1000 becomes the bytes 0x03 0xE8, followed by the description,
    // which is cut to MaxCloseDescription.
    payload[0] = static_cast<uint8_t>(code >> 8);
    payload[1] = static_cast<uint8_t>(code);
    std::memcpy(payload + 2, closeStatusDescription_.data(), closeStatusDescription_.size());
    size = static_cast<uint32_t>(2 + closeStatusDescription_.size());
  }
  std::exception_ptr failure;
  try {
    SendFrame(payload, size, ftClose, true);
  } catch (...) {
    failure = std::current_exception();
  }
  // After a failure the interval thread keeps running, so a watchdog can still reconnect.
  if (intervalThread_ && !abnormalClose_)
    intervalThread_->Terminate(); // a close without a failure ends heartbeat and watchdog
  state_ = s == sCloseReceived ? sClosed : sCloseSent;
  if (failure)
    std::rethrow_exception(failure);
}

void TScWebSocketClient::ProcessCloseFrame(const TBytes &payload) {
  std::lock_guard<TCriticalSection> g(stateLock_);
  // A connection this side has failed stays failed: the peer's answer to the close frame that went out
  // with the failure must not turn it into a clean close, whichever arrives first.
  if (abnormalClose_) {
    closeEvent_.SetEvent();
    return;
  }
  if (intervalThread_ && !abnormalClose_)
    intervalThread_->Terminate();
  // The code is read big-endian: bytes 0x03 0xE8 give 3 * 256 + 232 = 1000. A payload shorter than
  // 2 bytes gives CloseCodeEmpty.
  if (payload.Length() < 2)
    closeStatusCode_ = CloseCodeEmpty;
  else
    closeStatusCode_ = payload[0] * 256 + payload[1];
  closeStatusDescription_ =
      payload.Length() < 3
          ? std::string()
          : std::string(reinterpret_cast<const char *>(payload.data()) + 2, payload.Length() - 2);
  // If the client sent its close frame first, the answer closes the connection; otherwise the
  // client still owes its answer.
  TScWebSocketState s = state_;
  if (s == sCloseSent)
    state_ = sClosed;
  else if (s != sClosed)
    state_ = sCloseReceived;
  closeEvent_.SetEvent();
}

void TScWebSocketClient::Close(TScWebSocketCloseStatus status, const std::string &description) {
  // Holding connectLock_ makes Close wait for a running Connect.
  std::lock_guard<TCriticalSection> cg(connectLock_);
  TScSecureConnection *conn = connection_;
  if (!conn)
    RaiseClosed();
  // CloseAtEnd closes the connection on every exit, including when the close frame fails to send.
  struct CloseAtEnd {
    TScSecureConnection *conn;
    ~CloseAtEnd() {
      try {
        conn->Close();
      } catch (...) {
      }
    }
  } closeAtEnd{conn};
  SendCloseFrame(CloseStatusCode(status), description);
  // The client waits for the server's answer only if it spoke first; if the server closed first,
  // the state is already Closed.
  if (state_ == sCloseSent)
    closeEvent_.WaitFor(WaitMs(options_.GetReadWriteTimeoutMs()));
}

void TScWebSocketClient::FailConnection(int32_t code) {
  // The flag is set before the close frame goes out, so the peer's answer cannot turn this into a
  // clean close in ProcessCloseFrame.
  abnormalClose_ = true;
  try {
    SendCloseFrame(code, "");
  } catch (...) {
  }
  if (TScSecureConnection *conn = HoldConnection()) {
    try {
      conn->Close();
    } catch (...) {
    }
    TCRWebHandler::Release(conn);
  }
}

void TScWebSocketClient::Abort() {
  // The watchdog stops, also between its attempts, and an attempt in progress ends now: it holds the
  // connect lock until its exchange is over.
  {
    std::lock_guard<TCriticalSection> g(stateLock_);
    if (intervalThread_) {
      intervalThread_->Terminate();
      intervalThread_->Wake();
    }
  }
  AbortAttempt();
  std::lock_guard<TCriticalSection> cg(connectLock_);
  TScSecureConnection *conn = connection_;
  if (!conn)
    return;
  {
    std::lock_guard<TCriticalSection> g(stateLock_);
    // The state is Aborted before the close, so DoAfterDisconnect also reports Aborted.
    state_ = sAborted;
  }
  try {
    conn->Close();
  } catch (...) {
  }
  WakeWaiters();
}

void TScWebSocketClient::WakeWaiters() {
  // Receive, ReceiveMessage, Ping and Close all return from their waits; each checks the state
  // afterwards.
  dataEvent_.SetEvent();
  pongEvent_.SetEvent();
  closeEvent_.SetEvent();
}

void TScWebSocketClient::DoAfterDisconnect(TObject *) {
  {
    std::lock_guard<TCriticalSection> g(stateLock_);
    // The heartbeat stops on disconnect, but an enabled watchdog keeps the thread running so it
    // can reconnect.
    if (intervalThread_ && !watchDogOptions_.GetEnabled())
      intervalThread_->Terminate();
    TScWebSocketState s = state_;
    // Only a close that the server's close frame began or answered, and that no failure ended,
    // counts as Closed. Any other disconnect becomes Aborted with code 1006.
    if (!abnormalClose_ && (s == sCloseReceived || s == sClosed)) {
      state_ = sClosed;
    } else {
      state_ = sAborted;
      closeStatusCode_ = CloseCodeAbnormal;
    }
  }
  WakeWaiters();
  if (AfterDisconnect)
    Deliver(TMethod::Of<&TScWebSocketClient::CallAfterDisconnect>(this));
  std::lock_guard<TCriticalSection> g(stateLock_);
  // The thread is woken so a watchdog can react to the disconnect at once.
  if (intervalThread_)
    intervalThread_->Wake();
}

void TScWebSocketClient::CallAfterDisconnect() {
  if (AfterDisconnect)
    AfterDisconnect(this);
}

void TScWebSocketClient::DoAsyncError(const Exception &e) {
  // Without an OnAsyncError handler nothing is stored.
  if (!OnAsyncError)
    return;
  {
    std::lock_guard<TCriticalSection> g(stateLock_);
    // Only one error is kept: a newer one replaces an error not yet delivered.
    pendingError_ = CloneException(&e);
  }
  Deliver(TMethod::Of<&TScWebSocketClient::CallOnAsyncError>(this));
}

void TScWebSocketClient::CallOnAsyncError() {
  std::unique_ptr<Exception> e;
  {
    std::lock_guard<TCriticalSection> g(stateLock_);
    // The error is taken out, so each error is delivered at most once.
    e = std::move(pendingError_);
  }
  if (OnAsyncError && e)
    OnAsyncError(this, *e);
}

void TScWebSocketClient::DoConnectFail() {
  // The handler is called through Deliver, so it runs in the client's event mode.
  if (OnConnectFail)
    Deliver(TMethod::Of<&TScWebSocketClient::CallConnectFail>(this));
}

void TScWebSocketClient::CallConnectFail() {
  if (OnConnectFail)
    OnConnectFail(this);
}

} // namespace bigcommerce
