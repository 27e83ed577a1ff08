// Socket routines over POSIX: resolution through getaddrinfo (safe for concurrent connect threads),
// waits through poll (descriptors past 1024 work), MSG_NOSIGNAL for sends.
#include "net/socket_routines.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include "rtl/strings.h"

namespace bigcommerce {

// errno is per thread, so this gives the error of the last system call made by the calling thread.
int32_t GetSocketError() {
  return errno;
}

std::string SocketErrorText(int32_t code) {
  char buf[256];
  return std::string(strerror_r(code, buf, sizeof buf));
}

uint32_t ParseIPv4(const std::string &text) {
  uint8_t bytes[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = i < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos)
      return InAddrNone;
    std::string part = text.substr(start, end - start);
    // Decimal digits only, and a byte's range: "1.2.3.300" is not an address.
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
      return InAddrNone;
    // The value cannot exceed 999 here, since the part holds one to three digits.
    int v = std::stoi(part);
    if (v > 255)
      return InAddrNone;
    bytes[i] = static_cast<uint8_t>(v);
    start = end + 1;
  }
  uint32_t result;
  // memcpy keeps the bytes in address order whatever the host's byte order is.
  std::memcpy(&result, bytes, 4);
  return result;
}

// Reads the four bytes in memory order, the reverse of ParseIPv4.
std::string InAddrToStr(uint32_t address) {
  uint8_t b[4];
  std::memcpy(b, &address, 4);
  return IntToStr(b[0]) + "." + IntToStr(b[1]) + "." + IntToStr(b[2]) + "." + IntToStr(b[3]);
}

std::string In6AddrToStr(const uint8_t *b) {
  std::string s;
  for (int i = 0; i < 8; ++i) {
    if (i)
      s += ':';
    // Each group is two bytes, high byte first. For example, bytes 0x20 and 0x01 give "2001".
    s += IntToHex((uint32_t(b[2 * i]) << 8) | b[2 * i + 1], 4);
  }
  return s;
}

namespace {
// Takes only the first address that getaddrinfo returns. Square brackets around the host, as in
// "[::1]", are stripped first so that bracketed IPv6 literals resolve.
bool LookupFamily(const std::string &host, int family, int sockType, int protocol, TAddrInfo &info) {
  std::string h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']')
    h = h.substr(1, h.size() - 2);
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = sockType;
  hints.ai_protocol = protocol;
  addrinfo *res = nullptr;
  int rc = getaddrinfo(h.c_str(), nullptr, &hints, &res);
  if (rc != 0 || !res) {
    // Resolver failures other than EAI_SYSTEM do not set errno, so EHOSTUNREACH is stored for
    // callers that report GetSocketError. With EAI_SYSTEM, the errno that getaddrinfo set is kept.
    if (rc != EAI_SYSTEM)
      errno = EHOSTUNREACH;
    return false;
  }
  info.Family = res->ai_family;
  info.SockType = sockType;
  info.Protocol = protocol;
  std::memset(&info.Addr, 0, sizeof info.Addr);
  // Addr is zeroed before the copy so the unused tail of sockaddr_storage holds no stale bytes;
  // the port stays 0.
  std::memcpy(&info.Addr, res->ai_addr, res->ai_addrlen);
  info.AddrLen = res->ai_addrlen;
  freeaddrinfo(res);
  return true;
}
} // namespace

int GetAddrInfo(const std::string &host, int family, int sockType, int protocol, TAddrInfo &info) {
  // AF_UNSPEC and AF_INET6 try an IPv6 lookup first. Only AF_UNSPEC falls through to IPv4 when
  // that lookup fails, while AF_INET skips IPv6 entirely.
  if (family != AF_INET) {
    if (LookupFamily(host, AF_INET6, sockType, protocol, info))
      return 0;
    if (family == AF_INET6)
      return -1;
  }
  uint32_t a = ParseIPv4(host);
  if (a != InAddrNone) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = a;
    info.Family = AF_INET;
    info.SockType = sockType;
    info.Protocol = protocol;
    std::memset(&info.Addr, 0, sizeof info.Addr);
    std::memcpy(&info.Addr, &sin, sizeof sin);
    info.AddrLen = sizeof sin;
    return 0;
  }
  return LookupFamily(host, AF_INET, sockType, protocol, info) ? 0 : -1;
}

int ResolveHost(const std::string &host, TIPVersion ipVersion, TAddrInfo &info) {
  // Any ipVersion other than ivIPv4 or ivIPv6 maps to AF_UNSPEC.
  int family = ipVersion == ivIPv4 ? AF_INET : ipVersion == ivIPv6 ? AF_INET6 : AF_UNSPEC;
  return GetAddrInfo(host, family, SOCK_STREAM, IPPROTO_TCP, info);
}

namespace {
void SetIntOpt(TSocketHandle sock, int level, int option, int value) {
  setsockopt(static_cast<int>(sock), level, option, &value, sizeof value);
}
void SetTimeOpt(TSocketHandle sock, int option, int32_t seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  setsockopt(static_cast<int>(sock), SOL_SOCKET, option, &tv, sizeof tv);
}
} // namespace

void SetSendTimeoutOpt(TSocketHandle sock, int32_t seconds) {
  // Values below 1 are ignored, so a timeout set earlier stays in force. The receive setter
  // instead maps negatives to 0, which for SO_RCVTIMEO means no limit.
  if (sock != InvalidSocket && seconds >= 1)
    SetTimeOpt(sock, SO_SNDTIMEO, seconds);
}

void SetReceiveTimeoutOpt(TSocketHandle sock, int32_t seconds) {
  if (sock != InvalidSocket)
    SetTimeOpt(sock, SO_RCVTIMEO, seconds < 0 ? 0 : seconds);
}

void SetSendBufferOpt(TSocketHandle sock, int32_t size) {
  // Sizes below 1 leave the buffer size unchanged.
  if (sock != InvalidSocket && size >= 1)
    SetIntOpt(sock, SOL_SOCKET, SO_SNDBUF, size);
}

void SetReceiveBufferOpt(TSocketHandle sock, int32_t size) {
  if (sock != InvalidSocket)
    SetIntOpt(sock, SOL_SOCKET, SO_RCVBUF, size);
}

int SetNoDelay(TSocketHandle sock) {
  int one = 1;
  return setsockopt(static_cast<int>(sock), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SetKeepAlive(TSocketHandle sock, bool enabled) {
  SetIntOpt(sock, SOL_SOCKET, SO_KEEPALIVE, enabled ? 1 : 0);
}

void SetBroadcast(TSocketHandle sock, bool enabled) {
  SetIntOpt(sock, SOL_SOCKET, SO_BROADCAST, enabled ? 1 : 0);
}

// Only a loose check: any text with a colon made only of letters, digits, '%', '/' and ':' passes.
// That includes "fe80::1%eth0" and also "abc:xyz".
bool IsIPv6Address(const std::string &text) {
  if (text.empty() || text.find(':') == std::string::npos)
    return false;
  for (char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' ||
          c == '/' || c == ':'))
      return false;
  return true;
}

TSocketHandle CreateSocket(int family, int type, int protocol) {
  // SOCK_CLOEXEC keeps the descriptor out of programs started through exec.
  int fd = socket(family, type | SOCK_CLOEXEC, protocol);
  return fd < 0 ? InvalidSocket : fd;
}

void ShutdownSocket(TSocketHandle sock, int how) {
  if (sock != InvalidSocket)
    shutdown(static_cast<int>(sock), how);
}

void CloseSocketHandle(TSocketHandle sock) {
  if (sock != InvalidSocket)
    close(static_cast<int>(sock));
}

ssize_t SockSend(TSocketHandle sock, const void *buffer, size_t count) {
  // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
  return send(static_cast<int>(sock), buffer, count, MSG_NOSIGNAL);
}

ssize_t SockRecv(TSocketHandle sock, void *buffer, size_t count) {
  return recv(static_cast<int>(sock), buffer, count, 0);
}

bool WaitForSocket(TSocketHandle sock, int32_t timeoutMs, int32_t &errorCode) {
  pollfd p{};
  p.fd = static_cast<int>(sock);
  p.events = POLLIN;
  // Any negative timeout becomes -1, which is poll's wait without limit.
  int rc = poll(&p, 1, timeoutMs < 0 ? -1 : timeoutMs);
  if (rc > 0) {
    errorCode = 0;
    // A hang-up or error also ends a wait for data: the next read reports it.
    return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
  if (rc == 0) {
    errorCode = 0;
    return false;
  }
  // A failed poll, including EINTR from a signal, reports errno and returns false; the caller
  // decides whether to retry.
  errorCode = errno;
  return false;
}

} // namespace bigcommerce
