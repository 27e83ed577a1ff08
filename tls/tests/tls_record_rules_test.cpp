// Record and message rules of our server, shown against independent servers: a scripted client
// (tls/tests/data/record_probe.py) sends the same bytes to the tls_server example and to
// openssl s_server (or gnutls-serv where openssl departs from RFC 8446) with the same key, and both
// must answer alike: the same alert, the same close, or the same answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tls_peer_support.h"
#include "tls_server_support.h"

namespace bigcommerce {
namespace {

using testing::ServerData;
using testing::TPeerProcess;

std::string RunScript(const std::string &Script, int Port, const std::string &Mode);

// What the scripted client reports for one case against the server at Port.
std::string Probe(int Port, const std::string &Case) {
  return RunScript("record_probe.py", Port, Case + " " + ServerData(""));
}

std::string OurServer(bool ClientCA) {
  return std::string(BC_BINARY_DIR) + "/examples/tls_server --host 127.0.0.1 --port {port} --cert " +
         ServerData("rsa.pem") + " --key " + ServerData("rsa.key") + " --protocols tls1.2,tls1.3" +
         (ClientCA ? " --client-ca " + ServerData("ca.pem") : std::string());
}

std::string OpensslServer(bool ClientCA) {
  return "openssl s_server -quiet -www -accept 127.0.0.1:{port} -cert " + ServerData("rsa.pem") + " -key " +
         ServerData("rsa.key") + (ClientCA ? " -verify 1 -CAfile " + ServerData("ca.pem") : std::string());
}

std::string GnutlsServer() {
  return "gnutls-serv --http -a -p {port} --x509certfile " + ServerData("rsa.pem") + " --x509keyfile " +
         ServerData("rsa.key");
}

enum TOracle { orOpenssl, orOpensslClientCA, orGnutls };

struct TProbeCase {
  const char *Case;
  TOracle Oracle;
  const char *Expected; // what both servers do
};

TEST(TlsServerRecordRules, SameAnswerAsIndependentServers) {
  const TProbeCase cases[] = {
      // Handshake messages across records: a ClientHello in three records, one beyond 16 KiB.
      {"ch_split", orOpenssl, "SERVERHELLO"},
      {"ch_large", orOpenssl, "SERVERHELLO"},
      // A TLS 1.3 Finished is a key change: a message after it in its record is refused.
      {"finished_tail", orOpenssl, "ALERT 2 10"},
      // The RFC's alert before closing: bad_record_mac for records that cannot be authentic (AEAD tags
      // of TLS 1.2 and 1.3, a CBC record too short for its MAC), decode_error for cut messages,
      // unexpected_message for what TLS 1.3 protection does not allow.
      {"gcm12_badtag", orOpenssl, "ALERT 2 20"},
      {"chacha12_badtag", orOpenssl, "ALERT 2 20"},
      {"cbc12_short", orOpenssl, "ALERT 2 20"},
      {"gcm13_badtag", orOpenssl, "ALERT 2 20"},
      {"chacha13_badtag", orOpenssl, "ALERT 2 20"},
      {"ch_truncated", orOpenssl, "ALERT 2 50"},
      {"cert_truncated13", orOpensslClientCA, "ALERT 2 50"},
      {"cv_truncated13", orOpensslClientCA, "ALERT 2 50"},
      {"plain_finished13", orOpenssl, "ALERT 2 10"},
      {"empty_inner13", orOpenssl, "ALERT 2 10"},
      {"ccs_after_finished13", orOpenssl, "ALERT 2 10"},
      // A fatal alert in the clear from a client that has not installed its keys yet is taken.
      {"plain_alert13", orOpenssl, "CLOSED"},
      // Runs of empty records and of warnings are bounded.
      {"empty_records13", orOpenssl, "ALERT 2 10"},
      {"warnings12", orOpenssl, "ALERT 2 10"},
      // An SSL 2.0 hello is refused at once.
      {"sslv2", orOpenssl, "ALERT 2 40"},
      // TLS 1.3 limits: inner plaintext above 2^14 + 1 bytes, application data inside a split message.
      {"inner_overflow13", orOpenssl, "ALERT 2 22"},
      {"split_appdata13", orOpenssl, "ALERT 2 10"},
      // Warning-level and unknown alerts end a TLS 1.3 connection (openssl 3.0 ignores them).
      {"warning13", orGnutls, "CLOSED"},
      {"unknown_alert13", orGnutls, "CLOSED"},
      {"request13", orOpenssl, "DATA"},
  };
  TPeerProcess ours(OurServer(false)), oursCA(OurServer(true));
  TPeerProcess openssl(OpensslServer(false)), opensslCA(OpensslServer(true));
  TPeerProcess gnutls(GnutlsServer());
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Case);
    const bool ca = c.Oracle == orOpensslClientCA;
    const int oraclePort = c.Oracle == orGnutls ? gnutls.Port() : ca ? opensslCA.Port() : openssl.Port();
    EXPECT_EQ(Probe(oraclePort, c.Case), c.Expected) << "oracle";
    EXPECT_EQ(Probe(ca ? oursCA.Port() : ours.Port(), c.Case), c.Expected) << "tls_server";
  }
}

std::string RunScript(const std::string &Script, int Port, const std::string &Mode) {
  const std::string cmd =
      "/usr/bin/python3 " + ServerData("../" + Script) + " " + std::to_string(Port) + " " + Mode + " 2>&1";
  FILE *f = ::popen(cmd.c_str(), "r");
  std::string out;
  char buffer[512];
  while (f && std::fgets(buffer, sizeof buffer, f))
    out += buffer;
  if (f)
    ::pclose(f);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// The example server takes a request head that ends in a bare LF LF (HTTP/1.0 clients, test tools),
// and ends a connection whose request head trickles in past --head-timeout, long before the
// connection's own limit.
TEST(TlsServerExample, RequestHead) {
  TPeerProcess server(OurServer(false) + " --head-timeout 2 --connection-timeout 120");
  EXPECT_EQ(RunScript("head_client.py", server.Port(), "bare"), "HTTP/1.0 200 OK");
  EXPECT_EQ(RunScript("head_client.py", server.Port(), "trickle"), "CLOSED");
}

// Past 2^24 records the server asks for new keys. Records the client sent before it saw the request
// are read under the old keys, however many (TLS 1.3), and a TLS 1.2 client that cannot renegotiate
// (no renegotiation_info) leaves the server's writes unharmed. Both ends are ours, in process, with
// the sequence numbers of one direction moved close to the limit on both sides.
class TlsRecordLimits : public testing::ServerPeer {};

TEST_F(TlsRecordLimits, KeyRenewalPastTheSequenceLimit) {
  constexpr uint64_t Near = TRecordLayer::SequenceLimit - 2;
  testing::TTestRoots roots;
  {
    SCOPED_TRACE("tls13 records in flight");
    testing::TOneShotServer server(SetupFor("rsa"));
    server.OnHandshake = [](TTlsServerConnection &c) {
      c.RecordLayer().ReadSequence = Near;
      c.Write("ready");
    };
    testing::TClientSetup setup;
    setup.Protocols = Protocols({spTls13});
    auto client = testing::ConnectClient(server.Port(), setup);
    uint8_t buffer[16];
    ASSERT_EQ(client->ReadData(buffer, 0, 5), 5);
    client->GetController()->GetRecordLayer().WriteSequence = Near;
    std::string line = "GET / HTTP/1.0\r\n";
    client->WriteData(reinterpret_cast<const uint8_t *>(line.data()), 0, static_cast<int>(line.size()));
    for (int i = 0; i < 40; ++i) {
      line = "X-Filler: " + std::to_string(i) + "\r\n";
      client->WriteData(reinterpret_cast<const uint8_t *>(line.data()), 0, static_cast<int>(line.size()));
    }
    const std::string answer = testing::Exchange(*client, "\r\n");
    server.Join();
    EXPECT_EQ(server.Error, "");
    EXPECT_NE(answer.find("served by"), std::string::npos) << answer;
  }
  {
    SCOPED_TRACE("tls12 without renegotiation_info");
    testing::TOneShotServer server(SetupFor("rsa"));
    server.PageFiller = 100000;
    server.OnHandshake = [](TTlsServerConnection &c) { c.RecordLayer().WriteSequence = Near; };
    testing::TClientSetup setup;
    setup.Protocols = Protocols({spTls12});
    setup.RenegotiationInfo = false;
    auto client = testing::ConnectClient(server.Port(), setup);
    client->GetController()->GetRecordLayer().ReadSequence = Near;
    const std::string answer = testing::Exchange(*client, "GET / HTTP/1.0\r\n\r\n");
    server.Join();
    EXPECT_EQ(server.Error, "");
    EXPECT_NE(answer.find("served by"), std::string::npos) << answer.substr(0, 200);
  }
}

} // namespace
} // namespace bigcommerce
