// Our client's negotiation against `openssl s_server` and the hostile fixture on 127.0.0.1: server
// certificates of every key kind in TLS 1.2 and 1.3, key shares only for listed groups, a client
// certificate in a full handshake that answers a resumption offer, and the messages a server may send
// at times the client must tolerate (a late compatibility ChangeCipherSpec, a HelloRequest inside the
// server's flight, a NewSessionTicket after a KeyUpdate) or refuse (a padded small DH prime).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tls/session_info.h"
#include "tls/tls_certificate_chain.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ConnectClient;
using testing::Exchange;
using testing::ServerData;
using testing::TClientSetup;
using testing::TPeerProcess;

class ClientNegotiation : public testing::TTestRootsFixture {
protected:
  static std::string Server(const std::string &Cert, const std::string &Extra) {
    return "openssl s_server -accept 127.0.0.1:{port} -www -cert " + ServerData(Cert + ".pem") + " -key " +
           ServerData(Cert + ".key") + " " + Extra;
  }
  // Connects, fetches the status page and returns it; a failure is reported with the server's output.
  static std::string Fetch(TPeerProcess &Server, TClientSetup &Setup) {
    try {
      auto socket = ConnectClient(Server.Port(), Setup);
      return Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what() << "\n" << Server.Output();
    }
    return std::string();
  }
};

// The server's signature is checked for every key kind, in both versions, with the schemes the client
// offers by default (ed25519 included).
TEST_F(ClientNegotiation, EveryServerKeyKind) {
  for (const char *cert : {"rsa", "ecdsa", "p384", "p521", "ed25519"})
    for (TScSSLProtocol version : {spTls12, spTls13}) {
      SCOPED_TRACE(std::string(cert) + (version == spTls13 ? " tls1.3" : " tls1.2"));
      TPeerProcess server(Server(cert, version == spTls13 ? "-tls1_3" : "-tls1_2"));
      TClientSetup setup;
      setup.Protocols = Protocols({version});
      const std::string page = Fetch(server, setup);
      EXPECT_NE(page.find(version == spTls13 ? "Protocol  : TLSv1.3" : "Protocol  : TLSv1.2"), std::string::npos)
          << page;
    }
}

// With supported_groups configured without x25519 the only key share is for the first listed group.
TEST_F(ClientNegotiation, KeyShareOnlyForListedGroups) {
  struct TRow {
    std::vector<TScKExNamedGroupType> Groups;
    const char *ServerGroups;
  } rows[] = {
      {{kex_secp384r1, kex_secp256r1}, "P-384:P-256"},
      {{kex_secp256r1}, "P-256:X25519"},
      {{kex_ffDHE2048}, "ffdhe2048"},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.ServerGroups);
    TPeerProcess server(Server("rsa", std::string("-tls1_3 -groups ") + r.ServerGroups));
    TClientSetup setup;
    setup.Protocols = Protocols({spTls13});
    setup.Groups = r.Groups;
    const std::string page = Fetch(server, setup);
    EXPECT_NE(page.find("Protocol  : TLSv1.3"), std::string::npos) << page;
  }
}

// A server that keeps no sessions answers our offer to resume (a session of another server) with a
// full handshake that asks for a certificate: the client sends it (a CertificateRequest always belongs
// to a full handshake).
TEST_F(ClientNegotiation, CertificateRequestAfterRefusedResumption) {
  auto client = testing::LoadCertificateWithKey("client");
  TScSSLSessionInfo session;
  {
    TPeerProcess first(Server("rsa", "-tls1_2"));
    TClientSetup setup;
    setup.Protocols = Protocols({spTls12});
    try {
      auto socket = ConnectClient(first.Port(), setup);
      Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
      session.Assign(socket->GetSessionInfo());
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what() << "\n" << first.Output();
    }
  }
  ASSERT_FALSE(session.SessionId.empty());
  TPeerProcess server(Server("rsa", "-tls1_2 -no_cache -no_ticket -Verify 1 -CAfile " + ServerData("ca.pem")));
  TClientSetup setup;
  setup.Protocols = Protocols({spTls12});
  setup.ClientCertificates = {client.get()};
  session.SetResumable(true);
  setup.Session = &session;
  const std::string page = Fetch(server, setup);
  EXPECT_NE(page.find("Protocol  : TLSv1.2"), std::string::npos) << page;
}

// The hostile fixture's flights: the client completes (seSuccess) or fails with the error named, and
// the fixture reports what the client sent back.
TEST_F(ClientNegotiation, ServerMessagesAtOddTimes) {
  struct TRow {
    const char *Mode;
    TScSSLProtocols Protocols;
    TScErrorCode Expected;
    const char *Report;
  } rows[] = {
      {"ccslate", Protocols({spTls12, spTls13}), seSuccess, "HANDSHAKE 20"},
      {"hellorequest", Protocols({spTls12}), seSuccess, "HANDSHAKE 16"},
      {"ticketafterkeyupdate", Protocols({spTls12, spTls13}), seSuccess, "ALERT 1 0"},
      {"dhpadded", Protocols({spTls12}), seErrorDiffieHelmanKeyLength, "ALERT 2 71"},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(r.Mode);
    TPeerProcess server("/usr/bin/python3 " + ServerData("../hostile_server.py") + " {port} " + r.Mode + " " +
                        ServerData(""));
    TClientSetup setup;
    setup.Protocols = r.Protocols;
    setup.Suites.push_back(caDHE_RSA_AES_128_GCM_SHA256);
    TScErrorCode got = seSuccess;
    std::string text, page;
    int tickets = 0;
    try {
      auto socket = ConnectClient(server.Port(), setup);
      if (std::string(r.Mode) == "ticketafterkeyupdate") {
        page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
        tickets = socket->GetSessionInfo()->Tickets.Count();
      }
    } catch (const EScError &e) {
      got = e.ErrorCode;
      text = e.Message;
    } catch (const std::exception &e) {
      got = seInternalError;
      text = e.what();
    }
    // The fixture hangs up once it has seen the ClientKeyExchange: only that it came counts.
    if (std::string(r.Mode) != "hellorequest")
      EXPECT_EQ(got, r.Expected) << text;
    if (std::string(r.Mode) == "ticketafterkeyupdate") {
      EXPECT_NE(page.find("after the key update"), std::string::npos) << page;
      EXPECT_EQ(tickets, 1);
    }
    bool seen = false;
    for (int i = 0; i < 200 && !seen; ++i) {
      seen = server.Output().find(r.Report) != std::string::npos;
      if (!seen)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen) << server.Output();
  }
}

} // namespace
} // namespace bigcommerce

namespace bigcommerce {
namespace {

// The socket's ends over TCP: bound to the address asked for, and reporting both ends as the
// listening side sees them (getpeername/getsockname of the accepted socket).
TEST(SecureSocketEnds, BindAddressAndBothEnds) {
  testing::EnsureTlsStartup();
  int port = 0;
  const int listener = testing::ListenOnLoopback(port);
  TSecureSocket socket(nullptr, nullptr, "", "127.0.0.1", port, ivIPv4, false);
  socket.SetBindAddress("127.0.0.1");
  socket.Connect(nullptr);
  const int accepted = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  sockaddr_in peer{}, local{};
  socklen_t length = sizeof peer;
  ::getpeername(accepted, reinterpret_cast<sockaddr *>(&peer), &length);
  length = sizeof local;
  ::getsockname(accepted, reinterpret_cast<sockaddr *>(&local), &length);
  EXPECT_EQ(socket.GetLocalAddress(), "127.0.0.1");
  EXPECT_EQ(socket.GetLocalPort(), ntohs(peer.sin_port));
  EXPECT_EQ(socket.GetRemoteAddress(), "127.0.0.1");
  EXPECT_EQ(socket.GetRemotePort(), ntohs(local.sin_port));
  socket.SetSocketOption(IPPROTO_TCP, TCP_NODELAY, 1);
  socket.Close();
  ::close(accepted);
  ::close(listener);
}

} // namespace
} // namespace bigcommerce
