// The 47-row cipher-suite table and the static lookups over it.
#include "tls/cipher_suites.h"

#include "tls/legacy_suites.h"
#include "crypto/block_ciphers.h"
#include "crypto/cipher_rijndael.h"
#include "crypto/ec_curves.h"
#include "crypto/stream_ciphers.h"
#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// The rows other than the legacy ones (legacy_suites.cpp); the table is both sets by ordinal.
const TCipherSuiteRow MainRows[] = {
    {caNone, 0x0000, "NONE", scBase, cmCBC, 0, 0, haSHA1, 0},
    {caRSA_3DES_168_CBC_SHA, 0x000A, "RSA_3DES_168_CBC_SHA", sc3DES, cmCBC, 24, 8, haSHA1, SuiteS3_T12},
    {caRSA_AES_128_CBC_SHA, 0x002F, "RSA_AES_128_CBC_SHA", scAES, cmCBC, 16, 16, haSHA1, SuiteS3_T12},
    {caRSA_AES_256_CBC_SHA, 0x0035, "RSA_AES_256_CBC_SHA", scAES, cmCBC, 32, 16, haSHA1, SuiteS3_T12},
    {caRSA_AES_128_CBC_SHA256, 0x003C, "RSA_AES_128_CBC_SHA256", scAES, cmCBC, 16, 16, haSHA2_256, SuiteS3_T12},
    {caRSA_AES_256_CBC_SHA256, 0x003D, "RSA_AES_256_CBC_SHA256", scAES, cmCBC, 32, 16, haSHA2_256, SuiteS3_T12},
    {caRSA_AES_128_GCM_SHA256, 0x009C, "RSA_AES_128_GCM_SHA256", scAES, cmGCM, 16, 4, haSHA2_256, SuiteT12},
    {caRSA_AES_256_GCM_SHA384, 0x009D, "RSA_AES_256_GCM_SHA384", scAES, cmGCM, 32, 4, haSHA2_384, SuiteT12},
    {caDHE_RSA_3DES_168_CBC_SHA, 0x0016, "DHE_RSA_3DES_168_CBC_SHA", sc3DES, cmCBC, 24, 8, haSHA1, SuiteS3_T12},
    {caDHE_RSA_AES_128_CBC_SHA, 0x0033, "DHE_RSA_AES_128_CBC_SHA", scAES, cmCBC, 16, 16, haSHA1, SuiteS3_T12},
    {caDHE_RSA_AES_256_CBC_SHA, 0x0039, "DHE_RSA_AES_256_CBC_SHA", scAES, cmCBC, 32, 16, haSHA1, SuiteS3_T12},
    {caDHE_RSA_AES_128_CBC_SHA256, 0x0067, "DHE_RSA_AES_128_CBC_SHA256", scAES, cmCBC, 16, 16, haSHA2_256, SuiteS3_T12},
    {caDHE_RSA_AES_256_CBC_SHA256, 0x006B, "DHE_RSA_AES_256_CBC_SHA256", scAES, cmCBC, 32, 16, haSHA2_256, SuiteS3_T12},
    {caDHE_RSA_AES_128_GCM_SHA256, 0x009E, "DHE_RSA_AES_128_GCM_SHA256", scAES, cmGCM, 16, 4, haSHA2_256, SuiteT12},
    {caDHE_RSA_AES_256_GCM_SHA384, 0x009F, "DHE_RSA_AES_256_GCM_SHA384", scAES, cmGCM, 32, 4, haSHA2_384, SuiteT12},
    {caDHE_RSA_CHACHA20_POLY1305_SHA256, 0xCCAA, "DHE_RSA_CHACHA20_POLY1305_SHA256", scCC, cmGCM, 32, 12, haSHA2_256, SuiteT12},
    {caECDHE_RSA_3DES_168_CBC_SHA, 0xC012, "ECDHE_RSA_3DES_168_CBC_SHA", sc3DES, cmCBC, 24, 8, haSHA1, SuiteS3_T12},
    {caECDHE_RSA_AES_128_CBC_SHA, 0xC013, "ECDHE_RSA_AES_128_CBC_SHA", scAES, cmCBC, 16, 16, haSHA1, SuiteS3_T12},
    {caECDHE_RSA_AES_256_CBC_SHA, 0xC014, "ECDHE_RSA_AES_256_CBC_SHA", scAES, cmCBC, 32, 16, haSHA1, SuiteS3_T12},
    {caECDHE_RSA_AES_128_CBC_SHA256, 0xC027, "ECDHE_RSA_AES_128_CBC_SHA256", scAES, cmCBC, 16, 16, haSHA2_256, SuiteT10_T12},
    {caECDHE_RSA_AES_256_CBC_SHA384, 0xC028, "ECDHE_RSA_AES_256_CBC_SHA384", scAES, cmCBC, 32, 16, haSHA2_384, SuiteT10_T12},
    {caECDHE_RSA_AES_128_GCM_SHA256, 0xC02F, "ECDHE_RSA_AES_128_GCM_SHA256", scAES, cmGCM, 16, 4, haSHA2_256, SuiteT12},
    {caECDHE_RSA_AES_256_GCM_SHA384, 0xC030, "ECDHE_RSA_AES_256_GCM_SHA384", scAES, cmGCM, 32, 4, haSHA2_384, SuiteT12},
    {caECDHE_RSA_CHACHA20_POLY1305_SHA256, 0xCCA8, "ECDHE_RSA_CHACHA20_POLY1305_SHA256", scCC, cmGCM, 32, 12, haSHA2_256, SuiteT12},
    {caECDHE_ECDSA_3DES_168_CBC_SHA, 0xC008, "ECDHE_ECDSA_3DES_168_CBC_SHA", sc3DES, cmCBC, 24, 8, haSHA1, SuiteS3_T12},
    {caECDHE_ECDSA_AES_128_CBC_SHA, 0xC009, "ECDHE_ECDSA_AES_128_CBC_SHA", scAES, cmCBC, 16, 16, haSHA1, SuiteS3_T12},
    {caECDHE_ECDSA_AES_256_CBC_SHA, 0xC00A, "ECDHE_ECDSA_AES_256_CBC_SHA", scAES, cmCBC, 32, 16, haSHA1, SuiteS3_T12},
    {caECDHE_ECDSA_AES_128_CBC_SHA256, 0xC023, "ECDHE_ECDSA_AES_128_CBC_SHA256", scAES, cmCBC, 16, 16, haSHA2_256, SuiteT10_T12},
    {caECDHE_ECDSA_AES_256_CBC_SHA384, 0xC024, "ECDHE_ECDSA_AES_256_CBC_SHA384", scAES, cmCBC, 32, 16, haSHA2_384, SuiteT10_T12},
    {caECDHE_ECDSA_AES_128_GCM_SHA256, 0xC02B, "ECDHE_ECDSA_AES_128_GCM_SHA256", scAES, cmGCM, 16, 4, haSHA2_256, SuiteT12},
    {caECDHE_ECDSA_AES_256_GCM_SHA384, 0xC02C, "ECDHE_ECDSA_AES_256_GCM_SHA384", scAES, cmGCM, 32, 4, haSHA2_384, SuiteT12},
    {caECDHE_ECDSA_CHACHA20_POLY1305_SHA256, 0xCCA9, "ECDHE_ECDSA_CHACHA20_POLY1305_SHA256", scCC, cmGCM, 32, 12, haSHA2_256, SuiteT12},
    {caAES_128_GCM_SHA256, 0x1301, "AES_128_GCM_SHA256", scAES, cmGCM, 16, 12, haSHA2_256, SuiteT13},
    {caAES_256_GCM_SHA384, 0x1302, "AES_256_GCM_SHA384", scAES, cmGCM, 32, 12, haSHA2_384, SuiteT13},
    {caCHACHA20_POLY1305_SHA256, 0x1303, "CHACHA20_POLY1305_SHA256", scCC, cmGCM, 32, 12, haSHA2_256, SuiteT13},
};

// Maps a row's cipher tag to the class that CreateSuiteCipher instantiates. scBase, which is the
// tag of the caNone row, and any tag not listed fall through to the base class
// TSymmetricAlgorithm.
TSymmetricAlgorithmClass ClassOf(TSuiteCipher Cipher) {
  switch (Cipher) {
  case scAES:
    return TCipher_Rijndael::ClassInfo();
  case sc3DES:
    return TCipher_3DES::ClassInfo();
  case scDES:
    return TCipher_1DES::ClassInfo();
  case scRC4:
    return TCipher_RC4::ClassInfo();
  case scCC:
    return TCipher_Chacha20Poly1305::ClassInfo();
  default:
    return TSymmetricAlgorithm::ClassInfo();
  }
}

// The table by ordinal, put together once from the main rows and the legacy unit's rows; every
// ordinal has exactly one row.
struct TSuiteTable {
  // Zero-initialised, so a null pointer marks an ordinal that no unit has supplied yet. put relies
  // on this to detect a row given twice, and the final loop relies on it to detect a missing row.
  const TCipherSuiteRow *Rows[CipherAlgorithmCount] = {};
  // Params[i] is filled in the same step as Rows[i]. GetParams can therefore hand out a reference
  // without working out the cipher class again.
  TCipherSuiteParams Params[CipherAlgorithmCount];
  TSuiteTable() {
    auto put = [this](const TCipherSuiteRow &r) {
      // An Id past the end of the table, or one already filled, is an error in the row lists
      // themselves. It is raised on first use of the table instead of quietly overwriting a row.
      if (r.Id >= CipherAlgorithmCount || Rows[r.Id])
        throw EScError(seInternalError, "Assertion failed: cipher suite table row given twice");
      Rows[r.Id] = &r;
      Params[r.Id] = {ClassOf(r.Cipher), r.Mode, r.Key, r.IV, r.Hash, r.Protocols};
    };
    // Rows land by Id, so the order of the two lists does not change the result. It only decides
    // which list gets blamed for a duplicate: the one read second.
    for (const TCipherSuiteRow &r : MainRows)
      put(r);
    for (const TCipherSuiteRow &r : LegacySuiteRows())
      put(r);
    // After both lists are read, every ordinal must be filled. For example, an enum value added
    // without a row fails here.
    for (const TCipherSuiteRow *r : Rows)
      if (!r)
        throw EScError(seInternalError, "Assertion failed: cipher suite table row missing");
  }
};

// Built on the first call. C++ initialises a function-local static once even when several threads
// call at the same time. If the constructor throws, the next call tries again.
const TSuiteTable &Table() {
  static const TSuiteTable table;
  return table;
}

// This is the only range check on an ordinal. Every lookup that starts here raises
// seInvalidCipherAlgorithm for a value at or past CipherAlgorithmCount instead of reading out of
// bounds. Once Table() returns, the pointer is never null.
const TCipherSuiteRow &RowOf(TScSSLCipherAlgorithm Algorithm) {
  if (Algorithm >= CipherAlgorithmCount)
    throw EScError(seInvalidCipherAlgorithm);
  return *Table().Rows[Algorithm];
}

// ASCII-only case folding, as the identifier tables are compared.
bool SameAscii(const std::string &A, const std::string &B) {
  if (A.size() != B.size())
    return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char a = A[i], b = B[i];
    if (a >= 'a' && a <= 'z')
      a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z')
      b = static_cast<char>(b - 32);
    if (a != b)
      return false;
  }
  return true;
}

} // namespace

uint16_t TCipherSuites::CipherAlgorithmToCode(TScSSLCipherAlgorithm Algorithm) {
  return RowOf(Algorithm).Code;
}

const TCipherSuiteParams &TCipherSuites::GetParams(TScSSLCipherAlgorithm Algorithm) {
  // Called only for its range check; the row it returns is discarded.
  RowOf(Algorithm);
  return Table().Params[Algorithm];
}

TScKeyExchangeKind TCipherSuites::KeyExchangeOf(TScSSLCipherAlgorithm Algorithm) {
  // The kind comes from the ordinal's band: 1–6, 7–16, 17–25, 26–34, 35–43, then everything above.
  // For example, ordinal 20 passes the tests against 6 and 16 and stops at 25, giving kekDHE_RSA.
  // There is no range check, so an ordinal past the table also yields kekTls13.
  int n = Algorithm;
  if (n == 0)
    return kekNone;
  if (n <= 6)
    return kekAnonDH;
  if (n <= 16)
    return kekRSA;
  if (n <= 25)
    return kekDHE_RSA;
  if (n <= 34)
    return kekECDHE_RSA;
  if (n <= 43)
    return kekECDHE_ECDSA;
  return kekTls13;
}

bool TCipherSuites::IsUsableWith(TScSSLCipherAlgorithm Algorithm, TScSSLProtocol Protocol) {
  return HasProtocol(RowOf(Algorithm).Protocols, Protocol);
}

bool TCipherSuites::IsNegotiableWith(TScSSLCipherAlgorithm Algorithm, TScSSLProtocol Protocol) {
  // caNone is never negotiable, whatever its protocol mask says.
  if (Algorithm == caNone || !IsUsableWith(Algorithm, Protocol))
    return false;
  const TCipherSuiteParams &params = GetParams(Algorithm);
  // GCM rows also carry SHA-256 or SHA-384, so only CBC rows are restricted. For example,
  // ECDHE_RSA_AES_128_CBC_SHA256 is listed for TLS 1.0 to 1.2 but is refused for TLS 1.0 and 1.1.
  // ECDHE_RSA_AES_128_CBC_SHA keeps every version its mask names.
  const bool sha2Mac = params.Mode == cmCBC && (params.Hash == haSHA2_256 || params.Hash == haSHA2_384);
  return !sha2Mac || Protocol >= spTls12;
}

bool TCipherSuites::IsUsableUnder(TScSSLCipherAlgorithm Algorithm, TScSSLProtocols Set) {
  // True when the row's mask shares any bit with Set, that is, when at least one configured
  // version can carry the suite.
  return (RowOf(Algorithm).Protocols & Set) != 0;
}

TScSSLCipherAlgorithm TCipherSuites::CodeToCipherAlgorithm(uint16_t Code) {
  // A linear scan in ordinal order, so if two rows shared a code the lower ordinal would win.
  for (int i = 0; i < CipherAlgorithmCount; ++i)
    if (Table().Rows[i]->Code == Code)
      return static_cast<TScSSLCipherAlgorithm>(i);
  return caNone;
}

void TCipherSuites::WriteCipherCode(TScSSLCipherAlgorithm Algorithm, TBytes &Buffer, int Offset) {
  uint16_t code = RowOf(Algorithm).Code;
  // The algorithm is checked first through RowOf, so a bad ordinal raises seInvalidCipherAlgorithm
  // even when the buffer is too short. Negative offsets are rejected before the cast to size_t.
  // For example, a 5-byte buffer accepts Offset 3 (bytes 3 and 4) but not Offset 4.
  if (Offset < 0 || static_cast<size_t>(Offset) + 2 > Buffer.Length())
    throw EScError(seInvalidInputArgs);
  // Big-endian: code 0xC02F writes 0xC0 and then 0x2F.
  Buffer[static_cast<size_t>(Offset)] = static_cast<uint8_t>(code >> 8);
  Buffer[static_cast<size_t>(Offset) + 1] = static_cast<uint8_t>(code);
}

std::string TCipherSuites::CipherAlgorithmToName(TScSSLCipherAlgorithm Algorithm) {
  return RowOf(Algorithm).Name;
}

TScSSLCipherAlgorithm TCipherSuites::NameToCipherAlgorithm(const std::string &Name) {
  // Normalised on a copy. For example, "tls-ecdhe-rsa-with-aes-128-gcm-sha256" becomes
  // "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", then drops "WITH_" and the leading "TLS_" to match
  // the row name "ECDHE_RSA_AES_128_GCM_SHA256". A name already in table form passes through
  // unchanged.
  std::string s = Name;
  for (char &c : s) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    else if (c == '-')
      c = '_';
  }
  size_t with = s.find("WITH_");
  if (with != std::string::npos)
    s.erase(with, 5);
  if (s.rfind("TLS_", 0) == 0)
    s.erase(0, 4);
  for (int i = 0; i < CipherAlgorithmCount; ++i)
    if (SameAscii(s, Table().Rows[i]->Name))
      return static_cast<TScSSLCipherAlgorithm>(i);
  throw EScError(seInvalidCipherAlgorithm);
}

uint8_t TCipherSuites::CodeToSignatureScheme(uint16_t Code) {
  for (int i = 0; i < SignatureSchemeCount; ++i)
    if (SignatureSchemeInfo(static_cast<TScSSLSignatureScheme>(i)).Code == Code)
      return static_cast<uint8_t>(i);
  // 255 means that no scheme index from 0 to SignatureSchemeCount - 1 has this code.
  return 255;
}

TScKExNamedGroupType TCipherSuites::CodeToNamedCurve(uint16_t Code) {
  TScKExNamedGroupType group;
  // A code of a known finite-field group also fails here, because IsECGroup refuses it.
  if (TryCodeToNamedGroup(Code, group) && IsECGroup(group))
    return group;
  throw EScError(seInvalidEllipticCurveName);
}

TScECName TCipherSuites::OIdToECName(const std::string &OId) {
  // Scans the curves in index order and returns the first whose OId matches, ignoring ASCII case.
  for (int i = 0; i < ECCurveCount; ++i)
    if (SameAscii(OId, GetCurveInfo(static_cast<TScECName>(i)).OId))
      return static_cast<TScECName>(i);
  throw EScError(seUnknownEllipticCurveId);
}

std::string TCipherSuites::ECNameToOId(TScECName Curve) {
  return GetCurveInfo(Curve).OId;
}

TScECName TCipherSuites::SSHNameToECName(const std::string &Name) {
  for (int i = 0; i < ECCurveCount; ++i)
    if (SameAscii(Name, GetCurveInfo(static_cast<TScECName>(i)).SSHName))
      return static_cast<TScECName>(i);
  throw EScError(seUnknownEllipticCurveId);
}

std::string TCipherSuites::ECNameToSSHName(TScECName Curve) {
  return GetCurveInfo(Curve).SSHName;
}

TCipherSuite::~TCipherSuite() {
  // Only the nonces are wiped here. Any ciphers and MACs still owned are freed by their unique_ptr
  // members after this body runs.
  SecureZero(LocalIV);
  SecureZero(RemoteIV);
}

std::unique_ptr<TSymmetricAlgorithm> CreateSuiteCipher(const TCipherSuiteParams &Params) {
  // obj owns the new instance until the type check passes, so a class that is not a
  // TSymmetricAlgorithm is freed when the exception leaves.
  std::unique_ptr<TObject> obj(Params.CipherClass->Create());
  auto *cipher = dynamic_cast<TSymmetricAlgorithm *>(obj.get());
  if (!cipher)
    throw EScError(seInvalidCipherAlgorithm);
  // Released just before the same pointer goes to result, so the object ends up deleted exactly
  // once.
  obj.release();
  std::unique_ptr<TSymmetricAlgorithm> result(cipher);
  result->SetMode(Params.Mode);
  return result;
}

} // namespace bigcommerce
