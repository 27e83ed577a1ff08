// The TLS client component and its options: defaults and option guards, connect/read/write and
// renegotiation against openssl s_server, the server name and host check against Python's ssl server
// (which reports the server_name it received), events delivered directly and through the pump, and
// session hand-over. Peers on 127.0.0.1 only; certificates from tls/tests/data/servers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "certs/storage.h"
#include "net/async_events.h"
#include "net/tcp_transport.h"
#include "rtl/threads.h"
#include "tls/extensions_algorithms.h"
#include "tls/extensions_connection.h"
#include "tls/ssl_client.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ErrorCodeOf;
using testing::ServerData;
using testing::TPeerProcess;

std::string OpensslServer(const std::string &Extra, const std::string &Cert = "rsa") {
  return "openssl s_server -accept 127.0.0.1:{port} -cert " + ServerData(Cert + ".pem") + " -key " +
         ServerData(Cert + ".key") + " " + Extra;
}

std::string SniServer(const std::string &Cert) {
  return std::string(BC_PYTHON) + " " + BC_SOURCE_DIR + "/tls/tests/data/sni_echo_server.py {port} " +
         ServerData(Cert + ".pem") + " " + ServerData(Cert + ".key");
}

bool WaitFor(const std::function<bool()> &Done, int Milliseconds = 5000) {
  for (int i = 0; i < Milliseconds / 10; ++i) {
    if (Done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Done();
}

// Reads until a line ends (or the peer stops sending).
std::string ReadLine(TScSSLClient &Client) {
  std::string line;
  uint8_t b[512];
  while (line.find('\n') == std::string::npos) {
    const int32_t n = Client.ReadBuffer(b, sizeof b);
    if (n <= 0)
      break;
    line.append(reinterpret_cast<char *>(b), static_cast<size_t>(n));
  }
  return line;
}

void WriteText(TScSSLClient &Client, const std::string &Text) {
  ASSERT_EQ(Client.WriteBuffer(reinterpret_cast<const uint8_t *>(Text.data()), static_cast<int32_t>(Text.size())),
            static_cast<int32_t>(Text.size()));
}

class SSLClient : public testing::TTestRootsFixture {
protected:

  static std::unique_ptr<TScSSLClient> NewClient(int Port, const std::string &Host = "127.0.0.1",
                                                 TScSSLProtocols P = Protocols({spTls12, spTls13})) {
    auto c = std::make_unique<TScSSLClient>();
    c->SetHostName(Host);
    c->SetPort(Port);
    c->SetTimeout(5);
    c->SetProtocols(P);
    return c;
  }
  static void ConnectSecure(TScSSLClient &C) {
    C.Connect();
    C.SetIsSecure(true);
  }
};

std::vector<std::string> ExtensionClasses(const TTLSHelloExtensions &L) {
  std::vector<std::string> names;
  for (int i = 0; i < L.Count(); ++i)
    names.push_back(L.GetItem(i)->ClassName());
  return names;
}

// What a new client and new options hold, and the extension switches acting on the ClientHello list.
TEST_F(SSLClient, DefaultsAndExtensionSwitches) {
  TScSSLClient c;
  EXPECT_EQ(c.GetTimeout(), 30);
  EXPECT_EQ(c.GetProtocols(), Protocols({spTls12, spTls13}));
  EXPECT_EQ(c.GetEventsCallMode(), ecAsynchronous);
  EXPECT_TRUE(c.GetTransportFlag());
  EXPECT_EQ(c.GetMinDHEKeyLength(), 1024);
  // No 3DES suite by default.
  EXPECT_EQ(c.GetCipherSuites().Count(), 29);
  EXPECT_EQ(c.GetCipherSuites().Items(0)->CipherAlgorithm, caAES_256_GCM_SHA384);
  EXPECT_EQ(c.GetCipherSuites().Items(28)->CipherAlgorithm, caRSA_AES_128_CBC_SHA256);
  for (int i = 0; i < c.GetCipherSuites().Count(); ++i)
    EXPECT_EQ(TCipherSuites::CipherAlgorithmToName(c.GetCipherSuites().Items(i)->CipherAlgorithm).find("3DES"),
              std::string::npos);
  const std::vector<std::string> fresh = {"TTLSExtendedMasterSecretExtension",
                                          "TTLSRenegotiationIndicationExtension",
                                          "TTLSSignatureAlgorithmsExtension"};
  EXPECT_EQ(ExtensionClasses(c.ClientHelloExtensions()), fresh);
  auto *sa = c.ClientHelloExtensions().Find<TTLSSignatureAlgorithmsExtension>();
  ASSERT_NE(sa, nullptr);
  // Every scheme but the SHA-1 ones.
  EXPECT_EQ(sa->Count, 13);
  for (int i = 0; i < sa->Count; ++i)
    EXPECT_NE(SignatureSchemeInfo(sa->GetScheme(i)).Hash, haSHA1);
  EXPECT_TRUE(c.SecurityOptions().AllowLoadCRLByHttp);
  EXPECT_TRUE(c.SecurityOptions().GetUseExtendedMasterSecret());
  EXPECT_FALSE(c.SecurityOptions().GetUseSecureSessionResumption());

  c.SecurityOptions().SetUseSecureSessionResumption(true);
  EXPECT_EQ(ExtensionClasses(c.ClientHelloExtensions()).back(), "TTLSSessionTicketExtension");
  c.SecurityOptions().SetUseSecureSessionResumption(false);
  EXPECT_EQ(ExtensionClasses(c.ClientHelloExtensions()), fresh);
  c.SecurityOptions().SetUseSignatureAlgorithmsExtension(false);
  c.SecurityOptions().SetUseSignatureAlgorithmsExtension(true);
  EXPECT_EQ(ExtensionClasses(c.ClientHelloExtensions()),
            (std::vector<std::string>{"TTLSExtendedMasterSecretExtension", "TTLSRenegotiationIndicationExtension",
                                      "TTLSSignatureAlgorithmsExtension"}));
  c.SecurityOptions().SetUseExtendedMasterSecret(false);
  c.SecurityOptions().SetUseExtendedMasterSecret(true);
  EXPECT_EQ(ExtensionClasses(c.ClientHelloExtensions()).back(), "TTLSExtendedMasterSecretExtension");
  EXPECT_EQ(ErrorCodeOf([] { TScSSLSecurityOptions o(nullptr); }), seInvalidInputArgs);

  // The suites of the options are streamed only when they differ from the default list.
  TScSSLClientOptions o;
  EXPECT_EQ(o.Protocols, Protocols({spTls12, spTls13}));
  EXPECT_FALSE(o.CipherSuitesStored());
  o.GetCipherSuites().Clear();
  for (TScSSLCipherAlgorithm a : DefaultClientCipherSuites())
    o.GetCipherSuites().Add(a);
  EXPECT_FALSE(o.CipherSuitesStored());
  std::swap(o.GetCipherSuites().Items(3)->CipherAlgorithm, o.GetCipherSuites().Items(4)->CipherAlgorithm);
  EXPECT_TRUE(o.CipherSuitesStored());

  // Options copied into a client; the pool key tells option sets apart.
  o.Protocols = Protocols({spTls13});
  o.TrustSelfSignedCertificate = true;
  o.ServerNameIndication = "name.test";
  TScSSLClientOptions same;
  same.Assign(&o);
  EXPECT_EQ(same.KeyText(), o.KeyText());
  same.IgnoreServerCertificateValidity = true;
  EXPECT_NE(same.KeyText(), o.KeyText());
  c.AssignClientOptions(&o);
  EXPECT_EQ(c.GetProtocols(), Protocols({spTls13}));
  EXPECT_TRUE(c.SecurityOptions().TrustSelfSignedCertificate);
  EXPECT_EQ(c.SecurityOptions().ServerNameIndication, "name.test");
  EXPECT_EQ(c.GetCipherSuites().Items(3)->CipherAlgorithm, caECDHE_RSA_AES_128_GCM_SHA256);
}

// The client's defaults against servers of one version: a TLS-1.3-only server is reached in TLS 1.3,
// a TLS-1.1-only one is refused (it stays reachable when the version is named).
TEST_F(SSLClient, SafeDefaults) {
  testing::TTestRoots roots;
  const struct {
    const char *ServerArgs;
    bool Reached;
    TScSSLProtocol Protocol;
  } rows[] = {
      {"-tls1_3", true, spTls13},
      {"-tls1_2", true, spTls12},
      {"-tls1_1 -cipher DEFAULT:@SECLEVEL=0", false, spTls11},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.ServerArgs);
    TPeerProcess server(OpensslServer(std::string("-rev ") + r.ServerArgs));
    TScSSLClient c;
    c.SetHostName("127.0.0.1");
    c.SetPort(server.Port());
    c.SetTimeout(5);
    c.Connect();
    const TScErrorCode got = ErrorCodeOf([&] { c.SetIsSecure(true); });
    EXPECT_EQ(got == seSuccess, r.Reached) << server.Output();
    if (got == seSuccess) {
      EXPECT_EQ(c.GetSessionInfo()->Protocol, r.Protocol);
      WriteText(c, "defaults\n");
      EXPECT_EQ(ReadLine(c), "stluafed\n");
    }
    c.Disconnect();
  }
}

TEST_F(SSLClient, ArgumentAndStateErrors) {
  TScSSLClient c;
  EXPECT_EQ(ErrorCodeOf([&] { c.Connect(); }), seWrongHostname);
  c.SetHostName("  127.0.0.1  ");
  EXPECT_EQ(c.GetHostName(), "127.0.0.1");
  EXPECT_EQ(ErrorCodeOf([&] { c.Connect(); }), seWrongPort);
  EXPECT_EQ(ErrorCodeOf([&] { c.SetIsSecure(true); }), seClientClosed);
  EXPECT_EQ(ErrorCodeOf([&] { c.SetSessionInfo(nullptr); }), seInvalidInputArgs);
  EXPECT_EQ(ErrorCodeOf([&] { c.AssignSessionFrom(nullptr); }), seInvalidInputArgs);
  TScSSLClient other;
  EXPECT_EQ(ErrorCodeOf([&] { c.AssignSessionFrom(&other); }), seSourceConnectionNotSecure);
  EXPECT_EQ(c.ReadBuffer(nullptr, 10), 0);
  EXPECT_EQ(c.WriteBuffer(reinterpret_cast<const uint8_t *>("x"), 1), 0);
  EXPECT_FALSE(c.WaitForData(0));
  EXPECT_TRUE(c.IsClosed());
  EXPECT_EQ(c.GetRemotePort(), 0);
  c.SetCertName("client");
  EXPECT_EQ(ErrorCodeOf([&] {
              TScSSLClientUtils::SetVio(&c, new TCRVioTcp(nullptr, "", "127.0.0.1", 1, ivIPv4));
            }),
            seStorageNoSet);
}

// Reads and writes over TLS 1.2 and 1.3 against openssl's echo (which sends each line reversed), the
// option guards while open in the clear and while secure, and the time-out handed to the TLS layer.
TEST_F(SSLClient, ConnectReadWriteAndGuards) {
  TPeerProcess server(OpensslServer("-rev"));
  for (TScSSLProtocol p : {spTls12, spTls13}) {
    SCOPED_TRACE(p);
    auto c = NewClient(server.Port(), "127.0.0.1", ProtocolBit(p));
    std::vector<std::string> seen;
    c->BeforeConnect = TNotifyEvent(+[](void *s, TObject *) { static_cast<std::vector<std::string> *>(s)->push_back("before"); }, &seen);
    c->AfterConnect = TNotifyEvent(+[](void *s, TObject *) { static_cast<std::vector<std::string> *>(s)->push_back("after"); }, &seen);
    c->Connect();
    EXPECT_EQ(seen, (std::vector<std::string>{"before", "after"}));
    EXPECT_TRUE(c->Connected());
    EXPECT_FALSE(c->GetIsSecure());
    EXPECT_EQ(ErrorCodeOf([&] { c->SetHostName("other.test"); }), seClientOpened);
    EXPECT_EQ(ErrorCodeOf([&] { c->SetPort(1); }), seClientOpened);
    EXPECT_EQ(ErrorCodeOf([&] { c->SetEventsCallMode(ecDirectly); }), seClientOpened);
    c->SetProtocols(ProtocolBit(p) | ProtocolBit(spTls11)); // allowed in the clear
    c->SetProtocols(ProtocolBit(p));
    c->SetTimeout(0); // no limit, also in the TLS layer
    c->SetIsSecure(true);
    EXPECT_TRUE(c->GetIsSecure());
    EXPECT_EQ(c->GetConnection()->GetOptions().Timeout, 2147483647);
    EXPECT_EQ(ErrorCodeOf([&] { c->SetProtocols(Protocols({spTls11})); }), seClientOpened);
    EXPECT_EQ(ErrorCodeOf([&] { c->SetCertName("x"); }), seClientOpened);
    EXPECT_EQ(ErrorCodeOf([&] { c->AssignClientOptions(nullptr); }), seClientOpened);
    c->SetTimeout(5);
    ASSERT_NE(c->GetSessionInfo(), nullptr);
    EXPECT_EQ(c->GetSessionInfo()->Protocol, p);
    EXPECT_EQ(c->GetRemotePort(), server.Port());
    EXPECT_EQ(c->GetRemoteAddress(), "127.0.0.1");
    EXPECT_GT(c->GetLocalPort(), 0);
    WriteText(*c, "hello world\n");
    EXPECT_EQ(ReadLine(*c), "dlrow olleh\n");
    WriteText(*c, "abcdef\n");
    uint8_t full[7] = {};
    EXPECT_EQ(c->ReadFullBuffer(full, 7), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(full), 7), "fedcba\n");
    c->Disconnect();
    EXPECT_FALSE(c->Connected());
    EXPECT_TRUE(c->IsClosed());
  }
  // Connecting while the component is being loaded waits for the end of loading.
  auto loading = NewClient(server.Port());
  loading->SetLoading(true);
  loading->Connect();
  EXPECT_FALSE(loading->Connected());
  loading->SetLoading(false);
  EXPECT_TRUE(loading->Connected());
}

// The security options' time-out: seconds * 1000, at most 2147483647; 0 or less is no limit (never
// "do not wait").
TEST_F(SSLClient, TimeoutReachesTheTlsLayer) {
  TPeerProcess server(OpensslServer("-rev"));
  const struct {
    int32_t Seconds;
    int32_t Milliseconds;
  } rows[] = {{30, 30000}, {2147484, 2147483647}, {0, 2147483647}, {-5, 2147483647}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Seconds);
    auto c = NewClient(server.Port());
    c->SetTimeout(r.Seconds);
    ConnectSecure(*c);
    EXPECT_EQ(c->GetConnection()->GetOptions().Timeout, r.Milliseconds);
    WriteText(*c, "ab\n");
    EXPECT_EQ(ReadLine(*c), "ba\n");
  }
}

// server_name defaults to the host name, an explicit name wins, an IP literal sends none; the
// certificate is checked against that name, or an IP literal against the iPAddress entries.
TEST_F(SSLClient, ServerNameAndHostCheck) {
  TPeerProcess both(SniServer("rsa"));       // www.example.test and 127.0.0.1
  TPeerProcess dnsOnly(SniServer("dnsonly")); // www.example.test only
  const struct {
    const char *Host;
    const char *Sni;
    TPeerProcess *Server;
    const char *SeenSni;
    TScErrorCode Error;
  } rows[] = {
      {"127.0.0.1", "", &both, "-", seSuccess},
      {"localhost", "", &both, "localhost", seInvalidSubjectName},
      {"localhost", "www.example.test", &both, "www.example.test", seSuccess},
      {"127.0.0.1", "", &dnsOnly, "-", seInvalidSubjectName},
      {"127.0.0.1", "www.example.test", &dnsOnly, "www.example.test", seSuccess},
      {"localhost", "", &dnsOnly, "localhost", seInvalidSubjectName},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.Host) + " sni=" + r.Sni + " port=" + std::to_string(r.Server->Port()));
    const size_t before = r.Server->Output().size();
    auto c = NewClient(r.Server->Port(), r.Host);
    c->SecurityOptions().ServerNameIndication = r.Sni;
    c->Connect();
    EXPECT_EQ(ErrorCodeOf([&] { c->SetIsSecure(true); }), r.Error);
    ASSERT_TRUE(WaitFor([&] { return r.Server->Output().find("SNI=", before) != std::string::npos; }));
    const std::string out = r.Server->Output().substr(r.Server->Output().find("SNI=", before));
    EXPECT_EQ(out.substr(0, out.find('\n')), std::string("SNI=") + r.SeenSni);
    if (r.Error == seSuccess) {
      WriteText(*c, "ping\n");
      EXPECT_EQ(ReadLine(*c), "echo:ping\n");
    }
    c->Disconnect();
  }

  // One client used for a named host and then for an IP literal does not send the old name.
  auto c = NewClient(both.Port(), "localhost");
  c->SecurityOptions().ServerNameIndication = "";
  c->SecurityOptions().TrustServerCertificate = true;
  ConnectSecure(*c);
  c->Disconnect();
  c->SetHostName("127.0.0.1");
  c->SecurityOptions().TrustServerCertificate = false;
  const size_t before = both.Output().size();
  ConnectSecure(*c);
  ASSERT_TRUE(WaitFor([&] { return both.Output().find("SNI=", before) != std::string::npos; }));
  EXPECT_EQ(both.Output().substr(before, 6), "SNI=-\n");
  EXPECT_EQ(c->ClientHelloExtensions().Find<TTLSServerNameExtension>(), nullptr);
}

// A TLS 1.2 renegotiation started by our client: a second full handshake on the same connection,
// and data before and after it.
TEST_F(SSLClient, Renegotiate) {
  TPeerProcess server(OpensslServer("-tls1_2 -msg -client_renegotiation -rev"));
  auto c = NewClient(server.Port(), "127.0.0.1", Protocols({spTls12}));
  ConnectSecure(*c);
  WriteText(*c, "one\n");
  EXPECT_EQ(ReadLine(*c), "eno\n");
  c->Renegotiate();
  WriteText(*c, "two\n");
  EXPECT_EQ(ReadLine(*c), "owt\n");
  const std::string out = server.Output();
  size_t hellos = 0, finished = 0;
  for (size_t p = 0; (p = out.find("], ClientHello", p)) != std::string::npos; ++p)
    ++hellos;
  for (size_t p = 0; (p = out.find("], Finished", p)) != std::string::npos; ++p)
    ++finished;
  EXPECT_EQ(hellos, 2u) << out;
  EXPECT_EQ(finished, 4u) << out;
  // Renegotiating a plain connection does nothing.
  auto plain = NewClient(server.Port());
  plain->Connect();
  plain->Renegotiate();
  EXPECT_FALSE(plain->GetIsSecure());
}

struct TEventLog {
  std::atomic<int> Received{0};
  std::atomic<int> Errors{0};
  std::atomic<int> Disconnects{0};
  std::atomic<TThreadID> Thread{0};
  bool Fail = false;
  void OnReceive(TObject *) {
    Thread = GetCurrentThreadId();
    ++Received;
    if (Fail)
      throw Exception("handler failed");
  }
  void OnDisconnect(TObject *) { ++Disconnects; }
};

// OnAsyncReceive delivered directly on the receive thread, and queued to the event processor whose
// calls the registered pump runs on its own thread; a failing handler reaches OnAsyncError.
TEST_F(SSLClient, EventsDirectlyAndThroughThePump) {
  TPeerProcess server(OpensslServer("-rev"));
  {
    TEventLog log;
    auto c = NewClient(server.Port());
    c->SetEventsCallMode(ecDirectly);
    c->SetOnAsyncReceive(TNotifyEvent::Of<&TEventLog::OnReceive>(&log));
    c->SetAfterDisconnect(TNotifyEvent::Of<&TEventLog::OnDisconnect>(&log));
    ConnectSecure(*c);
    WriteText(*c, "direct\n");
    ASSERT_TRUE(WaitFor([&] { return log.Received > 0; }));
    EXPECT_NE(log.Thread.load(), GetCurrentThreadId());
    EXPECT_EQ(ReadLine(*c), "tcerid\n");
    c->Disconnect();
    EXPECT_TRUE(WaitFor([&] { return log.Disconnects > 0; }));
  }
  {
    // The peer ends the connection: AfterDisconnect on the receive thread, reads give 0.
    TPeerProcess closing(SniServer("rsa"));
    TEventLog log;
    auto c = NewClient(closing.Port());
    c->SetAfterDisconnect(TNotifyEvent::Of<&TEventLog::OnDisconnect>(&log));
    ConnectSecure(*c);
    WriteText(*c, "x\n");
    EXPECT_EQ(ReadLine(*c), "echo:x\n");
    WriteText(*c, "bye\n");
    EXPECT_TRUE(WaitFor([&] { return log.Disconnects > 0; }));
    EXPECT_FALSE(c->Connected());
    uint8_t b[8];
    EXPECT_EQ(c->ReadBuffer(b, sizeof b), 0);
    EXPECT_TRUE(c->IsClosed());
  }
  RegisterAsyncEventPump();
  struct Unregister {
    ~Unregister() { UnregisterAsyncEventPump(); }
  } unregister;
  for (TScEventCallMode mode : {ecAsynchronous, ecSynchronous}) {
    SCOPED_TRACE(mode);
    TEventLog log;
    log.Fail = true;
    std::atomic<int> errors{0};
    auto c = NewClient(server.Port());
    c->SetEventsCallMode(mode);
    c->SetOnAsyncReceive(TNotifyEvent::Of<&TEventLog::OnReceive>(&log));
    c->OnAsyncError = [&](TObject *Sender, const Exception &E) {
      EXPECT_EQ(Sender, c.get());
      EXPECT_EQ(std::string(E.what()), "handler failed");
      ++errors;
    };
    ConnectSecure(*c);
    WriteText(*c, "pumped\n");
    for (int i = 0; i < 500 && log.Received == 0; ++i)
      PumpAsyncEvents(10);
    ASSERT_GT(log.Received.load(), 0);
    EXPECT_EQ(log.Thread.load(), GetCurrentThreadId());
    EXPECT_EQ(errors.load(), log.Received.load());
    EXPECT_EQ(ReadLine(*c), "depmup\n");
    c->SetOnAsyncReceive(TNotifyEvent());
    c.reset();
    PumpAsyncEvents(0);
  }
}

// A TLS 1.2 session handed to another client: one suite, one protocol, and the same session resumed.
TEST_F(SSLClient, SessionHandOver) {
  TPeerProcess server(OpensslServer("-tls1_2 -rev"));
  auto first = NewClient(server.Port(), "127.0.0.1", Protocols({spTls12}));
  ConnectSecure(*first);
  WriteText(*first, "a\n");
  EXPECT_EQ(ReadLine(*first), "a\n");
  TScSSLSessionInfo *info = first->GetSessionInfo();
  ASSERT_NE(info, nullptr);
  ASSERT_FALSE(info->SessionId.empty());
  auto second = NewClient(server.Port(), "127.0.0.1", Protocols({spTls12, spTls13}));
  second->AssignSessionFrom(first.get());
  EXPECT_EQ(second->GetProtocols(), Protocols({spTls12}));
  ASSERT_EQ(second->GetCipherSuites().Count(), 1);
  EXPECT_EQ(second->GetCipherSuites().Items(0)->CipherAlgorithm, info->CipherAlgorithm);
  EXPECT_TRUE(second->SecurityOptions().GetUseSecureSessionResumption());
  first->Disconnect(); // s_server serves one connection at a time
  ConnectSecure(*second);
  WriteText(*second, "b\n");
  EXPECT_EQ(ReadLine(*second), "b\n");
  ASSERT_NE(second->GetSessionInfo(), nullptr);
  EXPECT_EQ(testing::ToHex(second->GetSessionInfo()->SessionId), testing::ToHex(info->SessionId));
}

} // namespace
} // namespace bigcommerce

namespace bigcommerce {
namespace {

std::shared_ptr<TScCertificate> StorageCertificate(const std::string &Name, bool WithKey) {
  auto cert = std::make_shared<TScCertificate>();
  cert->ImportFromFile(ServerData(Name + ".pem"));
  if (WithKey)
    cert->GetKey()->ImportFromFile(ServerData(Name + ".key"), "");
  cert->SetItemName(Name);
  return cert;
}

// A storage gives the client certificate the server asks for (by name, or by the issuers the server
// lists), an extra trusted CA, or (TrustStorageCertificates) all its certificates as trusted issuers;
// a certificate without its private key is refused before TLS starts.
TEST(SSLClientStorage, ClientCertificateAndCACertificate) {
  testing::EnsureTlsStartup();
  TPeerProcess server(OpensslServer("-tls1_2 -Verify 1 -CAfile " + ServerData("ca.pem") + " -rev"));
  TScMemoryStorage storage;
  storage.GetCertificates()->Add(StorageCertificate("client", true), true);
  storage.GetCertificates()->Add(StorageCertificate("ca", false), true);
  storage.GetCertificates()->Add(StorageCertificate("rsa", false), true);
  const struct {
    const char *CertName;
    const char *CACertName;
    bool TrustStorage;
    TScErrorCode Error;
  } rows[] = {
      {"client", "ca", false, seSuccess}, // the named certificate
      {"", "ca", false, seSuccess},       // found by the issuer the server lists
      {"", "", false, seCertNotTrusted},  // the test root is no system root here
      {"", "", true, seSuccess},          // but the storage's certificates are trusted
      {"rsa", "ca", false, seCertificateMustBePrivate},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.CertName) + "/" + r.CACertName);
    TScSSLClient c;
    c.SetHostName("127.0.0.1");
    c.SetPort(server.Port());
    c.SetTimeout(5);
    c.SetProtocols(Protocols({spTls12}));
    c.SetStorage(&storage);
    c.SetCertName(r.CertName);
    c.SetCACertName(r.CACertName);
    c.SecurityOptions().TrustStorageCertificates = r.TrustStorage;
    c.Connect();
    EXPECT_EQ(ErrorCodeOf([&] { c.SetIsSecure(true); }), r.Error);
    if (r.Error == seSuccess) {
      WriteText(c, "cert\n");
      EXPECT_EQ(ReadLine(c), "trec\n");
    }
    c.Disconnect();
  }
  // Without a storage the client sends no certificate and the server ends the handshake.
  testing::TTestRoots roots;
  TScSSLClient bare;
  bare.SetHostName("127.0.0.1");
  bare.SetPort(server.Port());
  bare.SetTimeout(5);
  bare.Connect();
  EXPECT_NE(ErrorCodeOf([&] { bare.SetIsSecure(true); }), seSuccess);
}

// TLS over a transport the application connected, and over two application callbacks.
TEST(SSLClientUtils, OverATransportAndOverCallbacks) {
  testing::EnsureTlsStartup();
  testing::TTestRoots roots;
  TPeerProcess server(OpensslServer("-rev"));
  {
    auto vio = new TCRVioTcp(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
    vio->Connect();
    TScSSLClient c;
    c.SetHostName("127.0.0.1");
    c.SetTimeout(5);
    TScSSLClientUtils::SetVio(&c, vio);
    EXPECT_TRUE(c.Connected());
    c.SetIsSecure(true);
    WriteText(c, "vio\n");
    EXPECT_EQ(ReadLine(c), "oiv\n");
    c.Disconnect();
  }
  TCRVioTcp carrier(nullptr, "", "127.0.0.1", server.Port(), ivIPv4);
  carrier.SetTimeout(5);
  carrier.Connect();
  TScSSLClient c;
  c.SetHostName("127.0.0.1");
  c.SetTimeout(5);
  TScSSLClientUtils::SetDataEvents(
      &c, [&](TBytes &B, int O, int N) { return carrier.ReadNoWait(SpanOf(B), O, N); },
      [&](const TBytes &B, int O, int N) {
        carrier.Write(TByteSpan(const_cast<uint8_t *>(B.data()), B.size()), O, N);
      });
  EXPECT_TRUE(c.Connected());
  c.SetIsSecure(true);
  WriteText(c, "callbacks\n");
  EXPECT_EQ(ReadLine(c), "skcabllac\n");
  c.Disconnect();
  EXPECT_FALSE(c.Connected());
}

} // namespace
} // namespace bigcommerce
