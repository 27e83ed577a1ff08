// How a connection ends when the client sends its request and then its close_notify before reading
// (gnutls-cli when its input ends, Python's ssl over memory BIOs). In TLS 1.3 that close_notify ends
// only the client's direction: our server reads to the end of the request, still answers, and sends
// its own close_notify when it closes. Up to TLS 1.2 the close_notify ends the connection: it is
// answered at once and a further read fails.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tls/session_info.h"
#include "tls/tls_server_connection.h"
#include "tls_peer_support.h"
#include "tls_server_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ReadCommandOutput;
using testing::ServerData;
using testing::ServerPeer;
using testing::TPeerProcess;

const char Page[] = "HTTP/1.0 200 OK\r\n\r\nanswered after the end of the request\n";

// One connection on a free loopback port: reads until the client's data ends, then answers and closes.
class TReadToEndServer {
public:
  int Port = 0;
  const int Listener;
  explicit TReadToEndServer(const TTlsServerSetup &Setup) : Listener(testing::ListenOnLoopback(Port)) {
    Thread = std::thread([this, Setup] { Run(Setup); });
  }
  ~TReadToEndServer() {
    Join();
    ::close(Listener);
  }
  void Join() {
    if (Thread.joinable())
      Thread.join();
  }

  TScSSLProtocol Protocol = spSsl3;
  std::string Request;
  int ReadAgain = -1; // a second read after the end of data
  std::string Error;  // the first failure, with the step it happened in

private:
  void Run(const TTlsServerSetup &Setup) {
    const int fd = ::accept(Listener, nullptr, nullptr);
    if (fd < 0) {
      Error = "accept failed";
      return;
    }
    std::string step = "handshake";
    try {
      TTlsServerConnection c(fd, Setup);
      c.Handshake();
      Protocol = c.GetSessionInfo()->Protocol;
      step = "read";
      uint8_t buffer[4096];
      for (int n; (n = c.Read(buffer, sizeof buffer)) > 0;)
        Request.append(reinterpret_cast<char *>(buffer), static_cast<size_t>(n));
      step = "read again";
      ReadAgain = c.Read(buffer, sizeof buffer);
      step = "write";
      c.Write(Page);
      c.Close();
    } catch (const std::exception &e) {
      Error = step + ": " + e.what();
    }
  }

  std::thread Thread;
};

const std::string GetRequest = "GET / HTTP/1.0\r\n\r\n";

std::string GnutlsCli(const std::string &Version) {
  return "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 20 gnutls-cli --x509cafile " + ServerData("ca.pem") +
         " -p {port} 127.0.0.1 --priority NORMAL:-VERS-ALL:+VERS-" + Version + " 2>&1";
}

std::string PythonClient(const std::string &Version) {
  return "timeout 20 " BC_PYTHON " " + std::string(BC_SOURCE_DIR) + "/tls/tests/data/half_close_client.py {port} " +
         ServerData("ca.pem") + " " + Version + " 2>&1";
}

std::string WithPort(std::string Command, int Port) {
  const std::string key = "{port}";
  for (size_t at; (at = Command.find(key)) != std::string::npos;)
    Command.replace(at, key.size(), std::to_string(Port));
  return Command;
}

TEST_F(ServerPeer, ClientCloseNotifyAfterRequest) {
  struct TRow {
    std::string Client;
    TScSSLProtocol Protocol;
    bool Answered; // TLS 1.3: the page reaches the client; up to 1.2 the connection is over
    const char *ClientSaw; // in the client's output: the page ended by our close_notify
  };
  const TRow rows[] = {
      {GnutlsCli("TLS1.3"), spTls13, true, "Peer has closed the GnuTLS connection"},
      {PythonClient("TLSv1_3"), spTls13, true, "ended by close_notify"},
      {GnutlsCli("TLS1.2"), spTls12, false, "Peer has closed the GnuTLS connection"},
      {PythonClient("TLSv1_2"), spTls12, false, "ended by close_notify"},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Client);
    TReadToEndServer server(SetupFor("rsa"));
    const std::string out = ReadCommandOutput(WithPort(r.Client, server.Port));
    server.Join();
    EXPECT_EQ(server.Protocol, r.Protocol) << out;
    EXPECT_EQ(server.Request, GetRequest) << out;
    EXPECT_NE(out.find(r.ClientSaw), std::string::npos) << out;
    if (r.Answered) {
      EXPECT_EQ(server.Error, "") << out;
      EXPECT_EQ(server.ReadAgain, 0) << "reads stay at the end of data";
      EXPECT_NE(out.find("answered after the end of the request"), std::string::npos) << out;
    } else {
      EXPECT_EQ(server.Error.rfind("read again: ", 0), 0u) << server.Error << " again=" << server.ReadAgain;
      EXPECT_EQ(out.find("answered after the end of the request"), std::string::npos) << out;
    }
  }
}

// The example server answers gnutls-cli whose input ends right after the request.
TEST(CloseNotifyExample, GnutlsCliWithRequestOnInput) {
  TPeerProcess server(std::string(BC_BINARY_DIR) + "/examples/tls_server --host 127.0.0.1 --port {port} --cert " +
                      ServerData("rsa.pem") + " --key " + ServerData("rsa.key"));
  const std::string out = ReadCommandOutput(WithPort(GnutlsCli("TLS1.3"), server.Port()));
  EXPECT_NE(out.find("Hello from tls_server over "), std::string::npos) << out;
  EXPECT_NE(out.find("Peer has closed the GnuTLS connection"), std::string::npos) << out;
}

} // namespace
} // namespace bigcommerce
