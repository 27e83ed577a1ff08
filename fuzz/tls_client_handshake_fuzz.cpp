// Our client's handshake states over an arbitrary server: the input is the byte stream the "server"
// sends (in pieces the input chooses), after a real ClientHello offering TLS 1.0 to 1.3 or a subset.
// Every hostile flight must end in the system's exception or a finished handshake, never a crash,
// hang or read past the data.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/random_generator.h"
#include "fuzz/tls_controller_feed.h"
#include "keys/ec_cryptography.h"
#include "tls/client_handshake_layer.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/secure_controller.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static bool started = [] {
    StartRandomGenerators();
    RegisterECCryptographyClasses();
    return true;
  }();
  (void)started;
  uint8_t mode;
  size_t piece;
  if (!TakeFuzzHeader(Data, Size, mode, piece))
    return 0;
  TScSecurityOptions options;
  options.Protocols = (mode & 3) == 0 ? Protocols({spTls12, spTls13})
                      : (mode & 3) == 1 ? Protocols({spTls13})
                      : (mode & 3) == 2 ? Protocols({spTls1, spTls11, spTls12})
                                        : Protocols({spTls12});
  TScSSLCipherAlgorithmArray suites(CipherAlgorithmCount - 1);
  for (int i = 1; i < CipherAlgorithmCount; ++i)
    suites[static_cast<size_t>(i - 1)] = static_cast<TScSSLCipherAlgorithm>(i);
  options.SetCipherSuites(suites);
  options.TrustServerCertificate = true;
  TTLSHelloExtensions client, server;
  client.FindOrAdd<TTLSRenegotiationIndicationExtension>();
  client.FindOrAdd<TTLSExtendedMasterSecretExtension>();
  client.FindOrAdd<TTLSSessionTicketExtension>();
  client.Add(TTLSSignatureAlgorithmsExtension::CreateDefault());
  options.ClientHelloExtensions = &client;
  options.ServerHelloExtensions = &server;
  RunControllerOverInput(options, &TClientHandshakeLayer::Create, Data, Size, piece);
  return 0;
}
