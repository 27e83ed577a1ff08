// The legacy suite rows and the questions about them.
#include "tls/legacy_suites.h"

namespace bigcommerce {

namespace {
// The RC4 rows carry cmECB and a 0 in the column where the CBC rows carry 8 or 16.
const TCipherSuiteRow Rows[] = {
    {caAnon_RC4_128_MD5, 0x0018, "ANON_RC4_128_MD5", scRC4, cmECB, 16, 0, haMD5, SuiteS3_T10},
    {caAnon_3DES_168_CBC_SHA, 0x001B, "ANON_3DES_168_CBC_SHA", sc3DES, cmCBC, 24, 8, haSHA1, SuiteS3_T12},
    {caAnon_AES_128_CBC_SHA, 0x0034, "ANON_AES_128_CBC_SHA", scAES, cmCBC, 16, 16, haSHA1, SuiteS3_T12},
    {caAnon_AES_256_CBC_SHA, 0x003A, "ANON_AES_256_CBC_SHA", scAES, cmCBC, 32, 16, haSHA1, SuiteS3_T12},
    {caAnon_AES_128_CBC_SHA256, 0x006C, "ANON_AES_128_CBC_SHA256", scAES, cmCBC, 16, 16, haSHA2_256, SuiteS3_T12},
    {caAnon_AES_256_CBC_SHA256, 0x006D, "ANON_AES_256_CBC_SHA256", scAES, cmCBC, 32, 16, haSHA2_256, SuiteS3_T12},
    {caRSA_RC4_128_MD5, 0x0004, "RSA_RC4_128_MD5", scRC4, cmECB, 16, 0, haMD5, SuiteS3_T10},
    {caRSA_RC4_128_SHA, 0x0005, "RSA_RC4_128_SHA", scRC4, cmECB, 16, 0, haSHA1, SuiteS3_T10},
    {caRSA_DES_56_CBC_SHA, 0x0009, "RSA_DES_56_CBC_SHA", scDES, cmCBC, 8, 8, haSHA1, SuiteS3_T11},
    {caDHE_RSA_DES_56_CBC_SHA, 0x0015, "DHE_RSA_DES_56_CBC_SHA", scDES, cmCBC, 8, 8, haSHA1, SuiteS3_T11},
    {caECDHE_RSA_RC4_128_SHA, 0xC011, "ECDHE_RSA_RC4_128_SHA", scRC4, cmECB, 16, 0, haSHA1, SuiteS3_T10},
    {caECDHE_ECDSA_RC4_128_SHA, 0xC007, "ECDHE_ECDSA_RC4_128_SHA", scRC4, cmECB, 16, 0, haSHA1, SuiteS3_T10},
};
} // namespace

// The span views the static array above, so it stays valid for the whole program.
std::span<const TCipherSuiteRow> LegacySuiteRows() {
  return Rows;
}

// A linear scan over the twelve rows; any value not listed, including an out-of-range one, gives
// false.
bool IsLegacySuite(TScSSLCipherAlgorithm Suite) {
  for (const TCipherSuiteRow &r : Rows)
    if (r.Id == Suite)
      return true;
  return false;
}

// Every enum value from 0 to CipherAlgorithmCount - 1 is tested in turn, so the result follows
// enum order, and the work is CipherAlgorithmCount times the row scan.
std::vector<TScSSLCipherAlgorithm> LegacyCipherSuites() {
  std::vector<TScSSLCipherAlgorithm> result;
  for (int i = 0; i < CipherAlgorithmCount; ++i)
    if (IsLegacySuite(static_cast<TScSSLCipherAlgorithm>(i)))
      result.push_back(static_cast<TScSSLCipherAlgorithm>(i));
  return result;
}

// This depends on the key exchange that TCipherSuites reports, not on this table, so any anonymous
// DH suite counts, legacy or not.
bool IsAnonymousSuite(TScSSLCipherAlgorithm Suite) {
  return TCipherSuites::KeyExchangeOf(Suite) == kekAnonDH;
}

} // namespace bigcommerce
