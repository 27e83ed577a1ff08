// A server-side TLS connection over a socket.
#include "tls/tls_server_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tls/extensions_connection.h"
#include "tls/hello_extensions.h"
#include "tls/server_handshake_layer.h"

namespace bigcommerce {

// Builds a new vector of 30 suites on each call, so a setup that edits its copy leaves later
// defaults unchanged.
std::vector<TScSSLCipherAlgorithm> DefaultServerCipherSuites() {
  return {caAES_128_GCM_SHA256,
          caAES_256_GCM_SHA384,
          caCHACHA20_POLY1305_SHA256,
          caECDHE_ECDSA_AES_128_GCM_SHA256,
          caECDHE_ECDSA_AES_256_GCM_SHA384,
          caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
          caECDHE_RSA_AES_128_GCM_SHA256,
          caECDHE_RSA_AES_256_GCM_SHA384,
          caECDHE_RSA_CHACHA20_POLY1305_SHA256,
          caDHE_RSA_AES_128_GCM_SHA256,
          caDHE_RSA_AES_256_GCM_SHA384,
          caDHE_RSA_CHACHA20_POLY1305_SHA256,
          caECDHE_ECDSA_AES_128_CBC_SHA256,
          caECDHE_ECDSA_AES_256_CBC_SHA384,
          caECDHE_ECDSA_AES_128_CBC_SHA,
          caECDHE_ECDSA_AES_256_CBC_SHA,
          caECDHE_RSA_AES_128_CBC_SHA256,
          caECDHE_RSA_AES_256_CBC_SHA384,
          caECDHE_RSA_AES_128_CBC_SHA,
          caECDHE_RSA_AES_256_CBC_SHA,
          caDHE_RSA_AES_128_CBC_SHA256,
          caDHE_RSA_AES_256_CBC_SHA256,
          caDHE_RSA_AES_128_CBC_SHA,
          caDHE_RSA_AES_256_CBC_SHA,
          caRSA_AES_128_GCM_SHA256,
          caRSA_AES_256_GCM_SHA384,
          caRSA_AES_128_CBC_SHA256,
          caRSA_AES_256_CBC_SHA256,
          caRSA_AES_128_CBC_SHA,
          caRSA_AES_256_CBC_SHA};
}

TTlsServerConnection::TTlsServerConnection(int AFd, const TTlsServerSetup &Setup)
    : Fd(AFd), Certificates(Setup.Certificates), ClientHelloList(std::make_unique<TTLSHelloExtensions>()),
      ServerHelloList(std::make_unique<TTLSHelloExtensions>()), Connection(std::make_unique<TSecureConnection>()) {
  TServerHandshakeLayer::Register();
  TScSecurityOptions &o = Connection->GetOptions();
  o.ConnectionEnd = ceServer;
  o.Protocols = Setup.Protocols;
  // The suites are copied in Setup order, which is this side's preference order.
  o.SetCipherSuites(TScSSLCipherAlgorithmArray(std::vector<TScSSLCipherAlgorithm>(Setup.Suites)));
  // The options hold raw pointers to the hello lists this object owns, so the lists must outlive
  // Connection, which is reset first in the destructor.
  o.ClientHelloExtensions = ClientHelloList.get();
  o.ServerHelloExtensions = ServerHelloList.get();
  o.RequestClientCertificate = Setup.RequestClientCertificate;
  o.CACertificate = Setup.ClientCA;
  o.NewSessionTicketCount = Setup.NewSessionTicketCount;
  o.RecordSizeLimit = Setup.RecordSizeLimit;
  o.AllowClientInitiatedRenegotiation = Setup.AllowClientRenegotiation;
  o.AllowedNamedGroups = Setup.AllowedNamedGroups;
  o.Timeout = Setup.TimeoutSeconds * 1000;
  // The certificate-request event answers with the setup's certificate list, whatever names the
  // peer asks for.
  o.OnCertificateRequest = TScCertificateRequestEvent::Of<&TTlsServerConnection::OnCertificateRequest>(this);
  if (!Setup.Alpn.empty())
    ServerHelloList->FindOrAdd<TTLSApplicationLayerProtocolNegotiationExtension>()->Protocols = Setup.Alpn;
  // The poll timeout in milliseconds: 10 seconds gives 10000, while 0 or a negative value gives
  // -1, so poll waits without limit. o.Timeout above still gets 0 in that case.
  const int timeoutMs = Setup.TimeoutSeconds > 0 ? Setup.TimeoutSeconds * 1000 : -1;
  // Sends the whole range, resuming from the bytes already sent after a partial send. MSG_NOSIGNAL
  // makes a write to a closed peer fail with an error instead of raising SIGPIPE. EINTR retries,
  // and any other failure or a zero-byte send raises seConnectionClosed.
  Connection->OnSendDataToTarget = [this](const TBytes &Buffer, int Offset, int Count) {
    int done = 0;
    while (done < Count) {
      const ssize_t n = ::send(Fd, Buffer.data() + Offset + done, static_cast<size_t>(Count - done), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        throw EScError(seConnectionClosed);
      done += static_cast<int>(n);
    }
  };
  // Waits for readability up to timeoutMs and raises seConnectionTimeout when poll reports none. A
  // non-EINTR poll error falls through to recv. Returns at most Count bytes, and returns 0 both
  // for an orderly close and for a recv error.
  Connection->OnReceiveDataFromSource = [this, timeoutMs](TBytes &Buffer, int Offset, int Count) -> int {
    pollfd p{Fd, POLLIN, 0};
    int r;
    do
      r = ::poll(&p, 1, timeoutMs);
    while (r < 0 && errno == EINTR);
    if (r == 0)
      throw EScError(seConnectionTimeout);
    ssize_t n;
    do
      n = ::recv(Fd, Buffer.data() + Offset, static_cast<size_t>(Count), 0);
    while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<int>(n) : 0;
  };
}

// Resetting Connection first, inside a try, keeps an exception from its teardown out of the
// destructor and ends the engine before the descriptor it writes to is closed.
TTlsServerConnection::~TTlsServerConnection() {
  try {
    Connection.reset();
  } catch (...) {
  }
  if (Fd >= 0)
    ::close(Fd);
}

// Marks the connection secure only after Connect returns; a handshake failure propagates and
// leaves it unmarked.
void TTlsServerConnection::Handshake() {
  Connection->Connect(nullptr);
  Connection->SetIsSecure(true);
}

int TTlsServerConnection::Read(uint8_t *Buffer, int Count) {
  return Connection->ReadData(Buffer, 0, Count);
}

void TTlsServerConnection::Write(const std::string &Data) {
  Connection->WriteData(reinterpret_cast<const uint8_t *>(Data.data()), 0, static_cast<int>(Data.size()));
}

// Errors from sending close_notify are swallowed so the socket shutdown still happens. Only both
// directions are shut down here; the descriptor itself is closed in the destructor.
void TTlsServerConnection::Close() {
  try {
    Connection->Shutdown();
  } catch (...) {
  }
  ::shutdown(Fd, SHUT_RDWR);
}

TScCertificate *TTlsServerConnection::GetPeerCertificate() const {
  TSecureController *c = Connection->GetController();
  return c ? c->GetPeerCertificate() : nullptr;
}

// Null before the engine has a controller, or when its handshake layer is not a server layer;
// Resumed and CompletedHandshakes then report false and 0.
TServerHandshakeLayer *TTlsServerConnection::Layer() const {
  TSecureController *c = Connection->GetController();
  return c ? dynamic_cast<TServerHandshakeLayer *>(&c->GetRecordLayer().GetHandshakeLayer()) : nullptr;
}

bool TTlsServerConnection::Resumed() const {
  TServerHandshakeLayer *layer = Layer();
  return layer && layer->SessionResumed;
}

int TTlsServerConnection::CompletedHandshakes() const {
  TServerHandshakeLayer *layer = Layer();
  return layer ? layer->CompletedHandshakes : 0;
}

void TTlsServerConnection::Renegotiate() {
  Connection->Renegotiate();
}

} // namespace bigcommerce
