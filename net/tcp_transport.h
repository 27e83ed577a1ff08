// The TCP transport: connecting to a host name and port over IPv4 or IPv6 (on a connect thread when a
// connection time-out is set), binding, listening and accepting, the address getters, and the proxy
// tunnels (HTTP CONNECT, SOCKS4, SOCKS5) opened inside Connect.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "net/socket_transport.h"
#include "net/transport_options.h"

namespace bigcommerce {

enum TCRConnectMode : uint8_t { cmBind, cmConnect };

using TSockAddrPtr = std::unique_ptr<sockaddr_storage>;

class TCRVioTcp;

// The thread of one timed connect: it resolves and connects, then hands the socket to the waiting
// transport; a transport that gave up detaches it, and it then closes what it got and frees itself.
class TConnector : public TThread {
  BC_CLASS(TConnector, TThread)
public:
  TConnector(std::string host, int32_t port, TCRVioTcp *vio, TSocketHandle handle);
  ~TConnector() override;

  TCriticalSection Lock;
  TCRVioTcp *Vio;
  std::atomic<bool> Aborted{false};
  std::string Host;
  int32_t Port;
  TIPVersion IPVersion;
  TCRConnectMode ConnectMode;
  std::atomic<TSocketHandle> Handle;

protected:
  void Execute() override;
};

class TCRVioTcp : public TCRVioSocket {
  BC_CLASS(TCRVioTcp, TCRVioSocket)
public:
  TCRVioTcp();
  TCRVioTcp(const TProxyOptions *proxyOptions, std::string userAgent, std::string host, int32_t port,
            TIPVersion ipVersion);
  ~TCRVioTcp() override;

  bool HasData() override;
  // Never raises for network failures: reports them through LastError and LastErrorCode.
  bool TryConnect() override;
  // TryConnect or raise SocketException; then the proxy tunnel when a proxy is set.
  void Connect() override;
  void Close() override;
  int32_t ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t WriteNoWait(TByteSpan buffer, int32_t offset, int32_t count) override;
  int32_t Write(TByteSpan buffer, int32_t offset, int32_t count) override;
  using TCRVio::Read;
  using TCRVio::Write;
  void CloseSocket() override;
  virtual bool WaitForConnect(TConnector *connector, int32_t timeoutMs, std::string &errorText);

  // The blocking resolve, create, bind-or-connect step of TryConnect and of the connect thread.
  static bool SocketConnect(const std::string &host, int32_t port, TIPVersion ipVersion, TCRConnectMode mode,
                            const std::atomic<bool> &aborted, std::atomic<TSocketHandle> &handle,
                            TSockAddrPtr &sockAddr, std::string &errorText, int32_t &errorCode,
                            TCriticalSection *handleLock = nullptr);
  static socklen_t GetSockAddrSize(const sockaddr_storage *sockAddr);

  bool TryBind();
  void Bind();
  void Listen(int32_t backlog);
  void Accept(TSocketHandle &newHandle, TSockAddrPtr &sockAddr);
  // A connected transport over an accepted socket (keep-alive as the listener's, no delay).
  std::unique_ptr<TCRVioTcp> CreateAcceptedVio(TSocketHandle newHandle, TSockAddrPtr sockAddr);
  void Shutdown(int how);
  using TCRVioSocket::Shutdown;

  int32_t GetSocketOption(int32_t level, int32_t option);
  void SetSocketOption(int32_t level, int32_t option, int32_t value);
  const sockaddr_storage *GetLocalSockAddr();
  const sockaddr_storage *GetRemoteSockAddr();
  void SetLocalSockAddr(TSockAddrPtr p);
  void SetRemoteSockAddr(TSockAddrPtr p);
  // IPv6: eight groups of four upper-case hexadecimal digits; IPv4: dotted decimal.
  static std::string SockAddrToString(const sockaddr_storage *sockAddr);
  static int32_t SockAddrToPort(const sockaddr_storage *sockAddr);
  std::string GetLocalAddress() { return SockAddrToString(GetLocalSockAddr()); }
  int32_t GetLocalPort() { return SockAddrToPort(GetLocalSockAddr()); }
  std::string GetRemoteAddress() { return SockAddrToString(GetRemoteSockAddr()); }
  int32_t GetRemotePort() { return SockAddrToPort(GetRemoteSockAddr()); }
  void ReleaseConnector();

  // Proxy tunnels to Host:Port through the peer the socket is connected to.
  void HttpConnect();
  void SocksConnect4();
  void SocksConnect5();
  // Appends a SOCKS5 address block for host and port at buffer[length].
  void WriteSocksAddress(TBytes &buffer, int32_t &length, const std::string &host, int32_t port);
  std::string ReadHttpResponse();
  static void CheckHttpResponse(const std::string &response);
  // Server side of SOCKS: reads one SOCKS4 or SOCKS5 request and answers it with success. A SOCKS5
  // server with ProxyOptions.Username set requires username/password authentication.
  void ReadSocksRequest(std::string &host, int32_t &port);
  void SendSocksReply(const std::string &host, int32_t port);

  TProxyOptions &GetProxyOptions() { return *ProxyOptions; }
  std::string UserAgent;
  TCRSocksVersion IncomingSocksVersion = svNoSocks;

protected:
  friend class TConnector;
  void Init();
  void ApplySocketSettings();
  // Checks the range and the socket and clears the error; the socket to use.
  TSocketHandle BeginIo(const SocketUse &use, TByteSpan buffer, int32_t offset, int32_t count);
  // The count moved, or 0 with the error recorded from fmt.
  int32_t EndIo(ssize_t n, const char *fmt);
  [[noreturn]] void RaiseLast();
  std::string ProxyUsername() const;
  std::string ProxyPassword() const;

  std::unique_ptr<TProxyOptions> ProxyOptions;
  std::mutex connectorLock_; // guards the Connector field; taken before any other lock
  std::unique_ptr<TConnector> Connector;
  // The socket of a connect running on the caller's thread, so that Close can end it.
  std::atomic<TSocketHandle> PendingHandle{InvalidSocket};
  TEvent ConnectEvent{true, false};
  TSockAddrPtr LocalSockAddr;
  TSockAddrPtr RemoteSockAddr;
  TCRConnectMode ConnectMode = cmConnect;
  // Credentials that came with a system proxy variable ("user:password@host").
  std::string SystemProxyUsername;
  std::string SystemProxyPassword;
};

// The node name of this machine; empty when it cannot be read.
std::string GetLocalHostName();
// Set when the library unloads: failed sends and receives no longer record an error.
void SetTcpFinalized(bool value);

} // namespace bigcommerce
