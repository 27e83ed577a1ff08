// Version, compression, content-type and handshake-type helpers, the user's suite list, and the
// RFC 7919 groups against the RFC's construction and openssl.
#include <gtest/gtest.h>

#include "testing/oracle.h"
#include "tls/tls_types.h"
#include "tls_test_support.h"

namespace bigcommerce {
namespace {

using testing::ErrorCodeOf;

// FindProtocol settles on a version from the set that is no higher than the one asked for, so TLS
// 1.1 falls back to TLS 1.0 and SSL 3.0 finds nothing; GetProtocol raises seNotAgreeOnProtocol in
// that case.
TEST(TlsTypes, ProtocolVersionHelpers) {
  TScSSLProtocol chosen;
  EXPECT_TRUE(TScSSLVersionHelper::FindProtocol(Protocols({spTls1, spTls12}), spTls11, chosen));
  EXPECT_EQ(chosen, spTls1);
  EXPECT_FALSE(TScSSLVersionHelper::FindProtocol(Protocols({spTls1, spTls12}), spSsl3, chosen));
  EXPECT_EQ(TScSSLVersionHelper::GetProtocol(Protocols({spTls12, spTls13}), spTls13), spTls13);
  EXPECT_EQ(ErrorCodeOf([] { TScSSLVersionHelper::GetProtocol(Protocols({spTls13}), spTls12); }),
            seNotAgreeOnProtocol);
  // Version bytes above the known ones map to TLS 1.2, and {2,0} maps down to SSL 3.0.
  EXPECT_EQ(TScSSLVersionHelper::VersionToProtocol({3, 4}), spTls12);
  EXPECT_EQ(TScSSLVersionHelper::VersionToProtocol({3, 2}), spTls11);
  EXPECT_EQ(TScSSLVersionHelper::VersionToProtocol({3, 0}), spSsl3);
  EXPECT_EQ(TScSSLVersionHelper::VersionToProtocol({2, 0}), spSsl3);
  EXPECT_EQ(TScSSLVersionHelper::ProtocolToVersion(spTls13).Minor, 3);
  EXPECT_EQ(TScSSLVersionHelper::ProtocolToVersion(spTls1).Minor, 1);
  // An empty set gives SSL 3.0 as both its lowest and its highest version.
  EXPECT_EQ(TScSSLVersionHelper::GetMinProtocol(0), spSsl3);
  EXPECT_EQ(TScSSLVersionHelper::GetMaxProtocol(0), spSsl3);
  EXPECT_EQ(TScSSLVersionHelper::GetMinProtocol(Protocols({spTls11, spTls13})), spTls11);
  EXPECT_EQ(TScSSLVersionHelper::GetMaxProtocol(Protocols({spTls11, spTls13})), spTls13);
}

TEST(TlsTypes, CompressionContentAndHandshakeCodes) {
  // csRequired offers method 1 after method 0, while csNone offers only 0; method 2 matches
  // neither and raises.
  EXPECT_EQ(testing::ToHex(TScCompressionHelper::GetCompressionMethods(csRequired)), "0001");
  EXPECT_EQ(testing::ToHex(TScCompressionHelper::GetCompressionMethods(csNone)), "00");
  EXPECT_EQ(TScCompressionHelper::MethodToCompression(1), csRequired);
  EXPECT_EQ(ErrorCodeOf([] { TScCompressionHelper::MethodToCompression(2); }), seInvalidCompressionAlgorithm);
  EXPECT_EQ(TScLayersHelper::ContentTypeFromByte(22), ctHandshake);
  // Unassigned bytes come back as ctUnknown or htNothing rather than raising, while 202 and 254
  // map to the library's own types.
  EXPECT_EQ(TScLayersHelper::ContentTypeFromByte(25), ctUnknown);
  EXPECT_EQ(TScLayersHelper::HandshakeTypeFromByte(3), htNothing);
  EXPECT_EQ(TScLayersHelper::HandshakeTypeFromByte(202), htShuttdownRecv);
  EXPECT_EQ(TScLayersHelper::HandshakeTypeFromByte(254), htMessageHash);
  EXPECT_EQ(TScLayersHelper::HandshakeTypeFromByte(255), htNothing);
  // The alert level is fixed per description: an expired certificate is a warning, and
  // close_notify here is fatal.
  EXPECT_EQ(AlertLevelOf(adCertificateExpired), alWarning);
  EXPECT_EQ(AlertLevelOf(adCloseNotify), alFatal);
  EXPECT_EQ(AlertLevelOf(adDecodeError), alFatal);
}

TEST(TlsTypes, CipherSuiteCollectionShowsNames) {
  TScSSLCipherSuites suites;
  suites.Add(caECDHE_RSA_AES_128_GCM_SHA256);
  // The base class's Add yields an empty item; SetDisplayName then trims the blanks and takes the
  // TLS_ form of the name, and GetCipherAlgorithms keeps the order of insertion.
  auto *item = static_cast<TScSSLCipherSuiteItem *>(suites.TScCollection::Add());
  item->SetDisplayName("  TLS_AES_256_GCM_SHA384 ");
  EXPECT_EQ(item->CipherAlgorithm, caAES_256_GCM_SHA384);
  EXPECT_EQ(suites.Items(0)->DisplayName(), "ECDHE_RSA_AES_128_GCM_SHA256");
  auto list = suites.GetCipherAlgorithms();
  ASSERT_EQ(list.Length(), 2u);
  EXPECT_EQ(list[1], caAES_256_GCM_SHA384);
  EXPECT_EQ(ErrorCodeOf([&] { item->SetDisplayName("nonsense"); }), seInvalidCipherAlgorithm);
}

// RFC 7919 appendix A: p = 2^b - 2^(b-64) + {[2^(b-130) e] + X} * 2^64 - 1, with e computed here to
// enough digits, and X the published offset of each group.
std::string RfcPrimeHex(int Bits) {
  // The script sums 1/k! for k below 1200 at 3000 digits, which is enough for the integer part of
  // 2^(b-130)·e when b is 8192; it prints p in uppercase hex with no prefix.
  static const char *script = R"(
import sys
from decimal import Decimal, getcontext
b = int(sys.argv[1])
getcontext().prec = 3000
e = Decimal(0); f = Decimal(1)
for k in range(0, 1200):
    if k: f *= k
    e += Decimal(1) / f
X = {2048: 560316, 3072: 2625351, 4096: 5736041, 6144: 15705020, 8192: 10965728}[b]
p = 2**b - 2**(b - 64) + (int(Decimal(2)**(b - 130) * e) + X) * 2**64 - 1
print('%X' % p)
)";
  return testing::Lines(testing::RunPython(script, std::to_string(Bits)))[0];
}

std::string OpensslPrimeHex(int Bits) {
  // asn1parse prints the SEQUENCE first and then the prime as an INTEGER, whose hex follows the
  // last colon of that second line.
  std::string out = testing::RunCommand("(openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe" +
                                        std::to_string(Bits) + " | openssl asn1parse)");
  auto lines = testing::Lines(out);
  std::string line = lines.at(1);
  return line.substr(line.rfind(':') + 1);
}

TEST(TlsTypes, FiniteFieldPrimesAreThoseOfTheRfcAndOpenssl) {
  testing::EnsureTlsStartup();
  const int bits[5] = {2048, 3072, 4096, 6144, 8192};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(bits[i]);
    const TBigInteger &p = FFDHE_PRIME(static_cast<TScFiniteFieldGroupType>(i));
    EXPECT_EQ(p.BitCount(), bits[i]);
    std::string ours = testing::ToHex(p.GetBytes());
    // ToHex writes lowercase, so the text is uppercased to match both the script's %X and
    // asn1parse.
    for (char &c : ours)
      c = static_cast<char>(toupper(c));
    EXPECT_EQ(ours, RfcPrimeHex(bits[i]));
    EXPECT_EQ(ours, OpensslPrimeHex(bits[i]));
  }
  EXPECT_TRUE(FFDHEGenerator().Equals(TBigInteger::CreateFromInt64(2)));
  // Index 5 lies past the five groups; the test requires the base Exception rather than EScError,
  // with the bad value in its message.
  try {
    FFDHE_PRIME(static_cast<TScFiniteFieldGroupType>(5));
    FAIL();
  } catch (const EScError &) {
    FAIL() << "not the base exception class";
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Internal error in FFDHE_PRIME.\r\nInvalid FFGType: 5");
  }
}

TEST(TlsTypes, NamedGroupCodes) {
  // The finite-field codes start at 0x0100, so ffdhe8192 is 0x0104 (260); 0x0A0A is no group, and
  // the lookup reports false.
  EXPECT_EQ(NamedGroupCode(kex_x25519), 29);
  EXPECT_EQ(NamedGroupCode(kex_ffDHE8192), 260);
  TScKExNamedGroupType g;
  EXPECT_TRUE(TryCodeToNamedGroup(0x0100, g));
  EXPECT_EQ(g, kex_ffDHE2048);
  EXPECT_FALSE(TryCodeToNamedGroup(0x0A0A, g));
}

} // namespace
} // namespace bigcommerce
