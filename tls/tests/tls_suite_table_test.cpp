// Every row of the suite table under every version it allows, our client against our server on
// 127.0.0.1, SSL 3.0 and the legacy suites (RC4, single DES, anonymous Diffie-Hellman) included; the
// SSL 3.0 derivations against Python's hashlib; and the default lists, which hold neither.
//
// No other peer on this machine speaks SSL 3.0 or the legacy suites (the installed openssl and
// gnutls have them compiled out or refuse them), so for those rows our own server is the only
// counterpart; the SSL 3.0 pieces are checked one by one against tls/tests/data/ssl3_oracle.py.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "crypto/hash_algorithm.h"
#include "tls/cipher_suites.h"
#include "tls/combined_hash.h"
#include "tls/handshake_layer.h"
#include "tls/legacy_suites.h"
#include "tls/record_layer.h"
#include "tls/ssl3_handshake_protocol.h"
#include "tls/tls_certificate_chain.h"
#include "tls/tls_server_connection.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::Hex;
using testing::ToHex;

std::string Oracle(const std::string &Arguments) {
  const std::string command =
      std::string(BC_PYTHON) + " " + BC_SOURCE_DIR + "/tls/tests/data/ssl3_oracle.py " + Arguments + " 2>&1";
  std::string out;
  FILE *p = ::popen(command.c_str(), "r");
  if (!p)
    return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
    out.append(buffer, n);
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

TBytes Pattern(size_t Length, uint8_t Seed) {
  TBytes b(Length);
  for (size_t i = 0; i < Length; ++i)
    b[i] = static_cast<uint8_t>(Seed + 7 * i);
  return b;
}

// ---- SSL 3.0 pieces against hashlib ----

TEST(Ssl3Derivation, StreamMatchesHashlibInBothOrders) {
  testing::EnsureTlsStartup();
  const TBytes secret = Pattern(48, 3), randoms = Pattern(64, 100);
  // Master secret: client random first, as given.
  TSsl3DeriveBytes master(secret, randoms, true);
  EXPECT_EQ(ToHex(master.GetBytes(48)), Oracle("kdf " + ToHex(secret) + " " + ToHex(randoms) + " 48"));
  // Key block: server random first; taken in pieces across block borders.
  const std::string swapped = ToHex(randoms).substr(64) + ToHex(randoms).substr(0, 64);
  TSsl3DeriveBytes block(secret, randoms, false);
  std::string pieces;
  for (int n : {20, 20, 24, 24, 8, 8})
    pieces += ToHex(block.GetBytes(n));
  EXPECT_EQ(pieces, Oracle("kdf " + ToHex(secret) + " " + swapped + " 104"));
}

TEST(Ssl3Derivation, LimitsAndArguments) {
  testing::EnsureTlsStartup();
  const TBytes secret = Pattern(48, 9), randoms = Pattern(64, 1);
  {
    TSsl3DeriveBytes s(secret, randoms, true);
    EXPECT_EQ(s.GetBytes(416).Length(), 416u);
    EXPECT_EQ(testing::ErrorCodeOf([&] { s.GetBytes(1); }), seSsl3PseudoRandomError);
  }
  {
    TSsl3DeriveBytes s(secret, randoms, true);
    EXPECT_EQ(testing::ErrorCodeOf([&] { s.GetBytes(417); }), seSsl3PseudoRandomError);
    EXPECT_EQ(testing::ErrorCodeOf([&] { s.GetBytes(-1); }), seInvalidInputArgs);
  }
  // The extended master secret would pass a 36-byte transcript hash: SSL 3.0 refuses it.
  for (size_t n : {0u, 36u, 63u, 65u})
    EXPECT_EQ(testing::ErrorCodeOf([&] { TSsl3DeriveBytes(secret, Pattern(n, 1), true); }), seInvalidInputArgs) << n;
}

TEST(Ssl3RecordMac, MatchesHashlibAndRestartsEachRecord) {
  testing::EnsureTlsStartup();
  struct TCase {
    TScHashAlgorithm Hash;
    const char *Name;
    int Size;
  } cases[] = {{haMD5, "md5", 16}, {haSHA1, "sha1", 20}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes key = Pattern(static_cast<size_t>(c.Size), 40);
    // Sequence number, type and length as the record layer feeds them, then a fragment.
    const TBytes head = Hex("0000000000000001 17 0005"), fragment = Hex("68656c6c6f");
    TSsl3RecordMAC mac(c.Hash, key);
    EXPECT_EQ(mac.GetHashSize(), c.Size);
    for (int round = 0; round < 2; ++round) {
      mac.Initialize();
      mac.TransformBlock(head, 0, static_cast<int>(head.Length()));
      mac.TransformFinalBlock(fragment, 0, static_cast<int>(fragment.Length()));
      EXPECT_EQ(ToHex(mac.HashValue),
                Oracle(std::string("mac ") + c.Name + " " + ToHex(key) + " " + ToHex(head) + ToHex(fragment)));
    }
    // An empty record still carries the key and the pads.
    mac.Initialize();
    mac.TransformFinalBlock(static_cast<const uint8_t *>(nullptr), 0, 0);
    EXPECT_EQ(ToHex(mac.HashValue), Oracle(std::string("mac ") + c.Name + " " + ToHex(key) + " \"\""));
  }
  EXPECT_EQ(testing::ErrorCodeOf([] { TSsl3RecordMAC(haSHA1, TBytes()); }), seInvalidInputArgs);
  try {
    TSsl3RecordMAC(haSHA2_256, TBytes(20));
    ADD_FAILURE() << "SHA-256 accepted";
  } catch (const Exception &e) {
    EXPECT_EQ(std::string(e.what()),
              "Internal error in TSsl3RecordMAC.Create.\r\nInvalid HashAlg: " + std::to_string(haSHA2_256));
  }
}

TEST(Ssl3RecordMac, FinishedHashMatchesHashlib) {
  testing::EnsureTlsStartup();
  const TBytes master = Pattern(48, 77), transcript = Pattern(300, 5);
  for (const char *sender : {"CLNT", "SRVR"}) {
    TMD5SHA1CryptoServiceProvider h;
    h.TlsMode = false;
    h.SetMasterSecret(master);
    h.TransformBlock(transcript, 0, static_cast<int>(transcript.Length()));
    h.TransformFinalBlock(reinterpret_cast<const uint8_t *>(sender), 0, 4);
    EXPECT_EQ(ToHex(h.HashValue), Oracle("hash " + ToHex(master) + " " + ToHex(transcript) + " " + sender));
  }
}

// The SSL 3.0 protocol service on a handshake layer that only records: master secret, Finished in
// both directions, the alerts of a wrong Finished, and the cipher state it builds.
class TQuietLayer : public THandshakeLayer {
public:
  using THandshakeLayer::THandshakeLayer;
  void StartHandshake() override {}
  void StartRenegotiation() override {}
  void ProcessMessage(THandshakeMessage &) override {}
  void MessageProcessed(TScHandshakeType) override {}
};

TEST(Ssl3Service, MasterSecretFinishedAndKeys) {
  testing::EnsureTlsStartup();
  TScSecurityOptions options;
  options.Protocols = ProtocolBit(spSsl3);
  TRecordLayer records(options, [](TRecordLayer &R, TScSecurityOptions &O) {
    return std::unique_ptr<THandshakeLayer>(std::make_unique<TQuietLayer>(R, O));
  });
  THandshakeLayer &layer = records.GetHandshakeLayer();
  ASSERT_EQ(layer.GetProtocol(), spSsl3);
  auto &service = dynamic_cast<TSsl3HandshakeProtocol &>(layer.GetProtocolService());
  layer.Randoms = Pattern(64, 11);
  const TBytes preMaster = Pattern(48, 200);
  service.DeriveMasterSecret(preMaster, layer.Randoms, "master secret");
  const TBytes master = service.GetMasterSecret().Copy();
  EXPECT_EQ(ToHex(master), Oracle("kdf " + ToHex(preMaster) + " " + ToHex(layer.Randoms) + " 48"));
  // The extended master secret's seed (a 36-byte transcript hash) is refused.
  EXPECT_EQ(testing::ErrorCodeOf([&] { service.DeriveMasterSecret(preMaster, TBytes(36), "extended master secret"); }),
            seInvalidInputArgs);
  service.SetMasterSecret(master);

  const TBytes transcript = Pattern(200, 1);
  service.AppendHandshakeData(transcript.data(), 0, static_cast<int>(transcript.Length()));
  THandshakeMessage finished;
  finished.Init(htFinished);
  service.WriteFinished(finished);
  EXPECT_EQ(finished.WritePosition - finished.BodyOffset, 36);
  EXPECT_EQ(ToHex(finished.Data.Copy(static_cast<size_t>(finished.BodyOffset), 36)),
            Oracle("hash " + ToHex(master) + " " + ToHex(transcript) + " CLNT"));

  // The server's Finished: right, one byte wrong, and the 12-byte TLS length.
  TBytes server = Hex(Oracle("hash " + ToHex(master) + " " + ToHex(transcript) + " SRVR"));
  EXPECT_EQ(testing::ErrorCodeOf([&] { service.VerifyFinished(server, 0, 36); }), seSuccess);
  server[35] ^= 1;
  EXPECT_EQ(testing::ErrorCodeOf([&] { service.VerifyFinished(server, 0, 36); }), seHashVerificationNotCorrespond);
  EXPECT_EQ(testing::ErrorCodeOf([&] { service.VerifyFinished(server, 0, 12); }), seInvalidMessage);

  // Keys: SSL 3.0 MACs of the suite's hash; no SHA-256 row and no AEAD row.
  layer.SessionInfo->CipherAlgorithm = caRSA_RC4_128_MD5;
  auto rc4 = service.CreateCipherSuite(caRSA_RC4_128_MD5, cpBoth);
  ASSERT_TRUE(dynamic_cast<TSsl3RecordMAC *>(rc4->LocalMac.get()));
  EXPECT_EQ(rc4->LocalMac->GetHashSize(), 16);
  EXPECT_TRUE(rc4->LocalIV.empty());
  auto des = service.CreateCipherSuite(caRSA_3DES_168_CBC_SHA, cpBoth);
  EXPECT_EQ(des->RemoteMac->GetHashSize(), 20);
  for (auto a : {caRSA_AES_128_CBC_SHA256, caAnon_AES_256_CBC_SHA256, caRSA_AES_128_GCM_SHA256})
    EXPECT_EQ(testing::ErrorCodeOf([&] { service.CreateCipherSuite(a, cpBoth); }), seInvalidCipherAlgorithm)
        << TCipherSuites::CipherAlgorithmToName(a);
}

// ---- the table ----

// One server connection on a thread, on a listener of 127.0.0.1.
class TLoopbackServer {
public:
  TLoopbackServer() : Listener(testing::ListenOnLoopback(Port)) {}
  ~TLoopbackServer() {
    Join();
    ::close(Listener);
  }
  // Accepts one connection and answers its request with the suite and version it negotiated.
  void ServeOne(const TTlsServerSetup &Setup) {
    Error.clear();
    Protocol = spTls13;
    Suite = caNone;
    PeerCertificate = false;
    Thread = std::thread([this, Setup] {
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
        uint8_t buffer[256];
        std::string request;
        while (request.find('\n') == std::string::npos) {
          const int n = c.Read(buffer, sizeof buffer);
          if (n <= 0)
            break;
          request.append(reinterpret_cast<char *>(buffer), static_cast<size_t>(n));
        }
        c.Write("suite " + TCipherSuites::CipherAlgorithmToName(Suite) + " for " + request);
        c.Close();
      } catch (const std::exception &e) {
        Error = e.what();
      }
    });
  }
  void Join() {
    if (Thread.joinable())
      Thread.join();
  }

  int Port = 0;
  std::string Error;
  TScSSLProtocol Protocol = spTls13;
  TScSSLCipherAlgorithm Suite = caNone;
  bool PeerCertificate = false;

private:
  int Listener;
  std::thread Thread;
};

class SuiteTable : public ::testing::Test {
protected:
  void SetUp() override {
    testing::EnsureTlsStartup();
    setenv("SSL_CERT_FILE", testing::ServerData("ca.pem").c_str(), 1);
    TScTLSCertificateChain::FreeSystemRootStorage();
    TScTLSCertificateChain::CreateSystemRootStorage();
    Rsa = testing::LoadCertificateWithKey("rsa");
    Ecdsa = testing::LoadCertificateWithKey("ecdsa");
  }
  void TearDown() override {
    TScTLSCertificateChain::FreeSystemRootStorage();
    unsetenv("SSL_CERT_FILE");
  }

  // The certificate a suite needs on the server: none for anonymous Diffie-Hellman.
  std::vector<TScCertificate *> CertificatesFor(TScSSLCipherAlgorithm Suite, bool EcdsaForTls13) {
    switch (TCipherSuites::KeyExchangeOf(Suite)) {
    case kekAnonDH:
      return {};
    case kekECDHE_ECDSA:
      return {Ecdsa.get()};
    case kekTls13:
      return {EcdsaForTls13 ? Ecdsa.get() : Rsa.get()};
    default:
      return {Rsa.get()};
    }
  }

  // One handshake and one exchange; "" when both sides agree on Suite and Protocol, else the reason.
  std::string Run(TScSSLCipherAlgorithm Suite, TScSSLProtocol Protocol, std::vector<TScCertificate *> Certificates) {
    TTlsServerSetup setup;
    setup.Protocols = ProtocolBit(Protocol);
    setup.Suites = {Suite};
    setup.Certificates = std::move(Certificates);
    setup.TimeoutSeconds = 10;
    Server.ServeOne(setup);
    std::string page, clientError;
    TScSSLProtocol clientProtocol = spTls13;
    try {
      testing::TClientSetup client;
      client.Protocols = ProtocolBit(Protocol);
      client.Suites = {Suite};
      auto socket = testing::ConnectClient(Server.Port, client);
      clientProtocol = socket->GetSessionInfo()->Protocol;
      page = testing::Exchange(*socket, "ping\n");
    } catch (const std::exception &e) {
      clientError = e.what();
    }
    Server.Join();
    if (!clientError.empty() || !Server.Error.empty())
      return "client: " + clientError + "; server: " + Server.Error;
    const std::string expected = "suite " + TCipherSuites::CipherAlgorithmToName(Suite) + " for ping\n";
    if (page != expected)
      return "page: " + page;
    if (Server.Suite != Suite || Server.Protocol != Protocol || clientProtocol != Protocol)
      return "negotiated something else";
    return "";
  }

  TLoopbackServer Server;
  std::unique_ptr<TScCertificate> Rsa, Ecdsa;
};

TEST_F(SuiteTable, EveryRowUnderEveryVersionItAllows) {
  int handshakes = 0, legacyRows = 0, ssl3Runs = 0, refused = 0;
  for (int i = caNone + 1; i < CipherAlgorithmCount; ++i) {
    const auto suite = static_cast<TScSSLCipherAlgorithm>(i);
    legacyRows += IsLegacySuite(suite);
    for (int p = spSsl3; p <= spTls13; ++p) {
      const auto protocol = static_cast<TScSSLProtocol>(p);
      if (!TCipherSuites::IsUsableWith(suite, protocol))
        continue;
      SCOPED_TRACE(TCipherSuites::CipherAlgorithmToName(suite) + " version " + std::to_string(p));
      if (!TCipherSuites::IsNegotiableWith(suite, protocol) || (protocol == spSsl3 && !Ssl3RunsSuite(suite))) {
        // The SHA-256/384 CBC rows name versions before TLS 1.2 (SSL 3.0 included, whose MAC knows
        // MD5 and SHA-1 only): the server never picks them there and the handshake fails on both
        // sides.
        ++refused;
        EXPECT_NE(Run(suite, protocol, CertificatesFor(suite, false)), "");
        continue;
      }
      for (bool ecdsa : {false, true}) {
        if (ecdsa && protocol != spTls13)
          continue;
        EXPECT_EQ(Run(suite, protocol, CertificatesFor(suite, ecdsa)), "");
        ++handshakes;
        ssl3Runs += protocol == spSsl3;
      }
    }
  }
  EXPECT_EQ(legacyRows, 12);
  EXPECT_EQ(ssl3Runs, 22);
  EXPECT_EQ(handshakes, 103);
  EXPECT_EQ(refused, 26);
}

// Client certificates under SSL 3.0: CertificateVerify signs the SSL 3.0 handshake hash (RSA both
// halves without a DigestInfo, ECDSA the SHA-1 half).
TEST_F(SuiteTable, Ssl3ClientCertificates) {
  struct TCase {
    TScSSLCipherAlgorithm Suite;
    const char *ClientCertificate;
  } cases[] = {{caRSA_AES_128_CBC_SHA, "client"},
               {caDHE_RSA_DES_56_CBC_SHA, "client_ecdsa"},
               {caRSA_RC4_128_MD5, "client_ecdsa"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.ClientCertificate) + " " + TCipherSuites::CipherAlgorithmToName(c.Suite));
    auto clientCert = testing::LoadCertificateWithKey(c.ClientCertificate);
    TTlsServerSetup setup;
    setup.Protocols = ProtocolBit(spSsl3);
    setup.Suites = {c.Suite};
    setup.Certificates = {Rsa.get()};
    setup.RequestClientCertificate = true;
    Server.ServeOne(setup);
    testing::TClientSetup client;
    client.Protocols = ProtocolBit(spSsl3);
    client.Suites = {c.Suite};
    client.ClientCertificates = {clientCert.get()};
    std::string page;
    try {
      auto socket = testing::ConnectClient(Server.Port, client);
      page = testing::Exchange(*socket, "ping\n");
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
    }
    Server.Join();
    EXPECT_EQ(Server.Error, "");
    EXPECT_TRUE(Server.PeerCertificate);
    EXPECT_EQ(page, "suite " + TCipherSuites::CipherAlgorithmToName(c.Suite) + " for ping\n");
  }
}

// Passes bytes between our client and our server on 127.0.0.1 and keeps what each side sent.
class TRelay {
public:
  explicit TRelay(int ServerPort) : Listener(testing::ListenOnLoopback(Port)) {
    Thread = std::thread([this, ServerPort] { Run(ServerPort); });
  }
  ~TRelay() {
    Join();
    ::close(Listener);
  }
  void Join() {
    if (Thread.joinable())
      Thread.join();
  }

  int Port = 0;
  std::vector<uint8_t> FromClient, FromServer;

private:
  int Listener;
  std::thread Thread;

  void Run(int ServerPort) {
    const int client = ::accept(Listener, nullptr, nullptr);
    const int server = testing::ConnectLoopback(ServerPort);
    if (client < 0 || server < 0) {
      ::close(client);
      ::close(server);
      return;
    }
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    bool open[2] = {true, true};
    uint8_t buffer[16384];
    while ((open[0] || open[1]) && ::poll(fds, 2, 5000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
          continue;
        const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          open[i] = false;
          fds[i].fd = -1;
          ::shutdown(i == 0 ? server : client, SHUT_WR);
          continue;
        }
        (i == 0 ? FromClient : FromServer).insert((i == 0 ? FromClient : FromServer).end(), buffer, buffer + n);
        ::send(i == 0 ? server : client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
      }
    }
    ::close(client);
    ::close(server);
  }
};

// The records our client sends under SSL 3.0, opened with keys that Python derives from the master
// secret and the two randoms: the key block layout, the record MAC and the padding are checked
// against an implementation that shares nothing with ours.
TEST_F(SuiteTable, Ssl3RecordsOpenWithIndependentKeys) {
  struct TCase {
    TScSSLCipherAlgorithm Suite;
    const char *Name;
  } cases[] = {{caRSA_RC4_128_MD5, "rc4md5"}, {caRSA_DES_56_CBC_SHA, "descbcsha"}, {caRSA_AES_256_CBC_SHA, "aes256cbcsha"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTlsServerSetup setup;
    setup.Protocols = ProtocolBit(spSsl3);
    setup.Suites = {c.Suite};
    setup.Certificates = {Rsa.get()};
    Server.ServeOne(setup);
    TRelay relay(Server.Port);
    testing::TClientSetup client;
    client.Protocols = ProtocolBit(spSsl3);
    client.Suites = {c.Suite};
    TBytes master;
    try {
      auto socket = testing::ConnectClient(relay.Port, client);
      master = socket->GetSessionInfo()->GetMasterSecret().Copy();
      testing::Exchange(*socket, "ping\n");
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
    }
    Server.Join();
    relay.Join();
    ASSERT_EQ(Server.Error, "");
    ASSERT_EQ(master.Length(), 48u);
    const std::vector<uint8_t> &in = relay.FromClient, &out = relay.FromServer;
    ASSERT_GT(in.size(), 43u);
    ASSERT_GT(out.size(), 43u);
    // The randoms sit after the record header, the handshake header and the version.
    const TBytes clientRandom(in.data() + 11, 32), serverRandom(out.data() + 11, 32);
    size_t at = 0;
    while (at + 5 <= in.size() && in[at] != 20)
      at += 5 + ((in[at + 3] << 8) | in[at + 4]);
    ASSERT_LT(at + 6, in.size());
    at += 6;
    const TBytes records(in.data() + at, in.size() - at);
    EXPECT_EQ(Oracle(std::string("records ") + c.Name + " " + ToHex(master) + " " + ToHex(clientRandom) + " " +
                     ToHex(serverRandom) + " " + ToHex(records)),
              "70696e670a");
  }
}

// ---- default lists ----

// The cipher-suite codes and the version bytes of the first ClientHello our client sends.
struct TOfferedHello {
  std::vector<uint16_t> Suites;
  int LegacyVersion = 0;
};

TOfferedHello CaptureClientHello(testing::TClientSetup &Client) {
  int port = 0;
  const int listener = testing::ListenOnLoopback(port);
  TOfferedHello hello;
  std::thread t([&] {
    const int fd = ::accept(listener, nullptr, nullptr);
    std::vector<uint8_t> in;
    uint8_t buffer[4096];
    // One record; the client's hello fits in it.
    while (in.size() < 5 || in.size() < 5u + ((in[3] << 8) | in[4])) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0)
        break;
      in.insert(in.end(), buffer, buffer + n);
    }
    ::close(fd);
    // record header 5, handshake header 4, version 2, random 32, session id, suites
    size_t at = 9;
    if (in.size() < at + 35)
      return;
    hello.LegacyVersion = (in[at] << 8) | in[at + 1];
    at += 34;
    at += 1 + in[at];
    if (in.size() < at + 2)
      return;
    const size_t length = (in[at] << 8) | in[at + 1];
    at += 2;
    for (size_t i = 0; i + 1 < length && at + i + 1 < in.size(); i += 2)
      hello.Suites.push_back(static_cast<uint16_t>((in[at + i] << 8) | in[at + i + 1]));
  });
  try {
    Client.TimeoutSeconds = 2;
    testing::ConnectClient(port, Client);
  } catch (const std::exception &) {
    // The listener closes after the hello.
  }
  t.join();
  ::close(listener);
  return hello;
}

bool OffersLegacy(const TOfferedHello &Hello) {
  for (uint16_t code : Hello.Suites)
    if (IsLegacySuite(TCipherSuites::CodeToCipherAlgorithm(code)))
      return true;
  return false;
}

TEST_F(SuiteTable, DefaultListsHoldNoLegacy) {
  for (TScSSLCipherAlgorithm a : DefaultServerCipherSuites())
    EXPECT_FALSE(IsLegacySuite(a)) << TCipherSuites::CipherAlgorithmToName(a);
  EXPECT_FALSE(HasProtocol(DefaultServerProtocols, spSsl3));
  EXPECT_EQ(TTlsServerSetup().Protocols, DefaultServerProtocols);

  // Our client offers what its caller names, nothing more: no legacy suite and no SSL 3.0 version
  // unless named.
  {
    testing::TClientSetup client;
    client.Protocols = Protocols({spTls1, spTls11, spTls12});
    const TOfferedHello hello = CaptureClientHello(client);
    ASSERT_FALSE(hello.Suites.empty());
    EXPECT_FALSE(OffersLegacy(hello));
    EXPECT_EQ(hello.LegacyVersion, 0x0303);
  }
  {
    testing::TClientSetup client;
    client.Protocols = Protocols({spSsl3, spTls1});
    client.Suites.push_back(caRSA_RC4_128_SHA);
    const TOfferedHello hello = CaptureClientHello(client);
    EXPECT_TRUE(OffersLegacy(hello));
    EXPECT_EQ(hello.LegacyVersion, 0x0301);
  }

  // A server on its defaults turns down a client that offers only legacy suites or only SSL 3.0, and
  // picks a modern suite when the client offers both.
  struct TCase {
    const char *Name;
    TScSSLProtocols Protocols;
    std::vector<TScSSLCipherAlgorithm> Suites;
    TScSSLCipherAlgorithm Expected; // caNone: refused
  } cases[] = {
      {"rc4 only", Protocols({spTls1}), {caRSA_RC4_128_SHA, caECDHE_RSA_RC4_128_SHA}, caNone},
      {"des only", Protocols({spTls1, spTls11}), {caRSA_DES_56_CBC_SHA, caDHE_RSA_DES_56_CBC_SHA}, caNone},
      {"anonymous only", Protocols({spTls12}), {caAnon_AES_128_CBC_SHA256, caAnon_AES_256_CBC_SHA}, caNone},
      {"ssl3 only", Protocols({spSsl3}), {caRSA_AES_128_CBC_SHA}, caNone},
      {"legacy and modern", Protocols({spTls12}), {caAnon_AES_128_CBC_SHA, caRSA_AES_128_CBC_SHA},
       caRSA_AES_128_CBC_SHA},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTlsServerSetup setup;
    setup.Certificates = {Rsa.get()};
    Server.ServeOne(setup);
    testing::TClientSetup client;
    client.Protocols = c.Protocols;
    client.Suites = c.Suites;
    bool connected = false;
    try {
      auto socket = testing::ConnectClient(Server.Port, client);
      testing::Exchange(*socket, "ping\n");
      connected = true;
    } catch (const std::exception &) {
    }
    Server.Join();
    EXPECT_EQ(connected, c.Expected != caNone);
    if (c.Expected != caNone) {
      EXPECT_EQ(Server.Suite, c.Expected);
    }
  }
}

// SSL 3.0 among other versions: chosen only when both sides name it and nothing higher is common.
TEST_F(SuiteTable, Ssl3AmongOtherVersions) {
  struct TCase {
    const char *Name;
    TScSSLProtocols Client, Server;
    TScSSLProtocol Expected;
    bool Refused;
  } cases[] = {
      {"client names all, server only ssl3", Protocols({spSsl3, spTls1, spTls11, spTls12}), ProtocolBit(spSsl3),
       spSsl3, false},
      {"both name ssl3 and tls1.0", Protocols({spSsl3, spTls1}), Protocols({spSsl3, spTls1}), spTls1, false},
      {"client ssl3 and tls1.2, server defaults", Protocols({spSsl3, spTls12}), DefaultServerProtocols, spTls12,
       false},
      {"client only ssl3, server tls1.0", ProtocolBit(spSsl3), ProtocolBit(spTls1), spSsl3, true},
      {"client tls1.0, server only ssl3", ProtocolBit(spTls1), ProtocolBit(spSsl3), spSsl3, true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTlsServerSetup setup;
    setup.Protocols = c.Server;
    setup.Suites = {caRSA_AES_128_CBC_SHA};
    setup.Certificates = {Rsa.get()};
    Server.ServeOne(setup);
    testing::TClientSetup client;
    client.Protocols = c.Client;
    client.Suites = {caRSA_AES_128_CBC_SHA};
    std::string page;
    try {
      auto socket = testing::ConnectClient(Server.Port, client);
      page = testing::Exchange(*socket, "ping\n");
    } catch (const std::exception &) {
    }
    Server.Join();
    if (c.Refused) {
      EXPECT_EQ(page, "");
      EXPECT_NE(Server.Error, "");
    } else {
      EXPECT_EQ(Server.Error, "");
      EXPECT_EQ(Server.Protocol, c.Expected);
      EXPECT_EQ(page, "suite RSA_AES_128_CBC_SHA for ping\n");
    }
  }
}

} // namespace
} // namespace bigcommerce
