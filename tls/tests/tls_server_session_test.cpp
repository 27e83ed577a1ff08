// Sessions of our server (identifier cache, TLS 1.2 tickets, TLS 1.3 tickets) are bound to the server
// name the client asked for and to the server's certificate, and carry the client's certificate into
// the resumed connection.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tls/session_info.h"
#include "tls/tls_server_connection.h"
#include "tls_peer_support.h"
#include "tls_server_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ServerData;
using testing::ServerPeer;
using testing::TOneShotServer;

struct TSessionKind {
  const char *Name;
  TScSSLProtocol Protocol;
  int TicketCount;
  bool ClientTicket;
};

const TSessionKind Kinds[] = {
    {"tls12 identifier", spTls12, 0, false},
    {"tls12 ticket", spTls12, 1, true},
    {"tls13 ticket", spTls13, 1, false},
};

// One connection of our client; returns the session it ends with.
void ConnectOnce(int Port, const TSessionKind &Kind, const std::string &ServerName, TScSSLSessionInfo *Resume,
                 TScSSLSessionInfo &Result) {
  testing::TClientSetup client;
  client.Protocols = Protocols({Kind.Protocol});
  client.SessionTicket = Kind.ClientTicket;
  client.ServerName = ServerName;
  client.TrustServerCertificate = true;
  if (Resume) {
    Resume->SetResumable(true);
    client.Session = Resume;
  }
  auto socket = testing::ConnectClient(Port, client);
  const std::string page = testing::Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
  EXPECT_NE(page.find("served by bigcommerce"), std::string::npos) << page;
  Result.Assign(socket->GetSessionInfo());
}

// A session made under www.example.test with the RSA certificate resumes only under that name at a
// server with that certificate; another name, or another server setup in the same process (another
// certificate), gets a full handshake.
TEST_F(ServerPeer, SessionsBoundToServerNameAndSetup) {
  testing::TTestRoots roots;
  auto other = testing::LoadCertificateWithKey("dnsonly");
  struct TRow {
    const char *Name;
    const char *ServerName;
    bool OtherSetup;
    int Resumed;
  } rows[] = {
      {"same name and setup", "www.example.test", false, 1},
      {"same name in other case", "WWW.Example.Test", false, 1},
      {"other name", "other.example.test", false, 0},
      {"other setup", "www.example.test", true, 0},
  };
  for (const TSessionKind &kind : Kinds)
    for (const TRow &r : rows) {
      SCOPED_TRACE(std::string(kind.Name) + ": " + r.Name);
      TScSSLSessionInfo first;
      {
        TTlsServerSetup s = SetupFor("rsa");
        s.NewSessionTicketCount = kind.TicketCount;
        TOneShotServer server(s);
        try {
          ConnectOnce(server.Port(), kind, "www.example.test", nullptr, first);
        } catch (const std::exception &e) {
          ADD_FAILURE() << e.what();
        }
        server.Join();
        ASSERT_EQ(server.Error, "");
      }
      TTlsServerSetup s = SetupFor("rsa");
      if (r.OtherSetup)
        s.Certificates = {other.get()};
      s.NewSessionTicketCount = kind.TicketCount;
      TOneShotServer server(s);
      TScSSLSessionInfo second;
      try {
        ConnectOnce(server.Port(), kind, r.ServerName, &first, second);
      } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
      }
      server.Join();
      EXPECT_EQ(server.Error, "");
      EXPECT_EQ(server.Resumed, r.Resumed);
    }
}

// openssl s_client authenticates with a client certificate, saves the session and resumes it: the
// resumed connection reports the same client certificate.
TEST_F(ServerPeer, ResumedSessionKeepsClientCertificate) {
  auto ca = std::make_unique<TScCertificate>();
  ca->ImportFromFile(ServerData("ca.pem"));
  const std::string cert = " -cert " + ServerData("client.pem") + " -key " + ServerData("client.key");
  for (const TSessionKind &kind : Kinds) {
    SCOPED_TRACE(kind.Name);
    const std::string file = ::testing::TempDir() + "/resumed_client_cert.pem";
    const std::string version = kind.Protocol == spTls13 ? " -tls1_3" : " -tls1_2";
    TTlsServerSetup s = SetupFor("rsa");
    s.RequestClientCertificate = true;
    s.ClientCA = ca.get();
    s.NewSessionTicketCount = kind.TicketCount;
    std::string fingerprints[2];
    TOneShotServer server(s, 2);
    server.OnHandshake = [&](TTlsServerConnection &c) {
      TScCertificate *peer = c.GetPeerCertificate();
      fingerprints[server.Served] = peer ? peer->GetFingerprintString(haSHA2_256) : "none";
    };
    const std::string ticket = kind.TicketCount ? "" : " -no_ticket";
    const std::string out1 = SClient(server.Port(), version + ticket + cert + " -sess_out " + file);
    const std::string out2 = SClient(server.Port(), version + ticket + cert + " -sess_in " + file);
    server.Join();
    ASSERT_EQ(server.Error, "") << out1 << out2;
    EXPECT_EQ(server.Resumed, 1) << out2;
    EXPECT_NE(out2.find("Reused, TLSv1."), std::string::npos) << out2;
    EXPECT_NE(fingerprints[0], "none");
    EXPECT_EQ(fingerprints[1], fingerprints[0]);
    std::remove(file.c_str());
  }
}

} // namespace
} // namespace bigcommerce
