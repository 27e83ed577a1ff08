// Our client's session features against openssl s_server on 127.0.0.1: resumption by ticket and by
// session id, key updates both ways, a client certificate, renegotiation started by the server, and
// the hello extensions (SNI, ALPN, max_fragment_length, record_size_limit) as the server sees them.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "net/tcp_transport.h"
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

class OpensslFeatures : public testing::TTestRootsFixture {
protected:
  static std::string Server(const std::string &Extra, const std::string &Cert = "rsa") {
    return "openssl s_server -accept 127.0.0.1:{port} -cert " + ServerData(Cert + ".pem") + " -key " +
           ServerData(Cert + ".key") + " " + Extra;
  }
  // Waits until the server printed Text (a second at most).
  static bool WaitForOutput(TPeerProcess &P, const std::string &Text) {
    for (int i = 0; i < 100; ++i) {
      if (P.Output().find(Text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The bytes of the first message named Name in an -msg dump, as hexadecimal text.
  static std::string MsgDump(const std::string &Out, const std::string &Name) {
    size_t p = Out.find("], " + Name + "\n");
    if (p == std::string::npos)
      return std::string();
    p = Out.find('\n', p) + 1;
    std::string hex;
    while (p < Out.size() && Out.compare(p, 4, "    ") == 0) {
      size_t e = Out.find('\n', p);
      for (size_t i = p; i < e; ++i)
        if (std::isxdigit(static_cast<unsigned char>(Out[i])))
          hex += Out[i];
      p = e + 1;
    }
    return hex;
  }
  static void Send(TSecureSocket &S, const std::string &Text) {
    S.WriteData(reinterpret_cast<const uint8_t *>(Text.data()), 0, static_cast<int>(Text.size()));
  }
  static std::string Receive(TSecureSocket &S, const std::string &Until) {
    std::string got;
    uint8_t b[4096];
    while (got.find(Until) == std::string::npos) {
      const int n = S.ReadData(b, 0, sizeof b);
      if (n <= 0)
        break;
      got.append(reinterpret_cast<char *>(b), static_cast<size_t>(n));
    }
    return got;
  }
};

// Resumption: the second connection offers the first one's session; the server's page says "Reused".
struct TResumeCase {
  const char *Name;
  const char *ServerArgs;
  TScSSLProtocols Protocols;
  bool Ticket;
};

TEST_F(OpensslFeatures, Resumption) {
  const TResumeCase cases[] = {
      {"tls13_ticket", "-tls1_3", Protocols({spTls12, spTls13}), false},
      {"tls12_session_id", "-tls1_2 -no_ticket", Protocols({spTls12}), false},
      {"tls12_ticket", "-tls1_2", Protocols({spTls12}), true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TPeerProcess server(Server(std::string("-www ") + c.ServerArgs));
    TScSSLSessionInfo session;
    {
      TClientSetup setup;
      setup.Protocols = c.Protocols;
      setup.SessionTicket = c.Ticket;
      auto socket = ConnectClient(server.Port(), setup);
      const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
      EXPECT_NE(page.find("New, "), std::string::npos);
      session.Assign(socket->GetSessionInfo());
      if (c.Ticket || HasProtocol(c.Protocols, spTls13)) {
        EXPECT_GT(session.Tickets.Count(), 0);
      }
    }
    session.SetResumable(true);
    TClientSetup setup;
    setup.Protocols = c.Protocols;
    setup.SessionTicket = c.Ticket;
    setup.Session = &session;
    auto socket = ConnectClient(server.Port(), setup);
    const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(page.find("Reused, "), std::string::npos) << page;
  }
}

// TLS 1.3 KeyUpdate: ours with update_requested (the server answers with its own), then the server's
// with update_requested (we answer); data keeps flowing both ways under the new keys.
TEST_F(OpensslFeatures, KeyUpdateBothWays) {
  TPeerProcess server(Server("-tls1_3 -msg"));
  TClientSetup setup;
  auto socket = ConnectClient(server.Port(), setup);
  socket->Renegotiate(); // a KeyUpdate with update_requested in TLS 1.3
  Send(*socket, "ping\n");
  ASSERT_TRUE(WaitForOutput(server, "ping")) << server.Output();
  server.Input("pong\n"); // preceded by the server's answering KeyUpdate
  EXPECT_NE(Receive(*socket, "pong").find("pong"), std::string::npos);
  Send(*socket, "again\n");
  ASSERT_TRUE(WaitForOutput(server, "again")) << server.Output();
  server.Input("K\n"); // the server's own KeyUpdate with update_requested
  ASSERT_TRUE(WaitForOutput(server, ">>> TLS 1.3, Handshake [length 0005], KeyUpdate\n    18 00 00 01 01"));
  server.Input("hello\n");
  EXPECT_NE(Receive(*socket, "hello").find("hello"), std::string::npos);
  Send(*socket, "bye\n");
  ASSERT_TRUE(WaitForOutput(server, "bye")) << server.Output();
  const std::string out = server.Output();
  EXPECT_NE(out.find("<<< TLS 1.3, Handshake [length 0005], KeyUpdate\n    18 00 00 01 01"), std::string::npos);
  EXPECT_NE(out.find(">>> TLS 1.3, Handshake [length 0005], KeyUpdate\n    18 00 00 01 00"), std::string::npos);
  EXPECT_NE(out.find(">>> TLS 1.3, Handshake [length 0005], KeyUpdate\n    18 00 00 01 01"), std::string::npos);
  EXPECT_NE(out.find("<<< TLS 1.3, Handshake [length 0005], KeyUpdate\n    18 00 00 01 00"), std::string::npos);
}

// A client certificate asked for with -Verify 1, in TLS 1.3 and 1.2.
TEST_F(OpensslFeatures, ClientCertificate) {
  auto cert = testing::LoadCertificateWithKey("client");
  for (const char *version : {"-tls1_3", "-tls1_2"}) {
    SCOPED_TRACE(version);
    TPeerProcess server(Server(std::string("-www -Verify 1 -verify_return_error -CAfile ") + ServerData("ca.pem") +
                               " " + version));
    TClientSetup setup;
    setup.ClientCertificates = {cert.get()};
    auto socket = ConnectClient(server.Port(), setup);
    const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_NE(page.find("Verify return code: 0 (ok)"), std::string::npos) << page;
    EXPECT_NE(server.Output().find("CN = www.example.test"), std::string::npos) << server.Output();
  }
}

// A server that requires a client certificate our client does not have: the failure reported is the
// server's alert (certificate_required in TLS 1.3, where the server only learns of it after our last
// flight; handshake_failure in TLS 1.2), whether the server keeps its socket open after the alert
// (openssl) or closes it at once (Python), so that our writes fail on a reset connection, and
// whether our socket reads on the caller's thread or on its receive thread.
TEST_F(OpensslFeatures, RequiredClientCertificateMissing) {
  const std::string python = std::string(BC_PYTHON) + " " + ServerData("../required_cert_server.py") + " {port} " +
                             ServerData("") + " ";
  const std::string openssl = Server("-Verify 1 -verify_return_error -CAfile " + ServerData("ca.pem") + " ");
  const struct {
    std::string Command;
    int Alert;
  } rows[] = {{openssl + "-tls1_3", 116}, {openssl + "-tls1_2", 40}, {python + "1.3", 116}, {python + "1.2", 40}};
  for (const auto &r : rows)
    for (const bool receiveThread : {false, true}) {
      SCOPED_TRACE(r.Command + (receiveThread ? ", receive thread" : ", caller's thread"));
      TPeerProcess server(r.Command);
      TSecureSocket socket(new TCRVioTcp(nullptr, "", "127.0.0.1", server.Port(), ivIPv4), true);
      TClientSetup setup;
      setup.Apply(socket.GetOptions());
      socket.GetOptions().AsyncReceive = receiveThread;
      socket.GetOptions().BlockingRead = receiveThread;
      socket.SetTimeout(5);
      std::string failure;
      TScErrorCode code = seSuccess;
      try {
        socket.Connect(nullptr);
        socket.SetIsSecure(true);
        // The server has sent its alert: writes go on until one fails (a server that closed its
        // socket resets the connection at the first one).
        ASSERT_TRUE(WaitForOutput(server, "peer did not return a certificate")) << server.Output();
        for (int i = 0; i < 5; ++i) {
          Send(socket, "GET / HTTP/1.0\r\n\r\n");
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Exchange(socket, "GET / HTTP/1.0\r\n\r\n");
      } catch (const EScError &e) {
        failure = e.what();
        code = e.ErrorCode;
      } catch (const std::exception &e) {
        failure = e.what();
      }
      EXPECT_EQ(code, seFailureAlert) << failure;
      EXPECT_NE(failure.find("[" + std::to_string(r.Alert) + "]"), std::string::npos) << failure;
    }
}

// TLS 1.2 renegotiation started by the server (HelloRequest), secured by renegotiation_info.
TEST_F(OpensslFeatures, ServerRenegotiation) {
  TPeerProcess server(Server("-tls1_2 -msg"));
  TClientSetup setup;
  setup.Protocols = Protocols({spTls12});
  auto socket = ConnectClient(server.Port(), setup);
  Send(*socket, "one\n");
  ASSERT_TRUE(WaitForOutput(server, "one"));
  server.Input("r\n");
  ASSERT_TRUE(WaitForOutput(server, "HelloRequest"));
  // Our read answers the HelloRequest and runs the new handshake; data follows once it is done.
  std::thread feeder([&server] {
    for (int i = 0; i < 250; ++i) {
      const std::string out = server.Output();
      size_t finished = 0;
      for (size_t p = 0; (p = out.find("], Finished", p)) != std::string::npos; ++p)
        ++finished;
      if (finished >= 4)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    server.Input("after\n");
  });
  std::string got;
  try {
    got = Receive(*socket, "after");
  } catch (const std::exception &e) {
    ADD_FAILURE() << e.what();
  }
  feeder.join();
  EXPECT_NE(got.find("after"), std::string::npos) << server.Output();
  Send(*socket, "three\n");
  ASSERT_TRUE(WaitForOutput(server, "three")) << server.Output();
  const std::string out = server.Output();
  size_t hellos = 0;
  for (size_t p = 0; (p = out.find("], ClientHello", p)) != std::string::npos; ++p)
    ++hellos;
  EXPECT_EQ(hellos, 2u) << out;
}

// Hello extensions as the server reports them, and their effect on our side.
TEST_F(OpensslFeatures, HelloExtensions) {
  {
    TPeerProcess server(Server("-www -tls1_3 -tlsextdebug -alpn h2,http/1.1"));
    TClientSetup setup;
    setup.Alpn = {"http/1.1"};
    auto socket = ConnectClient(server.Port(), setup);
    Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    const std::string out = server.Output();
    EXPECT_NE(out.find("TLS client extension \"server name\""), std::string::npos) << out;
    EXPECT_NE(out.find("TLS client extension \"application layer protocol negotiation\""), std::string::npos);
    auto *alpn = setup.ServerHello->Find<TTLSApplicationLayerProtocolNegotiationExtension>();
    ASSERT_NE(alpn, nullptr);
    ASSERT_EQ(alpn->Protocols.size(), 1u);
    EXPECT_EQ(alpn->Protocols[0], "http/1.1");
  }
  for (bool tls13 : {true, false}) {
    SCOPED_TRACE(tls13 ? "tls13" : "tls12");
    TPeerProcess server(Server(std::string("-www -tlsextdebug ") + (tls13 ? "-tls1_3" : "-tls1_2")));
    TClientSetup setup;
    setup.MaxFragmentLength = mfl_2_9;
    auto socket = ConnectClient(server.Port(), setup);
    EXPECT_EQ(socket->GetController()->GetRecordLayer().MaxFragment, 512);
    const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_GT(page.size(), 1000u); // the page came in records of at most 512 bytes
    EXPECT_NE(server.Output().find("TLS client extension \"max fragment length\""), std::string::npos);
  }
  {
    // openssl 3.0 does not answer record_size_limit: the extension is in our hello (its -msg dump), and
    // without an answer our records keep their full size.
    TPeerProcess server(Server("-www -tls1_3 -msg"));
    TClientSetup setup;
    setup.RecordSizeLimit = 1000;
    auto socket = ConnectClient(server.Port(), setup);
    EXPECT_EQ(socket->GetController()->GetRecordLayer().MaxFragment, 16384);
    const std::string page = Exchange(*socket, "GET / HTTP/1.0\r\n\r\n");
    EXPECT_GT(page.size(), 1000u);
    EXPECT_NE(MsgDump(server.Output(), "ClientHello").find("001c000203e8"), std::string::npos);
  }
}

// The socket in its event-driven form: a receive thread decrypts records as they come and the reader
// waits on the receive buffer. The page ends with the server's close_notify, which the socket reports.
TEST_F(OpensslFeatures, AsynchronousReceive) {
  TPeerProcess server(Server("-www -tls1_3"));
  auto vio = new TCRVioTcp(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
  TSecureSocket socket(vio, true);
  TClientSetup setup;
  setup.Apply(socket.GetOptions());
  socket.GetOptions().AsyncReceive = true;
  socket.GetOptions().BlockingRead = true;
  socket.SetTimeout(5);
  socket.Connect(nullptr);
  socket.SetIsSecure(true);
  Send(socket, "GET / HTTP/1.0\r\n\r\n");
  std::string page;
  uint8_t b[4096];
  for (int n; (n = socket.ReadData(b, 0, sizeof b)) > 0;)
    page.append(reinterpret_cast<char *>(b), static_cast<size_t>(n));
  EXPECT_NE(page.find("Cipher    : TLS_AES_128_GCM_SHA256"), std::string::npos) << page;
  EXPECT_TRUE(socket.CloseNotifyReceived());
}

} // namespace
} // namespace bigcommerce
