// Proxy tunnels of the TCP transport: HTTP CONNECT with Basic credentials, SOCKS4 and SOCKS5 with
// username/password authentication, and the server half of SOCKS.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "foundation/base64.h"
#include "net/tcp_transport.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
constexpr const char *sSocksAccessDenided = "Socks access denided";
constexpr const char *sUnknownSocksAddressType = "Unknown Socks address type";
constexpr const char *sUnknownSocksVersion = "Unknown Socks version";
constexpr const char *sUnsupportedCommandType = "Unsupported Socks command type";
constexpr const char *sUnsupportedAuthType = "Unsupported Socks auth type";
constexpr const char *sSocksCredentialsTooLong = "Socks username or password is longer than 255 bytes";
constexpr const char *sInvalidConnectRequest = "Invalid character in the HTTP CONNECT request";

// Flags bytes below 0x20 and DEL. Reading through unsigned char lets bytes 0x80 and above, such as
// UTF-8, pass instead of turning negative.
bool HasControlChars(const std::string &s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F)
      return true;
  return false;
}

// Length of a SOCKS5 reply or request from its header (at least 5 bytes read); 0 for an unknown type.
int32_t Socks5Length(const uint8_t *b) {
  // b[3] is the address type. The length counts 4 header bytes, the address and a 2-byte port.
  // IPv4 gives 4+4+2=10 and IPv6 gives 4+16+2=22. A name takes its length byte plus the name, so
  // an 11-byte name gives 7+11=18.
  switch (b[3]) {
  case 1:
    return 10;
  case 3:
    return 7 + b[4];
  case 4:
    return 22;
  default:
    return 0;
  }
}

// A read that got nothing: the transport's own error, or, when the peer just closed the connection,
// what was still expected of it.
[[noreturn]] void RaiseShortRead(const TCRVioTcp &vio, const char *closedText, const char *expected) {
  // A non-empty LastError means the transport recorded the failure, which is re-raised with its
  // code. Otherwise the message joins the closing text with what was expected, e.g. the proxy text
  // plus "SOCKS4 reply".
  if (!vio.LastError.empty())
    throw SocketException(vio.LastError.str(), vio.LastErrorCode);
  throw SocketException(std::string(closedText) + expected);
}

constexpr const char *sProxyClosed = "The proxy closed the connection before its reply was complete: ";
constexpr const char *sClientClosed = "The client closed the connection before its request was complete: ";

// Equal texts without a timing difference on where they differ.
bool SameSecret(const std::string &a, const std::string &b) {
  // A length mismatch marks diff before the loop. The loop still runs over all of a, XORing with 0
  // past the end of b, so the time taken follows a's length and not the first differing byte.
  uint8_t diff = a.size() == b.size() ? 0 : 1;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<uint8_t>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}
} // namespace

std::string TCRVioTcp::ProxyUsername() const {
  // An explicit username wins. When it is empty, both the username and the password come from the
  // system settings.
  return ProxyOptions->Username.empty() ? SystemProxyUsername : ProxyOptions->Username;
}

std::string TCRVioTcp::ProxyPassword() const {
  // The choice depends on the username's emptiness, not the password's, so a password is never
  // paired with a username from the other source.
  return ProxyOptions->Username.empty() ? SystemProxyPassword : ProxyOptions->Password;
}

// --- HTTP CONNECT ---------------------------------------------------------------------------------------
void TCRVioTcp::HttpConnect() {
  // The target and the user agent go into request lines: no CR, LF or other control characters.
  if (HasControlChars(host_) || HasControlChars(UserAgent))
    throw SocketException(sInvalidConnectRequest);
  std::string host = host_;
  // A colon means an IPv6 literal. Bracketing keeps the port apart from the address: ::1 with port
  // 443 becomes [::1]:443.
  if (host.find(':') != std::string::npos && host.front() != '[')
    host = "[" + host + "]";
  // A blank user agent adds no header. Otherwise the header text begins with CRLF so it lands on a
  // line of its own after the request line.
  std::string agent = Trim(UserAgent).empty() ? "" : "\r\nUser-Agent: " + UserAgent;
  std::string user = ProxyUsername();
  std::string request;
  // Without credentials the request is HTTP/1.0. With them it is HTTP/1.1 plus a Basic
  // Proxy-Authorization header carrying base64 of user:password.
  if (user.empty()) {
    request = Format("CONNECT %s:%d HTTP/1.0%s\r\n\r\n", {host, port_, agent});
  } else {
    std::string credentials = StringOf(TBase64::Encode(BytesOf(user + ":" + ProxyPassword())));
    request = Format("CONNECT %s:%d HTTP/1.1%s\r\nProxy-Authorization: Basic %s\r\n\r\n",
                     {host, port_, agent, credentials});
  }
  TBytes data = BytesOf(request);
  WriteNoWait(SpanOf(data), 0, static_cast<int32_t>(data.Length()));
  CheckHttpResponse(ReadHttpResponse());
}

std::string TCRVioTcp::ReadHttpResponse() {
  TBytes buf(1024);
  // 16 bytes is the shortest reply CheckHttpResponse accepts: "HTTP/1.1 200" is 12 bytes, plus
  // CRLFCRLF. This first read therefore cannot run past the end of any acceptable reply.
  int32_t total = ReadNoWait(SpanOf(buf), 0, 16);
  if (total < 1)
    RaiseShortRead(*this, sProxyClosed, "HTTP CONNECT reply");
  // state counts how much of CR LF CR LF has been seen in a row: 1 after CR, 2 after CRLF, 3 after
  // CRLFCR, 4 when complete. A CR that breaks the pattern restarts at 1, since it may begin a new
  // mark; any other byte resets to 0. scanned stops just past the final LF.
  int state = 0, scanned = 0;
  auto scan = [&] {
    for (; scanned < total && state != 4; ++scanned) {
      uint8_t c = buf[scanned];
      if (c == 13)
        state = (state == 0 || state == 2) ? state + 1 : 1;
      else if (c == 10)
        state = (state == 1 || state == 3) ? state + 1 : 0;
      else
        state = 0;
    }
  };
  scan();
  while (state != 4) {
    // Each later read adds at most 4 bytes, so keeping total+4 below 1024 keeps every read inside
    // the buffer.
    if (total + 4 >= 1024)
      throw SocketException("HTTP response is too large");
    // Read no more than what may still be missing of the end mark, so the tunnel's bytes stay unread.
    int32_t n = ReadNoWait(SpanOf(buf), total, 4 - state);
    if (n < 1)
      RaiseShortRead(*this, sProxyClosed, "HTTP CONNECT reply");
    total += n;
    scan();
  }
  // Drops the 4 bytes of CRLFCRLF, leaving the status line and the headers.
  return std::string(reinterpret_cast<const char *>(buf.data()), static_cast<size_t>(scanned - 4));
}

void TCRVioTcp::CheckHttpResponse(const std::string &response) {
  // The status code sits at bytes 9 to 11, and only 200 passes. The error text carries the status
  // line from the code onward.
  std::string version = response.substr(0, 9);
  if (version != "HTTP/1.1 " && version != "HTTP/1.0 ")
    throw SocketException("Unknown HTTP version: " + version);
  if (response.size() < 12 || response.compare(9, 3, "200") != 0)
    throw SocketException("HTTP error: " + (response.size() > 9 ? response.substr(9) : std::string()));
}

// --- SOCKS client -----------------------------------------------------------------------------------------
void TCRVioTcp::SocksConnect4() {
  // SOCKS4 carries only an IPv4 address. A host that is not a dotted literal is therefore resolved
  // here with IPv4 forced.
  uint32_t address = StrToInAddr(host_);
  if (address == InAddrNone) {
    TAddrInfo info;
    if (ResolveHost(host_, ivIPv4, info) != 0) {
      LastErrorCode = GetSocketError();
      LastError = Format("Unknown host '%s'.\r\nSocket Error Code: %d($%X)",
                         {host_, LastErrorCode.load(), LastErrorCode.load()});
      throw SocketException(LastError, LastErrorCode);
    }
    address = reinterpret_cast<const sockaddr_in *>(&info.Addr)->sin_addr.s_addr;
  }
  std::string user = ProxyUsername();
  // The user id is NUL-terminated on the wire, so an embedded NUL could not be sent whole. The
  // check runs before anything is written.
  if (user.find('\0') != std::string::npos)
    throw SocketException(sSocksAccessDenided);
  // The layout is version 4, command 1 (connect), the port high byte first, the 4 address bytes as
  // stored, the user id and a NUL. That is 9 fixed bytes plus the name, so user "bob" gives 12.
  TBytes req(9 + user.size());
  req[0] = 4;
  req[1] = 1;
  req[2] = static_cast<uint8_t>(port_ >> 8);
  req[3] = static_cast<uint8_t>(port_);
  std::memcpy(req.data() + 4, &address, 4);
  std::memcpy(req.data() + 8, user.data(), user.size());
  req[8 + user.size()] = 0;
  WriteNoWait(SpanOf(req), 0, static_cast<int32_t>(req.Length()));
  TBytes reply(8);
  int32_t got = 0;
  // The reply is exactly 8 bytes. Reading no more than that leaves the tunnel's bytes unread. Byte
  // 1 is the status, and 90 means granted.
  while (got < 8) {
    int32_t n = ReadNoWait(SpanOf(reply), got, 8 - got);
    if (n < 1)
      RaiseShortRead(*this, sProxyClosed, "SOCKS4 reply");
    got += n;
  }
  if (reply[1] != 90)
    throw SocketException(sSocksAccessDenided);
}

void TCRVioTcp::WriteSocksAddress(TBytes &buffer, int32_t &length, const std::string &host, int32_t port) {
  // put grows the buffer by 64 bytes whenever length reaches its end, so callers may pass a buffer
  // of any size. length ends as the count of bytes written.
  auto put = [&](uint8_t b) {
    if (buffer.Length() <= static_cast<size_t>(length))
      buffer.SetLength(static_cast<size_t>(length) + 64);
    buffer[length++] = b;
  };
  uint32_t v4 = StrToInAddr(host);
  // An IPv4 literal goes as type 1. Without ResolveDNS, anything else, an IPv6 literal included,
  // goes as a type 3 name for the proxy to resolve; its single length byte caps it at 255. With
  // ResolveDNS the host is resolved here: type 4 with 16 bytes for IPv6, type 1 otherwise.
  if (v4 != InAddrNone) {
    put(1);
    for (int i = 0; i < 4; ++i)
      put(reinterpret_cast<const uint8_t *>(&v4)[i]);
  } else if (!ProxyOptions->ResolveDNS) {
    if (host.size() > 255)
      throw SocketException(Format("Unknown host '%s'.\r\nSocket Error Code: %d($%X)", {host, 0, 0}));
    put(3);
    put(static_cast<uint8_t>(host.size()));
    for (char c : host)
      put(static_cast<uint8_t>(c));
  } else {
    TAddrInfo info;
    if (ResolveHost(host, ipVersion_, info) != 0) {
      LastErrorCode = GetSocketError();
      LastError = Format("Unknown host '%s'.\r\nSocket Error Code: %d($%X)",
                         {host, LastErrorCode.load(), LastErrorCode.load()});
      throw SocketException(LastError, LastErrorCode);
    }
    if (info.Family == AF_INET6) {
      put(4);
      const uint8_t *a = reinterpret_cast<const sockaddr_in6 *>(&info.Addr)->sin6_addr.s6_addr;
      for (int i = 0; i < 16; ++i)
        put(a[i]);
    } else {
      put(1);
      const auto *a =
          reinterpret_cast<const uint8_t *>(&reinterpret_cast<const sockaddr_in *>(&info.Addr)->sin_addr);
      for (int i = 0; i < 4; ++i)
        put(a[i]);
    }
  }
  // The port goes high byte first: 443 becomes 0x01, 0xBB.
  put(static_cast<uint8_t>(port >> 8));
  put(static_cast<uint8_t>(port));
}

void TCRVioTcp::SocksConnect5() {
  std::string user = ProxyUsername(), password = ProxyPassword();
  // The sub-negotiation carries one length byte for each: longer credentials cannot be sent whole.
  if (user.size() > 255 || password.size() > 255)
    throw SocketException(sSocksCredentialsTooLong);
  auto readExactly = [&](TBytes &buf, int32_t from, int32_t count, const char *expected) {
    while (count > 0) {
      int32_t n = ReadNoWait(SpanOf(buf), from, count);
      if (n < 1)
        RaiseShortRead(*this, sProxyClosed, expected);
      from += n;
      count -= n;
    }
  };
  // Offers only "no authentication" (0) when there is no user. With a user it also offers
  // username/password (2).
  TBytes greeting = user.empty() ? TBytes{5, 1, 0} : TBytes{5, 2, 0, 2};
  WriteNoWait(SpanOf(greeting), 0, static_cast<int32_t>(greeting.Length()));
  TBytes reply(1024);
  readExactly(reply, 0, 2, "SOCKS5 method selection");
  // Method 255 means the proxy accepted none of the offered methods.
  if (reply[0] != 5 || reply[1] == 255)
    throw SocketException(sSocksAccessDenided);
  if (reply[1] == 2) {
    // The sub-negotiation is version 1, the user length and user, then the password length and
    // password.
    TBytes auth(3 + user.size() + password.size());
    auth[0] = 1;
    auth[1] = static_cast<uint8_t>(user.size());
    std::memcpy(auth.data() + 2, user.data(), user.size());
    auth[2 + user.size()] = static_cast<uint8_t>(password.size());
    std::memcpy(auth.data() + 3 + user.size(), password.data(), password.size());
    WriteNoWait(SpanOf(auth), 0, static_cast<int32_t>(auth.Length()));
    // Wipes the local copy of the credentials as soon as they are sent.
    std::fill(auth.begin(), auth.end(), 0);
    // Only the status byte matters here, and 0 means accepted.
    readExactly(reply, 0, 2, "SOCKS5 authentication status");
    if (reply[1] != 0)
      throw SocketException(sSocksAccessDenided);
  }
  // Connect request: version 5, command 1, reserved 0, then the address and port. 64 bytes cover
  // every form except a long name, which put grows into.
  TBytes req(64);
  req[0] = 5;
  req[1] = 1;
  req[2] = 0;
  int32_t len = 3;
  WriteSocksAddress(req, len, host_, port_);
  WriteNoWait(SpanOf(req), 0, len);
  // The reply is read to its exact length, so that bytes the target sends at once stay for the tunnel.
  readExactly(reply, 0, 5, "SOCKS5 reply");
  if (reply[1] != 0)
    throw SocketException(std::string(sSocksAccessDenided) + " [" + IntToStr(reply[1]) + "]");
  // The first 5 bytes hold the address type and, for a name, its length. For an IPv6 bound address
  // the length is 22, so 17 more bytes follow.
  int32_t expected = Socks5Length(reply.data());
  if (expected == 0)
    throw SocketException(std::string(sUnknownSocksAddressType) + " [" + IntToStr(reply[3]) + "]");
  readExactly(reply, 5, expected - 5, "SOCKS5 reply");
}

// --- SOCKS server
// -------------------------------------------------------------------------------------------
void TCRVioTcp::ReadSocksRequest(std::string &host, int32_t &port) {
  // Serves the client side of SOCKS: it reads the request and, for SOCKS5, answers the method and
  // authentication steps, returning the requested host and port. The version seen is kept in
  // IncomingSocksVersion for SendSocksReply.
  TBytes buf(1024);
  auto readMore = [&](int32_t &total, int32_t max) {
    int32_t n = ReadNoWait(SpanOf(buf), total, max);
    if (n < 1)
      RaiseShortRead(*this, sClientClosed, "SOCKS request");
    total += n;
  };
  auto readAtLeast = [&](int32_t &total, int32_t need) {
    while (total < need)
      readMore(total, need - total);
  };
  int32_t total = 0;
  // The first read takes up to 1024 bytes, so a request that arrived in one piece needs a single
  // call.
  readMore(total, 1024);
  readAtLeast(total, 2);
  if (buf[0] == 4) {
    IncomingSocksVersion = svSocks4;
    readAtLeast(total, 9);
    int32_t i = 8;
    // The SOCKS4 request ends at the NUL after the user id, which starts at byte 8. i resumes
    // where the last scan stopped, and reading continues until the NUL shows or the buffer is
    // full.
    for (;;) {
      while (i < total && buf[i] != 0)
        ++i;
      if (i < total)
        break;
      if (total >= 1024)
        throw SocketException("SOCKS4 request is longer than 1024 bytes");
      readMore(total, 1024 - total);
    }
    if (buf[1] != 1)
      throw SocketException(sUnsupportedCommandType);
    // The port is bytes 2 and 3, high byte first; the address is bytes 4 to 7 as received.
    port = (buf[2] << 8) | buf[3];
    uint32_t a;
    std::memcpy(&a, buf.data() + 4, 4);
    host = InAddrToStr(a);
    return;
  }
  if (buf[0] != 5)
    throw SocketException(sUnknownSocksVersion);
  IncomingSocksVersion = svSocks5;
  // Byte 1 counts the methods, which are listed from byte 2 onward.
  int32_t methods = buf[1];
  readAtLeast(total, 2 + methods);
  bool offersNone = false, offersPassword = false;
  for (int32_t i = 0; i < methods; ++i) {
    offersNone |= buf[2 + i] == 0;
    offersPassword |= buf[2 + i] == 2;
  }
  // A server with credentials requires them; one without accepts clients that offer no
  // authentication. Any other client gets "no acceptable methods".
  bool requireAuth = !ProxyOptions->Username.empty();
  // A server with a username set, facing a client that offers only 0, answers 255 and then raises.
  uint8_t chosen = requireAuth ? (offersPassword ? 2 : 255) : (offersNone ? 0 : 255);
  TBytes answer{5, chosen};
  WriteNoWait(SpanOf(answer), 0, 2);
  if (chosen == 255)
    throw SocketException(sUnsupportedAuthType);
  if (chosen == 2) {
    // The authentication message is read from the front of the buffer again.
    total = 0;
    readAtLeast(total, 2);
    // Each length byte is read before the bytes it counts. With a 3-byte user, the password length
    // is byte 5.
    int32_t ulen = buf[1];
    readAtLeast(total, 3 + ulen);
    int32_t plen = buf[2 + ulen];
    readAtLeast(total, 3 + ulen + plen);
    std::string user(reinterpret_cast<const char *>(buf.data()) + 2, static_cast<size_t>(ulen));
    std::string password(reinterpret_cast<const char *>(buf.data()) + 3 + ulen, static_cast<size_t>(plen));
    bool ok = buf[0] == 1 && SameSecret(user, ProxyOptions->Username) &&
              SameSecret(password, ProxyOptions->Password);
    // Wipes the received credentials from the buffer before answering.
    std::fill(buf.begin(), buf.end(), 0);
    // Status 0 means success and 1 means failure. It is sent before raising, so the client learns
    // the outcome.
    TBytes status{1, static_cast<uint8_t>(ok ? 0 : 1)};
    WriteNoWait(SpanOf(status), 0, 2);
    if (!ok)
      throw SocketException(sSocksAccessDenided);
  }
  total = 0;
  readMore(total, 1024);
  readAtLeast(total, 5);
  if (buf[0] != 5)
    throw SocketException(sUnknownSocksVersion);
  if (buf[1] != 1)
    throw SocketException(sUnsupportedCommandType);
  int32_t expected = Socks5Length(buf.data());
  if (expected == 0)
    throw SocketException(sUnknownSocksAddressType);
  readAtLeast(total, expected);
  const uint8_t *a = buf.data() + 4;
  // Socks5Length has already rejected every other type, so the default case is type 4, IPv6. Type
  // 3 takes the name after its length byte.
  switch (buf[3]) {
  case 1: {
    uint32_t v4;
    std::memcpy(&v4, a, 4);
    host = InAddrToStr(v4);
    break;
  }
  case 3:
    host.assign(reinterpret_cast<const char *>(a) + 1, buf[4]);
    break;
  default:
    host = In6AddrToStr(a);
    break;
  }
  // The port is the last two bytes. With IPv4, expected is 10, so the port is bytes 8 and 9.
  port = (buf[expected - 2] << 8) | buf[expected - 1];
}

void TCRVioTcp::SendSocksReply(const std::string &host, int32_t port) {
  TBytes reply;
  int32_t len;
  // SOCKS4 gets a fixed 8-byte grant with status 90 and zero port and address. SOCKS5 gets version
  // 5 and then the given host and port in the form WriteSocksAddress picks.
  if (IncomingSocksVersion == svSocks4) {
    reply = TBytes{0, 90, 0, 0, 0, 0, 0, 0};
    len = 8;
  } else if (IncomingSocksVersion == svSocks5) {
    reply = TBytes(64);
    reply[0] = 5;
    len = 3;
    WriteSocksAddress(reply, len, host, port);
  } else {
    throw SocketException(sUnknownSocksVersion);
  }
  // A short write counts as failure and raises with the transport's last error.
  if (WriteNoWait(SpanOf(reply), 0, len) < len)
    throw SocketException(LastError, LastErrorCode);
}

} // namespace bigcommerce
