// The SSL 3.0 and legacy-suite paths of both handshake layers over an arbitrary peer: the first input
// byte chooses the side (our client after a real ClientHello, or our server), the protocol set (SSL 3.0
// alone or with TLS 1.0) and, for the server, an RSA certificate or none (anonymous Diffie-Hellman
// only); the rest is the byte stream the peer sends, in pieces the second byte chooses. Every hostile
// flight must end in the system's exception or a finished handshake, never a crash, hang or read past
// the data.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "crypto/random_generator.h"
#include "fuzz/tls_controller_feed.h"
#include "keys/ec_cryptography.h"
#include "tls/client_handshake_layer.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/hello_extensions.h"
#include "tls/legacy_suites.h"
#include "tls/server_handshake_layer.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const std::unique_ptr<TScCertificate> rsa = [] {
    StartRandomGenerators();
    RegisterECCryptographyClasses();
    return LoadFuzzCertificate("rsa");
  }();
  uint8_t mode;
  size_t piece;
  if (!TakeFuzzHeader(Data, Size, mode, piece))
    return 0;
  const bool serverSide = (mode & 1) != 0;
  TScSecurityOptions options;
  options.Protocols = (mode & 2) ? Protocols({spSsl3, spTls1}) : Protocols({spSsl3});
  // The legacy suites and a few ordinary CBC ones that SSL 3.0 also runs.
  std::vector<TScSSLCipherAlgorithm> suites = LegacyCipherSuites();
  for (auto a : {caRSA_AES_128_CBC_SHA, caDHE_RSA_AES_256_CBC_SHA, caECDHE_RSA_AES_128_CBC_SHA,
                 caRSA_3DES_168_CBC_SHA, caRSA_AES_128_CBC_SHA256})
    suites.push_back(a);
  options.SetCipherSuites(TScSSLCipherAlgorithmArray(suites));
  TTLSHelloExtensions client, server;
  options.ClientHelloExtensions = &client;
  options.ServerHelloExtensions = &server;
  TFuzzOwnCertificates own;
  if (serverSide) {
    options.ConnectionEnd = ceServer;
    options.RequestClientCertificate = (mode & 4) != 0;
    if (!(mode & 8))
      own.List = {rsa.get()};
    options.OnCertificateRequest = TScCertificateRequestEvent::Of<&TFuzzOwnCertificates::OnCertificateRequest>(&own);
    RunControllerOverInput(options, &TServerHandshakeLayer::Create, Data, Size, piece);
  } else {
    options.TrustServerCertificate = true;
    client.FindOrAdd<TTLSRenegotiationIndicationExtension>();
    client.FindOrAdd<TTLSExtendedMasterSecretExtension>();
    if (mode & 4) {
      own.List = {rsa.get()};
      options.OnCertificateRequest = TScCertificateRequestEvent::Of<&TFuzzOwnCertificates::OnCertificateRequest>(&own);
    }
    RunControllerOverInput(options, &TClientHandshakeLayer::Create, Data, Size, piece);
  }
  return 0;
}
