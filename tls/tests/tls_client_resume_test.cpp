// Our client resuming sessions on 127.0.0.1: a TLS 1.3 ticket offered again in the hello that answers a
// HelloRetryRequest (against openssl s_server and our server, each allowing only P-384 while the
// client's first share is X25519), and TLS 1.2 resumption by session id with every combination of the
// extended master secret switch on the first and the second connection (against our server).
#include <gtest/gtest.h>

#include "tls/session_info.h"
#include "tls_server_support.h"

namespace bigcommerce {
namespace {

using testing::ConnectClient;
using testing::Exchange;
using testing::ServerData;
using testing::TClientSetup;
using testing::TOneShotServer;
using testing::TPeerProcess;

size_t Count(const std::string &Text, const std::string &What) {
  size_t n = 0;
  for (size_t p = 0; (p = Text.find(What, p)) != std::string::npos; ++p)
    ++n;
  return n;
}

class ClientResume : public testing::ServerPeer {};

// The first connection takes a ticket; the second offers it, is asked for a P-384 share, and must
// still resume: the second hello carries pre_shared_key with a binder over message_hash and the retry.
TEST_F(ClientResume, Tls13TicketAfterHelloRetryRequest) {
  testing::TTestRoots roots;
  {
    SCOPED_TRACE("openssl s_server");
    TPeerProcess server("openssl s_server -accept 127.0.0.1:{port} -cert " + ServerData("rsa.pem") + " -key " +
                        ServerData("rsa.key") + " -www -tls1_3 -groups P-384 -num_tickets 1 -msg");
    TScSSLSessionInfo session;
    for (int i = 0; i < 2; ++i) {
      TClientSetup setup;
      setup.Protocols = Protocols({spTls12, spTls13});
      if (i == 1) {
        session.SetResumable(true);
        setup.Session = &session;
      }
      auto socket = ConnectClient(server.Port(), setup);
      const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
      EXPECT_NE(page.find(i == 0 ? "New, TLSv1.3" : "Reused, TLSv1.3"), std::string::npos) << page;
      if (i == 0) {
        ASSERT_GT(socket->GetSessionInfo()->Tickets.Count(), 0);
        session.Assign(socket->GetSessionInfo());
      }
    }
    // Two connections, each with a retry: four hellos, two retry requests.
    EXPECT_EQ(Count(server.Output(), ", ClientHello"), 4u) << server.Output();
  }
  {
    SCOPED_TRACE("our server");
    TTlsServerSetup s = SetupFor("rsa");
    s.NewSessionTicketCount = 1;
    s.AllowedNamedGroups = GroupBit(kex_secp384r1);
    TOneShotServer server(s, 2);
    int retries = 0;
    server.OnHandshake = [&](TTlsServerConnection &c) {
      auto *groups = c.ClientHello().Find<TTLSSupportedGroupsExtension>();
      retries += groups && groups->Count == 1 ? 1 : 0; // the second hello names only the chosen group
    };
    TScSSLSessionInfo session;
    for (int i = 0; i < 2; ++i) {
      TClientSetup setup;
      if (i == 1) {
        session.SetResumable(true);
        setup.Session = &session;
      }
      try {
        auto socket = ConnectClient(server.Port(), setup);
        const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
        EXPECT_NE(page.find("served by bigcommerce"), std::string::npos) << page;
        if (i == 0)
          session.Assign(socket->GetSessionInfo());
      } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
      }
    }
    server.Join();
    EXPECT_EQ(server.Error, "");
    EXPECT_EQ(server.Served, 2);
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(server.Resumed, 1);
  }
}

// extended_master_secret is sent only when the client's list has it; a server that answers a resumption
// offer with a new session may differ from the offered session's choice (RFC 7627 5.3 binds only the
// abbreviated handshake), and our server resumes only when both hellos agree.
TEST_F(ClientResume, Tls12ExtendedMasterSecretSwitch) {
  testing::TTestRoots roots;
  const struct {
    const char *Name;
    bool First, Second;
    int Resumed;
  } rows[] = {
      {"on, on", true, true, 1},
      {"on, off", true, false, 0},
      {"off, on", false, true, 0},
      {"off, off", false, false, 1},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Name);
    TOneShotServer server(SetupFor("ecdsa"), 2);
    std::vector<bool> sent;
    server.OnHandshake = [&](TTlsServerConnection &c) {
      sent.push_back(c.ClientHello().Find<TTLSExtendedMasterSecretExtension>() != nullptr);
    };
    TScSSLSessionInfo session;
    for (int i = 0; i < 2; ++i) {
      TClientSetup setup;
      setup.Protocols = Protocols({spTls12});
      setup.ExtendedMasterSecret = i == 0 ? r.First : r.Second;
      if (i == 1) {
        session.SetResumable(true);
        setup.Session = &session;
      }
      try {
        auto socket = ConnectClient(server.Port(), setup);
        const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
        EXPECT_NE(page.find("served by bigcommerce"), std::string::npos) << page;
        EXPECT_EQ(socket->GetSessionInfo()->ExtendedMasterSecret, setup.ExtendedMasterSecret);
        if (i == 0)
          session.Assign(socket->GetSessionInfo());
      } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
      }
    }
    server.Join();
    EXPECT_EQ(server.Error, "");
    EXPECT_EQ(server.Resumed, r.Resumed);
    EXPECT_EQ(sent, (std::vector<bool>{r.First, r.Second}));
  }
}

} // namespace
} // namespace bigcommerce
