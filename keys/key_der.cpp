// The DER forms of a key: PKCS #1-style RSA and DSA structures, SubjectPublicKeyInfo, PKCS #8 (plain
// and PBES2-encrypted), SEC 1 ECPrivateKey, the X25519/Ed25519 structures (RFC 8410 and the library's
// own public-key form) and the OpenSSL layouts, read and written through the ASN.1 descriptions.
#include <cstring>

#include "crypto/cipher_factory.h"
#include "keys/key_internal.h"
#include "keys/sc_key.h"
#include "pki/asn1_compiler.h"
#include "pki/asn1_value.h"
#include "pki/kdf.h"

namespace bigcommerce {

using keyinternal::TryParse;

namespace {

// OIDs are compared as dotted strings against AsOID. The library's own 25519 OID and the RFC 8410
// X25519 OID both import as phPure keys, but export writes only the RFC 8410 OIDs.
constexpr const char *OID_RSA = "1.2.840.113549.1.1.1";
constexpr const char *OID_DSA = "1.2.840.10040.4.1";
constexpr const char *OID_EC_PUBLIC_KEY = "1.2.840.10045.2.1";
constexpr const char *OID_EC_RESTRICTED = "1.2.840.10045.2.2";
constexpr const char *OID_25519_OWN = "1.3.101.100";
constexpr const char *OID_X25519 = "1.3.101.110";
constexpr const char *OID_ED25519 = "1.3.101.112";
constexpr const char *OID_PBES2 = "1.2.840.113549.1.5.13";
// The same count drives PBKDF2 and is recorded in the PBES2 parameters, so a reader derives the
// same key.
constexpr int PBES2Iterations = 10000;

std::unique_ptr<TBigInteger> BigOf(TScLexemInfo *Value) {
  return std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(Value->AsBigInteger()));
}

void SetBig(TScLexemInfo *Value, const std::unique_ptr<TBigInteger> &Number) {
  Value->SetAsBigInteger(Number->GetBytes());
}

// Named INTEGERs of a structure, each found by name below Scope.
using TNamedInteger = std::pair<const char *, const std::unique_ptr<TBigInteger> *>;
// Each name is resolved under Scope rather than under the root. This lets the PKCS #8 RSA export
// fill the nested PrivateKey structure.
void SetBigs(TScLexemInfo *Scope, std::initializer_list<TNamedInteger> Values) {
  for (const TNamedInteger &v : Values)
    SetBig(Scope->GetValueByName(v.first), *v.second);
}

// Only the private half of an RSA key is set here. Callers set PubMod and PubExp themselves.
void SetRSAPrivateValues(TScLexemInfo *Scope, const TScRSAData &R) {
  SetBigs(Scope, {{"D", &R.D}, {"P", &R.P}, {"Q", &R.Q}, {"U", &R.InverseQ}, {"DP", &R.DP}, {"DQ", &R.DQ}});
}

// The DER of an optional ANY element (empty when it is absent).
TBytes EncodedOrEmpty(TScLexemInfo *Value) {
  return Value->IsNull() ? TBytes() : Value->EncodedData();
}

// The DER of an OCTET STRING holding Bytes.
TBytes OctetString(const TBytes &Bytes) {
  // The EC point description serves as a bare OCTET STRING. The X25519 private import reads its 32
  // bytes back through the same description.
  TScASN1Compiler c;
  c.Parse(asn1_EC_POINT_DESC);
  c.GetRoot()->SetAsBytes(Bytes);
  return c.Build();
}

} // namespace

// --- reading ------------------------------------------------------------------------------------------

void TScKey::ImportFromBytes(const TBytes &Data, TScKeyExFormat Format, TScAsymmetricAlgorithm Algorithm,
                             bool PublicOnly) {
  // The ready flag is cleared first. Each importer returns without calling SetLoaded when its
  // parse fails, and RaiseIfBroken then runs on whatever state that leaves.
  SetReady(false);
  switch (Format) {
  case kefDefault:
    ImportFromASN1(Data, Algorithm, PublicOnly);
    break;
  case kefPKCS8:
    ImportPKCS8(Data);
    break;
  case kefOpenSSL:
    ImportOpenSSLKey(Data, PublicOnly);
    break;
  // PVK data goes straight to ReadCryptoAPIKeyBlob, which accepts both a PVK wrapper and a bare
  // blob.
  case kefPVK:
    ReadCryptoAPIKeyBlob(Data);
    break;
  default:
    throw EScError(seWrongDataFormat);
  }
  RaiseIfBroken();
}

namespace {

// RSA values of a parsed structure that names them "PubMod", "PubExp", "D", "P", "Q", "U".
void ReadRSAValues(TScKey &Key, TScASN1Compiler &C, bool Private) {
  // All values are stored before any check runs. CheckRSAPublicValues comes first, then
  // CheckRSAPrivateParameters on the complete set.
  TScRSAData &r = Key.RSAData();
  if (Private) {
    r.D = BigOf(C.GetValueByName("D"));
    r.P = BigOf(C.GetValueByName("P"));
    r.Q = BigOf(C.GetValueByName("Q"));
    r.InverseQ = BigOf(C.GetValueByName("U"));
  }
  r.PublicModulus = BigOf(C.GetValueByName("PubMod"));
  r.PublicExponent = BigOf(C.GetValueByName("PubExp"));
  keyinternal::CheckRSAPublicValues(r);
  if (Private)
    Key.CheckRSAPrivateParameters();
}

// The domain is checked before any caller reads Y or X against it.
void ReadDSADomain(TScKey &Key, TScASN1Compiler &C) {
  TScDSAData &d = Key.DSAData();
  d.P = BigOf(C.GetValueByName("P"));
  d.Q = BigOf(C.GetValueByName("Q"));
  d.G = BigOf(C.GetValueByName("G"));
  keyinternal::CheckDSADomain(d);
}

} // namespace

void TScKey::ImportFromASN1(const TBytes &Data, TScAsymmetricAlgorithm Algorithm, bool PublicOnly) {
  // FAlgorithm is set even when the parse below fails. In that case the method returns before
  // SetLoaded, so the key stays not ready.
  FAlgorithm = Algorithm;
  switch (Algorithm) {
  case aaDSA: {
    TScASN1Compiler c;
    if (!TryParse(c, PublicOnly ? asn1_DSA_PUBLIC_KEY_PKCS1_DESC : asn1_DSA_PRIVATE_KEY_PKCS1_DESC, Data))
      return;
    ReadDSADomain(*this, c);
    FDSAData.Y = BigOf(c.GetValueByName("Y"));
    // A public-only import leaves X null, which marks the key as public.
    FDSAData.X = PublicOnly ? nullptr : BigOf(c.GetValueByName("X"));
    // A private key whose Y is not G^X mod P signs what its own public half cannot verify.
    if (!PublicOnly &&
        !FDSAData.G->ModPowSecret(*FDSAData.X, *FDSAData.P, FDSAData.Q->BitCount()).Equals(*FDSAData.Y))
      RaiseBrokenKey();
    break;
  }
  case aaRSA: {
    TScASN1Compiler c;
    if (!TryParse(c, PublicOnly ? asn1_RSA_PUBLIC_KEY_PKCS1_DESC : asn1_RSA_PRIVATE_KEY_PKCS1_DESC, Data))
      return;
    ReadRSAValues(*this, c, !PublicOnly);
    break;
  }
  case aaEC: {
    // A private EC key is tried as a SEC 1 ECPrivateKey first. If that leaves the key not ready,
    // it is tried as a bare X25519 OCTET STRING. Both importers call SetLoaded themselves, so this
    // branch returns before the shared SetLoaded.
    if (!PublicOnly) {
      ImportECPrivateKey(Data, TBytes());
      if (!Ready())
        ImportX25519PrivateKey(Data, phPure);
      return;
    }
    TScASN1Compiler c;
    if (!TryParse(c, asn1_EC_PUBLIC_KEY_DESC, Data))
      return;
    TScLexemInfo *alg = c.GetRoot()->FindLexem("Algorithm");
    const std::string oid = alg->GetValueByName("Algorithm")->AsOID();
    // The parameters are the raw DER of the optional field, or empty when the field is absent.
    const TBytes params = EncodedOrEmpty(alg->GetValueByName("Parameters"));
    if (oid == OID_EC_PUBLIC_KEY) {
      DecodeECParameters(params);
    } else if (oid == OID_EC_RESTRICTED) {
      // With the restricted OID, the parameters wrap a structure whose EcDomain element holds the
      // real domain. Unparsable parameters raise instead of returning.
      TScASN1Compiler r;
      if (!TryParse(r, asn1_EC_PK_RESTRICTIONS_DESC, params))
        throw EScError(seUnknownECParametersFormat);
      DecodeECParameters(r.GetRoot()->FindLexem("EcDomain")->EncodedData());
    } else if (oid == OID_25519_OWN || oid == OID_X25519) {
      DecodeX25519Parameters(params, phPure);
    } else if (oid == OID_ED25519) {
      DecodeX25519Parameters(params, phHash);
    } else {
      throw EScError(seUnknownECParametersFormat);
    }
    // Every decoder above must have set a curve object. A missing one is treated as an assertion
    // failure rather than bad input.
    if (!FECData.ECCryptography)
      throw EAssertionFailed("TScKey.ImportFromASN1: no curve object");
    // The whole SubjectPublicKey string is decoded as the point, and the point is checked before
    // the key is marked loaded.
    const TBytes point = c.GetValueByName("SubjectPublicKey")->AsBytes();
    FECData.PublicPoint = FECData.ECCryptography->DecodePoint(point, 0, static_cast<int32_t>(point.Length()));
    keyinternal::CheckPublicPoint(FECData.PublicPoint.get());
    break;
  }
  default:
    return;
  }
  SetLoaded(Algorithm);
}

// The same compiler is reused for each attempt. Private data is tried as RSA, then DSA. For a DSA
// private key, Y is computed from X rather than read. If no layout parses, the method returns
// without loading and without raising.
void TScKey::ImportOpenSSLKey(const TBytes &Data, bool PublicOnly) {
  TScASN1Compiler c;
  if (!PublicOnly) {
    if (TryParse(c, asn1_RSA_PRIVATE_KEY_OPENSSL_DESC, Data)) {
      ReadRSAValues(*this, c, true);
      SetLoaded(aaRSA);
    } else if (TryParse(c, asn1_DSA_PRIVATE_KEY_OPENSSL_DESC, Data)) {
      ReadDSADomain(*this, c);
      FDSAData.X = BigOf(c.GetValueByName("X"));
      CalcDSAPublicKey();
      SetLoaded(aaDSA);
    }
    return;
  }
  // Two RSA public layouts are tried in order, and the first that parses wins.
  if (TryParse(c, asn1_RSA_PUBLIC_KEY_OPENSSL_DESC, Data) ||
      TryParse(c, asn1_RSA_PUBLIC_KEY_OPENSSL_DESC2, Data)) {
    ReadRSAValues(*this, c, false);
    SetLoaded(aaRSA);
  } else if (TryParse(c, asn1_DSA_PUBLIC_KEY_OPENSSL_DESC, Data)) {
    ReadDSADomain(*this, c);
    FDSAData.Y = BigOf(c.GetValueByName("Y"));
    // X is cleared so that a value left from an earlier load cannot make this public key look
    // private.
    FDSAData.X.reset();
    SetLoaded(aaDSA);
  }
}

// Dispatches on the algorithm OID. An unknown OID, or a failed inner parse, returns with the key
// not loaded.
void TScKey::ImportPKCS8(const TBytes &Data) {
  TScASN1Compiler c;
  if (!TryParse(c, asn1_PKCS8_KEY_DESC, Data))
    return;
  TScLexemInfo *alg = c.GetRoot()->FindLexem("PrivateKeyAlgorithm");
  const std::string oid = alg->GetValueByName("Algorithm")->AsOID();
  const TBytes params = EncodedOrEmpty(alg->GetValueByName("Parameters"));
  const TBytes key = c.GetRoot()->FindLexem("PrivateKey")->AsBytes();
  if (oid == OID_RSA) {
    FAlgorithm = aaRSA;
    TScASN1Compiler k;
    if (!TryParse(k, asn1_RSA_PRIVATE_KEY_PKCS1_DESC, key))
      return;
    ReadRSAValues(*this, k, true);
    SetLoaded(aaRSA);
  } else if (oid == OID_DSA) {
    FAlgorithm = aaDSA;
    TScASN1Compiler p, k;
    // The DSA domain comes from the algorithm parameters and X from the inner structure. Both must
    // parse; Y is then computed rather than read.
    if (!TryParse(p, asn1_DSA_TRUNC_PUBLIC_KEY_PKCS1_DESC, params) ||
        !TryParse(k, asn1_DSA_PRIVATE_KEY_PKCS8_DESC, key))
      return;
    ReadDSADomain(*this, p);
    FDSAData.X = BigOf(k.GetValueByName("X"));
    CalcDSAPublicKey();
    SetLoaded(aaDSA);
  } else if (oid == OID_EC_PUBLIC_KEY) {
    // The algorithm parameters are used only when the inner ECPrivateKey carries none of its own.
    ImportECPrivateKey(key, params);
  } else if (oid == OID_X25519) {
    ImportX25519PrivateKey(key, phPure);
  } else if (oid == OID_ED25519) {
    ImportX25519PrivateKey(key, phHash);
  }
}

void TScKey::ImportEncryptedPKCS8(const TBytes &Data, const std::string &Password) {
  TScASN1Compiler c;
  if (!TryParse(c, asn1_PRIVATE_KEY_PKCS8ENC_DESC, Data))
    return;
  TScLexemInfo *alg = c.GetRoot()->FindLexem("EncryptionAlgorithm");
  std::unique_ptr<TSymmetricAlgorithm> cipher = TScKeyDerivationProcessor::CreateCipherByPBE(
      alg->GetValueByName("Algorithm")->AsOID(), EncodedOrEmpty(alg->GetValueByName("Parameters")), Password);
  // A PBE scheme the processor cannot build yields no cipher, and the import returns quietly.
  if (!cipher)
    return;
  // The value is copied so that decrypting in place leaves the parsed structure untouched. The
  // copy is wiped on exit.
  TBytes plain = c.GetValueByName("EncryptedData")->AsBytes().Copy();
  keyinternal::TWipeOnExit wipe{plain};
  const int block = cipher->GetBlockSize();
  // An empty value, or one that is not a whole number of blocks, returns without loading. A block
  // size of 1 skips the length test.
  if (plain.empty() || (block > 1 && plain.Length() % static_cast<size_t>(block) != 0))
    return;
  cipher->DecryptInPlace(plain.data(), static_cast<int>(plain.Length()));
  // The decrypted bytes reach ImportPKCS8 with any padding still attached.
  ImportPKCS8(plain);
}

// Params holds the outer PKCS #8 algorithm parameters, or is empty when the call comes from a bare
// SEC 1 import.
void TScKey::ImportECPrivateKey(const TBytes &Data, const TBytes &Params) {
  FAlgorithm = aaEC;
  TScASN1Compiler c;
  if (!TryParse(c, asn1_EC_PRIVATE_KEY_DESC, Data))
    return;
  TScLexemInfo *root = c.GetRoot();
  // A parsed CHOICE tells its presence by the alternative it chose.
  auto *inner = dynamic_cast<TScComplexLexemInfo *>(root->FindLexem("Params"));
  // A parsed CHOICE with an index at or above zero means the structure carries its own parameters.
  // Those take precedence over Params.
  if (inner && inner->ChoiceIndex >= 0) {
    DecodeExplicitECParameters(inner->GetActualLexem());
  } else {
    if (Params.empty())
      throw EScError(seUnknownECParametersFormat);
    DecodeECParameters(Params);
  }
  // Only curves of this class, which carry the order N and the base point G, are accepted here.
  auto *curve = dynamic_cast<TScECCryptographyBI *>(FECData.ECCryptography.get());
  if (!curve)
    throw EScError(seUnknownECParametersFormat);
  const TBytes scalar = root->FindLexem("PrivateKey")->AsBytes();
  // A scalar wider than the group order is no private key of this curve.
  if (scalar.Length() > static_cast<size_t>(curve->N.BitCount() + 7) / 8 + 1)
    RaiseBrokenKey();
  auto d = std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(scalar));
  // 0 and the multiples of the order have the point at infinity as public key.
  if (d->Modulo(curve->N).IsZero())
    RaiseBrokenKey();
  // The public point is computed as d times G, not read from the structure's optional PublicKey
  // field.
  FECData.PublicPoint = curve->MultiplyPoint(curve->G.get(), d.get());
  FECData.PrivateKey = std::move(d);
  SetLoaded(aaEC);
}

// Kind is chosen by the caller: phPure for X25519 and phHash for Ed25519. Input that does not
// parse, or is not exactly 32 bytes, returns without loading.
void TScKey::ImportX25519PrivateKey(const TBytes &Data, TScX25519PreHashType Kind) {
  FAlgorithm = aaEC;
  TScASN1Compiler c;
  if (!TryParse(c, asn1_EC_POINT_DESC, Data))
    return;
  const TBytes bytes = c.GetRoot()->AsBytes();
  if (bytes.Length() != 32)
    return;
  FECData.ECName = x25519;
  auto curve = std::make_unique<TScECCryptographyX25519>();
  curve->Kind = Kind;
  auto key = T32BytesField::CreateFromBytes(bytes);
  // The public key is always derived from the private bytes.
  FECData.PublicPoint = curve->ComputePublicKey(*key);
  FECData.PrivateKey = std::move(key);
  FECData.ECCryptography = std::move(curve);
  SetLoaded(aaEC);
}

// Unlike the other importers, a parse failure here raises a broken-key error instead of returning
// quietly. KeyBits holds Y as an INTEGER; Params holds the domain.
void TScKey::ImportDSAPublicKey(const TBytes &KeyBits, const TBytes &Params) {
  FAlgorithm = aaDSA;
  TScASN1Compiler y, p;
  if (!TryParse(y, asn1_DSA_CERT_PUBLIC_KEY_DESC, KeyBits) ||
      !TryParse(p, asn1_DSA_TRUNC_PUBLIC_KEY_PKCS1_DESC, Params))
    RaiseBrokenKey();
  ReadDSADomain(*this, p);
  FDSAData.Y = BigOf(y.GetRoot());
  FDSAData.X.reset();
  SetLoaded(aaDSA);
}

void TScKey::ImportECPublicKey(const TBytes &Point, const TBytes &Params) {
  FAlgorithm = aaEC;
  // DecodeECParameters sets the curve object that the next line uses to decode the point.
  DecodeECParameters(Params);
  FECData.PublicPoint = FECData.ECCryptography->DecodePoint(Point, 0, static_cast<int32_t>(Point.Length()));
  keyinternal::CheckPublicPoint(FECData.PublicPoint.get());
  SetLoaded(aaEC);
}

void TScKey::ImportX25519PublicKey(const TBytes &KeyBytes, TScX25519PreHashType Kind) {
  FAlgorithm = aaEC;
  FECData.ECName = x25519;
  auto curve = std::make_unique<TScECCryptographyX25519>();
  curve->Kind = Kind;
  FECData.PublicPoint = curve->DecodePoint(KeyBytes, 0, static_cast<int32_t>(KeyBytes.Length()));
  FECData.ECCryptography = std::move(curve);
  SetLoaded(aaEC);
}

// --- writing ------------------------------------------------------------------------------------------

void TScKey::ExportToBytes(TBytes &Data) {
  // Writes the private form when the key has one, always with an empty password. The cipher
  // argument only reaches the OpenSSH exporter used for phHash 25519 keys.
  if (!Ready())
    throw EScError(seKeyNotReady);
  ExportToASN1(Data, !GetIsPrivate(), std::string(), saAES256_ctr);
}

void TScKey::ExportToASN1(TBytes &Data, bool PublicOnly, const std::string &Password,
                          TScSymmetricAlgorithm Cipher) {
  if (!Ready())
    throw EAssertionFailed("TScKey.ExportToASN1: key not ready");
  TScASN1Compiler c;
  switch (FAlgorithm) {
  case aaDSA:
    c.Parse(PublicOnly ? asn1_DSA_PUBLIC_KEY_PKCS1_DESC : asn1_DSA_PRIVATE_KEY_PKCS1_DESC);
    if (!PublicOnly) {
      // Private PKCS #1 forms carry version 0.
      c.GetValueByName("Version")->SetAsInteger(0);
      SetBig(c.GetValueByName("X"), FDSAData.X);
    }
    SetBigs(c.GetRoot(), {{"P", &FDSAData.P}, {"Q", &FDSAData.Q}, {"G", &FDSAData.G}, {"Y", &FDSAData.Y}});
    break;
  case aaRSA:
    c.Parse(PublicOnly ? asn1_RSA_PUBLIC_KEY_PKCS1_DESC : asn1_RSA_PRIVATE_KEY_PKCS1_DESC);
    if (!PublicOnly) {
      c.GetValueByName("Version")->SetAsInteger(0);
      SetRSAPrivateValues(c.GetRoot(), FRSAData);
    }
    SetBigs(c.GetRoot(), {{"PubMod", &FRSAData.PublicModulus}, {"PubExp", &FRSAData.PublicExponent}});
    break;
  case aaEC: {
    auto *curve = FECData.ECCryptography.get();
    const bool is25519 = dynamic_cast<TScECCryptographyX25519 *>(curve) != nullptr;
    if (!PublicOnly) {
      // X25519 has no OpenSSH form: its private key is PKCS #8 (RFC 8410), encrypted with a password.
      if (is25519 && static_cast<TScECCryptographyX25519 *>(curve)->Kind == phPure) {
        if (Password.empty())
          ExportPKCS8(Data);
        else
          ExportEncryptedPKCS8(Data, Password, Cipher);
        return;
      }
      if (is25519) {
        if (!SSHFormats().ExportOpenSSHPrivateKey)
          throw EScError(seNotOverriddenMethod);
        Data = SSHFormats().ExportOpenSSHPrivateKey(*this, Password, Cipher);
        return;
      }
      // A SEC 1 ECPrivateKey with version 1, holding the scalar in the curve's byte width, the
      // encoded domain parameters and the encoded public point.
      c.Parse(asn1_EC_PRIVATE_KEY_DESC);
      TScLexemInfo *root = c.GetRoot();
      root->FindLexem("Version")->SetAsInteger(1);
      root->FindLexem("PrivateKey")
          ->SetAsBytes(curve->BigIntegerToBytes(*static_cast<const TBigInteger *>(FECData.PrivateKey.get())));
      TBytes params;
      EncodeECParameters(params);
      root->FindLexem("Params")->SetEncodedData(params);
      root->FindLexem("PublicKey")->SetAsBytes(curve->EncodePoint(FECData.PublicPoint.get()));
      break;
    }
    c.Parse(asn1_EC_PUBLIC_KEY_DESC);
    TScLexemInfo *alg = c.GetRoot()->FindLexem("Algorithm");
    if (is25519) {
      // RFC 8410: the kind is in the OID and there are no parameters, so every tool reads it.
      alg->GetValueByName("Algorithm")
          ->SetAsOID(static_cast<TScECCryptographyX25519 *>(curve)->Kind == phPure ? OID_X25519
                                                                                   : OID_ED25519);
    } else {
      TBytes params;
      EncodeECParameters(params);
      alg->GetValueByName("Algorithm")->SetAsOID(OID_EC_PUBLIC_KEY);
      // Non-25519 curves use the generic EC public key OID, with the domain parameters alongside
      // it.
      alg->GetValueByName("Parameters")->SetEncodedData(params);
    }
    c.GetValueByName("SubjectPublicKey")->SetAsBytes(curve->EncodePoint(FECData.PublicPoint.get()));
    break;
  }
  default:
    throw EAssertionFailed("TScKey.ExportToASN1: algorithm");
  }
  Data = c.Build();
}

void TScKey::ExportPKCS8(TBytes &Data) {
  if (!Ready() || !GetIsPrivate())
    throw EAssertionFailed("TScKey.ExportPKCS8: no private key");
  TScASN1Compiler c;
  switch (FAlgorithm) {
  case aaDSA:
    // Only P, Q, G and X are written. Y is left out because the PKCS #8 import recomputes it.
    c.Parse(asn1_DSA_PKCS8_KEY_DESC);
    c.GetValueByName("Version")->SetAsInteger(0);
    SetBigs(c.GetRoot(), {{"P", &FDSAData.P}, {"Q", &FDSAData.Q}, {"G", &FDSAData.G}, {"X", &FDSAData.X}});
    break;
  case aaRSA: {
    // RSA PKCS #8 nests a full PKCS #1 private key, with its own version 0, under the outer
    // version 0.
    c.Parse(asn1_RSA_PKCS8_KEY_DESC);
    TScLexemInfo *root = c.GetRoot();
    root->FindLexem("Version")->SetAsInteger(0);
    TScLexemInfo *inner = root->FindLexem("PrivateKey");
    inner->GetValueByName("Version")->SetAsInteger(0);
    SetBigs(inner, {{"PubMod", &FRSAData.PublicModulus}, {"PubExp", &FRSAData.PublicExponent}});
    SetRSAPrivateValues(inner, FRSAData);
    break;
  }
  case aaEC: {
    auto *curve = FECData.ECCryptography.get();
    if (auto *c25519 = dynamic_cast<TScECCryptographyX25519 *>(curve)) {
      // RFC 8410 OneAsymmetricKey: the OID of the key's kind, no parameters, the 32 bytes in an
      // OCTET STRING inside the PrivateKey OCTET STRING.
      c.Parse(asn1_PKCS8_KEY_DESC);
      TScLexemInfo *root = c.GetRoot();
      root->FindLexem("Version")->SetAsInteger(0);
      root->FindLexem("PrivateKeyAlgorithm")
          ->GetValueByName("Algorithm")
          ->SetAsOID(c25519->Kind == phPure ? OID_X25519 : OID_ED25519);
      // The raw 32 bytes are wiped on exit once they have been wrapped in the inner OCTET STRING.
      TBytes raw = static_cast<const T32BytesField *>(FECData.PrivateKey.get())->GetBytes();
      keyinternal::TWipeOnExit wipe{raw};
      root->FindLexem("PrivateKey")->SetAsBytes(OctetString(raw));
      break;
    }
    c.Parse(asn1_EC_PKCS8_KEY_DESC);
    TScLexemInfo *root = c.GetRoot();
    root->FindLexem("Version")->SetAsInteger(0);
    TBytes params;
    EncodeECParameters(params);
    // Here the domain parameters go only into the algorithm identifier. The inner ECPrivateKey is
    // given version 1, the scalar and the public point.
    root->FindLexem("PrivateKeyAlgorithm")->GetValueByName("Parameters")->SetEncodedData(params);
    TScLexemInfo *inner = root->FindLexem("PrivateKey");
    inner->GetValueByName("Version")->SetAsInteger(1);
    inner->GetValueByName("PrivateKey")
        ->SetAsBytes(curve->BigIntegerToBytes(*static_cast<const TBigInteger *>(FECData.PrivateKey.get())));
    inner->GetValueByName("PublicKey")->SetAsBytes(curve->EncodePoint(FECData.PublicPoint.get()));
    break;
  }
  default:
    throw EAssertionFailed("TScKey.ExportPKCS8: algorithm");
  }
  Data = c.Build();
}

void TScKey::ExportEncryptedPKCS8(TBytes &Data, const std::string &Password, TScSymmetricAlgorithm Cipher) {
  // Only the CBC modes of AES and 3DES are accepted.
  if (Cipher != saAES256_cbc && Cipher != saAES192_cbc && Cipher != saAES128_cbc && Cipher != saTripleDES_cbc)
    throw EScError(seCipherNotSupported);
  const std::string cipherOid = CipherFactory::CipherAlgorithmToOid(Cipher);
  TBytes plain;
  ExportPKCS8(plain);
  const int bs = CipherFactory::GetCipherBlockSize(Cipher);
  // Padding always adds between 1 and bs bytes, each equal to their count. With a 16-byte block,
  // 100 bytes get 12 bytes of value 12; 96 bytes get a full block of 16.
  const size_t padLen = static_cast<size_t>(bs) - plain.Length() % static_cast<size_t>(bs);
  TBytes padded(plain.Length() + padLen);
  keyinternal::TWipeOnExit wipePlain{plain}, wipePadded{padded};
  std::memcpy(padded.data(), plain.data(), plain.Length());
  std::memset(padded.data() + plain.Length(), static_cast<int>(padLen), padLen);
  if (!ScRandomGenerator)
    keyinternal::RaiseInternalError();
  // The salt and IV are each one block long: 16 bytes for AES and 8 for 3DES.
  TBytes salt(static_cast<size_t>(bs)), iv(static_cast<size_t>(bs));
  KeyMaterialRandom()->RandomRange(salt, 0, bs);
  KeyMaterialRandom()->RandomRange(iv, 0, bs);
  const int keyLen = CipherFactory::GetCipherKeySize(Cipher);
  // The PRF is named in the parameters whenever it is not the default HMAC-SHA-1, so other tools
  // derive the same key.
  const TScHashAlgorithm prf = TScKeyDerivationProcessor::DefaultPBKDF2Prf(keyLen, PBES2Iterations);
  TBytes key = TScKeyDerivationProcessor::PBKDF2(Password, salt, keyLen, PBES2Iterations, prf);
  std::unique_ptr<TSymmetricAlgorithm> cipher = CipherFactory::CreateCipher(Cipher, key, iv);
  // The derived key is wiped as soon as the cipher has been created from it.
  SecureZero(key);
  cipher->EncryptInPlace(padded.data(), static_cast<int>(padded.Length()));
  TScASN1Compiler c;
  c.Parse(asn1_PRIVATE_KEY_PKCS8ENC_DESC);
  TScLexemInfo *alg = c.GetRoot()->FindLexem("EncryptionAlgorithm");
  alg->GetValueByName("Algorithm")->SetAsOID(OID_PBES2);
  // The salt, iteration count, PRF, cipher OID and IV all go into the PBES2 parameters, so
  // ImportEncryptedPKCS8 can rebuild the cipher from the password alone.
  alg->GetValueByName("Parameters")
      ->SetEncodedData(
          TScKeyDerivationProcessor::EncodePBES2Parameters(salt, PBES2Iterations, prf, cipherOid, iv));
  c.GetValueByName("EncryptedData")->SetAsBytes(padded);
  Data = c.Build();
}

} // namespace bigcommerce
