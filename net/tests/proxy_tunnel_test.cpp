// Proxy tunnels through real proxies on loopback: danted for SOCKS5 with and without username and
// password, tinyproxy for HTTP CONNECT with Basic credentials, a Python SOCKS4 proxy, and the SOCKS
// server half of the transport itself. The target greets first, so a tunnel that read past the proxy's
// reply would lose the greeting.
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "net/tcp_transport.h"
#include "peer.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// Greets each connection with "banner\n", then echoes until the client closes.
const char *kTarget = R"(
import socket, threading
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8); s.settimeout(30)
print(s.getsockname()[1])
def serve(c):
    c.settimeout(10)
    try:
        c.sendall(b'banner\n')
        while True:
            d = c.recv(4096)
            if not d: break
            c.sendall(d)
    except OSError: pass
    c.close()
try:
    while True:
        c, _ = s.accept(); threading.Thread(target=serve, args=(c,), daemon=True).start()
except OSError: pass
)";

// A SOCKS4 proxy that grants only the user id given as its argument.
const char *kSocks4 = R"(
import socket, sys, threading
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4); s.settimeout(30)
print(s.getsockname()[1])
def pump(a, b):
    try:
        while True:
            d = a.recv(4096)
            if not d: break
            b.sendall(d)
    except OSError: pass
    for x in (a, b):
        try: x.shutdown(socket.SHUT_RDWR)
        except OSError: pass
def serve(c):
    req = b''
    while len(req) < 9 or b'\0' not in req[8:]:
        d = c.recv(1024)
        if not d: return
        req += d
    user = req[8:req.index(b'\0', 8)].decode()
    port = int.from_bytes(req[2:4], 'big'); ip = socket.inet_ntoa(req[4:8])
    if req[0] != 4 or req[1] != 1 or user != sys.argv[1]:
        c.sendall(bytes([0, 91, 0, 0, 0, 0, 0, 0])); c.close(); return
    t = socket.create_connection((ip, port))
    c.sendall(bytes([0, 90, 0, 0, 0, 0, 0, 0]))
    threading.Thread(target=pump, args=(t, c), daemon=True).start(); pump(c, t)
try:
    while True:
        c, _ = s.accept(); threading.Thread(target=serve, args=(c,), daemon=True).start()
except OSError: pass
)";

// The account that EnsureProxyUser creates and gives this password; the username tests hand the
// same pair to the client, and danted checks it against the system's users.
constexpr const char *kProxyUser = "bcproxytest";
constexpr const char *kProxyPassword = "bc-proxy-pw-1";

// danted checks username/password against the system's users: a throw-away account without a shell.
void EnsureProxyUser() {
  // The pipeline prints exactly "yes\n" when id finds the account and "no\n" otherwise, so the
  // comparison below must include echo's newline.
  std::string out =
      RunCommand(std::string("id -u ") + kProxyUser + " >/dev/null 2>&1 && echo yes || echo no");
  if (out != "yes\n") {
    // A fatal assertion inside a void helper returns from this helper only; the calling test
    // records the failure and goes on.
    ASSERT_EQ(geteuid(), 0u) << "the system user " << kProxyUser
                             << " is missing and only root can create it: run scripts/setup.sh";
    // -M creates no home directory, and with the nologin shell the account can authenticate to
    // danted but cannot log in.
    RunCommand(std::string("useradd -M -s /usr/sbin/nologin ") + kProxyUser);
  }
  // As root the password is reset on every run, so an account left from an earlier run ends up
  // with kProxyPassword; without root the account must already have it. chpasswd reads
  // "name:password" lines from its input.
  if (geteuid() == 0)
    RunCommand("chpasswd", std::string(kProxyUser) + ":" + kProxyPassword + "\n");
}

// Owns a danted process on a loopback port for as long as the object lives. If the start fails,
// daemon stays null and port stays 0, and the test's later connects fail on their own.
struct Danted {
  // Holds danted.conf and danted.log.
  TempDir dir;
  int port = 0;
  std::unique_ptr<Daemon> daemon;
  explicit Danted(bool withPassword) {
    // Given a candidate port, writes danted.conf for it into the temporary directory and starts
    // danted on that file, with its output going to danted.log beside it.
    auto start = [&](int p) {
      std::string conf = "logoutput: stderr\n"
                         "internal: 127.0.0.1 port = " +
                         std::to_string(p) +
                         "\n"
                         "external: 127.0.0.1\n"
                         "clientmethod: none\n"
                         "socksmethod: " +
                         (withPassword ? "username" : "none") +
                         "\n"
                         "user.privileged: root\n"
                         "user.unprivileged: nobody\n"
                         "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                         "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
      std::string file = dir.Write("danted.conf", conf);
      return std::make_unique<Daemon>(std::vector<std::string>{"/usr/sbin/danted", "-f", file, "-N", "1"},
                                      dir.Path() + "/danted.log");
    };
    // Filled in by StartOnFreePort when it gives up.
    std::string error;
    // The second function returns the log text for the failure report. port is written by
    // StartOnFreePort, since nothing else here sets it.
    daemon = StartOnFreePort(
        start, [&] { return RunCommand("cat " + dir.Path() + "/danted.log"); }, 0, port, error);
    // ADD_FAILURE is non-fatal, so construction completes and the test goes on with port 0.
    if (!daemon)
      ADD_FAILURE() << "danted " << error;
  }
};

// svNoSocks selects an HTTP CONNECT proxy, as the HTTP tests use it. Empty user and password mean
// no credentials are sent.
TProxyOptions Proxy(int port, TCRSocksVersion version, std::string user = "", std::string password = "") {
  TProxyOptions o;
  o.Hostname = "127.0.0.1";
  o.Port = port;
  o.SocksVersion = version;
  o.Username = std::move(user);
  o.Password = std::move(password);
  return o;
}

// The greeting arrives whole and an echo comes back through the tunnel.
void ExpectTunnel(TCRVioTcp &vio) {
  // 64 bytes hold both the 7-byte greeting and the 22-byte echo.
  TBytes buf(64);
  int32_t got = 0;
  // Read may return fewer bytes than asked, so both phases loop until their full count. ASSERT_GT
  // stops the helper on 0 (closed) or on an error, and prints LastError.
  while (got < 7) {
    int32_t n = vio.Read(buf, got, 7 - got);
    ASSERT_GT(n, 0) << vio.LastError.str();
    got += n;
  }
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data()), 7), "banner\n");
  // The text is 22 bytes long, the count the write and the read loop below use. The echo
  // overwrites the greeting at the start of buf.
  TBytes ping = BytesOf("ping through the proxy");
  ASSERT_EQ(vio.Write(ping, 0, 22), 22);
  got = 0;
  while (got < 22) {
    int32_t n = vio.Read(buf, got, 22 - got);
    ASSERT_GT(n, 0) << vio.LastError.str();
    got += n;
  }
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data()), 22), "ping through the proxy");
}

// Returns the SocketException message, or "(connected)" when Connect succeeds, so that an
// EXPECT_EQ against an error text fails with a readable value. A failed connect must also leave
// the transport disconnected.
std::string ConnectError(TCRVioTcp &vio) {
  try {
    vio.Connect();
  } catch (const SocketException &e) {
    EXPECT_FALSE(vio.GetConnected()) << "a failed tunnel closes the socket";
    return e.Message;
  }
  return "(connected)";
}

} // namespace

TEST(ProxyTunnel, Socks5WithoutCredentials) {
  PythonPeer target(kTarget);
  Danted proxy(false);
  // SOCKS5 with empty credentials, matching danted's socksmethod none.
  TProxyOptions po = Proxy(proxy.port, svSocks5);
  TCRVioTcp vio(&po, "", "127.0.0.1", target.Port(), ivIPv4);
  vio.Connect();
  // After a tunnelled connect, the remote port is the proxy's, not the target's.
  EXPECT_EQ(vio.GetRemotePort(), proxy.port);
  ExpectTunnel(vio);
  // The name goes to the proxy to resolve.
  po.ResolveDNS = false;
  TCRVioTcp byName(&po, "", "localhost", target.Port(), ivIPv4);
  byName.Connect();
  ExpectTunnel(byName);
}

TEST(ProxyTunnel, Socks5WithUsernameAndPassword) {
  EnsureProxyUser();
  PythonPeer target(kTarget);
  Danted proxy(true);
  TProxyOptions po = Proxy(proxy.port, svSocks5, kProxyUser, kProxyPassword);
  TCRVioTcp vio(&po, "", "127.0.0.1", target.Port(), ivIPv4);
  vio.Connect();
  ExpectTunnel(vio);

  // Same user with a different password: danted refuses the username/password exchange.
  TProxyOptions wrong = Proxy(proxy.port, svSocks5, kProxyUser, "not-the-password");
  TCRVioTcp denied(&wrong, "", "127.0.0.1", target.Port(), ivIPv4);
  // A wrong password and missing credentials both end in this same message.
  EXPECT_EQ(ConnectError(denied), "Socks access denided");

  TProxyOptions none = Proxy(proxy.port, svSocks5);
  TCRVioTcp anonymous(&none, "", "127.0.0.1", target.Port(), ivIPv4);
  EXPECT_EQ(ConnectError(anonymous), "Socks access denided");

  // The SOCKS5 username/password exchange stores each length in one byte, so 256 bytes cannot be
  // sent. The transport raises its own message rather than a proxy refusal.
  TProxyOptions tooLong = Proxy(proxy.port, svSocks5, kProxyUser, std::string(256, 'p'));
  TCRVioTcp refused(&tooLong, "", "127.0.0.1", target.Port(), ivIPv4);
  EXPECT_EQ(ConnectError(refused), "Socks username or password is longer than 255 bytes");
}

TEST(ProxyTunnel, SystemProxyWithCredentialsInTheVariable) {
  EnsureProxyUser();
  PythonPeer target(kTarget);
  Danted proxy(true);
  // The credentials ride in the URL's user-info part, as username:password@host:port.
  std::string value = std::string("socks5://") + kProxyUser + ":" + kProxyPassword +
                      "@127.0.0.1:" + std::to_string(proxy.port);
  // The third argument 1 overwrites any socks_proxy already set.
  setenv("socks_proxy", value.c_str(), 1);
  TProxyOptions po;
  // Hostname, Port and the credentials stay empty here: with UseSystemSettings the proxy and its
  // credentials come from the environment variable.
  po.UseSystemSettings = true;
  po.SocksVersion = svSocks5;
  TCRVioTcp vio(&po, "", "127.0.0.1", target.Port(), ivIPv4);
  vio.Connect();
  // Removed once Connect has returned, so that other tests in this process do not see the
  // variable.
  unsetenv("socks_proxy");
  // Reports that the variable was found and used.
  EXPECT_TRUE(vio.GetProxyOptions().SystemProxyFound);
  EXPECT_EQ(vio.GetRemotePort(), proxy.port);
  ExpectTunnel(vio);
}

TEST(ProxyTunnel, HttpConnectWithBasicCredentials) {
  PythonPeer target(kTarget);
  Tinyproxy proxy;
  // An empty startError means Tinyproxy is listening on proxy.port.
  ASSERT_EQ(proxy.startError, "");
  TProxyOptions po = Proxy(proxy.port, svNoSocks, "bcuser", "secret-pw");
  // The second argument is the agent string placed in the CONNECT request; the line-break test
  // below passes a bad one through the same slot.
  TCRVioTcp vio(&po, "bigcommerce-test/1.0", "127.0.0.1", target.Port(), ivIPv4);
  vio.Connect();
  ExpectTunnel(vio);

  TProxyOptions wrong = Proxy(proxy.port, svNoSocks, "bcuser", "bad");
  TCRVioTcp denied(&wrong, "", "127.0.0.1", target.Port(), ivIPv4);
  std::string message = ConnectError(denied);
  // rfind(x, 0) == 0 is a starts-with test: the message must begin with the status line and its CR
  // LF.
  EXPECT_EQ(message.rfind("HTTP error: 401 Unauthorized\r\n", 0), 0u) << message;
  // The searched text matches the end of either WWW-Authenticate or Proxy-Authenticate, whichever
  // the proxy sends with its 401.
  EXPECT_NE(message.find("Authenticate: Basic realm="), std::string::npos)
      << "the whole header block follows the status";

  TProxyOptions none = Proxy(proxy.port, svNoSocks);
  TCRVioTcp anonymous(&none, "", "127.0.0.1", target.Port(), ivIPv4);
  message = ConnectError(anonymous);
  // Sending no credentials gets 407 from the same proxy, while wrong ones got 401 above.
  EXPECT_EQ(message.rfind("HTTP error: 407 Proxy Authentication Required\r\n", 0), 0u) << message;
}

TEST(ProxyTunnel, HttpConnectRefusesLineBreaksInItsRequest) {
  PythonPeer target(kTarget);
  Tinyproxy proxy;
  ASSERT_EQ(proxy.startError, "");
  TProxyOptions po = Proxy(proxy.port, svNoSocks, "bcuser", "secret-pw");
  TCRVioTcp badHost(&po, "", "127.0.0.1", target.Port(), ivIPv4);
  // The host carries CR LF and a forged header. Written into the CONNECT line, it would split the
  // request, so Connect must refuse it with its own message.
  badHost.SetHost("127.0.0.1:1 HTTP/1.0\r\nX-Injected: 1\r\n\r\nGET");
  EXPECT_EQ(ConnectError(badHost), "Invalid character in the HTTP CONNECT request");
  // The agent string is held to the same rule.
  TCRVioTcp badAgent(&po, "agent\r\nX-Injected: 1", "127.0.0.1", target.Port(), ivIPv4);
  EXPECT_EQ(ConnectError(badAgent), "Invalid character in the HTTP CONNECT request");
}

TEST(ProxyTunnel, Socks4) {
  PythonPeer target(kTarget);
  // The Python proxy grants only "alice", its argument. Any other user id gets reply code 91
  // instead of 90.
  PythonPeer proxy(kSocks4, "alice");
  TProxyOptions po = Proxy(proxy.Port(), svSocks4, "alice");
  TCRVioTcp vio(&po, "", "localhost", target.Port(), ivIPBoth); // a name is resolved here, to IPv4
  vio.Connect();
  ExpectTunnel(vio);
  TProxyOptions other = Proxy(proxy.Port(), svSocks4, "mallory");
  TCRVioTcp denied(&other, "", "127.0.0.1", target.Port(), ivIPv4);
  EXPECT_EQ(ConnectError(denied), "Socks access denided");
}

TEST(ProxyTunnel, ServerSideReadsSocksRequests) {
  struct Case {
    TCRSocksVersion version;
    std::string serverUser, clientUser, clientPassword;
    // Whether the server accepts the request and the client's Connect completes.
    bool ok;
  } cases[] = {
      {svSocks5, "", "", "", true},
      {svSocks5, "carol", "carol", "pw", true},
      {svSocks5, "carol", "carol", "wrong", false},
      {svSocks5, "carol", "", "", false},
      {svSocks4, "", "dave", "", true},
  };
  for (const auto &c : cases) {
    // A fresh listener per case, on a loopback port the system picks.
    TCRVioTcp listener;
    listener.SetBindAddress("127.0.0.1");
    listener.Bind();
    listener.Listen(1);
    TProxyOptions po = Proxy(listener.GetLocalPort(), c.version, c.clientUser, c.clientPassword);
    TCRVioTcp client(&po, "", "10.1.2.3", 4567, ivIPv4);
    std::string clientError;
    // Connect blocks until the server side replies or closes, so it runs on its own thread while
    // this one accepts and serves.
    std::thread t([&] {
      try {
        client.Connect();
      } catch (const SocketException &e) {
        clientError = e.Message;
      }
    });
    TSocketHandle h;
    TSockAddrPtr addr;
    listener.Accept(h, addr);
    auto server = listener.CreateAcceptedVio(h, std::move(addr));
    // The cases show the rule: an empty username lets any client in, SOCKS4 included. A set one
    // demands that name with the password "pw"; a wrong password or no credentials are refused.
    server->GetProxyOptions().Username = c.serverUser;
    server->GetProxyOptions().Password = "pw";
    std::string host;
    int32_t port = 0;
    try {
      server->ReadSocksRequest(host, port);
      server->SendSocksReply("0.0.0.0", 0);
      EXPECT_TRUE(c.ok) << c.serverUser << "/" << c.clientPassword;
      EXPECT_EQ(host, "10.1.2.3");
      EXPECT_EQ(port, 4567);
      // The server records which SOCKS version the client spoke.
      EXPECT_EQ(server->IncomingSocksVersion, c.version);
    } catch (const SocketException &e) {
      EXPECT_FALSE(c.ok) << e.Message;
      // Closing the refused connection ends the client's wait, so the join below returns.
      server->Close();
    }
    t.join();
    // The client must fail in exactly the cases the server refused.
    EXPECT_EQ(clientError.empty(), c.ok) << clientError;
  }
}

// A raw SOCKS5 greeting: version 5, one method, method 2 (username/password). The server has no
// username set, so it must answer method 255 (no acceptable method) and throw, rather than pick
// method 0.
TEST(ProxyTunnel, ServerRefusesAClientOfferingOnlyPasswordsWhenItHasNone) {
  TCRVioTcp listener;
  listener.SetBindAddress("127.0.0.1");
  listener.Bind();
  listener.Listen(1);
  // sys.argv[1] carries the listener's port. The script prints the two-byte reply as a list.
  PythonPeer client(R"(
import socket, sys
print('go')
c = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)
c.sendall(bytes([5, 1, 2]))
print(list(c.recv(2)))
)",
                    std::to_string(listener.GetLocalPort()));
  TSocketHandle h;
  TSockAddrPtr addr;
  listener.Accept(h, addr);
  auto server = listener.CreateAcceptedVio(h, std::move(addr));
  std::string host;
  int32_t port;
  EXPECT_THROW(server->ReadSocksRequest(host, port), SocketException);
  EXPECT_EQ(client.Finish(), "[5, 255]\n") << "no acceptable method, not \"no authentication\"";
}

// In "split" mode, the reply and the target's banner arrive byte by byte on one stream. The
// transport must stop reading at the blank line that ends the headers and leave the banner for the
// next Read. In "long" mode, a header line of about 2000 bytes exceeds what the transport will
// collect.
TEST(ProxyTunnel, HttpReplyReadToItsEndOnly) {
  // A proxy that answers byte by byte and sends the tunnel's first bytes right after its reply; or
  // one whose header block never ends.
  const char *proxy = R"(
import socket, sys, time
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1); print(s.getsockname()[1])
c, _ = s.accept(); c.recv(1000)
if sys.argv[1] == 'split':
    for b in b'HTTP/1.0 200 Connection established\r\nVia: test\r\n\r\nbanner\n':
        c.sendall(bytes([b])); time.sleep(0.001)
else:
    c.sendall(b'HTTP/1.1 200 OK\r\n' + b'X-Long: ' + b'a' * 2000 + b'\r\n\r\n')
time.sleep(1)
)";
  {
    PythonPeer peer(proxy, "split");
    TProxyOptions po = Proxy(peer.Port(), svNoSocks);
    // A name under .invalid never resolves, yet Connect succeeds, so for HTTP CONNECT the name
    // goes to the proxy unresolved. This proxy ignores it, and port 443 is never dialled.
    TCRVioTcp vio(&po, "", "example.invalid", 443, ivIPv4);
    vio.Connect();
    TBytes buf(7);
    // All seven banner bytes must still be there after the reply has been consumed.
    EXPECT_EQ(vio.Read(buf, 0, 7), 7);
    EXPECT_EQ(StringOf(buf), "banner\n");
  }
  {
    PythonPeer peer(proxy, "long");
    TProxyOptions po = Proxy(peer.Port(), svNoSocks);
    TCRVioTcp vio(&po, "", "example.invalid", 443, ivIPv4);
    EXPECT_EQ(ConnectError(vio), "HTTP response is too large");
  }
}

TEST(ProxyTunnel, HttpReplyChecks) {
  // A status line alone is enough for a pass.
  EXPECT_NO_THROW(TCRVioTcp::CheckHttpResponse("HTTP/1.0 200 Connection established"));
  struct Case {
    const char *reply, *message;
  } cases[] = {
      {"HTTP/2.0 200 OK", "Unknown HTTP version: HTTP/2.0 "},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic",
       "HTTP error: 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic"},
  };
  for (const auto &c : cases) {
    try {
      // On failure, the message repeats the whole reply after "HTTP error: ". For an unknown
      // version it quotes "HTTP/2.0 ", trailing space included.
      TCRVioTcp::CheckHttpResponse(c.reply);
      ADD_FAILURE() << c.reply;
    } catch (const SocketException &e) {
      EXPECT_EQ(e.Message, c.message);
      // ErrorCode 0: the failure comes from the reply, not from the operating system.
      EXPECT_EQ(e.ErrorCode, 0);
    }
  }
}

TEST(ProxyTunnel, TruncatedRepliesSayWhatWasExpected) {
  // A proxy that reads the client's first message, sends the start of a reply and closes.
  const char *proxy = R"(
import socket, sys
s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(1); s.settimeout(20); print(s.getsockname()[1])
c, _ = s.accept(); c.settimeout(10)
mode = sys.argv[1]
c.recv(1000)
if mode == 'http':
    c.sendall(b'HTTP/1.1 200 Connection est')
elif mode == 'socks4':
    c.sendall(bytes([0, 90, 0]))
elif mode == 'socks5-greeting':
    c.sendall(bytes([5]))
elif mode == 'socks5-reply':
    c.sendall(bytes([5, 0])); c.recv(1000); c.sendall(bytes([5, 0, 0, 1, 127]))
c.close()
)";
  struct Case {
    const char *mode;
    TCRSocksVersion version;
    const char *message;
  } cases[] = {
      {"http", svNoSocks,
       "The proxy closed the connection before its reply was complete: HTTP CONNECT reply"},
      {"socks4", svSocks4, "The proxy closed the connection before its reply was complete: SOCKS4 reply"},
      {"socks5-greeting", svSocks5,
       "The proxy closed the connection before its reply was complete: SOCKS5 method selection"},
      {"socks5-reply", svSocks5,
       "The proxy closed the connection before its reply was complete: SOCKS5 reply"},
  };
  for (const auto &c : cases) {
    PythonPeer peer(proxy, c.mode);
    TProxyOptions po = Proxy(peer.Port(), c.version);
    TCRVioTcp vio(&po, "", "127.0.0.1", 9, ivIPv4);
    EXPECT_EQ(ConnectError(vio), c.message) << c.mode;
  }
}

TEST(ProxyTunnel, DaemonStartMovesOnFromAPortThatIsTaken) {
  // Something else holds the first port tried: the proxy starts on another one and says so.
  TCRVioTcp holder;
  holder.SetBindAddress("127.0.0.1");
  holder.Bind();
  holder.Listen(1);
  // Tinyproxy is given the held port to try first; the assertions show that it settled on another
  // one.
  Tinyproxy proxy(holder.GetLocalPort());
  ASSERT_EQ(proxy.startError, "");
  ASSERT_NE(proxy.port, holder.GetLocalPort());
  PythonPeer target(kTarget);
  TProxyOptions po = Proxy(proxy.port, svNoSocks, "bcuser", "secret-pw");
  TCRVioTcp vio(&po, "", "127.0.0.1", target.Port(), ivIPv4);
  vio.SetTimeout(10);
  vio.Connect();
  // The tunnel through the second port works end to end.
  ExpectTunnel(vio);
}
