// Secure connections and their parameters.
#include "net/secure_connection.h"

#include <cerrno>

#include "crypto/sc_errors.h"
#include "net/exception_clone.h"
#include "net/secure_connection_pool.h"
#include "rtl/strings.h"
#include "rtl/threads.h"

namespace bigcommerce {

// --- parameters ---------------------------------------------------------------------------------------

bool TScSecureConnectionParameters::Equals(const TScSecureConnectionParameters *o) const {
  // A null other never matches. Names and addresses go through SameText, while the password, the
  // ports, the flags and SSLOptionsKey must be exactly equal. Timeout is not compared, so
  // parameters that differ only in Timeout select the same pool.
  if (!o)
    return false;
  return MinPoolSize == o->MinPoolSize && MaxPoolSize == o->MaxPoolSize &&
         ConnectionLifetime == o->ConnectionLifetime &&
         SameText(ConnectionGroupName, o->ConnectionGroupName) && SameText(BindAddress, o->BindAddress) &&
         SameText(Host, o->Host) && Port == o->Port && IPVersion == o->IPVersion &&
         TransportFlag == o->TransportFlag && SameText(ProxyOptions.Hostname, o->ProxyOptions.Hostname) &&
         ProxyOptions.Port == o->ProxyOptions.Port &&
         SameText(ProxyOptions.Username, o->ProxyOptions.Username) &&
         ProxyOptions.Password == o->ProxyOptions.Password &&
         ProxyOptions.SocksVersion == o->ProxyOptions.SocksVersion &&
         ProxyOptions.UseSystemSettings == o->ProxyOptions.UseSystemSettings &&
         SameText(UserAgent, o->UserAgent) && IsSecure == o->IsSecure && SSLOptionsKey == o->SSLOptionsKey;
}

void TScSecureConnectionParameters::AssignTo(TPersistent *dest) const {
  // Any other destination falls back to the base class; only a parameters object receives the
  // field-by-field copy below.
  auto *d = dynamic_cast<TScSecureConnectionParameters *>(dest);
  if (!d)
    return TPersistent::AssignTo(dest);
  d->MinPoolSize = MinPoolSize;
  d->MaxPoolSize = MaxPoolSize;
  d->ConnectionLifetime = ConnectionLifetime;
  d->ConnectionGroupName = ConnectionGroupName;
  d->UserAgent = UserAgent;
  d->BindAddress = BindAddress;
  d->Host = Host;
  d->Port = Port;
  d->IPVersion = IPVersion;
  d->Timeout = Timeout;
  d->IsSecure = IsSecure;
  d->TransportFlag = TransportFlag;
  // The proxy options are copied through their own Assign. SSLOptions shares the same options
  // object through the shared_ptr.
  d->ProxyOptions.Assign(&ProxyOptions);
  d->SSLOptions = SSLOptions;
  d->SSLOptionsKey = SSLOptionsKey;
}

// --- connection ---------------------------------------------------------------------------------------

TScSecureConnection::~TScSecureConnection() {
  // Clearing Pool first makes the Close below take its Disconnect branch instead of handing this
  // object to a pool while it is being destroyed.
  Pool = nullptr; // the last reference is going: nothing may hand it back any more
  try {
    Close();
  } catch (...) {
    // a failing close at destruction has nobody to report to
  }
}

void TScSecureConnection::Open(const TScSecureConnectionParameters &params) {
  // A second Open on the same object throws instead of replacing the transport or TLS client it
  // already has.
  if (vio_ || sslClient_)
    throw Exception("Secure connection is already created");
  isClosed_ = false;
  {
    std::lock_guard<TCriticalSection> g(lock_);
    isSecure_ = params.IsSecure;
    // In plain mode a TCP transport is built straight from the parameters; in secure mode the TLS
    // client creates its own transport from the host, port and proxy settings.
    if (!isSecure_)
      vio_ = std::make_unique<TCRVioTcp>(&params.ProxyOptions, params.UserAgent, params.Host, params.Port,
                                         params.IPVersion);
    else
      CreateSSLClientFor(params);
  }
  // Both calls run after the lock is released and reach whichever of vio_ or sslClient_ was just
  // created. SetBindAddress also binds a plain TCP transport at once.
  SetTimeout(params.Timeout);
  SetBindAddress(params.BindAddress);
}

void TScSecureConnection::OpenWithVio(const TScSecureConnectionParameters &params,
                                      std::unique_ptr<TCRVio> vio) {
  if (!vio)
    throw Exception("Invalid input arguments");
  if (vio_)
    throw Exception("Secure connection is already created");
  isClosed_ = false;
  {
    std::lock_guard<TCriticalSection> g(lock_);
    isSecure_ = params.IsSecure;
    // In secure mode the given transport is not kept in vio_; it becomes the TLS client's
    // transport, so reads and writes go through the TLS client.
    if (!isSecure_) {
      vio_ = std::move(vio);
    } else {
      CreateSSLClientFor(params);
      sslClient_->SetVio(std::move(vio));
    }
  }
  // No bind address is applied here because the caller supplied the transport.
  SetTimeout(params.Timeout);
}

void TScSecureConnection::CreateSSLClientFor(const TScSecureConnectionParameters &params) {
  if (sslClient_)
    throw Exception("Secure connection is already created");
  auto client = CreateSSLClient();
  client->SetHostName(params.Host);
  client->SetPort(params.Port);
  client->SetIPVersion(params.IPVersion);
  // Events are called directly rather than queued to another thread.
  client->SetEventsCallMode(ecDirectly);
  client->SetTransportFlag(params.TransportFlag);
  client->SetDisableCloseSocketOnShutdownAlert(disableCloseSocketOnShutdownAlert_);
  client->ProxyOptions().Assign(&params.ProxyOptions);
  client->AssignClientOptions(params.SSLOptions.get());
  sslClient_ = std::move(client);
}

void TScSecureConnection::Connect(TScCancellationToken *cancellationToken) {
  // The tick is recorded before connecting; the pool's lifetime check measures a connection's age
  // from it.
  ConnectTick = static_cast<uint32_t>(GetTickCount());
  if (isSecure_) {
    if (!sslClient_)
      throw EAssertionFailed("Secure connection is not opened");
    sslClient_->Connect(cancellationToken);
  } else if (vio_) {
    TCRVio *vio = vio_.get();
    // A cancellation closes the transport, which ends the connect; the callback goes on every path.
    struct CancelRegistration {
      TScCancellationToken *token;
      TMethod callback;
      CancelRegistration(TScCancellationToken *t, TMethod c) : token(t), callback(c) {
        if (token)
          token->Register(callback);
      }
      ~CancelRegistration() {
        if (token)
          token->Unregister(callback);
      }
    } registration(cancellationToken, TMethod([](void *self) { static_cast<TCRVio *>(self)->Close(); }, vio));
    vio->Connect();
  }
  // Discards any bytes left buffered from an earlier use, so a reconnected object starts with an
  // empty read buffer.
  ResetReadBuffer();
  isClosed_ = false;
  isValid_ = true;
}

void TScSecureConnection::Disconnect() {
  if (sslClient_)
    sslClient_->Disconnect();
  else if (vio_)
    vio_->Close();
}

void TScSecureConnection::Close() {
  {
    // Only the first of concurrent Close or Abort calls goes past this check; the others return at
    // once.
    std::lock_guard<TCriticalSection> g(lock_);
    if (isClosed_)
      return;
    isClosed_ = true;
    isValid_ = false;
  }
  TScConnectionPool *pool = Pool.load();
  if (pool && TScConnectionPoolManager::Exists()) {
    // Invalidate makes the pool recheck its idle connections before handing them out.
    // ReturnConnection then finds isValid_ false and frees this connection rather than keeping it
    // idle.
    pool->Invalidate();
    pool->ReturnConnection(this);
  } else {
    // Without a pool, or once the manager has been shut down, the transport is closed directly.
    Disconnect();
  }
}

void TScSecureConnection::Abort() {
  {
    std::lock_guard<TCriticalSection> g(lock_);
    if (isClosed_)
      return;
    isClosed_ = true;
    isValid_ = false;
  }
  Disconnect();
}

void TScSecureConnection::ReleaseToPool() {
  TScConnectionPool *pool = Pool.load();
  // Unlike Close, this leaves isClosed_ and isValid_ untouched, so ReturnConnection may keep the
  // connection idle for reuse.
  if (pool && TScConnectionPoolManager::Exists())
    pool->ReturnConnection(this);
}

bool TScSecureConnection::RefreshIsValid() {
  // The result is stored in isValid_, which ReturnConnection later reads without checking again.
  bool ok = !isClosed_;
  if (ok)
    ok = isSecure_ ? (sslClient_ && sslClient_->Connected()) : (vio_ && vio_->GetConnected());
  // An idle connection has nothing to read: readable means the peer closed it (or sent what nobody asked
  // for), and either way the next response could not be read from it.
  if (ok && !isSecure_ && (BufferedCount() > 0 || vio_->WaitForData(0)))
    ok = false;
  isValid_ = ok;
  return ok;
}

std::string ExchangeTimeoutText(int32_t seconds) {
  return Format("The exchange did not end within its time-out of %d seconds", {seconds});
}

void TScSecureConnection::SetDeadline(uint64_t tick, int32_t seconds) {
  // The seconds are kept only for the timeout message. The tick decides when the deadline expires.
  deadlineSeconds_ = seconds;
  deadline_ = tick;
}

void TScSecureConnection::CheckDeadline() {
  uint64_t deadline = deadline_;
  // A deadline of 0 means none is set.
  if (deadline != 0 && GetTickCount() >= deadline)
    throw SocketException(ExchangeTimeoutText(deadlineSeconds_), ETIMEDOUT);
}

int32_t TScSecureConnection::DoWrite(TByteSpan buffer, int32_t offset, int32_t count) {
  CheckDeadline();
  if (isSecure_) {
    if (!sslClient_)
      throw EAssertionFailed("Secure connection is not opened");
    // In secure mode the whole count is handed to the TLS client in a single call, and its result
    // is returned.
    return sslClient_->WriteBuffer(buffer.data() + offset, count);
  }
  if (!vio_)
    throw EAssertionFailed("Secure connection is not opened");
  // A write that moves fewer bytes than asked goes on with the rest; one that moves nothing fails.
  int32_t done = 0;
  while (done < count) {
    // For example, when 100 bytes are asked and the first call moves 60, the next call writes the
    // remaining 40 starting at offset + 60.
    int32_t n = vio_->Write(buffer, offset + done, count - done);
    if (vio_->LastErrorCode != 0)
      throw SocketException(vio_->LastError.str(), vio_->LastErrorCode);
    if (n <= 0)
      throw SocketException("Error on data writing to the connection: \r\nThe connection was closed", 0);
    done += n;
  }
  return done;
}

bool TScSecureConnection::GetConnected() {
  // Only reports whether the object is open and has its transport or TLS client. It does not probe
  // the socket; RefreshIsValid does.
  return !isClosed_ && (isSecure_ ? !!sslClient_ : !!vio_);
}

void TScSecureConnection::RaiseLastError() {
  // Reports the most specific error available: the plain transport's last error, then a clone of
  // the TLS client's last exception, and otherwise a generic forced-close error.
  if (!isSecure_ && vio_ && !vio_->LastError.empty())
    throw SocketException(vio_->LastError.str(), vio_->LastErrorCode);
  if (isSecure_ && sslClient_ && sslClient_->GetLastException())
    RaiseClone(*sslClient_->GetLastException());
  throw SocketException(
      "Error on data reading from the connection: \r\nAn existing connection was forcibly closed", 0);
}

int32_t TScSecureConnection::DoRead(TByteSpan buffer, int32_t offset, int32_t count) {
  if (uint64_t deadline = deadline_) {
    // The wait for data may not outlast the deadline. A transport that is no longer connected goes on
    // to the read, which reports how it ended.
    CheckDeadline();
    // The std::min keeps the subtraction from wrapping below zero. For example, with a deadline of
    // 5000 and a current tick of 3000, the wait is 2000.
    uint64_t left = deadline - std::min<uint64_t>(deadline, GetTickCount());
    // The remaining time is capped at the int32 maximum before it is passed as the timeout.
    bool ready = WaitForData(static_cast<int32_t>(std::min<uint64_t>(left, 0x7FFFFFFF)));
    bool open = isSecure_ ? sslClient_ && sslClient_->Connected() : vio_ && vio_->GetConnected();
    if (!ready && open)
      throw SocketException(ExchangeTimeoutText(deadlineSeconds_), ETIMEDOUT);
  }
  if (isSecure_) {
    if (!sslClient_)
      throw EAssertionFailed("Secure connection is not opened");
    return sslClient_->ReadBuffer(buffer.data() + offset, count);
  }
  if (!vio_)
    throw EAssertionFailed("Secure connection is not opened");
  // The read does not wait, because any wait has already happened above under the deadline or is
  // the caller's business.
  return vio_->ReadNoWait(buffer, offset, count);
}

bool TScSecureConnection::WaitForData(int32_t timeout) {
  // The inherited check comes first; only when it reports nothing is the TLS client or the
  // transport asked to wait.
  if (TCRWebHandler::WaitForData(timeout))
    return true;
  if (isSecure_)
    return sslClient_ && sslClient_->WaitForData(timeout);
  // A disconnected plain transport is reported as having no data instead of being waited on.
  return vio_ && vio_->GetConnected() && vio_->WaitForData(timeout);
}

bool TScSecureConnection::GetIsSecure() {
  return isSecure_ && sslClient_ && sslClient_->GetIsSecure();
}

void TScSecureConnection::SetIsSecure(bool value) {
  if (isSecure_ && sslClient_)
    sslClient_->SetIsSecure(value);
}

TScSSLSessionInfo *TScSecureConnection::GetSessionInfo() {
  return sslClient_ ? sslClient_->GetSessionInfo() : nullptr;
}

std::shared_ptr<TScSSLSessionInfo> TScSecureConnection::CopySessionInfo() {
  return sslClient_ ? sslClient_->CopySessionInfo() : nullptr;
}

bool TScSecureConnection::ClosedWithoutCloseNotify() {
  return isSecure_ && sslClient_ && sslClient_->ClosedWithoutCloseNotify();
}

void TScSecureConnection::SetSessionInfo(const TScSSLSessionInfo *info) {
  // A null session throws before the secure-mode check, so a plain connection given null reports
  // invalid arguments.
  if (!info)
    throw EScError(seInvalidInputArgs);
  if (!sslClient_)
    throw EScError(seConnectionNotSecure);
  sslClient_->SetSessionInfo(info);
}

void TScSecureConnection::SetTimeout(int32_t seconds) {
  // The value is kept even when neither transport exists yet, so GetTimeout returns it.
  timeout_ = seconds;
  if (sslClient_)
    sslClient_->SetTimeout(seconds);
  else if (vio_)
    vio_->SetTimeout(seconds);
}

void TScSecureConnection::SetBindAddress(const std::string &address) {
  // An empty address leaves the current binding alone.
  if (address.empty())
    return;
  if (sslClient_) {
    sslClient_->SetBindAddress(address);
  } else if (auto *tcp = dynamic_cast<TCRVioTcp *>(vio_.get())) {
    tcp->SetBindAddress(address);
    // A plain transport is bound at once. The TLS client only receives the address.
    tcp->Bind();
  }
}

bool TScSecureConnection::GetUsesSystemProxy() {
  if (sslClient_)
    return sslClient_->ProxyOptions().SystemProxyFound;
  if (auto *tcp = dynamic_cast<TCRVioTcp *>(vio_.get()))
    return tcp->GetProxyOptions().SystemProxyFound;
  return false;
}

std::string TScSecureConnection::GetRemoteAddress() {
  if (sslClient_)
    return sslClient_->GetRemoteAddress();
  if (auto *tcp = dynamic_cast<TCRVioTcp *>(vio_.get()))
    return tcp->GetRemoteAddress();
  return {};
}

int32_t TScSecureConnection::GetRemotePort() {
  if (sslClient_)
    return sslClient_->GetRemotePort();
  if (auto *tcp = dynamic_cast<TCRVioTcp *>(vio_.get()))
    return tcp->GetRemotePort();
  return 0;
}

std::string TScSecureConnection::GetLocalAddress() {
  if (sslClient_)
    return sslClient_->GetLocalAddress();
  if (auto *tcp = dynamic_cast<TCRVioTcp *>(vio_.get()))
    return tcp->GetLocalAddress();
  return {};
}

int32_t TScSecureConnection::GetLocalPort() {
  if (sslClient_)
    return sslClient_->GetLocalPort();
  if (auto *tcp = dynamic_cast<TCRVioTcp *>(vio_.get()))
    return tcp->GetLocalPort();
  return 0;
}

void TScSecureConnection::SetSocketOption(int32_t level, int32_t name, int32_t value) {
  if (sslClient_)
    sslClient_->SetSocketOption(level, name, value);
  else if (auto *tcp = dynamic_cast<TCRVioTcp *>(vio_.get()))
    tcp->SetSocketOption(level, name, value);
}

void TScSecureConnection::Renegotiate() {
  if (isSecure_ && sslClient_)
    sslClient_->Renegotiate();
}

void TScSecureConnection::SetDisableCloseSocketOnShutdownAlert(bool value) {
  // Returns early when the value is unchanged. A new value is also stored so that a TLS client
  // created later by CreateSSLClientFor receives it.
  if (value == disableCloseSocketOnShutdownAlert_)
    return;
  disableCloseSocketOnShutdownAlert_ = value;
  if (sslClient_)
    sslClient_->SetDisableCloseSocketOnShutdownAlert(value);
}

void TScSecureConnection::SetOnAsyncReceive(TNotifyEvent handler) {
  onAsyncReceive_ = handler;
  if (sslClient_) {
    sslClient_->SetOnAsyncReceive(handler);
  } else if (vio_) {
    vio_->OnAsyncReceive = handler;
    // An empty handler switches the transport's asynchronous receive off, and a set one switches
    // it on.
    vio_->SetAsyncReceive(static_cast<bool>(handler));
  }
}

TNotifyEvent TScSecureConnection::GetAfterDisconnect() {
  if (sslClient_)
    return sslClient_->GetAfterDisconnect();
  if (vio_)
    return vio_->GetOnClose();
  return {};
}

void TScSecureConnection::SetAfterDisconnect(TNotifyEvent handler) {
  if (sslClient_)
    sslClient_->SetAfterDisconnect(handler);
  else if (vio_)
    vio_->SetOnClose(handler);
}

// --- stream -------------------------------------------------------------------------------------------

TScSecureConnectionStream::TScSecureConnectionStream(TCRWebHandler *handler) : handler_(handler) {
  if (!handler)
    throw EAssertionFailed("Handler is not assigned");
}

int32_t TScSecureConnectionStream::Read(void *buffer, int32_t count) {
  // Data is always read into the start of the given buffer.
  return handler_->Read(static_cast<uint8_t *>(buffer), 0, count);
}

int32_t TScSecureConnectionStream::Write(const void *buffer, int32_t count) {
  // The const is cast away only so the buffer fits TByteSpan.
  handler_->Write(TByteSpan(static_cast<uint8_t *>(const_cast<void *>(buffer)), static_cast<size_t>(count)),
                  0, count);
  // Returns the count requested; the handler's own write result is not consulted.
  return count;
}

int64_t TScSecureConnectionStream::Seek(int64_t, TSeekOrigin) {
  // The stream has no position: every seek returns 0, and Size is also 0.
  return 0;
}

} // namespace bigcommerce
