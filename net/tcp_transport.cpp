// The TCP transport: connect (directly or on a connect thread with a time-out), bind, listen, accept,
// addresses, options, and one receive or send at a time.
#include "net/tcp_transport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/utsname.h>

#include "rtl/startup.h"
#include "rtl/strings.h"
#include "rtl/system.h"

namespace bigcommerce {

namespace {
// Set by the unload handler below or by SetTcpFinalized; while it is set, EndIo records no error
// for a failed send or receive.
std::atomic<bool> finalized{false};

// Fills the format with the system error text and then the code twice, once for %d and once for
// the hexadecimal %X.
std::string SysFmt(const char *fmt, int32_t code) {
  return Format(fmt, {SocketErrorText(code), code, code});
}

std::string SysFmtHost(const char *fmt, const std::string &host, int32_t code) {
  return Format(fmt, {host, SocketErrorText(code), code, code});
}

constexpr const char *sUnknownHost = "Unknown host '%s'.\r\nSocket Error Code: %d($%X)";
constexpr const char *sSocketNotConnected = "Socket not connected";
} // namespace

// Registers the init and final handlers at startup order sbNet + 10: init clears the flag and
// final sets it.
BC_STARTUP(
    net_tcp_transport, sbNet + 10, [] { finalized = false; }, [] { finalized = true; });

void SetTcpFinalized(bool value) {
  finalized = value;
}

// Returns the nodename field from uname, and an empty string when uname fails.
std::string GetLocalHostName() {
  utsname u{};
  if (uname(&u) != 0)
    return "";
  return u.nodename;
}

// --- connect thread -----------------------------------------------------------------------------------
TConnector::TConnector(std::string host, int32_t port, TCRVioTcp *vio, TSocketHandle handle)
    : Vio(vio), Host(std::move(host)), Port(port), IPVersion(vio->GetIPVersion()),
      ConnectMode(vio->ConnectMode), Handle(handle) {}

// Waits for the thread to end, so deleting an attached connector blocks until its connect returns.
TConnector::~TConnector() {
  TerminateAndWait();
}

// Runs the blocking connect with the connector's own Aborted flag and Handle, so ReleaseConnector
// can cut it short. A thrown Exception becomes error text with code 0. The Lock pointer makes a
// failed attempt close its socket under the same lock ReleaseConnector holds while it shuts the
// handle down.
void TConnector::Execute() {
  TSockAddrPtr addr;
  std::string error;
  int32_t code = 0;
  try {
    TCRVioTcp::SocketConnect(Host, Port, IPVersion, ConnectMode, Aborted, Handle, addr, error, code, &Lock);
  } catch (const Exception &e) {
    error = e.Message;
  }
  // One lock order everywhere: the connector's lock, then the transport's socket lock.
  std::lock_guard<TCriticalSection> g(Lock);
  // A null Vio means the transport detached this thread. The exchange closes whatever socket is
  // left exactly once; it is already invalid when ReleaseConnector closed it.
  if (!Vio) {
    CloseSocketHandle(Handle.exchange(InvalidSocket));
    return;
  }
  {
    // The handle, address and error are stored together under SocketLock, so readers of the
    // transport see them as one update.
    std::lock_guard<TCriticalSection> s(Vio->SocketLock);
    Vio->Handle = Handle.exchange(InvalidSocket);
    Vio->RemoteSockAddr = std::move(addr);
    Vio->LastError = error;
    Vio->LastErrorCode = code;
  }
  // Wakes WaitForConnect. Clearing Vio tells a later ReleaseConnector that delivery is done, so it
  // does not detach the thread and destroys it normally.
  Vio->ConnectEvent.SetEvent();
  Vio = nullptr;
}

// --- TCRVioTcp ------------------------------------------------------------------------------------------
TCRVioTcp::TCRVioTcp() {
  Init();
}

TCRVioTcp::TCRVioTcp(const TProxyOptions *proxyOptions, std::string userAgent, std::string host, int32_t port,
                     TIPVersion ipVersion)
    : TCRVioSocket(std::move(host), port, ipVersion), UserAgent(std::move(userAgent)) {
  Init();
  if (proxyOptions)
    ProxyOptions->Assign(proxyOptions);
}

void TCRVioTcp::Init() {
  ConnectMode = cmConnect;
  IncomingSocksVersion = svNoSocks;
  ProxyOptions = std::make_unique<TProxyOptions>();
}

TCRVioTcp::~TCRVioTcp() {
  try {
    ReleaseConnector();
    Close();
  } catch (...) {
  }
}

void TCRVioTcp::ReleaseConnector() {
  // Close may come from another thread (a cancellation) while the owner waits for the connect.
  std::unique_ptr<TConnector> connector;
  {
    std::lock_guard<std::mutex> g(connectorLock_);
    // Taking the pointer out under connectorLock_ means that when Close and TryConnect race, only
    // one of them handles this connector.
    connector = std::move(Connector);
  }
  if (!connector)
    return;
  bool detach = false;
  {
    std::lock_guard<TCriticalSection> g(connector->Lock);
    // Makes the checks in SocketConnect stop before the next step.
    connector->Aborted = true;
    if (connector->Vio) {
      // Not delivered yet: its socket is shut down (which also ends a pending connect) and closed,
      // and the thread frees itself when its connect returns.
      TSocketHandle h = connector->Handle.exchange(InvalidSocket);
      if (h != InvalidSocket) {
        ShutdownSocket(h, SHUT_RDWR);
        CloseSocketHandle(h);
      }
      connector->Vio = nullptr;
      connector->FreeOnTerminate = true;
      detach = true;
      LastError = "Socket was aborted";
    }
  }
  // Always signalled, so a WaitForConnect in progress wakes even when the thread has already
  // delivered or has been detached.
  ConnectEvent.SetEvent();
  // A detached thread deletes itself when it ends. Otherwise the unique_ptr deletes the connector
  // at the end of this scope, and its destructor joins a thread that has already delivered.
  if (detach)
    (void)connector.release();
}

bool TCRVioTcp::SocketConnect(const std::string &host, int32_t port, TIPVersion ipVersion,
                              TCRConnectMode mode, const std::atomic<bool> &aborted,
                              std::atomic<TSocketHandle> &handle, TSockAddrPtr &sockAddr,
                              std::string &errorText, int32_t &errorCode, TCriticalSection *handleLock) {
  TAddrInfo info;
  if (ResolveHost(host, ipVersion, info) != 0) {
    errorCode = GetSocketError();
    errorText = Format(sUnknownHost, {host, errorCode, errorCode});
    return false;
  }
  // Checked again after the resolve, because the resolve can block for a long time.
  if (aborted)
    return false;
  if (handle == InvalidSocket) {
    if (aborted) {
      errorText = "Socket was aborted";
      return false;
    }
    TSocketHandle h = CreateSocket(info.Family, SOCK_STREAM, IPPROTO_TCP);
    // Stored before the check, so a thread that shuts the handle down can reach the socket as soon
    // as it exists.
    handle = h;
    if (h == InvalidSocket) {
      errorCode = GetSocketError();
      errorText = SysFmt("Cannot create TCP/IP socket:\r\n%s.\r\nSocket Error Code: %d($%X)", errorCode);
      return false;
    }
    SetKeepAlive(h, true);
  }
  bool ok = false;
  if (!aborted) {
    // Written to the port field of the resolved family in network byte order; port 8080 is 0x1F90
    // and goes out as bytes 1F then 90.
    uint16_t netPort = htons(static_cast<uint16_t>(port));
    if (info.Family == AF_INET6)
      reinterpret_cast<sockaddr_in6 *>(&info.Addr)->sin6_port = netPort;
    else
      reinterpret_cast<sockaddr_in *>(&info.Addr)->sin_port = netPort;
    int fd = static_cast<int>(handle.load());
    if (mode == cmBind) {
      int one = 1;
      // Lets a listener bind a port that still has connections in TIME_WAIT from an earlier run.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      ok = bind(fd, reinterpret_cast<sockaddr *>(&info.Addr), info.AddrLen) == 0;
      if (!ok) {
        errorCode = GetSocketError();
        errorText =
            SysFmtHost("Cannot bind to address '%s':\r\n%s.\r\nSocket Error Code: %d($%X)", host, errorCode);
      }
    } else {
      int rc;
      // A connect interrupted by a signal is tried again unless the attempt was aborted meanwhile.
      do
        rc = connect(fd, reinterpret_cast<sockaddr *>(&info.Addr), info.AddrLen);
      while (rc != 0 && errno == EINTR && !aborted);
      ok = rc == 0;
      if (!ok) {
        errorCode = GetSocketError();
        errorText = SysFmtHost("Cannot connect to server on host '%s':\r\n%s.\r\nSocket Error Code: %d($%X)",
                               host, errorCode);
      }
    }
  }
  if (!ok || aborted) {
    // Under the lock of whoever else may shut the handle down, so it never meets a reused number.
    std::unique_lock<TCriticalSection> g;
    if (handleLock)
      g = std::unique_lock<TCriticalSection>(*handleLock);
    // The exchange leaves InvalidSocket behind, so the same socket is never closed twice.
    CloseSocketHandle(handle.exchange(InvalidSocket));
    return false;
  }
  // For a bind this is the bound address; TryConnect stores it as the remote address.
  sockAddr = std::make_unique<sockaddr_storage>(info.Addr);
  return true;
}

socklen_t TCRVioTcp::GetSockAddrSize(const sockaddr_storage *sockAddr) {
  // A null address or any family other than AF_INET6 gives the IPv4 size.
  return sockAddr && sockAddr->ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// TCP_NODELAY is set only for connected sockets, never on a listener. The send timeout is set only
// when it is non-zero, and the buffer sizes only when they differ from 8192. The receive timeout
// is always applied.
void TCRVioTcp::ApplySocketSettings() {
  TSocketHandle h = Handle;
  if (ConnectMode == cmConnect)
    bigcommerce::SetNoDelay(h);
  if (sendTimeout_ != 0)
    SetSendTimeoutOpt(h, sendTimeout_);
  SetReceiveTimeoutOpt(h, receiveTimeout_);
  if (sendBufferSize_ != 8192)
    SetSendBufferOpt(h, sendBufferSize_);
  if (receiveBufferSize_ != 8192)
    SetReceiveBufferOpt(h, receiveBufferSize_);
}

// Resets all connect state and chooses a target. That target is the bind address in cmBind mode;
// otherwise it is the system proxy when one is enabled and found, then ProxyOptions.Hostname, then
// host_. The attempt runs inline when connectionTimeout_ is below 1 second, and otherwise on a
// TConnector thread that is waited on for that many seconds.
bool TCRVioTcp::TryConnect() {
  bool result = TCRVio::TryConnect();
  ReleaseConnector();
  SetLocalSockAddr(nullptr);
  SetRemoteSockAddr(nullptr);
  Aborted = false;
  LastError.clear();
  LastErrorCode = 0;
  SystemProxyUsername.clear();
  SystemProxyPassword.clear();
  if (host_.empty())
    host_ = "localhost";
  // When the HTTP client does its own proxying, the cleared Hostname sends the attempt to the
  // system proxy or host_ instead.
  if (ProxyOptions->SocksVersion == svNoSocks && ProxyOptions->HttpProxyHandled)
    ProxyOptions->Hostname.clear();

  std::string targetHost;
  int32_t targetPort;
  if (ConnectMode == cmBind) {
    targetHost = bindAddress_;
    targetPort = bindPort_;
  } else {
    std::string sysHost;
    int32_t sysPort = 0;
    if (ProxyOptions->UseSystemSettings &&
        ProxyOptions->GetSystemProxy(sysHost, sysPort, SystemProxyUsername, SystemProxyPassword)) {
      targetHost = sysHost;
      targetPort = sysPort;
    } else if (!ProxyOptions->Hostname.empty()) {
      targetHost = ProxyOptions->Hostname;
      targetPort = ProxyOptions->Port;
    } else {
      targetHost = host_;
      targetPort = port_;
    }
  }

  // A socket bound earlier moves to the attempt, which alone closes it when the attempt fails.
  TSocketHandle bound = Handle.exchange(InvalidSocket);
  if (connectionTimeout_ < 1) {
    // Made visible through PendingHandle so CloseSocket on another thread can shut down a connect
    // that is blocking here.
    PendingHandle = bound;
    TSockAddrPtr addr;
    std::string error;
    int32_t code = 0;
    if (SocketConnect(targetHost, targetPort, ipVersion_, ConnectMode, Aborted, PendingHandle, addr, error,
                      code, &SocketLock)) {
      std::lock_guard<TCriticalSection> g(SocketLock);
      // Taken under SocketLock, the same lock SocketConnect holds when it closes a failed socket,
      // so Handle never gets a closed socket number.
      Handle = PendingHandle.exchange(InvalidSocket);
      RemoteSockAddr = std::move(addr);
      result = true;
    } else {
      LastError = error;
      LastErrorCode = code;
    }
  } else {
    // Reset before the thread starts, so an earlier signal cannot end this wait at once.
    ConnectEvent.ResetEvent();
    TConnector *connector;
    {
      std::lock_guard<std::mutex> g(connectorLock_);
      // Created under connectorLock_, so a Close on another thread either sees this connector or
      // runs before it exists.
      Connector = std::make_unique<TConnector>(targetHost, targetPort, this, bound);
      connector = Connector.get();
      connector->Start();
    }
    // Seconds become milliseconds, capped at 0x7FFFFFFF to fit in int32_t; for example, 30 becomes
    // 30000.
    int64_t wait = std::min<int64_t>(int64_t(connectionTimeout_) * 1000, 0x7FFFFFFF);
    std::string err;
    if (!WaitForConnect(connector, static_cast<int32_t>(wait), err)) {
      Aborted = true;
      // Detach the thread now, so that a late delivery cannot race with this thread's error record.
      ReleaseConnector();
      LastErrorCode = 0;
      LastError = !err.empty()
                      ? err
                      : Format("Cannot connect to server on host '%s': Connection timed out", {targetHost});
    } else {
      // The event is also set when Close releases the connector; that path leaves Handle invalid
      // and LastError set to "Socket was aborted", so the result is false.
      result = LastError.empty() && Handle != InvalidSocket;
    }
  }

  // Any failure, including a settings call that throws, closes the socket, so a failed attempt
  // leaves no half-set-up handle.
  if (result) {
    try {
      ApplySocketSettings();
    } catch (...) {
      CloseSocket();
      throw;
    }
  } else {
    CloseSocket();
  }
  return result;
}

// Signalled by the connector's delivery or by ReleaseConnector; false only when the time-out
// passes first. This version ignores the connector and gives no error text.
bool TCRVioTcp::WaitForConnect(TConnector *, int32_t timeoutMs, std::string &errorText) {
  errorText.clear();
  return ConnectEvent.WaitFor(static_cast<uint32_t>(timeoutMs)) == wrSignaled;
}

void TCRVioTcp::RaiseLast() {
  if (LastError.empty())
    throw SocketException("Unknown socket error");
  throw SocketException(LastError, LastErrorCode);
}

void TCRVioTcp::Connect() {
  ConnectMode = cmConnect;
  if (!TryConnect())
    RaiseLast();
  // The HTTP client sends the CONNECT of its own web proxy itself (with the proxy's credentials and
  // its own reading of the answer), also for a proxy of the environment: no second tunnel here.
  bool clientTunnels = ProxyOptions->SocksVersion == svNoSocks && ProxyOptions->HttpProxyHandled;
  // A tunnel is opened when a proxy host is set or a system proxy was found, and the HTTP client
  // is not doing it itself. If the tunnel fails, the socket is closed and the exception goes on.
  if ((!ProxyOptions->Hostname.empty() || ProxyOptions->SystemProxyFound) && !clientTunnels) {
    try {
      switch (ProxyOptions->SocksVersion) {
      case svNoSocks:
        HttpConnect();
        break;
      case svSocks4:
        SocksConnect4();
        break;
      case svSocks5:
        SocksConnect5();
        break;
      }
    } catch (...) {
      CloseSocket();
      throw;
    }
  }
}

void TCRVioTcp::Close() {
  // Released first, so a timed connect in progress is stopped and cannot deliver a socket into a
  // closed transport.
  ReleaseConnector();
  TCRVioSocket::Close();
}

void TCRVioTcp::CloseSocket() {
  {
    // A connect in progress on the calling thread of TryConnect ends at once; that thread closes it.
    std::lock_guard<TCriticalSection> g(SocketLock);
    // Only shut down, not closed: the thread inside SocketConnect closes it, so that thread never
    // uses a socket number the system has given out again.
    TSocketHandle pending = PendingHandle;
    if (pending != InvalidSocket)
      ShutdownSocket(pending, SHUT_RDWR);
  }
  TCRVioSocket::CloseSocket();
  SetLocalSockAddr(nullptr);
  SetRemoteSockAddr(nullptr);
}

// Raises when a socket is already open. An empty bind address becomes the wildcard for the IP
// version. Restore sets the mode back to cmConnect even when TryConnect throws.
bool TCRVioTcp::TryBind() {
  if (Handle != InvalidSocket)
    throw SocketException("Socket error");
  if (bindAddress_.empty())
    bindAddress_ = ipVersion_ == ivIPv4 ? "0.0.0.0" : "::";
  ConnectMode = cmBind;
  struct Restore {
    TCRConnectMode &mode;
    ~Restore() { mode = cmConnect; }
  } restore{ConnectMode};
  return TryConnect();
}

void TCRVioTcp::Bind() {
  if (!TryBind())
    RaiseLast();
}

void TCRVioTcp::Listen(int32_t backlog) {
  TSocketHandle h = Handle;
  if (h == InvalidSocket)
    throw SocketException(sSocketNotConnected);
  // Turns linger on with a 5-second limit, so closing the listener waits up to 5 seconds for
  // unsent data.
  linger l{1, 5};
  setsockopt(static_cast<int>(h), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  if (listen(static_cast<int>(h), backlog) != 0) {
    LastErrorCode = GetSocketError();
    LastError = SysFmt("Error on listening for incoming connection:\r\n%s.\r\nSocket Error Code: %d($%X)",
                       LastErrorCode);
    // A failed listen closes the socket before the exception, so Bind must run again before the
    // next Listen.
    CloseSocket();
    throw SocketException(LastError, LastErrorCode);
  }
}

void TCRVioTcp::Accept(TSocketHandle &newHandle, TSockAddrPtr &sockAddr) {
  SocketUse use(*this);
  TSocketHandle h = use.Handle;
  if (h == InvalidSocket)
    throw SocketException(sSocketNotConnected);
  auto addr = std::make_unique<sockaddr_storage>();
  socklen_t len = sizeof(sockaddr_storage);
  int fd;
  // SOCK_CLOEXEC keeps the accepted socket out of child processes; calls interrupted by a signal
  // are tried again.
  do
    fd = accept4(static_cast<int>(h), reinterpret_cast<sockaddr *>(addr.get()), &len, SOCK_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    LastErrorCode = GetSocketError();
    LastError =
        SysFmt("Error on accepting of incoming connection attempt:\r\n%s.\r\nSocket Error Code: %d($%X)",
               LastErrorCode);
    throw SocketException(LastError, LastErrorCode);
  }
  newHandle = fd;
  sockAddr = std::move(addr);
}

// The new transport gets the listener's IP version and keep-alive setting, TCP_NODELAY, and its
// own default receive timeout. Reading keep-alive raises SocketException when the listener has no
// socket.
std::unique_ptr<TCRVioTcp> TCRVioTcp::CreateAcceptedVio(TSocketHandle newHandle, TSockAddrPtr sockAddr) {
  auto vio = std::make_unique<TCRVioTcp>();
  vio->TCRVio::TryConnect(); // open state with its read-ahead buffer
  vio->Handle = newHandle;
  vio->ipVersion_ = ipVersion_;
  vio->RemoteSockAddr = std::move(sockAddr);
  bigcommerce::SetNoDelay(newHandle);
  SetKeepAlive(newHandle, GetSocketOption(SOL_SOCKET, SO_KEEPALIVE) != 0);
  SetReceiveTimeoutOpt(newHandle, vio->receiveTimeout_);
  return vio;
}

void TCRVioTcp::Shutdown(int how) {
  ShutdownSocket(Handle, how);
}

int32_t TCRVioTcp::GetSocketOption(int32_t level, int32_t option) {
  TSocketHandle h = Handle;
  if (h == InvalidSocket)
    throw SocketException(sSocketNotConnected);
  int32_t value = 0;
  socklen_t len = sizeof value;
  if (getsockopt(static_cast<int>(h), level, option, &value, &len) != 0) {
    LastErrorCode = GetSocketError();
    LastError =
        SysFmt("Error on retrieving socket options:\r\n%s.\r\nSocket Error Code: %d($%X)", LastErrorCode);
    throw SocketException(LastError, LastErrorCode);
  }
  return value;
}

void TCRVioTcp::SetSocketOption(int32_t level, int32_t option, int32_t value) {
  TSocketHandle h = Handle;
  if (h == InvalidSocket)
    throw SocketException(sSocketNotConnected);
  // The result of setsockopt is not checked, so a rejected option goes unreported.
  setsockopt(static_cast<int>(h), level, option, &value, sizeof value);
}

void TCRVioTcp::SetLocalSockAddr(TSockAddrPtr p) {
  std::lock_guard<TCriticalSection> g(SocketLock);
  LocalSockAddr = std::move(p);
}

void TCRVioTcp::SetRemoteSockAddr(TSockAddrPtr p) {
  std::lock_guard<TCriticalSection> g(SocketLock);
  RemoteSockAddr = std::move(p);
}

const sockaddr_storage *TCRVioTcp::GetLocalSockAddr() {
  std::lock_guard<TCriticalSection> g(SocketLock);
  // The local address is read lazily with getsockname, only while the socket is open and a remote
  // or bound address is stored. It is then cached until TryConnect or CloseSocket clears it.
  if (!LocalSockAddr && RemoteSockAddr && Handle != InvalidSocket) {
    auto addr = std::make_unique<sockaddr_storage>();
    socklen_t len = sizeof(sockaddr_storage);
    if (getsockname(static_cast<int>(Handle.load()), reinterpret_cast<sockaddr *>(addr.get()), &len) != 0) {
      int32_t code = GetSocketError();
      throw SocketException(Format("Socket error.\r\nSocket Error Code = %d($%X)", {code, code}), code);
    }
    LocalSockAddr = std::move(addr);
  }
  if (!LocalSockAddr)
    throw SocketException(sSocketNotConnected);
  return LocalSockAddr.get();
}

const sockaddr_storage *TCRVioTcp::GetRemoteSockAddr() {
  std::lock_guard<TCriticalSection> g(SocketLock);
  if (!RemoteSockAddr)
    throw SocketException(sSocketNotConnected);
  return RemoteSockAddr.get();
}

// Families other than AF_INET and AF_INET6 raise SocketException.
std::string TCRVioTcp::SockAddrToString(const sockaddr_storage *sockAddr) {
  Assert(sockAddr != nullptr, "SockAddr", __FILE__, __LINE__);
  if (sockAddr->ss_family == AF_INET6)
    return In6AddrToStr(reinterpret_cast<const sockaddr_in6 *>(sockAddr)->sin6_addr.s6_addr);
  if (sockAddr->ss_family == AF_INET)
    return InAddrToStr(reinterpret_cast<const sockaddr_in *>(sockAddr)->sin_addr.s_addr);
  throw SocketException("Unknown socket error");
}

int32_t TCRVioTcp::SockAddrToPort(const sockaddr_storage *sockAddr) {
  Assert(sockAddr != nullptr, "SockAddr", __FILE__, __LINE__);
  if (sockAddr->ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6 *>(sockAddr)->sin6_port);
  if (sockAddr->ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in *>(sockAddr)->sin_port);
  throw SocketException("Unknown socket error");
}

// A wait with a zero time-out, so it only tests whether data is ready now.
bool TCRVioTcp::HasData() {
  if (Handle == InvalidSocket)
    throw SocketException(sSocketNotConnected);
  return WaitForData(0);
}

TSocketHandle TCRVioTcp::BeginIo(const SocketUse &use, TByteSpan buffer, int32_t offset, int32_t count) {
  CheckBufferRange(buffer, offset, count);
  TSocketHandle h = use.Handle;
  if (h == InvalidSocket)
    throw SocketException(sSocketNotConnected);
  LastError.clear();
  LastErrorCode = 0;
  return h;
}

// A result of 0 can mean a peer that closed or, with LastError set, a failure; callers must check
// LastError to tell them apart. After finalization the error stays cleared by BeginIo.
int32_t TCRVioTcp::EndIo(ssize_t n, const char *fmt) {
  if (n >= 0)
    return static_cast<int32_t>(n);
  if (!finalized) {
    LastErrorCode = GetSocketError();
    LastError = SysFmt(fmt, LastErrorCode);
  }
  return 0;
}

int32_t TCRVioTcp::ReadNoWait(TByteSpan buffer, int32_t offset, int32_t count) {
  SocketUse use(*this);
  TSocketHandle h = BeginIo(use, buffer, offset, count);
  ssize_t n;
  // An interrupted receive is tried again; a receive that waited out the receive time-out (EAGAIN)
  // is not, so the time-out is the one that was set.
  int retries = 5;
  for (;;) {
    n = SockRecv(h, buffer.data() + offset, static_cast<size_t>(count));
    if (n >= 0 || errno != EINTR || retries-- == 0)
      break;
    Sleep(10);
  }
  return EndIo(n, "Error on data reading from the connection:\r\n%s.\r\nSocket Error Code: %d($%X)");
}

int32_t TCRVioTcp::WriteNoWait(TByteSpan buffer, int32_t offset, int32_t count) {
  SocketUse use(*this);
  TSocketHandle h = BeginIo(use, buffer, offset, count);
  // One send with no retry, so fewer than count bytes may go out.
  ssize_t n = SockSend(h, buffer.data() + offset, static_cast<size_t>(count));
  return EndIo(n, "Error on data writing to the connection:\r\n%s.\r\nSocket Error Code: %d($%X)");
}

// With no socket this returns 0 with error code 0 and an explanatory text before the base Write
// runs.
int32_t TCRVioTcp::Write(TByteSpan buffer, int32_t offset, int32_t count) {
  if (Handle == InvalidSocket) {
    LastErrorCode = 0;
    LastError = "Error on data writing to the connection: Invalid socket";
    return 0;
  }
  return TCRVio::Write(buffer, offset, count);
}

} // namespace bigcommerce
