// The server's handshake signatures against openssl s_client and gnutls-cli: one row per certificate
// key (RSA, P-256, P-384, P-521, Ed25519) and version, the scheme the client reports compared with the
// one the key must use; many clients at once asking for different RSA-PSS hashes of one key; and the
// scheme chosen (or refused) for a client's signature_algorithms list.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tls/tls_server_connection.h"
#include "tls_peer_support.h"
#include "tls_server_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ReadCommandOutput;
using testing::ServerData;
using testing::TOneShotServer;

int Count(const std::string &Text, const std::string &What) {
  int n = 0;
  for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1))
    ++n;
  return n;
}

class SignatureSchemes : public ::testing::Test {
protected:
  void SetUp() override { testing::EnsureTlsStartup(); }
  std::unique_ptr<TScCertificate> &Load(const std::string &Name) {
    for (auto &c : Loaded)
      if (c.first == Name)
        return c.second;
    Loaded.emplace_back(Name, testing::LoadCertificateWithKey(Name));
    return Loaded.back().second;
  }
  TTlsServerSetup SetupFor(const std::string &Name) {
    TTlsServerSetup s;
    s.Certificates = {Load(Name).get()};
    s.TimeoutSeconds = 20;
    return s;
  }
  static std::string SClient(int Port, const std::string &Args) {
    return ReadCommandOutput("printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 20 openssl s_client -connect 127.0.0.1:" +
                      std::to_string(Port) + " -CAfile " + ServerData("ca.pem") +
                      " -verify_return_error -ign_eof " + Args + " 2>&1");
  }
  static std::string GnutlsCli(int Port, const std::string &Priority) {
    return ReadCommandOutput("(printf 'GET / HTTP/1.0\\r\\n\\r\\n'; sleep 1) | timeout 20 gnutls-cli --x509cafile " +
                      ServerData("ca.pem") + " -p " + std::to_string(Port) + " 127.0.0.1 --priority '" +
                      Priority + "' 2>&1");
  }
  std::vector<std::pair<std::string, std::unique_ptr<TScCertificate>>> Loaded;
};

struct TKeyRow {
  const char *Cert;
  // What openssl s_client prints for the server's signature.
  const char *OpensslType;
  const char *OpensslDigest; // nullptr: no digest line (Ed25519)
  // The signature algorithm in gnutls-cli's session description, TLS 1.2 and TLS 1.3.
  const char *Gnutls12;
  const char *Gnutls13;
};

const TKeyRow KeyRows[] = {
    {"rsa", "RSA-PSS", "SHA256", "-(RSA", "-(RSA-PSS-RSAE-SHA256)-"},
    {"ecdsa", "ECDSA", "SHA256", "-(ECDSA-SHA256)-", "-(ECDSA-SECP256R1-SHA256)-"},
    {"p384", "ECDSA", "SHA384", "-(ECDSA-SHA384)-", "-(ECDSA-SECP384R1-SHA384)-"},
    {"p521", "ECDSA", "SHA512", "-(ECDSA-SHA512)-", "-(ECDSA-SECP521R1-SHA512)-"},
    {"ed25519", "ed25519", nullptr, "-(EdDSA-Ed25519)-", "-(EdDSA-Ed25519)-"},
};

// Every key kind signs in TLS 1.2 and 1.3 with the scheme of its algorithm and curve, and both
// clients accept the signature.
TEST_F(SignatureSchemes, EveryKeyKindInBothVersionsWithOpensslAndGnutls) {
  for (const TKeyRow &row : KeyRows)
    for (const char *version : {"-tls1_2", "-tls1_3"}) {
      SCOPED_TRACE(std::string(row.Cert) + " " + version);
      {
        TOneShotServer server(SetupFor(row.Cert));
        // TLS 1.2 RSA is asked for PSS first, as TLS 1.3 requires it.
        const std::string out =
            SClient(server.Port(), std::string(version) + " -sigalgs rsa_pss_rsae_sha256:rsa_pkcs1_sha256:"
                                                        "ecdsa_secp256r1_sha256:ecdsa_secp384r1_sha384:"
                                                        "ecdsa_secp521r1_sha512:ed25519");
        server.Join();
        EXPECT_EQ(server.Error, "") << out;
        EXPECT_NE(out.find("served by bigcommerce"), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("Peer signature type: ") + row.OpensslType + "\n"), std::string::npos) << out;
        if (row.OpensslDigest)
          EXPECT_NE(out.find(std::string("Peer signing digest: ") + row.OpensslDigest + "\n"), std::string::npos)
              << out;
      }
      {
        TOneShotServer server(SetupFor(row.Cert));
        const std::string vers = std::string(version) == "-tls1_2" ? "+VERS-TLS1.2" : "+VERS-TLS1.3";
        const std::string out = GnutlsCli(server.Port(), "NORMAL:-VERS-ALL:" + vers + ":+SIGN-ALL");
        server.Join();
        EXPECT_EQ(server.Error, "") << out;
        EXPECT_NE(out.find("served by bigcommerce"), std::string::npos) << out;
        const bool tls12 = std::string(version) == "-tls1_2";
        EXPECT_NE(out.find(tls12 ? row.Gnutls12 : row.Gnutls13), std::string::npos) << out;
      }
    }
}

// The client's list decides: a scheme it offered that fits the key, or handshake_failure when nothing
// it offered fits.
TEST_F(SignatureSchemes, OnlySchemesTheClientOffered) {
  struct TRow {
    const char *Cert;
    const char *Args;
    const char *Expected; // a line s_client prints, or nullptr when the handshake must fail
  };
  const TRow rows[] = {
      {"rsa", "-tls1_2 -sigalgs rsa_pkcs1_sha384", "Peer signing digest: SHA384\n"},
      {"rsa", "-tls1_2 -sigalgs rsa_pss_rsae_sha512", "Peer signing digest: SHA512\n"},
      {"rsa", "-tls1_2 -sigalgs ecdsa_secp256r1_sha256", nullptr},
      {"rsa", "-tls1_3 -sigalgs rsa_pkcs1_sha256:ecdsa_secp256r1_sha256", nullptr},
      {"p384", "-tls1_3 -sigalgs ecdsa_secp256r1_sha256", nullptr},
      // Below TLS 1.3 an ECDSA hash is not bound to a curve.
      {"p384", "-tls1_2 -sigalgs ecdsa_secp256r1_sha256", "Peer signing digest: SHA256\n"},
      {"ed25519", "-tls1_2 -sigalgs ecdsa_secp256r1_sha256", nullptr},
  };
  for (const TRow &r : rows) {
    SCOPED_TRACE(std::string(r.Cert) + " " + r.Args);
    TOneShotServer server(SetupFor(r.Cert));
    const std::string out = SClient(server.Port(), r.Args);
    server.Join();
    if (r.Expected) {
      EXPECT_EQ(server.Error, "") << out;
      EXPECT_NE(out.find(r.Expected), std::string::npos) << out;
    } else {
      EXPECT_NE(server.Error, "") << out;
      EXPECT_NE(out.find("handshake failure"), std::string::npos) << out;
    }
  }
}

// The server's defaults: TLS 1.2 and 1.3 only.
TEST_F(SignatureSchemes, ServerDefaults) {
  const struct {
    const char *Args;
    bool Reached;
  } rows[] = {
      {"-tls1_3", true},
      {"-tls1_2", true},
      {"-tls1_1 -cipher DEFAULT:@SECLEVEL=0", false},
      {"-tls1 -cipher DEFAULT:@SECLEVEL=0", false},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Args);
    TOneShotServer server(SetupFor("rsa"));
    const std::string out = SClient(server.Port(), r.Args);
    server.Join();
    EXPECT_EQ(server.Error.empty(), r.Reached) << server.Error << out;
    EXPECT_EQ(out.find("served by bigcommerce") != std::string::npos, r.Reached) << out;
  }
}

// A server whose one RSA key serves many clients at once, half asking for rsa_pss_rsae_sha256 and
// half for rsa_pss_rsae_sha512, in TLS 1.2 (ServerKeyExchange) and TLS 1.3 (CertificateVerify): every
// signature must verify, so the parameters of one signature never leak into another's.
TEST_F(SignatureSchemes, ConcurrentClientsWithDifferentPssHashes) {
  constexpr int Clients = 16;
  TTlsServerSetup setup = SetupFor("rsa");
  int port = 0;
  const int listener = testing::ListenOnLoopback(port);
  std::atomic<int> failures{0};
  std::mutex errorsLock;
  std::string errors;
  std::thread acceptor([&] {
    std::vector<std::thread> workers;
    for (int i = 0; i < 2 * Clients; ++i) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0)
        break;
      workers.emplace_back([&, fd] {
        try {
          TTlsServerConnection c(fd, setup);
          c.Handshake();
          uint8_t buffer[512];
          std::string request;
          while (request.find("\r\n\r\n") == std::string::npos) {
            const int n = c.Read(buffer, sizeof buffer);
            if (n <= 0)
              break;
            request.append(reinterpret_cast<char *>(buffer), static_cast<size_t>(n));
          }
          c.Write("HTTP/1.0 200 OK\r\n\r\nserved by bigcommerce\n");
          c.Close();
        } catch (const std::exception &e) {
          ++failures;
          std::lock_guard<std::mutex> g(errorsLock);
          errors += std::string(e.what()) + "\n";
        }
      });
    }
    for (auto &w : workers)
      w.join();
  });
  // All clients start together; each prints its own transcript.
  std::string command = "for i in $(seq 1 " + std::to_string(Clients) + "); do for v in tls1_2 tls1_3; do "
                        "if [ $((i % 2)) = 0 ]; then h=sha256; else h=sha512; fi; "
                        "(printf 'GET / HTTP/1.0\\r\\n\\r\\n' | timeout 60 openssl s_client -connect 127.0.0.1:" +
                        std::to_string(port) + " -CAfile " + ServerData("ca.pem") +
                        " -verify_return_error -ign_eof -$v -sigalgs rsa_pss_rsae_$h 2>&1) & done; done; wait";
  const std::string out = ReadCommandOutput(command);
  acceptor.join();
  ::close(listener);
  EXPECT_EQ(failures.load(), 0) << errors;
  EXPECT_EQ(Count(out, "served by bigcommerce"), 2 * Clients) << out;
  EXPECT_EQ(Count(out, "Peer signing digest: SHA256\n"), Clients) << out;
  EXPECT_EQ(Count(out, "Peer signing digest: SHA512\n"), Clients) << out;
}

} // namespace
} // namespace bigcommerce
