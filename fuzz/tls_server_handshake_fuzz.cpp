// Our server's handshake states over an arbitrary client: the input is the byte stream the "client"
// sends (in pieces the input chooses) to a server offering TLS 1.0 to 1.3 or a subset, with an RSA or
// an ECDSA certificate, with or without a client certificate request, tickets, a record size limit of
// its own and client renegotiation. Every hostile flight must end in the system's exception or a
// finished handshake, never a crash, hang or read past the data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

#include "crypto/random_generator.h"
#include "fuzz/tls_controller_feed.h"
#include "keys/ec_cryptography.h"
#include "tls/extensions_connection.h"
#include "tls/hello_extensions.h"
#include "tls/secure_controller.h"
#include "tls/server_handshake_layer.h"
#include "tls/tls_server_connection.h"

using namespace bigcommerce;


extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static std::unique_ptr<TScCertificate> rsa, ecdsa;
  static bool started = [] {
    StartRandomGenerators();
    RegisterECCryptographyClasses();
    rsa = LoadFuzzCertificate("rsa");
    ecdsa = LoadFuzzCertificate("ecdsa");
    return true;
  }();
  (void)started;
  uint8_t mode;
  size_t piece;
  if (!TakeFuzzHeader(Data, Size, mode, piece))
    return 0;
  TScSecurityOptions options;
  options.ConnectionEnd = ceServer;
  options.Protocols = (mode & 3) == 0 ? DefaultServerProtocols
                      : (mode & 3) == 1 ? Protocols({spTls13})
                      : (mode & 3) == 2 ? Protocols({spTls1, spTls11, spTls12})
                                        : Protocols({spTls12});
  std::vector<TScSSLCipherAlgorithm> suites = DefaultServerCipherSuites();
  options.SetCipherSuites(TScSSLCipherAlgorithmArray(suites));
  options.RequestClientCertificate = (mode & 8) != 0;
  options.NewSessionTicketCount = (mode & 16) ? 1 : 0;
  options.RecordSizeLimit = (mode & 32) ? 1024 : 0;
  options.AllowClientInitiatedRenegotiation = (mode & 64) != 0;
  TFuzzOwnCertificates own;
  own.List = {(mode & 4) ? ecdsa.get() : rsa.get()};
  options.OnCertificateRequest = TScCertificateRequestEvent::Of<&TFuzzOwnCertificates::OnCertificateRequest>(&own);
  TTLSHelloExtensions client, server;
  options.ClientHelloExtensions = &client;
  options.ServerHelloExtensions = &server;
  RunControllerOverInput(options, &TServerHandshakeLayer::Create, Data, Size, piece);
  return 0;
}
