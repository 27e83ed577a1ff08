// One client connection of the HTTP and WebSocket clients: a buffered connection over a plain TCP
// transport or a TLS client, the parameters that describe it (also the key of the connection pools),
// and a stream over a connection.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "net/buffered_connection.h"
#include "net/ssl_client_slot.h"
#include "net/tcp_transport.h"
#include "net/transport_options.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TScConnectionPool;

class TScSecureConnectionParameters : public TPersistent {
  BC_CLASS(TScSecureConnectionParameters, TPersistent)
public:
  // The pool key: every setting that changes what a connection is, the TLS options included (through
  // SSLOptionsKey), so that a connection opened with other certificate checks is never reused.
  bool Equals(const TScSecureConnectionParameters *other) const;

  TProxyOptions ProxyOptions;
  std::shared_ptr<const TScSSLClientOptions> SSLOptions;
  // The TLS options as text for the pool key (SSLClientOptionsKey); empty without options.
  std::string SSLOptionsKey;
  int32_t MinPoolSize = 0;
  int32_t MaxPoolSize = 100;
  int32_t ConnectionLifetime = 0;
  std::string ConnectionGroupName;
  std::string UserAgent;
  std::string BindAddress;
  std::string Host;
  int32_t Port = 0;
  TIPVersion IPVersion = ivIPv4;
  int32_t Timeout = 0;
  bool IsSecure = false;
  bool TransportFlag = true;

protected:
  void AssignTo(TPersistent *dest) const override;
};

class TScSecureConnection : public TCRWebHandler {
  BC_CLASS(TScSecureConnection, TCRWebHandler)
public:
  TScSecureConnection() = default;
  ~TScSecureConnection() override;

  void Open(const TScSecureConnectionParameters &params);
  void OpenWithVio(const TScSecureConnectionParameters &params, std::unique_ptr<TCRVio> vio);
  void Connect(TScCancellationToken *cancellationToken);
  // Marks the connection closed; a pooled one goes back to its pool (which closes it), another one is
  // disconnected.
  void Close();
  // Closes at once without the pool (from any thread).
  void Abort();
  // A pooled connection goes back to its pool still open.
  void ReleaseToPool();
  bool RefreshIsValid();

  int32_t DoWrite(TByteSpan buffer, int32_t offset, int32_t count) override;
  bool GetConnected() override;
  [[noreturn]] void RaiseLastError() override;
  int32_t DoRead(TByteSpan buffer, int32_t offset, int32_t count) override;
  bool WaitForData(int32_t timeout) override;

  bool GetIsSecure();
  void SetIsSecure(bool value);
  TScSSLSessionInfo *GetSessionInfo();
  // A copy of the TLS session for another connection to resume; null in plain mode or without one.
  std::shared_ptr<TScSSLSessionInfo> CopySessionInfo();
  void SetSessionInfo(const TScSSLSessionInfo *info);
  // True when the TLS stream ended without the peer's close_notify (never in plain mode): data that
  // only the end of the connection delimits may be cut off.
  bool ClosedWithoutCloseNotify();
  void SetTimeout(int32_t seconds);
  int32_t GetTimeout() const { return timeout_; }
  // A tick (GetTickCount) after which every read and write fails with a SocketException that names
  // the given number of seconds; 0 clears it. Reads wait for data no longer than up to the tick.
  void SetDeadline(uint64_t tick, int32_t seconds);
  uint64_t GetDeadline() const { return deadline_; }
  // Raises the deadline's SocketException when the tick has passed.
  void CheckDeadline();
  void SetBindAddress(const std::string &address);
  bool GetUsesSystemProxy();
  std::string GetRemoteAddress();
  int32_t GetRemotePort();
  std::string GetLocalAddress();
  int32_t GetLocalPort();
  void SetSocketOption(int32_t level, int32_t name, int32_t value);
  void Renegotiate();
  void SetDisableCloseSocketOnShutdownAlert(bool value);
  // Called when data arrives while no read is pending (switches the transport's receive thread on or off).
  void SetOnAsyncReceive(TNotifyEvent handler);
  TNotifyEvent GetAfterDisconnect();
  void SetAfterDisconnect(TNotifyEvent handler);

  bool IsValid() const { return isValid_; }
  bool IsClosed() const { return isClosed_; }
  uint32_t ConnectTick = 0;
  std::atomic<int32_t> ValidateStamp{0};
  // The pool that handed this connection out; null when not pooled or idle in the pool.
  std::atomic<TScConnectionPool *> Pool{nullptr};
  // Raised each time a pool hands the connection out, so a former user can tell it is someone else's.
  std::atomic<uint32_t> HandOuts{0};

private:
  void CreateSSLClientFor(const TScSecureConnectionParameters &params);
  void Disconnect();

  TCriticalSection lock_;
  std::unique_ptr<TCRVio> vio_;
  std::unique_ptr<TCustomSSLClient> sslClient_;
  bool isSecure_ = false;
  bool disableCloseSocketOnShutdownAlert_ = false;
  TNotifyEvent onAsyncReceive_;
  std::atomic<bool> isValid_{false};
  std::atomic<bool> isClosed_{false};
  int32_t timeout_ = 0;
  std::atomic<uint64_t> deadline_{0};
  int32_t deadlineSeconds_ = 0;
};

// The text of a SocketException raised when an exchange outlives its overall time-out.
std::string ExchangeTimeoutText(int32_t seconds);

// A connection as a read/write stream without position or size.
class TScSecureConnectionStream : public TStream {
  BC_CLASS(TScSecureConnectionStream, TStream)
public:
  explicit TScSecureConnectionStream(TCRWebHandler *handler);
  int32_t Read(void *buffer, int32_t count) override;
  int32_t Write(const void *buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return 0; }

private:
  TCRWebHandler *handler_;
};

} // namespace bigcommerce
