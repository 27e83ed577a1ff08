// Helpers of the TLS peer tests: a server command line (openssl s_server, gnutls-serv, a Python
// script) run on a free loopback port for the life of a test, and our client connected to it through
// the secure socket.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/extensions_tls13.h"
#include "tls/hello_extensions.h"
#include "tls/secure_socket.h"
#include "tls_test_support.h"

namespace bigcommerce::testing {

// A file of tls/tests/data/servers.
std::string ServerData(const std::string &Name);
// The command line of an `openssl s_server -WWW` serving tls/tests/data/www with the named server
// certificate ({port} stands for the port).
std::string OpensslWww(const std::string &Cert);
int FreePort();
// A socket listening on 127.0.0.1 at a free port (raises when none); Port receives the number.
int ListenOnLoopback(int &Port);
// A socket connected to 127.0.0.1:Port, or -1.
int ConnectLoopback(int Port);

class TPeerProcess {
public:
  // Command is run through the shell with "{port}" replaced by a free port; the process's output goes
  // to a file. The constructor returns once the port accepts connections (or raises after 10 s).
  explicit TPeerProcess(const std::string &Command, bool WaitForPort = true);
  ~TPeerProcess();
  TPeerProcess(const TPeerProcess &) = delete;
  TPeerProcess &operator=(const TPeerProcess &) = delete;
  int Port() const { return FPort; }
  // What the process printed so far.
  std::string Output() const;
  // Sends "text" to the process's standard input.
  void Input(const std::string &Text);

private:
  int FPort;
  int Pid = -1;
  int InputFd = -1;
  std::string OutputFile;
};

// Our client's settings: everything the TLS client component would put into the options.
struct TClientSetup {
  TClientSetup();
  TScSSLProtocols Protocols = ::bigcommerce::Protocols({spTls12, spTls13});
  std::vector<TScSSLCipherAlgorithm> Suites;
  std::string ServerName = "www.example.test";
  bool SignatureAlgorithms = true;
  std::vector<TScSSLSignatureScheme> Schemes; // empty: the default list
  bool ExtendedMasterSecret = true;
  bool RenegotiationInfo = true;
  bool SessionTicket = false;
  std::vector<TScKExNamedGroupType> Groups;  // empty: the defaults
  std::vector<TScKExNamedGroupType> Shares;  // empty: the default x25519 share
  bool TrustServerCertificate = false;
  std::vector<TScCertificate *> ClientCertificates;
  TScSSLSessionInfo *Session = nullptr;
  int MaxFragmentLength = -1; // TScMaxFragmentLengthType
  int RecordSizeLimit = 0;
  bool PostHandshakeAuth = false;
  std::vector<std::string> Alpn;
  int TimeoutSeconds = 5;
  void Apply(TScSecurityOptions &Options);

  std::unique_ptr<TTLSHelloExtensions> ClientHello = std::make_unique<TTLSHelloExtensions>();
  std::unique_ptr<TTLSHelloExtensions> ServerHello = std::make_unique<TTLSHelloExtensions>();

private:
  void OnCertificateRequest(TObject *, const TScDistinguishedNameList *, std::vector<TScCertificate *> &List) {
    List = ClientCertificates;
  }
};

// The test root (tls/tests/data/servers/ca.pem, or another bundle) as the system roots for a scope.
class TTestRoots {
public:
  explicit TTestRoots(const std::string &Bundle = ServerData("ca.pem"));
  ~TTestRoots();
  TTestRoots(const TTestRoots &) = delete;
  TTestRoots &operator=(const TTestRoots &) = delete;
};

// Tests of our client: TLS started up, and the test root as the system roots during each test.
class TTestRootsFixture : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureTlsStartup();
    Roots = std::make_unique<TTestRoots>();
  }
  void TearDown() override { Roots.reset(); }
  std::unique_ptr<TTestRoots> Roots;
};

// Connects our client to 127.0.0.1:Port with Setup and runs the handshake.
std::unique_ptr<TSecureSocket> ConnectClient(int Port, TClientSetup &Setup);
// Sends Request and reads until the peer ends the stream (close_notify or a closed transport).
std::string Exchange(TSecureSocket &Socket, const std::string &Request);
// A certificate with its private key from tls/tests/data/servers.
std::unique_ptr<TScCertificate> LoadCertificateWithKey(const std::string &Name);

} // namespace bigcommerce::testing
