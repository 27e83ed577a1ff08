// Our derived secrets against the ones openssl s_server logs (-keylogfile), and our records against an
// independent decryption: Python's `cryptography` derives the keys from the logged secrets and must
// read the request our client sent. The client runs here over a TSecureConnection whose two callbacks
// carry the bytes on a plain socket, so the test sees every byte that leaves.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "testing/oracle.h"
#include "tls/secure_socket.h"
#include "tls/tls13_handshake_protocol.h"
#include "tls/tls_certificate_chain.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ServerData;
using testing::TClientSetup;
using testing::ToHex;
using testing::TPeerProcess;

// Suite names the cipher the Python decryptor is told to use; Protocols offers TLS 1.3 only in the
// row whose ServerArgs force it, so offering it means it was negotiated.
struct TKeylogCase {
  const char *Name;
  const char *ServerArgs;
  TScSSLProtocols Protocols;
  const char *Suite; // decrypt_records.py's name
};

// Returns the third field of the first keylog line whose label and hex client random both match,
// or an empty string when none does or the file can't be opened, which then fails the comparison.
std::string KeylogValue(const std::string &File, const std::string &Label, const std::string &ClientRandom) {
  std::ifstream f(File);
  std::string line;
  while (std::getline(f, line)) {
    auto fields = testing::SplitFields(line);
    if (fields.size() == 3 && fields[0] == Label && fields[1] == ClientRandom)
      return fields[2];
  }
  return std::string();
}

TEST(TlsClientKeylog, SecretsAndRecordsAgreeWithOpenssl) {
  testing::EnsureTlsStartup();
  testing::TTestRoots roots;
  const TKeylogCase cases[] = {
      {"tls13_aes128gcm", "-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256", Protocols({spTls12, spTls13}), "aes128gcm"},
      {"tls12_aes128gcm", "-tls1_2 -cipher ECDHE-RSA-AES128-GCM-SHA256", Protocols({spTls12}), "aes128gcm"},
      {"tls12_chacha20", "-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", Protocols({spTls12}), "chacha20"},
      {"tls12_cbc", "-tls1_2 -cipher ECDHE-RSA-AES128-SHA", Protocols({spTls12}), "aes128cbcsha"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The path carries the process id and is removed before each row, so a line left by an earlier
    // row can't be read.
    const std::string keylog = "/tmp/bc_tls_keylog_" + std::to_string(getpid()) + ".txt";
    unlink(keylog.c_str());
    TPeerProcess server("openssl s_server -accept 127.0.0.1:{port} -www -keylogfile " + keylog + " -cert " +
                        ServerData("rsa.pem") + " -key " + ServerData("rsa.key") + " " + c.ServerArgs);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.Port()));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    std::string sent;
    TSecureConnection connection;
    // Every outgoing byte is kept in sent, in the order written, before it goes to the socket; a
    // short send fails the assertion.
    connection.OnSendDataToTarget = [&](const TBytes &B, int O, int N) {
      sent.append(reinterpret_cast<const char *>(B.data()) + O, static_cast<size_t>(N));
      ASSERT_EQ(send(fd, B.data() + O, static_cast<size_t>(N), 0), N);
    };
    // recv's result is handed back as is: 0 once the server closes, negative on error.
    connection.OnReceiveDataFromSource = [&](TBytes &B, int O, int N) {
      return static_cast<int>(recv(fd, B.data() + O, static_cast<size_t>(N), 0));
    };
    TClientSetup setup;
    setup.Protocols = c.Protocols;
    setup.Apply(connection.GetOptions());
    connection.SetTimeout(5);
    connection.Connect(nullptr);
    connection.SetIsSecure(true);
    // Bytes written from here on are application records only, which is exactly what the TLS 1.3
    // branch decrypts.
    const size_t handshakeEnd = sent.size();
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    connection.WriteData(reinterpret_cast<const uint8_t *>(request.data()), 0, static_cast<int>(request.size()));
    uint8_t buf[16384];
    std::string page;
    // Reading runs until the server closes; an EScError raised there is swallowed, and the page
    // text is what gets checked.
    try {
      for (int n; (n = connection.ReadData(buf, 0, sizeof buf)) > 0;)
        page.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    } catch (const EScError &) {
    }
    EXPECT_NE(page.find("Verify return code"), std::string::npos);

    THandshakeLayer &layer = connection.GetController()->GetRecordLayer().GetHandshakeLayer();
    // Randoms is read as 64 bytes, client random then server random; the client random is what
    // every keylog line is keyed by.
    const std::string clientRandom = ToHex(layer.Randoms.Copy(0, 32));
    const std::string serverRandom = ToHex(layer.Randoms.Copy(32, 32));
    std::string secret, records;
    const bool tls13 = HasProtocol(c.Protocols, spTls13);
    if (tls13) {
      // The reference cast throws std::bad_cast if the protocol service is not the TLS 1.3 one.
      auto &ks = dynamic_cast<TTls13HandshakeProtocol &>(layer.GetProtocolService()).Schedule();
      secret = ToHex(ks.ClientApplicationTrafficSecret);
      EXPECT_EQ(secret, KeylogValue(keylog, "CLIENT_TRAFFIC_SECRET_0", clientRandom));
      EXPECT_EQ(ToHex(ks.ServerApplicationTrafficSecret), KeylogValue(keylog, "SERVER_TRAFFIC_SECRET_0", clientRandom));
      records = sent.substr(handshakeEnd);
    } else {
      secret = ToHex(layer.SessionInfo->GetMasterSecret());
      EXPECT_EQ(secret, KeylogValue(keylog, "CLIENT_RANDOM", clientRandom));
      size_t p = 0;
      // Walks the 5-byte record headers up to the first ChangeCipherSpec (type 20): a 200-byte
      // ClientHello record moves p from 0 to 205. Skipping that record's header and one-byte body
      // leaves the encrypted Finished and the request.
      while (p + 5 <= sent.size() && static_cast<uint8_t>(sent[p]) != 20)
        p += 5 + ((static_cast<uint8_t>(sent[p + 3]) << 8) | static_cast<uint8_t>(sent[p + 4]));
      records = sent.substr(p + 6);
    }
    TBytes recordBytes(reinterpret_cast<const uint8_t *>(records.data()), records.size());
    // The decryptor gets the version, suite, hex secret, both randoms and the hex records, and
    // must print exactly the request the client sent.
    const std::string plain = testing::RunCommand(
        "/usr/bin/python3 " + ServerData("../decrypt_records.py") + " " + (tls13 ? "1.3 " : "1.2 ") + c.Suite + " " +
        secret + " " + clientRandom + " " + serverRandom + " " + ToHex(recordBytes));
    EXPECT_EQ(plain, request);
    connection.Close();
    close(fd);
    unlink(keylog.c_str());
  }
}

} // namespace
} // namespace bigcommerce
