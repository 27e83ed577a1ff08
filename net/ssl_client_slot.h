// What the secure connection needs of a TLS client, and the slot through which the TLS engine (a
// folder above this one) provides it. Until an engine registers its factory at start-up, asking for
// a TLS client fails with a clear error, so plain connections work on their own.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/method_ref.h"
#include "foundation/thread_utils.h"
#include "net/sc_collections.h"
#include "net/transport_options.h"
#include "net/vio.h"
#include "rtl/classes.h"

namespace bigcommerce {

// Defined by the TLS engine: the client's TLS options (cipher suites, protocols, storage, certificate
// checks) and the negotiated data of a session that can be resumed.
class TScSSLClientOptions;
class TScSSLSessionInfo;

// The TLS client as the secure connection sees it; the TLS engine's client component (TScSSLClient)
// implements it.
class TCustomSSLClient : public TComponent {
  BC_CLASS(TCustomSSLClient, TComponent)
public:
  // Settings of the TCP connection the client opens; they raise seClientOpened while connected.
  virtual void SetHostName(const std::string &value) = 0;
  virtual void SetPort(int32_t value) = 0;
  virtual void SetIPVersion(TIPVersion value) = 0;
  virtual void SetBindAddress(const std::string &value) = 0;
  virtual void SetEventsCallMode(TScEventCallMode value) = 0;
  virtual void SetTransportFlag(bool value) = 0;
  // Seconds (0: no limit), also applied to an open connection.
  virtual void SetTimeout(int32_t seconds) = 0;
  virtual void SetDisableCloseSocketOnShutdownAlert(bool value) = 0;
  virtual TProxyOptions &ProxyOptions() = 0;
  virtual void AssignClientOptions(const TScSSLClientOptions *options) = 0;

  virtual void Connect(TScCancellationToken *cancellationToken) = 0;
  virtual void Disconnect() = 0;
  virtual bool Connected() = 0;
  virtual bool GetIsSecure() = 0;
  virtual void SetIsSecure(bool value) = 0;
  virtual TScSSLSessionInfo *GetSessionInfo() = 0;
  // A copy of the session this client negotiated, for another connection to resume; null without one.
  virtual std::shared_ptr<TScSSLSessionInfo> CopySessionInfo() = 0;
  virtual void SetSessionInfo(const TScSSLSessionInfo *info) = 0;
  // True once the secured stream has ended without the peer's close_notify (the transport closed under
  // it, or a failure ended it): what was read may be cut off, and only the reader's framing can tell.
  virtual bool ClosedWithoutCloseNotify() = 0;
  virtual void Renegotiate() = 0;
  // Application data: the number of bytes moved, 0 when closed or not connected.
  virtual int32_t ReadBuffer(uint8_t *buffer, int32_t count) = 0;
  virtual int32_t WriteBuffer(const uint8_t *buffer, int32_t count) = 0;
  virtual bool WaitForData(int32_t timeout) = 0;
  virtual void SetSocketOption(int32_t level, int32_t name, int32_t value) = 0;
  virtual std::string GetLocalAddress() = 0;
  virtual int32_t GetLocalPort() = 0;
  virtual std::string GetRemoteAddress() = 0;
  virtual int32_t GetRemotePort() = 0;
  // The failure stored by the connection's background work (not owned); null when none.
  virtual const Exception *GetLastException() = 0;
  virtual void SetOnAsyncReceive(TNotifyEvent handler) = 0;
  virtual void SetAfterDisconnect(TNotifyEvent handler) = 0;
  virtual TNotifyEvent GetAfterDisconnect() = 0;
  // Runs TLS over a transport that is already connected.
  virtual void SetVio(std::unique_ptr<TCRVio> vio) = 0;
};

using TScSSLClientFactory = std::function<std::unique_ptr<TCustomSSLClient>()>;

// The TLS engine registers its client here at start-up (an empty factory unregisters).
void RegisterSSLClientFactory(TScSSLClientFactory factory);
bool SSLClientAvailable();
// A new TLS client; without a registered engine raises EScError seConnectionNotSecure "TLS is not
// available: no TLS engine is registered".
std::unique_ptr<TCustomSSLClient> CreateSSLClient();

} // namespace bigcommerce

namespace bigcommerce {

// The TLS options as text for the pool key of secure connections; the TLS engine registers a function
// that writes every option. Without one, distinct option objects give distinct keys. Null options: "".
using TScSSLOptionsKeyFunc = std::function<std::string(const TScSSLClientOptions &)>;
void RegisterSSLOptionsKey(TScSSLOptionsKeyFunc func);
std::string SSLClientOptionsKey(const TScSSLClientOptions *options);

} // namespace bigcommerce
