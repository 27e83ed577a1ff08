// Helpers of the TLS peer tests.
#include "tls_peer_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "net/tcp_transport.h"
#include "tls/session_info.h"
#include "tls/tls_certificate_chain.h"

namespace bigcommerce::testing {

std::string ServerData(const std::string &Name) {
  return std::string(BC_SOURCE_DIR) + "/tls/tests/data/servers/" + Name;
}

// The shell changes into tls/tests/data/www first, because openssl's -WWW serves files relative to
// its working directory; exec then replaces the shell with openssl, so the signals sent by
// TPeerProcess reach the server itself.
std::string OpensslWww(const std::string &Cert) {
  return "sh -c 'cd " + std::string(BC_SOURCE_DIR) +
         "/tls/tests/data/www && exec openssl s_server -accept 127.0.0.1:{port} -WWW -cert " +
         ServerData(Cert + ".pem") + " -key " + ServerData(Cert + ".key") + "'";
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back; the socket
// is closed before returning so that the peer started next can bind the same number.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  const int port = ntohs(a.sin_port);
  close(s);
  return port;
}

// The zeroed address leaves sin_port at 0, so the kernel picks the port; the socket stays open and
// listening (backlog 4), and the caller owns it and closes it.
int ListenOnLoopback(int &Port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s < 0 || bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 4) != 0) {
    if (s >= 0)
      close(s);
    throw std::runtime_error("listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
  Port = ntohs(a.sin_port);
  return s;
}

// On failure no descriptor leaks: the half-made socket is closed and -1 is returned.
int ConnectLoopback(int Port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  if (s >= 0 && connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
    return s;
  if (s >= 0)
    close(s);
  return -1;
}

namespace {
// A connect that succeeds means the peer is listening; the probe connection is closed at once.
bool PortAccepts(int Port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(Port));
  const bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(s);
  return ok;
}
} // namespace

// Every "{port}" is replaced, not just the first one, and the log name carries both the pid and
// the port, so peers of parallel test processes never share a file.
TPeerProcess::TPeerProcess(const std::string &Command, bool WaitForPort) : FPort(FreePort()) {
  std::string cmd = Command;
  for (size_t p; (p = cmd.find("{port}")) != std::string::npos;)
    cmd.replace(p, 6, std::to_string(FPort));
  OutputFile = "/tmp/bc_tls_peer_" + std::to_string(getpid()) + "_" + std::to_string(FPort) + ".log";
  int in[2];
  if (pipe(in) != 0)
    throw std::runtime_error("pipe");
  Pid = fork();
  // In the child: setpgid gives it its own process group, which the destructor signals as a whole;
  // stdin becomes the read end of the pipe, and stdout and stderr both go to the log file.
  if (Pid == 0) {
    setpgid(0, 0);
    dup2(in[0], 0);
    close(in[1]);
    int out = open(OutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    // "exec " makes the shell replace itself with a simple command; _exit(127) is reached only if
    // execl itself fails.
    execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // The parent keeps only the write end, which Input writes to; closing it gives the peer
  // end-of-file.
  close(in[0]);
  InputFd = in[1];
  if (!WaitForPort)
    return;
  // 200 tries 50 ms apart bound the wait at about 10 seconds.
  for (int i = 0; i < 200; ++i) {
    if (PortAccepts(FPort))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("peer did not start: " + cmd + "\n" + Output());
}

// Input is closed first so a peer waiting on stdin sees its end; SIGTERM goes to the group (-Pid)
// and to the pid, and waitpid reaps the child before its log is removed.
TPeerProcess::~TPeerProcess() {
  if (InputFd >= 0)
    close(InputFd);
  if (Pid > 0) {
    kill(-Pid, SIGTERM);
    kill(Pid, SIGTERM);
    int status;
    waitpid(Pid, &status, 0);
  }
  unlink(OutputFile.c_str());
}

// The whole file is read again on each call, so a polling loop sees output as it grows.
std::string TPeerProcess::Output() const {
  std::ifstream f(OutputFile);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void TPeerProcess::Input(const std::string &Text) {
  if (write(InputFd, Text.data(), Text.size()) < 0)
    throw std::runtime_error("write to peer");
}

TClientSetup::TClientSetup() {
  // Takes every enum value from caAES_128_GCM_SHA256 to caCHACHA20_POLY1305_SHA256 by number, so
  // the enum's order decides which suites come in; the listed TLS 1.2 suites follow in the order
  // written.
  for (int a = caAES_128_GCM_SHA256; a <= caCHACHA20_POLY1305_SHA256; ++a)
    Suites.push_back(static_cast<TScSSLCipherAlgorithm>(a));
  for (auto a : {caECDHE_ECDSA_AES_128_GCM_SHA256, caECDHE_RSA_AES_128_GCM_SHA256, caECDHE_ECDSA_AES_256_GCM_SHA384,
                 caECDHE_RSA_AES_256_GCM_SHA384, caECDHE_ECDSA_CHACHA20_POLY1305_SHA256,
                 caECDHE_RSA_CHACHA20_POLY1305_SHA256, caDHE_RSA_AES_128_GCM_SHA256, caRSA_AES_128_GCM_SHA256,
                 caECDHE_RSA_AES_128_CBC_SHA, caECDHE_ECDSA_AES_128_CBC_SHA, caRSA_AES_128_CBC_SHA,
                 caRSA_AES_128_CBC_SHA256})
    Suites.push_back(a);
}

// Options receive raw pointers to ClientHello and ServerHello and a callback bound to this, so the
// setup must outlive the socket it is applied to.
void TClientSetup::Apply(TScSecurityOptions &Options) {
  Options.Protocols = Protocols;
  Options.SetCipherSuites(TScSSLCipherAlgorithmArray(std::vector<TScSSLCipherAlgorithm>(Suites)));
  Options.ClientHelloExtensions = ClientHello.get();
  Options.ServerHelloExtensions = ServerHello.get();
  Options.TrustServerCertificate = TrustServerCertificate;
  Options.SessionInfo = Session;
  // Options.Timeout is in milliseconds, so 5 seconds becomes 5000.
  Options.Timeout = TimeoutSeconds * 1000;
  if (!ClientCertificates.empty() || PostHandshakeAuth)
    Options.OnCertificateRequest = TScCertificateRequestEvent::Of<&TClientSetup::OnCertificateRequest>(this);
  TTLSHelloExtensions &l = *ClientHello;
  if (RenegotiationInfo)
    l.FindOrAdd<TTLSRenegotiationIndicationExtension>();
  if (!ServerName.empty())
    l.FindOrAdd<TTLSServerNameExtension>()->ServerNames = {ServerName};
  // The signature_algorithms extension is added only when absent, so a test can put its own into
  // ClientHello before Apply; a non-empty Schemes replaces the default list rather than extending
  // it.
  if (SignatureAlgorithms && !l.Find<TTLSSignatureAlgorithmsExtension>()) {
    auto sa = TTLSSignatureAlgorithmsExtension::CreateDefault();
    if (!Schemes.empty()) {
      sa->Clear();
      for (auto x : Schemes)
        sa->Add(x);
    }
    l.Add(std::move(sa));
  }
  if (ExtendedMasterSecret)
    l.FindOrAdd<TTLSExtendedMasterSecretExtension>();
  if (SessionTicket)
    l.FindOrAdd<TTLSSessionTicketExtension>();
  // A value of -1 means no max_fragment_length is sent, and a limit of 0 means no
  // record_size_limit is sent.
  if (MaxFragmentLength >= 0)
    l.FindOrAdd<TTLSMaxFragmentLengthExtension>()->MaxFragmentLength =
        static_cast<TScMaxFragmentLengthType>(MaxFragmentLength);
  if (RecordSizeLimit > 0)
    l.FindOrAdd<TTLSRecordSizeLimitExtension>()->SetRecordSizeLimit(RecordSizeLimit);
  if (PostHandshakeAuth)
    l.FindOrAdd<TTLSPostHandshakeAuthExtension>();
  if (!Alpn.empty())
    l.FindOrAdd<TTLSApplicationLayerProtocolNegotiationExtension>()->Protocols = Alpn;
  if (!Groups.empty()) {
    auto *g = l.FindOrAdd<TTLSSupportedGroupsExtension>();
    for (auto x : Groups)
      g->Add(x);
  }
  if (!Shares.empty()) {
    auto *s = l.FindOrAdd<TTLSKeyShareExtension>();
    for (auto x : Shares)
      s->Add(x);
  }
}

// SSL_CERT_FILE is set before the system root storage is freed and rebuilt, so the rebuilt storage
// is loaded while the bundle is named.
TTestRoots::TTestRoots(const std::string &Bundle) {
  setenv("SSL_CERT_FILE", Bundle.c_str(), 1);
  TScTLSCertificateChain::FreeSystemRootStorage();
  TScTLSCertificateChain::CreateSystemRootStorage();
}

// Frees the storage built from the bundle before the variable is removed.
TTestRoots::~TTestRoots() {
  TScTLSCertificateChain::FreeSystemRootStorage();
  unsetenv("SSL_CERT_FILE");
}

// The TCP connection is opened first; SetIsSecure(true) then runs the handshake with the options
// already applied.
std::unique_ptr<TSecureSocket> ConnectClient(int Port, TClientSetup &Setup) {
  auto vio = new TCRVioTcp(nullptr, "", "127.0.0.1", Port, ivIPv4);
  auto socket = std::make_unique<TSecureSocket>(vio, true);
  Setup.Apply(socket->GetOptions());
  socket->SetTimeout(Setup.TimeoutSeconds);
  socket->Connect(nullptr);
  socket->SetIsSecure(true);
  return socket;
}

// A closed-connection error and a read of zero or fewer bytes both count as the end of the stream;
// any other error is passed on.
std::string Exchange(TSecureSocket &Socket, const std::string &Request) {
  Socket.WriteData(reinterpret_cast<const uint8_t *>(Request.data()), 0, static_cast<int>(Request.size()));
  std::string out;
  uint8_t buf[16384];
  for (;;) {
    int n;
    try {
      n = Socket.ReadData(buf, 0, sizeof buf);
    } catch (const EScError &e) {
      if (e.ErrorCode == seConnectionClosed)
        break;
      throw;
    }
    if (n <= 0)
      break;
    out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

// The key file is imported with an empty password.
std::unique_ptr<TScCertificate> LoadCertificateWithKey(const std::string &Name) {
  auto cert = std::make_unique<TScCertificate>();
  cert->ImportFromFile(ServerData(Name + ".pem"));
  cert->GetKey()->ImportFromFile(ServerData(Name + ".key"), "");
  return cert;
}

} // namespace bigcommerce::testing
