// Our TLS client's rates against a server on 127.0.0.1 (bench/tls/run_bench.py starts the server and
// measures openssl's own client next to these figures):
//   tls_bench handshakes PORT SECONDS tls12|tls13   full handshakes per second (new connection each)
//   tls_bench fetch PORT PATH                       fetch PATH over TLS 1.3 AES-128-GCM; bytes, seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "crypto/random_generator.h"
#include "keys/ec_cryptography.h"
#include "net/tcp_transport.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/secure_socket.h"

using namespace bigcommerce;

namespace {

// Opens one TLS connection limited to one protocol version. The extension sets belong to the
// caller and are cleared and refilled on each call; the options only point to them, so they must
// outlive the socket.
std::unique_ptr<TSecureSocket> Connect(int Port, bool Tls13, TTLSHelloExtensions &Client, TTLSHelloExtensions &Server) {
  auto socket = std::make_unique<TSecureSocket>(new TCRVioTcp(nullptr, "", "127.0.0.1", Port, ivIPv4), true);
  TScSecurityOptions &o = socket->GetOptions();
  o.Protocols = Tls13 ? Protocols({spTls13}) : Protocols({spTls12});
  // TLS 1.2 offers both ECDHE AES-128-GCM suites, with RSA and with ECDSA signatures, so either
  // kind of server certificate works. For TLS 1.3 both entries are the same suite, so the list is
  // cut to one.
  TScSSLCipherAlgorithmArray suites(2);
  suites[0] = Tls13 ? caAES_128_GCM_SHA256 : caECDHE_RSA_AES_128_GCM_SHA256;
  suites[1] = Tls13 ? caAES_128_GCM_SHA256 : caECDHE_ECDSA_AES_128_GCM_SHA256;
  if (Tls13)
    suites.SetLength(1);
  o.SetCipherSuites(suites);
  o.TrustServerCertificate = true; // openssl s_time does not verify either
  Client.Clear();
  Server.Clear();
  Client.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
  Client.FindOrAdd<TTLSExtendedMasterSecretExtension>();
  Client.FindOrAdd<TTLSRenegotiationIndicationExtension>();
  o.ClientHelloExtensions = &Client;
  o.ServerHelloExtensions = &Server;
  socket->SetTimeout(30);
  socket->Connect(nullptr);
  socket->SetIsSecure(true);
  return socket;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 4)
    return 2;
  // Random generators and EC classes are set up once, before any connection is made.
  StartRandomGenerators();
  RegisterECCryptographyClasses();
  const std::string mode = argv[1];
  const int port = std::atoi(argv[2]);
  TTLSHelloExtensions client, server;
  try {
    if (mode == "handshakes") {
      const double seconds = std::atof(argv[3]);
      const bool tls13 = argc > 4 && std::string(argv[4]) == "tls13";
      const auto start = std::chrono::steady_clock::now();
      int count = 0;
      double elapsed = 0;
      // Time is checked only after each handshake, so at least one connection is made even when
      // seconds is 0. For example, 1200 handshakes in 2.004 s print "1200 2.004".
      while (elapsed < seconds) {
        auto s = Connect(port, tls13, client, server);
        s->Close();
        ++count;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      std::printf("%d %.3f\n", count, elapsed);
    } else if (mode == "fetch") {
      // The clock starts before connecting, so the figure includes the handshake, the request and
      // the whole response.
      const auto start = std::chrono::steady_clock::now();
      auto s = Connect(port, true, client, server);
      // An HTTP/1.0 request, so the server closes the connection after the body and the read loop
      // ends there.
      const std::string request = std::string("GET /") + argv[3] + " HTTP/1.0\r\n\r\n";
      s->WriteData(reinterpret_cast<const uint8_t *>(request.data()), 0, static_cast<int>(request.size()));
      static uint8_t buf[1 << 16];
      int64_t total = 0;
      try {
        for (int n; (n = s->ReadData(buf, 0, sizeof buf)) > 0;)
          total += n;
      } catch (const EScError &e) {
        if (e.ErrorCode != seConnectionClosed)
          throw;
      }
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%lld %.3f\n", static_cast<long long>(total), elapsed);
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
