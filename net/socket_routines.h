// Thin wrappers over the POSIX socket calls that the transports share: IPv4 text, one-address name
// resolution, socket options, a readiness wait over poll and sockets that never raise SIGPIPE.
#pragma once
#include <cstdint>
#include <string>
#include <sys/socket.h>

#include "net/transport_options.h"

namespace bigcommerce {

using TSocketHandle = int64_t;
constexpr TSocketHandle InvalidSocket = -1;
// The all-ones address: what ParseIPv4 gives for a text that is not an address.
constexpr uint32_t InAddrNone = 0xFFFFFFFFu;

// The calling thread's last system error number, and the system's text for a code.
int32_t GetSocketError();
std::string SocketErrorText(int32_t code);

// Four dot-separated decimal numbers of 0 to 255 in network byte order; InAddrNone otherwise (also
// for "255.255.255.255", which then goes to name resolution).
uint32_t ParseIPv4(const std::string &text);
inline uint32_t StrToInAddr(const std::string &host) {
  return ParseIPv4(host);
}
// Dotted decimal of an address in network byte order.
std::string InAddrToStr(uint32_t address);
// The 16 bytes of an IPv6 address as eight groups of four upper-case hexadecimal digits joined by ":"
// (no zero compression).
std::string In6AddrToStr(const uint8_t *address);

// One resolved address: family, socket type, protocol and the socket address (port 0 until the caller
// fills it in).
struct TAddrInfo {
  int Family = 0;
  int SockType = 0;
  int Protocol = 0;
  sockaddr_storage Addr{};
  socklen_t AddrLen = 0;
};

// Resolves host for the hinted family (AF_INET, AF_INET6 or AF_UNSPEC: IPv6 first, then IPv4);
// 0 on success, -1 when nothing was found (the thread's error number then tells why).
int GetAddrInfo(const std::string &host, int family, int sockType, int protocol, TAddrInfo &info);
int ResolveHost(const std::string &host, TIPVersion ipVersion, TAddrInfo &info);

void SetSendTimeoutOpt(TSocketHandle sock, int32_t seconds);
void SetReceiveTimeoutOpt(TSocketHandle sock, int32_t seconds);
void SetSendBufferOpt(TSocketHandle sock, int32_t size);
void SetReceiveBufferOpt(TSocketHandle sock, int32_t size);
int SetNoDelay(TSocketHandle sock);
void SetKeepAlive(TSocketHandle sock, bool enabled);
void SetBroadcast(TSocketHandle sock, bool enabled);
bool IsIPv6Address(const std::string &text);
// A socket whose writes to a closed peer never raise SIGPIPE (sends use MSG_NOSIGNAL); -1 on failure.
TSocketHandle CreateSocket(int family, int type, int protocol);
void ShutdownSocket(TSocketHandle sock, int how);
void CloseSocketHandle(TSocketHandle sock);
// One send that never raises SIGPIPE.
ssize_t SockSend(TSocketHandle sock, const void *buffer, size_t count);
ssize_t SockRecv(TSocketHandle sock, void *buffer, size_t count);
// Waits up to timeoutMs (negative: without limit) for readable data (or the end of the stream).
// errorCode is 0 unless the wait failed.
bool WaitForSocket(TSocketHandle sock, int32_t timeoutMs, int32_t &errorCode);

} // namespace bigcommerce
