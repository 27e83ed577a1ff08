// Helpers of the server peer tests: our server on a free loopback port, serving a given number of
// connections on a thread (each answers one request with a short page), and a shell command's output.
#pragma once
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "tls/cipher_suites.h"
#include "tls/extensions_connection.h"
#include "tls/tls_server_connection.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce::testing {

// A listening socket on a free loopback port; a thread serves the given number of connections. The
// thread starts when the port is first asked for, so that whatever the test sets up before (hooks,
// page size) is in place before the thread reads it.
class TOneShotServer {
public:
  explicit TOneShotServer(TTlsServerSetup ASetup, int AConnections = 1)
      : Setup(std::move(ASetup)), Connections(AConnections) {
    Listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (::bind(Listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(Listener, 4) != 0)
      throw std::runtime_error("listen failed");
    socklen_t l = sizeof a;
    ::getsockname(Listener, reinterpret_cast<sockaddr *>(&a), &l);
    FPort = ntohs(a.sin_port);
  }
  ~TOneShotServer() {
    if (Thread.joinable())
      Thread.join();
    ::close(Listener);
  }
  void Join() {
    if (Thread.joinable())
      Thread.join();
  }

  int Port() {
    std::call_once(Started, [this] { Thread = std::thread([this] { Run(); }); });
    return FPort;
  }
  std::string Error;
  std::string Request;
  std::string ReadError; // why reading the request failed, if it did
  TScSSLProtocol Protocol = spSsl3;
  TScSSLCipherAlgorithm Suite = caNone;
  bool PeerCertificate = false;
  std::string Alpn;
  std::string ServerName;
  int Served = 0;
  int Resumed = 0;    // handshakes that resumed a session
  int Handshakes = 0; // completed on the last connection by the time its request was read
  // Runs on the server's thread after each handshake, before the request is read.
  std::function<void(TTlsServerConnection &)> OnHandshake;
  // Bytes added to the page, for answers that need many records.
  size_t PageFiller = 0;

private:
  void Run() {
    for (int i = 0; i < Connections && Error.empty(); ++i)
      RunOne();
  }
  void RunOne() {
    Request.clear();
    const int fd = ::accept(Listener, nullptr, nullptr);
    if (fd < 0) {
      Error = "accept failed";
      return;
    }
    try {
      TTlsServerConnection c(fd, Setup);
      c.Handshake();
      Protocol = c.GetSessionInfo()->Protocol;
      Suite = c.GetSessionInfo()->CipherAlgorithm;
      PeerCertificate = c.GetPeerCertificate() != nullptr;
      Resumed += c.Resumed() ? 1 : 0;
      if (auto *a = c.ServerHello().Find<TTLSApplicationLayerProtocolNegotiationExtension>())
        Alpn = a->Protocols.empty() ? "" : a->Protocols[0];
      if (auto *s = c.ClientHello().Find<TTLSServerNameExtension>())
        ServerName = s->ServerNames.empty() ? "" : s->ServerNames.back();
      if (OnHandshake)
        OnHandshake(c);
      uint8_t buffer[4096];
      try {
        while (Request.find("\r\n\r\n") == std::string::npos) {
          const int n = c.Read(buffer, sizeof buffer);
          if (n <= 0)
            break;
          Request.append(reinterpret_cast<char *>(buffer), static_cast<size_t>(n));
        }
      } catch (const std::exception &e) {
        Request.clear();
        ReadError = e.what();
      }
      Handshakes = c.CompletedHandshakes();
      if (Request.empty()) {
        // A client that leaves without a request (openssl's -reconnect) still had its handshake.
        ++Served;
        return;
      }
      c.Write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nserved by bigcommerce " +
              TCipherSuites::CipherAlgorithmToName(Suite) + "\n" + std::string(PageFiller, 'x'));
      c.Close();
      ++Served;
    } catch (const std::exception &e) {
      Error = e.what();
    }
  }

  TTlsServerSetup Setup;
  int Connections;
  int Listener = -1;
  int FPort = 0;
  std::once_flag Started;
  std::thread Thread;
};

inline std::string ReadCommandOutput(const std::string &Command) {
  std::string out;
  FILE *p = ::popen(Command.c_str(), "r");
  if (!p)
    return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
    out.append(buffer, n);
  ::pclose(p);
  return out;
}

class ServerPeer : public ::testing::Test {
protected:
  void SetUp() override {
    testing::EnsureTlsStartup();
    Rsa = testing::LoadCertificateWithKey("rsa");
    Ecdsa = testing::LoadCertificateWithKey("ecdsa");
  }
  // Every TLS version from 1.0, for the rows that name the old ones (the default is TLS 1.2 and 1.3).
  static constexpr TScSSLProtocols AllVersions = Protocols({spTls1, spTls11, spTls12, spTls13});
  TTlsServerSetup SetupFor(const std::string &Cert, TScSSLProtocols Versions = DefaultServerProtocols) {
    TTlsServerSetup s;
    s.Protocols = Versions;
    s.Certificates = {Cert == "ecdsa" ? Ecdsa.get() : Rsa.get()};
    s.TimeoutSeconds = 10;
    return s;
  }
  // openssl s_client against the server; returns what it printed.
  static std::string SClient(int Port, const std::string &Args) {
    return ReadCommandOutput(
        "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 20 openssl s_client -connect 127.0.0.1:" +
        std::to_string(Port) + " -CAfile " + ServerData("ca.pem") + " -verify_return_error -ign_eof " + Args +
        " 2>&1");
  }
  std::unique_ptr<TScCertificate> Rsa, Ecdsa;
};

} // namespace bigcommerce::testing
