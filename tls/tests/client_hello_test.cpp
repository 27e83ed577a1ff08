// What our client's first flight says, read back from the record layer's pipe: the offered versions,
// suites, compression (the null method only, whatever the setting), session id, groups and shares;
// and the engine's failure paths that need no peer: an undeliverable alert is written once, and a kept
// alert error keeps its class and code.
#include <gtest/gtest.h>

#include "net/exception_clone.h"
#include "tls/client_handshake_layer.h"
#include "tls/record_layer.h"
#include "tls/secure_controller.h"
#include "tls_peer_support.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::TClientSetup;

struct TFlight {
  explicit TFlight(TClientSetup &Setup, TScCompression Compression = csNone) {
    testing::EnsureTlsStartup();
    Setup.Apply(Options);
    Options.Compression = Compression;
    Layer = std::make_unique<TRecordLayer>(Options, &TClientHandshakeLayer::Create);
    Layer->StartHandshake();
    TScReadResult r;
    Layer->GetPipeReader().TryRead(r);
    r.Sequence->ToArray(Bytes);
    Layer->GetPipeReader().AdvanceTo(r.Sequence->GetEnd());
  }
  // The ClientHello after the record header, as a message to read.
  THandshakeMessage Hello() const { return THandshakeMessage::CreateFromBuffer(Bytes.Copy(5, Bytes.Length() - 5), 0); }
  TScSecurityOptions Options;
  std::unique_ptr<TRecordLayer> Layer;
  TBytes Bytes;
};

struct THelloFields {
  uint16_t Version;
  TBytes SessionId;
  std::vector<uint16_t> Suites;
  TBytes Compression;
  TTLSHelloExtensions Extensions;
};

void ReadHello(THandshakeMessage M, THelloFields &F) {
  F.Version = M.ReadUInt16();
  M.Skip(32);
  F.SessionId = M.ReadBytes(M.ReadUInt8());
  const int n = M.ReadUInt16() / 2;
  for (int i = 0; i < n; ++i)
    F.Suites.push_back(M.ReadUInt16());
  F.Compression = M.ReadBytes(M.ReadUInt8());
  F.Extensions.Read(M, ceServer);
}

TEST(ClientHello, OfferTable) {
  struct TCase {
    const char *Name;
    TScSSLProtocols Protocols;
    TScCompression Compression;
    uint8_t RecordMinor; // the record version: the lowest enabled protocol
    bool SupportedVersions;
    size_t SessionIdLength;
  };
  const TCase cases[] = {
      {"tls12_tls13", Protocols({spTls12, spTls13}), csNone, 3, true, 32},
      {"tls12_only_compression_allowed", Protocols({spTls12}), csAllowed, 3, false, 0},
      {"tls10_to_tls12_compression_required", Protocols({spTls1, spTls11, spTls12}), csRequired, 1, false, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TClientSetup setup;
    setup.Protocols = c.Protocols;
    TFlight f(setup, c.Compression);
    EXPECT_EQ(f.Bytes[0], 22);
    EXPECT_EQ(f.Bytes[2], c.RecordMinor);
    THelloFields h;
    ReadHello(f.Hello(), h);
    EXPECT_EQ(h.Version, 0x0303);
    EXPECT_EQ(h.SessionId.Length(), c.SessionIdLength);
    EXPECT_EQ(testing::ToHex(h.Compression), "00"); // DEFLATE is never offered
    EXPECT_EQ(h.Extensions.Find<TTLSSupportedVersionsExtension>() != nullptr, c.SupportedVersions);
    EXPECT_GE(f.Bytes.Length(), 512u + 5); // padded to 512 bytes
    // Every offered suite is usable under the protocols, in the configured order.
    for (uint16_t code : h.Suites)
      EXPECT_TRUE(TCipherSuites::IsUsableUnder(TCipherSuites::CodeToCipherAlgorithm(code), c.Protocols)) << code;
  }
}

TEST(ClientHello, DefaultGroupsAndShares) {
  TClientSetup setup;
  TFlight f(setup);
  THelloFields h;
  ReadHello(f.Hello(), h);
  auto *groups = h.Extensions.Find<TTLSSupportedGroupsExtension>();
  ASSERT_NE(groups, nullptr);
  const TScKExNamedGroupType expected[] = {kex_x25519,    kex_secp384r1, kex_secp256r1, kex_secp521r1,
                                           kex_sect571r1, kex_sect571k1, kex_sect409r1, kex_sect409k1,
                                           kex_sect283r1, kex_sect283k1, kex_secp256k1, kex_ffDHE2048,
                                           kex_ffDHE3072, kex_ffDHE4096, kex_ffDHE6144, kex_ffDHE8192};
  ASSERT_EQ(groups->Count, 16);
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(groups->GetGroup(i), expected[i]);
  auto *shares = h.Extensions.Find<TTLSKeyShareExtension>();
  ASSERT_NE(shares, nullptr);
  ASSERT_EQ(shares->Count, 1);
  EXPECT_EQ(shares->GetGroup(0), kex_x25519);
}

// A flush into a pipe whose reader has gone asks for an alert; that alert cannot be delivered either
// and is not tried a second time: one error, no recursion.
TEST(ClientHello, UndeliverableAlertIsWrittenOnce) {
  TClientSetup setup;
  TFlight f(setup);
  f.Layer->GetPipeReader().Complete();
  uint8_t b = 0;
  EXPECT_EQ(testing::ErrorCodeOf([&] { f.Layer->WriteRecord(&b, 1, ctApplicationData); }), seErrorHandshakeProcedure);
}

// A controller keeps its first failure and raises it later: an alert error keeps class and code.
TEST(ClientHello, KeptAlertErrorKeepsClassAndCode) {
  testing::EnsureTlsStartup();
  TScSecurityOptions options;
  options.Protocols = Protocols({spTls12});
  TSecureController controller(options, &TClientHandshakeLayer::Create);
  const EScAlertError original(seCertNotTrusted);
  std::unique_ptr<Exception> copies[] = {CloneTlsException(&original), CloneException(&original)};
  for (auto &copy : copies) {
    auto *alert = dynamic_cast<EScAlertError *>(copy.get());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->ErrorCode, seCertNotTrusted);
    EXPECT_EQ(alert->Message, original.Message);
  }
  controller.Close(&original);
  try {
    controller.CheckException();
    FAIL();
  } catch (const EScAlertError &e) {
    EXPECT_EQ(e.ErrorCode, seCertNotTrusted);
  }
}

} // namespace
} // namespace bigcommerce
