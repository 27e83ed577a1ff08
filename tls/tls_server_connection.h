// One server-side TLS connection over a connected stream socket: the options a server runs with
// (versions, suites in this side's order of preference, certificates, client certificate request,
// ALPN choices, tickets), the handshake, and reads and writes of application data.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "tls/secure_socket.h"

namespace bigcommerce {

class TTLSHelloExtensions;
class TServerHandshakeLayer;

// The suites a server offers unless told otherwise: TLS 1.3, then (EC)DHE with AEAD, then CBC and
// RSA key transport. RC4, single DES, 3DES and anonymous suites are never in it.
std::vector<TScSSLCipherAlgorithm> DefaultServerCipherSuites();
// TLS 1.2 and 1.3 (RFC 8996 deprecates 1.0 and 1.1; a caller who names them still gets them).
constexpr TScSSLProtocols DefaultServerProtocols = Protocols({spTls12, spTls13});

struct TTlsServerSetup {
  TScSSLProtocols Protocols = DefaultServerProtocols;
  std::vector<TScSSLCipherAlgorithm> Suites = DefaultServerCipherSuites();
  std::vector<TScCertificate *> Certificates; // the chain, the leaf (with its private key) first
  bool RequestClientCertificate = false;
  // The only trust anchor of client chains (none: the system roots).
  TScCertificate *ClientCA = nullptr;
  // Application protocols this side accepts, best first.
  std::vector<std::string> Alpn;
  int NewSessionTicketCount = 0;
  // This side's record_size_limit (RFC 8449) answered to a client that sends one; 0: none.
  int RecordSizeLimit = 0;
  // A client may start a renegotiation (TLS 1.0-1.2, secured by renegotiation_info).
  bool AllowClientRenegotiation = false;
  TScKExNamedGroupTypes AllowedNamedGroups = DefaultAllowedNamedGroups;
  int TimeoutSeconds = 10;
};

class TTlsServerConnection {
public:
  // Takes ownership of the socket Fd.
  TTlsServerConnection(int Fd, const TTlsServerSetup &Setup);
  ~TTlsServerConnection();
  TTlsServerConnection(const TTlsServerConnection &) = delete;
  TTlsServerConnection &operator=(const TTlsServerConnection &) = delete;

  // Runs the handshake; a failure raises the engine's error.
  void Handshake();
  // Up to Count bytes of application data; 0 once the client has closed.
  int Read(uint8_t *Buffer, int Count);
  void Write(const std::string &Data);
  // close_notify, then the socket is closed.
  void Close();

  TScSSLSessionInfo *GetSessionInfo() const { return Connection->GetSessionInfo(); }
  TTLSHelloExtensions &ClientHello() { return *ClientHelloList; }
  TTLSHelloExtensions &ServerHello() { return *ServerHelloList; }
  TScCertificate *GetPeerCertificate() const;
  // Whether the last handshake resumed a session (by ticket or identifier).
  bool Resumed() const;
  // Handshakes completed on the connection (renegotiations included).
  int CompletedHandshakes() const;
  // Asks the client for a new handshake: a HelloRequest up to TLS 1.2 (only where the first handshake
  // showed RFC 5746 support, else seRenegotiationDenied), a KeyUpdate in TLS 1.3. The handshake runs
  // within the next reads.
  void Renegotiate();
  TRecordLayer &RecordLayer() const { return Connection->GetController()->GetRecordLayer(); }

private:
  TServerHandshakeLayer *Layer() const;
  void OnCertificateRequest(TObject *, const TScDistinguishedNameList *, std::vector<TScCertificate *> &List) {
    List = Certificates;
  }

  int Fd;
  std::vector<TScCertificate *> Certificates;
  std::unique_ptr<TTLSHelloExtensions> ClientHelloList, ServerHelloList;
  std::unique_ptr<TSecureConnection> Connection;
};

} // namespace bigcommerce
