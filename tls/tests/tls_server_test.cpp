// Our server on 127.0.0.1 against `openssl s_client` (each row one handshake of a version, suite and
// group, the client's report of what it negotiated compared with our session) and against our own
// client.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tls/cipher_suites.h"
#include "tls/extensions_connection.h"
#include "tls/session_info.h"
#include "tls/tls_certificate_chain.h"
#include "tls/tls_server_connection.h"
#include "tls_peer_support.h"
#include "tls_server_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ReadCommandOutput;
using testing::ServerData;
using testing::ServerPeer;
using testing::TOneShotServer;

// One handshake row. Cert goes to SetupFor, which picks the ECDSA certificate only for "ecdsa" and
// RSA for anything else. ClientArgs are appended to the s_client command. Suite and Protocol are
// compared with what the server recorded, and ProtocolText is searched for in s_client's printout.
struct TServerCase {
  const char *Name;
  const char *Cert;
  const char *ClientArgs;
  TScSSLCipherAlgorithm Suite;
  TScSSLProtocol Protocol;
  const char *ProtocolText; // as s_client names the version
};

// Rows that set only -groups leave openssl's default suite offer in place and expect
// caAES_128_GCM_SHA256 as the server's pick. The TLS 1.1 and 1.0 rows add @SECLEVEL=0 to the
// openssl cipher string, which openssl needs before it will offer those versions and SHA-1 suites.
const TServerCase Cases[] = {
    {"tls13_aes128", "rsa", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", caAES_128_GCM_SHA256, spTls13,
     "TLSv1.3"},
    {"tls13_aes256", "ecdsa", "-tls1_3 -ciphersuites TLS_AES_256_GCM_SHA384", caAES_256_GCM_SHA384, spTls13,
     "TLSv1.3"},
    {"tls13_chacha", "rsa", "-tls1_3 -ciphersuites TLS_CHACHA20_POLY1305_SHA256", caCHACHA20_POLY1305_SHA256,
     spTls13, "TLSv1.3"},
    {"tls13_p256", "ecdsa", "-tls1_3 -groups P-256", caAES_128_GCM_SHA256, spTls13, "TLSv1.3"},
    {"tls13_ffdhe2048", "rsa", "-tls1_3 -groups ffdhe2048", caAES_128_GCM_SHA256, spTls13, "TLSv1.3"},
    // X448 is not ours: the server asks again for its own choice of the client's other groups.
    {"tls13_retry_p384", "rsa", "-tls1_3 -groups X448:P-384", caAES_128_GCM_SHA256, spTls13, "TLSv1.3"},
    {"tls12_ecdhe_rsa_gcm", "rsa", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", caECDHE_RSA_AES_128_GCM_SHA256,
     spTls12, "TLSv1.2"},
    {"tls12_ecdhe_rsa_gcm384", "rsa", "-tls1_2 -cipher ECDHE-RSA-AES256-GCM-SHA384",
     caECDHE_RSA_AES_256_GCM_SHA384, spTls12, "TLSv1.2"},
    {"tls12_ecdhe_ecdsa_gcm", "ecdsa", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256",
     caECDHE_ECDSA_AES_128_GCM_SHA256, spTls12, "TLSv1.2"},
    {"tls12_ecdhe_ecdsa_chacha", "ecdsa", "-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305",
     caECDHE_ECDSA_CHACHA20_POLY1305_SHA256, spTls12, "TLSv1.2"},
    {"tls12_ecdhe_rsa_cbc", "rsa", "-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", caECDHE_RSA_AES_256_CBC_SHA384,
     spTls12, "TLSv1.2"},
    {"tls12_dhe_rsa_gcm", "rsa", "-tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256", caDHE_RSA_AES_128_GCM_SHA256,
     spTls12, "TLSv1.2"},
    {"tls12_rsa_gcm", "rsa", "-tls1_2 -cipher AES256-GCM-SHA384", caRSA_AES_256_GCM_SHA384, spTls12, "TLSv1.2"},
    {"tls12_rsa_cbc", "rsa", "-tls1_2 -cipher AES128-SHA", caRSA_AES_128_CBC_SHA, spTls12, "TLSv1.2"},
    {"tls11_ecdhe_rsa_cbc", "rsa", "-tls1_1 -cipher ECDHE-RSA-AES128-SHA:@SECLEVEL=0",
     caECDHE_RSA_AES_128_CBC_SHA, spTls11, "TLSv1.1"},
    {"tls10_ecdhe_ecdsa_cbc", "ecdsa", "-tls1 -cipher ECDHE-ECDSA-AES256-SHA:@SECLEVEL=0",
     caECDHE_ECDSA_AES_256_CBC_SHA, spTls1, "TLSv1"},
    {"tls10_rsa_cbc", "rsa", "-tls1 -cipher AES128-SHA:@SECLEVEL=0", caRSA_AES_128_CBC_SHA, spTls1, "TLSv1"},
};

// ServerPeer's SetUp loads both certificates before each parameterised run, and GetParam supplies
// the row.
class ServerHandshake : public ServerPeer, public ::testing::WithParamInterface<TServerCase> {};

// The server allows every version from TLS 1.0, so the client's flags alone choose the version.
TEST_P(ServerHandshake, OpensslClient) {
  const TServerCase &c = GetParam();
  TOneShotServer server(SetupFor(c.Cert, AllVersions));
  // Port() starts the server thread, and SClient blocks until s_client exits.
  const std::string out = SClient(server.Port(), c.ClientArgs);
  // The server's fields are written on its thread, so they are read only after Join.
  server.Join();
  ASSERT_EQ(server.Error, "") << out;
  EXPECT_EQ(server.Protocol, c.Protocol);
  EXPECT_EQ(server.Suite, c.Suite);
  // s_client reports the version in one of two forms, and either is accepted. The trailing "\n" or
  // ", Cipher is" keeps "TLSv1" from matching a "TLSv1.2" line.
  EXPECT_TRUE(out.find(std::string("Protocol  : ") + c.ProtocolText + "\n") != std::string::npos ||
              out.find(std::string("New, ") + c.ProtocolText + ", Cipher is") != std::string::npos)
      << out;
  // This passes only if the chain verified against ca.pem, since -verify_return_error makes a
  // verify failure abort.
  EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
  // The page text carries the suite name the server recorded, which shows that the answer
  // travelled over the negotiated connection.
  EXPECT_NE(out.find("served by bigcommerce " + TCipherSuites::CipherAlgorithmToName(c.Suite)), std::string::npos)
      << out;
  // The server's read loop stops at the first blank line, so Request holds exactly the bytes
  // printf sent.
  EXPECT_EQ(server.Request, "GET / HTTP/1.0\r\n\r\n");
}

// Each instance is named after its row, for example
// Rows/ServerHandshake.OpensslClient/tls13_aes128.
INSTANTIATE_TEST_SUITE_P(Rows, ServerHandshake, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TServerCase> &i) { return std::string(i.param.Name); });

// The server offers h2 and http/1.1 and the client offers foo and http/1.1, so http/1.1 is the
// only protocol both share. The server records the first ALPN protocol of its ServerHello and the
// last name in the ClientHello's server-name list.
TEST_F(ServerPeer, AlpnAndServerNameReachTheServer) {
  TTlsServerSetup s = SetupFor("rsa");
  s.Alpn = {"h2", "http/1.1"};
  TOneShotServer server(s);
  const std::string out = SClient(server.Port(), "-tls1_3 -alpn foo,http/1.1 -servername www.example.test");
  server.Join();
  ASSERT_EQ(server.Error, "") << out;
  EXPECT_EQ(server.Alpn, "http/1.1");
  EXPECT_EQ(server.ServerName, "www.example.test");
  EXPECT_NE(out.find("ALPN protocol: http/1.1"), std::string::npos) << out;
}

// A client that speaks up to TLS 1.2 and offers SHA-256/384 CBC suites meets a server limited to
// TLS 1.1 or 1.0 whose own list starts with such suites: they are TLS 1.2 suites (RFC 5246 A.5,
// RFC 5289), so the server must pass over them and take a SHA-1 suite, or the client refuses.
TEST_F(ServerPeer, Tls12OnlyCbcSuitesNeverNegotiatedBelowTls12) {
  // Each version runs against a fresh server.
  for (TScSSLProtocol version : {spTls1, spTls11}) {
    TTlsServerSetup s = SetupFor("rsa");
    s.Protocols = Protocols({version});
    // The first three suites are SHA-256/384 CBC suites and only the last is a SHA-1 suite, so the
    // server must skip past the front of its own list.
    s.Suites = {caECDHE_RSA_AES_128_CBC_SHA256, caECDHE_RSA_AES_256_CBC_SHA384, caRSA_AES_128_CBC_SHA256,
                caECDHE_RSA_AES_128_CBC_SHA};
    TOneShotServer server(s);
    // Without a version flag the client offers up to its highest version, TLS 1.2 being the level
    // the test comment describes.
    const std::string out = SClient(
        server.Port(), "-cipher ECDHE-RSA-AES128-SHA256:ECDHE-RSA-AES256-SHA384:AES128-SHA256:ECDHE-RSA-AES128-SHA:@SECLEVEL=0");
    server.Join();
    ASSERT_EQ(server.Error, "") << out;
    EXPECT_EQ(server.Protocol, version);
    EXPECT_EQ(server.Suite, caECDHE_RSA_AES_128_CBC_SHA);
    EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
  }
}

TEST_F(ServerPeer, NoCommonSuiteOrVersionFails) {
  struct TRow {
    const char *Args;
    TScSSLProtocols Protocols;
  } rows[] = {
      {"-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", DefaultServerProtocols}, // RSA certificate only
      {"-tls1_1 -cipher ECDHE-RSA-AES128-SHA:@SECLEVEL=0", Protocols({spTls12, spTls13})},
  };
  for (const TRow &r : rows) {
    TTlsServerSetup s = SetupFor("rsa");
    s.Protocols = r.Protocols;
    TOneShotServer server(s);
    const std::string out = SClient(server.Port(), r.Args);
    server.Join();
    EXPECT_NE(server.Error, "") << r.Args;
    // s_client's output must show that an alert was involved in ending the handshake.
    EXPECT_NE(out.find("alert"), std::string::npos) << out;
  }
}

// gnutls-cli and Python's ssl module against our server, one row per version.
TEST_F(ServerPeer, OtherClients) {
  struct TRow {
    const char *Cert;
    std::string Command;
    TScSSLProtocol Expected;
  };
  const std::string ca = ServerData("ca.pem");
  // The priority string ends in "-VERS-ALL:" and each row appends a single +VERS item, which
  // leaves exactly one version enabled. The sleep keeps the pipe open for a second after the
  // request, so the reply can arrive before the input ends. {port} is filled in per server.
  const std::string gnutls = "(printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | timeout 20 gnutls-cli --x509cafile " +
                             ca + " -p {port} 127.0.0.1 --priority NORMAL:-VERS-ALL:";
  // The version is pinned by setting minimum_version and maximum_version to the same {v}. The
  // script reads until the server closes the connection after its Write, then prints the version
  // and the page.
  const std::string python =
      "timeout 20 " BC_PYTHON " -c \"import socket,ssl,sys\n"
      "c=ssl.create_default_context(cafile='" + ca + "')\n"
      "c.minimum_version=c.maximum_version=ssl.TLSVersion.{v}\n"
      "s=c.wrap_socket(socket.create_connection(('127.0.0.1',{port})),server_hostname='www.example.test')\n"
      "s.sendall(b'GET / HTTP/1.0\\r\\n\\r\\n')\n"
      "d=b''\n"
      "while True:\n"
      "  b=s.recv(4096)\n"
      "  if not b: break\n"
      "  d+=b\n"
      "print(s.version(), d.decode())\" 2>&1";
  // Replaces every occurrence of Key. For example, "{v}" with "TLSv1_3" gives
  // ssl.TLSVersion.TLSv1_3.
  auto fill = [](std::string Text, const std::string &Key, const std::string &Value) {
    for (size_t at; (at = Text.find(Key)) != std::string::npos;)
      Text.replace(at, Key.size(), Value);
    return Text;
  };
  // {v} is filled now, but {port} can only be filled once each row's server exists.
  const TRow rows[] = {
      {"rsa", gnutls + "+VERS-TLS1.3", spTls13},
      {"ecdsa", gnutls + "+VERS-TLS1.2", spTls12},
      {"rsa", gnutls + "+VERS-TLS1.1", spTls11},
      {"rsa", gnutls + "+VERS-TLS1.0", spTls1},
      {"ecdsa", fill(python, "{v}", "TLSv1_3"), spTls13},
      {"rsa", fill(python, "{v}", "TLSv1_2"), spTls12},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Command);
    TOneShotServer server(SetupFor(r.Cert, AllVersions));
    // Port() here starts the server thread before the command connects.
    const std::string out = ReadCommandOutput(fill(r.Command, "{port}", std::to_string(server.Port())));
    server.Join();
    EXPECT_EQ(server.Error, "") << out;
    EXPECT_EQ(server.Protocol, r.Expected);
    EXPECT_NE(out.find("served by bigcommerce"), std::string::npos) << out;
  }
}

// openssl's -reconnect offers the first session five more times: each is resumed by its identifier.
TEST_F(ServerPeer, SessionReuse) {
  for (const char *args : {"-tls1_2", "-tls1_1 -cipher DEFAULT:@SECLEVEL=0"}) {
    SCOPED_TRACE(args);
    // Six connections are served: one full handshake plus five reconnects. The reconnects send no
    // request, and RunOne still counts them in Served.
    TOneShotServer server(SetupFor("rsa", AllVersions), 6);
    const std::string out = SClient(server.Port(), std::string("-reconnect ") + args);
    server.Join();
    ASSERT_EQ(server.Error, "") << out;
    EXPECT_EQ(server.Served, 6);
    size_t reused = 0;
    // The search moves on one byte past each match. "Reused, TLSv1" matches both the TLS 1.2 and
    // the TLS 1.1 reports.
    for (size_t at = 0; (at = out.find("Reused, TLSv1", at)) != std::string::npos; ++at)
      ++reused;
    EXPECT_EQ(reused, 5u) << out;
  }
}

// A TLS 1.3 ticket saved by openssl (-sess_out) resumes the session on the next connection (-sess_in).
TEST_F(ServerPeer, TicketResumption) {
  const std::string file = ::testing::TempDir() + "tls_server_ticket.pem";
  TTlsServerSetup s = SetupFor("ecdsa");
  // Each connection gets one ticket, which the first s_client saves to the file.
  s.NewSessionTicketCount = 1;
  TOneShotServer server(s, 2);
  // SClient blocks until s_client exits, so the ticket file is complete before the second
  // connection reads it.
  const std::string first = SClient(server.Port(), "-tls1_3 -sess_out " + file);
  const std::string second = SClient(server.Port(), "-tls1_3 -sess_in " + file);
  server.Join();
  ASSERT_EQ(server.Error, "") << first << second;
  EXPECT_NE(first.find("New, TLSv1.3"), std::string::npos) << first;
  EXPECT_NE(second.find("Reused, TLSv1.3"), std::string::npos) << second;
  EXPECT_NE(second.find("served by bigcommerce"), std::string::npos) << second;
  // The file is removed only when the test reaches this point, since a failed ASSERT returns
  // earlier.
  std::remove(file.c_str());
}

// gnutls-cli --resume: the second connection resumes (by ticket or identifier in TLS 1.2, by ticket
// in TLS 1.3), and our server reports the resumption too.
TEST_F(ServerPeer, GnutlsResume) {
  // TLS 1.2 is tried both with a ticket and without one, the latter resuming by session
  // identifier. TLS 1.3 is tried with a ticket only.
  struct TRow {
    const char *Version;
    int TicketCount;
  } rows[] = {{"+VERS-TLS1.2", 1}, {"+VERS-TLS1.2", 0}, {"+VERS-TLS1.3", 1}};
  for (const TRow &r : rows) {
    SCOPED_TRACE(std::string(r.Version) + " tickets " + std::to_string(r.TicketCount));
    TTlsServerSetup s = SetupFor("rsa");
    s.NewSessionTicketCount = r.TicketCount;
    TOneShotServer server(s, 2);
    const std::string out =
        ReadCommandOutput("(printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | timeout 20 gnutls-cli --resume --x509cafile " +
                   ServerData("ca.pem") + " -p " + std::to_string(server.Port()) +
                   " 127.0.0.1 --priority NORMAL:-VERS-ALL:" + r.Version + " 2>&1");
    server.Join();
    EXPECT_EQ(server.Error, "") << out;
    EXPECT_NE(out.find("This is a resumed session"), std::string::npos) << out;
    // Resumed sums over both connections. Only the second one resumes, so the count must be
    // exactly one.
    EXPECT_EQ(server.Resumed, 1) << out;
  }
}

// gnutls-cli with a client certificate (--x509certfile/--x509keyfile) or without one, to a server
// that asks for it.
TEST_F(ServerPeer, GnutlsClientCertificate) {
  // The CA certificate outlives every server that points ClientCA at it.
  auto ca = std::make_unique<TScCertificate>();
  ca->ImportFromFile(ServerData("ca.pem"));
  // Two versions times two certificate choices gives four runs.
  for (const char *version : {"+VERS-TLS1.3", "+VERS-TLS1.2"})
    for (bool sent : {true, false}) {
      SCOPED_TRACE(std::string(version) + (sent ? " with" : " without") + " certificate");
      TTlsServerSetup s = SetupFor("ecdsa");
      s.RequestClientCertificate = true;
      s.ClientCA = ca.get();
      TOneShotServer server(s);
      const std::string cert = sent ? " --x509certfile " + ServerData("client.pem") + " --x509keyfile " +
                                          ServerData("client.key")
                                    : "";
      const std::string out =
          ReadCommandOutput("(printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | timeout 20 gnutls-cli --x509cafile " +
                     ServerData("ca.pem") + cert + " -p " + std::to_string(server.Port()) +
                     " 127.0.0.1 --priority NORMAL:-VERS-ALL:" + version + " 2>&1");
      server.Join();
      // Even without a client certificate the handshake and page must succeed, so the server
      // requests a certificate but does not require one.
      ASSERT_EQ(server.Error, "") << out;
      EXPECT_EQ(server.PeerCertificate, sent) << out;
      EXPECT_NE(out.find("served by bigcommerce"), std::string::npos) << out;
    }
}

// A requested client certificate, judged with the test root as the only anchor.
TEST_F(ServerPeer, ClientCertificate) {
  // This test uses the same four combinations as the gnutls test, driven through s_client's -cert
  // and -key.
  auto ca = std::make_unique<TScCertificate>();
  ca->ImportFromFile(ServerData("ca.pem"));
  const std::string cert = " -cert " + ServerData("client.pem") + " -key " + ServerData("client.key");
  struct TRow {
    const char *Args;
    bool Sent;
  } rows[] = {{"-tls1_3", true}, {"-tls1_2", true}, {"-tls1_3", false}, {"-tls1_2", false}};
  for (const TRow &r : rows) {
    SCOPED_TRACE(std::string(r.Args) + (r.Sent ? " with" : " without") + " certificate");
    TTlsServerSetup s = SetupFor("rsa");
    s.RequestClientCertificate = true;
    s.ClientCA = ca.get();
    TOneShotServer server(s);
    const std::string out = SClient(server.Port(), std::string(r.Args) + (r.Sent ? cert : ""));
    server.Join();
    ASSERT_EQ(server.Error, "") << out;
    EXPECT_EQ(server.PeerCertificate, r.Sent);
    EXPECT_NE(out.find("served by bigcommerce"), std::string::npos) << out;
  }
}

// Hostile first flights end the handshake with an error, never a hang: each is written raw, then the
// client stops sending.
TEST_F(ServerPeer, HostileFlights) {
  struct TRow {
    const char *Name;
    std::string Bytes;
  };
  // The lambda prefixes Body with a type byte and a three-byte length whose top byte is zero, then
  // adds a five-byte record header holding that length in two bytes. For example, a 40-byte body
  // gives a 44-byte h and a 49-byte result.
  auto hello = [](const std::string &Body) {
    std::string h = std::string("\x01", 1) + char(0) + char(Body.size() >> 8) + char(Body.size() & 0xFF) + Body;
    return std::string("\x16\x03\x01", 3) + char(h.size() >> 8) + char(h.size() & 0xFF) + h;
  };
  // These are 32 filler bytes standing in the hello's random field.
  const std::string random(32, 'r');
  const std::string suites = std::string("\x00\x02\xC0\x2F", 4);
  // The truncated row keeps 30 bytes while its header announces more. After the write half closes,
  // the server sees end of stream instead of waiting for the rest.
  const TRow rows[] = {
      {"empty record", std::string("\x16\x03\x01\x00\x00", 5)},
      {"empty records then data", std::string("\x16\x03\x01\x00\x00\x17\x03\x01\x00\x00", 10)},
      {"no null compression", hello(std::string("\x03\x03", 2) + random + std::string("\x00", 1) + suites +
                                    std::string("\x01\x01", 2))},
      {"odd suite list", hello(std::string("\x03\x03", 2) + random + std::string("\x00\x00\x03\xC0\x2F\x00\x01\x00", 8))},
      {"session id too long", hello(std::string("\x03\x03", 2) + random + std::string("\x21", 1) +
                                    std::string(33, 's') + suites + std::string("\x01\x00", 2))},
      {"truncated hello", hello(std::string("\x03\x03", 2) + random).substr(0, 30)},
      {"SSL 2.0 hello", std::string("\x80\x2e\x01\x00\x02\x00\x15\x00\x00\x00\x10", 11)},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Name);
    TTlsServerSetup setup = SetupFor("rsa");
    // The timeout is shorter than SetupFor's 10 seconds, which bounds any wait on a stalled
    // flight.
    setup.TimeoutSeconds = 5;
    TOneShotServer server(setup);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.Port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(::send(fd, r.Bytes.data(), r.Bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(r.Bytes.size()));
    ::shutdown(fd, SHUT_WR);
    char sink[256];
    // The test drains whatever the server sends until the server closes its side, and only then
    // closes the socket and joins.
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
    server.Join();
    EXPECT_NE(server.Error, "");
    // Served stays at zero because every row fails before a request could be read.
    EXPECT_EQ(server.Served, 0);
  }
}

// Our client against our server over the rows both sides implement.
TEST_F(ServerPeer, OwnClient) {
  // The client's root store is rebuilt from SSL_CERT_FILE so that it trusts the test CA. Freeing
  // first drops any store built earlier.
  setenv("SSL_CERT_FILE", ServerData("ca.pem").c_str(), 1);
  TScTLSCertificateChain::FreeSystemRootStorage();
  TScTLSCertificateChain::CreateSystemRootStorage();
  struct TRow {
    const char *Cert;
    TScSSLProtocols Protocols;
    TScSSLCipherAlgorithm Suite;
    TScSSLProtocol Expected;
  } rows[] = {
      {"rsa", Protocols({spTls12, spTls13}), caAES_128_GCM_SHA256, spTls13},
      {"ecdsa", Protocols({spTls12, spTls13}), caCHACHA20_POLY1305_SHA256, spTls13},
      {"rsa", Protocols({spTls12}), caECDHE_RSA_AES_256_GCM_SHA384, spTls12},
      {"ecdsa", Protocols({spTls12}), caECDHE_ECDSA_AES_128_CBC_SHA256, spTls12},
      {"rsa", Protocols({spTls12}), caDHE_RSA_AES_256_GCM_SHA384, spTls12},
      {"rsa", Protocols({spTls11}), caRSA_AES_256_CBC_SHA, spTls11},
      {"rsa", Protocols({spTls1}), caECDHE_RSA_AES_128_CBC_SHA, spTls1},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(TCipherSuites::CipherAlgorithmToName(r.Suite));
    TOneShotServer server(SetupFor(r.Cert, AllVersions));
    std::string page;
    try {
      testing::TClientSetup client;
      client.Protocols = r.Protocols;
      client.Suites = {r.Suite};
      auto socket = testing::ConnectClient(server.Port(), client);
      page = testing::Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
      EXPECT_EQ(socket->GetSessionInfo()->Protocol, r.Expected);
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
    }
    server.Join();
    EXPECT_EQ(server.Error, "");
    EXPECT_EQ(server.Suite, r.Suite);
    EXPECT_NE(page.find("served by bigcommerce"), std::string::npos) << page;
  }
  // Only EXPECTs and ADD_FAILURE are used in the loop, so this cleanup always runs and restores
  // the default root store for later tests.
  TScTLSCertificateChain::FreeSystemRootStorage();
  unsetenv("SSL_CERT_FILE");
}

} // namespace
} // namespace bigcommerce
