// The registry's tables, one row per enumeration value, and the lookups over them.
#include "crypto/cipher_factory.h"

#include <iterator>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_rijndael.h"
#include "crypto/hmac.h"
#include "crypto/stream_ciphers.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Extension names carry the domain of the SSH implementation that defined the algorithm.
#define SSH_EXT(local) local "@openssh.com"

// A row's index is its TScSymmetricAlgorithm value: RowOf indexes by the value and FindValue casts
// the index back to it.
struct CipherRow {
  const char *SSHName;
  TSymmetricAlgorithmClass (*Class)();
  TCipherMode Mode;
  int KeySize, BlockSize, IVSize;
  const char *OId; // PBES2 identifier, or empty
};

// The row order fixes the enumeration mapping, so inserting or reordering rows changes which
// algorithm each value means.
const CipherRow CipherRows[] = {
    {"aes256-ctr", TCipher_Rijndael::ClassInfo, cmCTR, 32, 16, 16, ""},
    {"aes192-ctr", TCipher_Rijndael::ClassInfo, cmCTR, 24, 16, 16, ""},
    {"aes128-ctr", TCipher_Rijndael::ClassInfo, cmCTR, 16, 16, 16, ""},
    {SSH_EXT("aes256-gcm"), TCipher_Rijndael::ClassInfo, cmGCM, 32, 16, 12, ""},
    {SSH_EXT("aes128-gcm"), TCipher_Rijndael::ClassInfo, cmGCM, 16, 16, 12, ""},
    {"aes256-cbc", TCipher_Rijndael::ClassInfo, cmCBC, 32, 16, 16, "2.16.840.1.101.3.4.1.42"},
    {"aes192-cbc", TCipher_Rijndael::ClassInfo, cmCBC, 24, 16, 16, "2.16.840.1.101.3.4.1.22"},
    {"aes128-cbc", TCipher_Rijndael::ClassInfo, cmCBC, 16, 16, 16, "2.16.840.1.101.3.4.1.2"},
    {SSH_EXT("chacha20-poly1305"), TCipher_Chacha20Poly1305::ClassInfo, cmCTR, 32, 64, 12, ""},
    {"blowfish-ctr", TCipher_Blowfish::ClassInfo, cmCTR, 32, 8, 8, ""},
    {"blowfish-cbc", TCipher_Blowfish::ClassInfo, cmCBC, 16, 8, 8, ""},
    {"cast128-cbc", TCipher_Cast128::ClassInfo, cmCBC, 16, 8, 8, ""},
    {"3des-ctr", TCipher_3DES::ClassInfo, cmCTR, 24, 8, 8, ""},
    {"3des-cbc", TCipher_3DES::ClassInfo, cmCBC, 24, 8, 8, "1.2.840.113549.3.7"},
};

// Indexed by TScSymmetricAlgorithmEx. Three consecutive values create the same Rijndael class, and
// CreateCipherEx sets only the mode, not the key.
TSymmetricAlgorithmClass (*const CipherExClasses[])() = {
    TCipher_1DES::ClassInfo,     TCipher_3DES::ClassInfo,     TCipher_Blowfish::ClassInfo,
    TCipher_Rijndael::ClassInfo, TCipher_Rijndael::ClassInfo, TCipher_Rijndael::ClassInfo,
    TCipher_Cast128::ClassInfo,  TCipher_RC2::ClassInfo,      TCipher_RC4::ClassInfo,
};

// Row index equals the TScHashAlgorithm value; row 0 is the NONE entry.
struct HashRow {
  THashAlgorithmClass (*Class)(); // null for haNone
  const char *Name;
  const char *OId;
};

// Row 0 has an empty OID, so an exact search for an empty OID matches it.
const HashRow HashRows[] = {
    {nullptr, "NONE", ""},
    {THash_SHA1::ClassInfo, "SHA1", "1.3.14.3.2.26"},
    {THash_SHA2_256::ClassInfo, "SHA256", "2.16.840.1.101.3.4.2.1"},
    {THash_SHA2_512::ClassInfo, "SHA512", "2.16.840.1.101.3.4.2.3"},
    {THash_SHA2_224::ClassInfo, "SHA224", "2.16.840.1.101.3.4.2.4"},
    {THash_SHA2_384::ClassInfo, "SHA384", "2.16.840.1.101.3.4.2.2"},
    {THash_MD5::ClassInfo, "MD5", "1.2.840.113549.2.5"},
    {THash_MD4::ClassInfo, "MD4", "1.2.840.113549.2.4"},
    {THash_MD2::ClassInfo, "MD2", "1.2.840.113549.2.2"},
};

// Rows index by TScHMACAlgorithm; each names the hash that the HMAC is built on.
struct HMACRow {
  const char *SSHName;
  TScHashAlgorithm Hash;
};

// The etm names map to the same hash as the plain names, so class and size lookups treat them
// alike.
const HMACRow HMACRows[] = {
    {"hmac-sha2-256", haSHA2_256},
    {"hmac-sha2-512", haSHA2_512},
    {"hmac-sha2-224", haSHA2_224},
    {"hmac-sha2-384", haSHA2_384},
    {SSH_EXT("hmac-sha2-256-etm"), haSHA2_256},
    {SSH_EXT("hmac-sha2-512-etm"), haSHA2_512},
    {SSH_EXT("hmac-sha2-224-etm"), haSHA2_224},
    {SSH_EXT("hmac-sha2-384-etm"), haSHA2_384},
    {"hmac-sha1", haSHA1},
    {SSH_EXT("hmac-sha1-etm"), haSHA1},
    {"hmac-md5", haMD5},
};

// Indexed by TScCompressionAlgorithm, in the same way as the other tables.
const char *const CompressionNames[] = {"none", "zlib", SSH_EXT("zlib")};

// The Curve25519 exchange is offered under its RFC 8731 name and its earlier extension name.
const char *const Curve25519ExtensionName = "curve25519-sha256@libssh.org";

// Index equals the TScKeyExchangeAlgorithm value; the Curve25519 extension name is handled
// separately.
const char *const KeyExchangeNames[] = {
    "curve25519-sha256",
    "ecdh-sha2-nistp521",
    "ecdh-sha2-nistp384",
    "ecdh-sha2-nistp256",
    "diffie-hellman-group-exchange-sha256",
    "diffie-hellman-group16-sha512",
    "diffie-hellman-group18-sha512",
    "diffie-hellman-group14-sha256",
    "diffie-hellman-group14-sha1",
    "diffie-hellman-group1-sha1",
    "diffie-hellman-group-exchange-sha1",
};

// HostKeyAlgorithms is a comma-separated list of the host key names offered for the algorithm.
struct AsymmetricRow {
  const char *Name, *SSHName, *HostKeyAlgorithms;
};

const AsymmetricRow AsymmetricRows[] = {
    {"DSA", "ssh-dss", "ssh-dss"},
    {"RSA", "ssh-rsa", "rsa-sha2-256,rsa-sha2-512,ssh-rsa"},
    {"EC", "ecdsa", "ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,ssh-ed25519"},
};

// Row index is the TScSignatureAlgorithm value; Hash is the digest the signature OID implies.
struct SignatureRow {
  const char *OId;
  TScHashAlgorithm Hash;
};

// The ECDSA rows report no digest: callers take the digest of an EC signature from the key.
const SignatureRow SignatureRows[] = {
    {"", haNone},
    {"1.2.840.113549.1.1.1", haNone},
    {"1.2.840.113549.1.1.10", haNone},
    {"1.2.840.113549.1.1.5", haSHA1},
    {"1.2.840.113549.1.1.11", haSHA2_256},
    {"1.2.840.113549.1.1.14", haSHA2_224},
    {"1.2.840.113549.1.1.13", haSHA2_512},
    {"1.2.840.113549.1.1.12", haSHA2_384},
    {"1.2.840.113549.1.1.4", haMD5},
    {"1.2.840.113549.1.1.3", haMD4},
    {"1.2.840.113549.1.1.2", haMD2},
    {"1.2.840.10040.4.1", haNone},
    {"1.2.840.10040.4.3", haSHA1},
    {"2.16.840.1.101.3.4.3.2", haSHA2_256},
    {"2.16.840.1.101.3.4.3.1", haSHA2_224},
    {"1.2.840.10045.4.1", haNone},
    {"1.2.840.10045.4.3.1", haNone},
    {"1.2.840.10045.4.3.2", haNone},
    {"1.2.840.10045.4.3.3", haNone},
    {"1.2.840.10045.4.3.4", haNone},
};

#undef SSH_EXT

// The row of an enumeration value, or the error when the value lies outside the table.
template <class Row, size_t N> const Row &RowOf(const Row (&Table)[N], int Value, TScErrorCode Error) {
  // Negative values and values at or past the table end raise Error instead of reading outside the
  // array.
  if (Value < 0 || static_cast<size_t>(Value) >= N)
    throw EScError(Error);
  return Table[Value];
}

// The index of the first row whose text matches, or -1; names fold ASCII case, OIDs do not.
template <class Row, size_t N, class Field>
int FindRow(const Row (&Table)[N], const std::string &Text, Field &&TextOf, bool FoldCase) {
  // A linear search where the first match wins. Many cipher rows share the empty OID, so an empty
  // search text would match row 0.
  for (size_t i = 0; i < N; ++i) {
    const char *text = TextOf(Table[i]);
    if (FoldCase ? SameText(Text, text) : Text == text)
      return static_cast<int>(i);
  }
  return -1;
}

// The enumeration value of the first matching row; no match raises Error.
template <class E, class Row, size_t N, class Field>
E FindValue(const Row (&Table)[N], const std::string &Text, Field &&TextOf, bool FoldCase,
            TScErrorCode Error) {
  // The index is converted straight to the enumeration, which relies on row order matching
  // enumeration order.
  int i = FindRow(Table, Text, TextOf, FoldCase);
  if (i < 0)
    throw EScError(Error);
  return static_cast<E>(i);
}

// Also rejects the NONE row, whose class is null.
const HashRow &HashRowWithClass(TScHashAlgorithm Algorithm) {
  const HashRow &row = RowOf(HashRows, Algorithm, seInvalidHashAlgorithm);
  if (!row.Class)
    throw EScError(seInvalidHashAlgorithm);
  return row;
}

} // namespace

std::unique_ptr<TSymmetricAlgorithm> CipherFactory::CreateCipher(TScSymmetricAlgorithm Algorithm,
                                                                 const TBytes &Key, const TBytes &IV) {
  // The table lookup throws before any object is created. The mode is set before the key and IV.
  const CipherRow &row = RowOf(CipherRows, Algorithm, seInvalidCipherAlgorithm);
  auto cipher = NewSymmetricAlgorithm(row.Class());
  cipher->SetMode(row.Mode);
  cipher->SetKey(Key);
  cipher->SetIV(IV);
  return cipher;
}

std::unique_ptr<TSymmetricAlgorithm> CipherFactory::CreateCipherEx(TScSymmetricAlgorithmEx Algorithm,
                                                                   TCipherMode Mode) {
  // Raises seInvalidCipherAlgorithm for values outside the class table. The caller must set the
  // key.
  auto cipher = NewSymmetricAlgorithm(RowOf(CipherExClasses, Algorithm, seInvalidCipherAlgorithm)());
  cipher->SetMode(Mode);
  return cipher;
}

std::unique_ptr<THashAlgorithm> CipherFactory::CreateHash(TScHashAlgorithm Algorithm) {
  // Inherits GetHashClass's rejection of haNone.
  return NewHashAlgorithm(GetHashClass(Algorithm));
}

THashAlgorithmClass CipherFactory::GetHashClass(TScHashAlgorithm Algorithm) {
  // The row's function returns the hash class; haNone never gets this far.
  return HashRowWithClass(Algorithm).Class();
}

TInterfacePtr<IHashTransform> CipherFactory::CreateHMAC(TScHMACAlgorithm Algorithm, const TBytes &Key) {
  // Validates the HMAC value first, then resolves the hash class, which raises for haNone; the
  // returned pointer owns the new THMAC.
  const HMACRow &row = RowOf(HMACRows, Algorithm, seInvalidHashAlgorithm);
  return TInterfacePtr<IHashTransform>(new THMAC(GetHashClass(row.Hash), Key));
}

// The key size in bytes, taken from the row.
int CipherFactory::GetCipherKeySize(TScSymmetricAlgorithm Algorithm) {
  return RowOf(CipherRows, Algorithm, seInvalidCipherAlgorithm).KeySize;
}

// The block size in bytes, taken from the row.
int CipherFactory::GetCipherBlockSize(TScSymmetricAlgorithm Algorithm) {
  return RowOf(CipherRows, Algorithm, seInvalidCipherAlgorithm).BlockSize;
}

// The IV size in bytes, taken from the row.
int CipherFactory::GetCipherIVSize(TScSymmetricAlgorithm Algorithm) {
  return RowOf(CipherRows, Algorithm, seInvalidCipherAlgorithm).IVSize;
}

// Creates a hash object only to read its size. haNone gives 0 instead of raising.
int CipherFactory::GetHashSize(TScHashAlgorithm Algorithm) {
  const HashRow &row = RowOf(HashRows, Algorithm, seInvalidHashAlgorithm);
  return row.Class ? NewHashAlgorithm(row.Class())->GetClassHashSize() : 0;
}

// The HMAC's size is the size of its underlying hash.
int CipherFactory::GetHMACHashSize(TScHMACAlgorithm Algorithm) {
  return GetHashSize(RowOf(HMACRows, Algorithm, seInvalidHashAlgorithm).Hash);
}

// Returns the row's SSH name, or raises for an invalid value.
std::string CipherFactory::SymmetricAlgorithmToSSHName(TScSymmetricAlgorithm Algorithm) {
  return RowOf(CipherRows, Algorithm, seInvalidCipherAlgorithm).SSHName;
}

TScSymmetricAlgorithm CipherFactory::SSHNameToSymmetricAlgorithm(const std::string &Name) {
  // Matching ignores ASCII case.
  return FindValue<TScSymmetricAlgorithm>(
      CipherRows, Name, [](const CipherRow &r) { return r.SSHName; }, true, seInvalidCipherAlgorithm);
}

// Returns the row's SSH name, or raises for an invalid value.
std::string CipherFactory::HMACAlgorithmToSSHName(TScHMACAlgorithm Algorithm) {
  return RowOf(HMACRows, Algorithm, seInvalidHashAlgorithm).SSHName;
}

TScHMACAlgorithm CipherFactory::SSHNameToHMACAlgorithm(const std::string &Name) {
  // Matching ignores ASCII case.
  return FindValue<TScHMACAlgorithm>(
      HMACRows, Name, [](const HMACRow &r) { return r.SSHName; }, true, seInvalidHashAlgorithm);
}

std::string CipherFactory::CompressionAlgorithmToSSHName(TScCompressionAlgorithm Algorithm) {
  // Returns the compression name; an unknown value raises.
  return RowOf(CompressionNames, Algorithm, seInvalidCompressionAlgorithm);
}

TScCompressionAlgorithm CipherFactory::SSHNameToCompressionAlgorithm(const std::string &Name) {
  // Matching ignores ASCII case; an unknown name raises seInvalidCompressionAlgorithm.
  return FindValue<TScCompressionAlgorithm>(
      CompressionNames, Name, [](const char *n) { return n; }, true, seInvalidCompressionAlgorithm);
}

std::string CipherFactory::KeyExchangeAlgorithmToSSHName(TScKeyExchangeAlgorithm Algorithm) {
  std::string name = RowOf(KeyExchangeNames, Algorithm, seInvalidKeyExchangeAlgorithm);
  if (Algorithm == keCurve25519Sha256)
    name += std::string(",") + Curve25519ExtensionName;
  return name;
}

TScKeyExchangeAlgorithm CipherFactory::SSHNameToKeyExchangeAlgorithm(const std::string &Name) {
  // The extension name has no table row, so it is checked first.
  if (SameText(Name, Curve25519ExtensionName))
    return keCurve25519Sha256;
  return FindValue<TScKeyExchangeAlgorithm>(
      KeyExchangeNames, Name, [](const char *n) { return n; }, true, seInvalidKeyExchangeAlgorithm);
}

std::string CipherFactory::AsymmetricAlgorithmToName(TScAsymmetricAlgorithm Algorithm) {
  // Returns the table name (DSA, RSA or EC), not the SSH name.
  return RowOf(AsymmetricRows, Algorithm, seInvalidPublicKeyAlgorithm).Name;
}

TScAsymmetricAlgorithm CipherFactory::NameToAsymmetricAlgorithm(const std::string &Name) {
  // Matches the table names, ignoring case; SSH names are not accepted here.
  return FindValue<TScAsymmetricAlgorithm>(
      AsymmetricRows, Name, [](const AsymmetricRow &r) { return r.Name; }, true, seInvalidPublicKeyAlgorithm);
}

std::string CipherFactory::AsymmetricAlgorithmToSSHName(TScAsymmetricAlgorithm Algorithm) {
  // EC gives the generic ecdsa; GetSSHKeyTypeName builds the full name for a curve.
  return RowOf(AsymmetricRows, Algorithm, seInvalidPublicKeyAlgorithm).SSHName;
}

std::string CipherFactory::GetSSHHostKeyAlgorithms(TScAsymmetricAlgorithm Algorithm) {
  // Returns the whole comma-separated list for the algorithm.
  return RowOf(AsymmetricRows, Algorithm, seInvalidPublicKeyAlgorithm).HostKeyAlgorithms;
}

std::string CipherFactory::HashAlgorithmToName(TScHashAlgorithm Algorithm) {
  // Returns the hash's table name; haNone gives NONE.
  return RowOf(HashRows, Algorithm, seInvalidHashAlgorithm).Name;
}

TScHashAlgorithm CipherFactory::NameToHashAlgorithm(const std::string &Name) {
  // Matching ignores ASCII case.
  return FindValue<TScHashAlgorithm>(
      HashRows, Name, [](const HashRow &r) { return r.Name; }, true, seInvalidHashAlgorithm);
}

std::string CipherFactory::HashAlgorithmToOid(TScHashAlgorithm Algorithm) {
  // haNone is rejected explicitly because its row's OID is empty.
  if (Algorithm == haNone)
    throw EScError(seUnknownHashAlgorithm);
  return RowOf(HashRows, Algorithm, seUnknownHashAlgorithm).OId;
}

TScHashAlgorithm CipherFactory::OidToHashAlgorithm(const std::string &OId) {
  // OIDs are compared exactly; an empty OID matches the NONE row.
  return FindValue<TScHashAlgorithm>(
      HashRows, OId, [](const HashRow &r) { return r.OId; }, false, seUnknownHashAlgorithm);
}

std::string CipherFactory::SignatureAlgorithmToOid(TScSignatureAlgorithm Algorithm) {
  // saUnknown is rejected before the table lookup.
  if (Algorithm == saUnknown)
    throw EScError(seUnknownSignatureAlgorithm);
  return RowOf(SignatureRows, Algorithm, seUnknownSignatureAlgorithm).OId;
}

TScSignatureAlgorithm CipherFactory::OidToSignatureAlgorithm(const std::string &OId) {
  // Compared exactly; an empty OID matches row 0.
  return FindValue<TScSignatureAlgorithm>(
      SignatureRows, OId, [](const SignatureRow &r) { return r.OId; }, false, seUnknownSignatureAlgorithm);
}

std::string CipherFactory::CipherAlgorithmToOid(TScSymmetricAlgorithm Algorithm) {
  const CipherRow &row = RowOf(CipherRows, Algorithm, seCipherNotSupported);
  // Ciphers with no PBES2 identifier, such as the CTR and GCM rows, raise seCipherNotSupported.
  if (!*row.OId)
    throw EScError(seCipherNotSupported);
  return row.OId;
}

TScSymmetricAlgorithm CipherFactory::OidToCipherAlgorithm(const std::string &OId) {
  // An empty OID is rejected up front, since it would otherwise match the first row with no OID.
  int i = OId.empty() ? -1
                      : FindRow(
                            CipherRows, OId, [](const CipherRow &r) { return r.OId; }, false);
  if (i < 0)
    throw EScError(seCipherNotSupported);
  return static_cast<TScSymmetricAlgorithm>(i);
}

std::string CipherFactory::GetSSHKeyTypeName(TScAsymmetricAlgorithm Algorithm, TScECName Curve) {
  // DSA and RSA use their fixed SSH names. EC builds the name from the curve, so the curve
  // argument matters only for aaEC.
  switch (Algorithm) {
  case aaDSA:
  case aaRSA:
    return AsymmetricAlgorithmToSSHName(Algorithm);
  case aaEC: {
    std::string name = ECNameToSSHName(Curve);
    if (name.empty())
      throw EScError(seUnknownEllipticCurveId);
    // x25519 returns the curve's SSH name unchanged; any other curve name N becomes ecdsa-sha2-N.
    return Curve == x25519 ? name : "ecdsa-sha2-" + name;
  }
  }
  // Values not handled by the switch end here.
  throw EScError(seInvalidPublicKeyAlgorithm);
}

TScAsymmetricAlgorithm CipherFactory::SSHNameToAsymmetricAlgorithm(const std::string &Name) {
  if (SameText(Name, "ssh-dss"))
    return aaDSA;
  if (SameText(Name, "ssh-rsa") || SameText(Name, "rsa-sha2-256") || SameText(Name, "rsa-sha2-512"))
    return aaRSA;
  // Any name that begins with ecdsa, in any case, is EC. A name shorter than five characters is
  // compared whole, so it cannot match.
  if (SameText(Name, "ssh-ed25519") || SameText(Name.substr(0, 5), "ecdsa"))
    return aaEC;
  throw EScError(seInvalidPublicKeyAlgorithm);
}

TScHashAlgorithm CipherFactory::SSHSignatureNameToHashAlgorithm(const std::string &Name) {
  static const struct {
    const char *Name;
    TScHashAlgorithm Hash;
  } names[] = {{"rsa-sha2-256", haSHA2_256},        {"ecdsa-sha2-nistp256", haSHA2_256},
               {"ecdsa-sha2-nistp384", haSHA2_384}, {"rsa-sha2-512", haSHA2_512},
               {"ecdsa-sha2-nistp521", haSHA2_512}, {"ssh-ed25519", haNone}};
  // Names are matched ignoring case; ssh-ed25519 gives haNone.
  for (const auto &n : names)
    if (SameText(Name, n.Name))
      return n.Hash;
  // Every unlisted name, ssh-rsa and ssh-dss among them, falls back to SHA-1.
  return haSHA1;
}

TScHashAlgorithm CipherFactory::GetDefaultHashAlgorithm(TScAsymmetricAlgorithm Algorithm, TScECName Curve) {
  switch (Algorithm) {
  case aaDSA:
  case aaRSA:
    return haSHA1;
  case aaEC: {
    if (Curve == x25519)
      return haNone;
    // Size is taken in bytes. For example Size 66 gives 528 bits and SHA-512, 48 gives 384 bits
    // and SHA-384, and 32 gives SHA-256.
    int bits = 8 * GetCurveInfo(Curve).Size;
    return bits > 384 ? haSHA2_512 : bits > 256 ? haSHA2_384 : haSHA2_256;
  }
  }
  throw EScError(seInvalidPublicKeyAlgorithm);
}

TScHashAlgorithm CipherFactory::SignatureAlgorithmToHashAlgorithm(TScSignatureAlgorithm Algorithm) {
  // Out-of-range values give haNone instead of raising; a negative value becomes a huge size_t and
  // is caught by the same test.
  if (static_cast<size_t>(Algorithm) >= std::size(SignatureRows))
    return haNone;
  return SignatureRows[Algorithm].Hash;
}

} // namespace bigcommerce
