// CMS signer infos, signatures and SignedData.
#include "certs/cms_signed.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "certs/cms_ber.h"
#include "crypto/cipher_factory.h"
#include "pki/asn1_compiler.h"
#include "rtl/strings.h"

namespace bigcommerce {

const char *const OID_CMSData = "1.2.840.113549.1.7.1";
const char *const OID_CMSSignedData = "1.2.840.113549.1.7.2";
const char *const OID_CMSEnvelopedData = "1.2.840.113549.1.7.3";
const char *const OID_Ed25519 = "1.3.101.112";

namespace {

const char *const OID_ContentTypeAttr = "1.2.840.113549.1.9.3";
const char *const OID_MessageDigestAttr = "1.2.840.113549.1.9.4";
const char *const OID_SigningTimeAttr = "1.2.840.113549.1.9.5";
const char *const OID_SMIMECapsAttr = "1.2.840.113549.1.9.15";
const char *const OID_RSAEncryption = "1.2.840.113549.1.1.1";
constexpr int HashPiece = 65536;
// Content held whole for a pure Ed25519 signature over content without signed attributes.
constexpr int64_t MaxPureContent = 64 * 1024 * 1024;

bool IsEd25519Key(TScKey *Key) {
  return Key->GetAlgorithm() == aaEC && Key->ECData().ECName == x25519;
}

std::string EcdsaOidFor(TScHashAlgorithm H) {
  switch (H) {
  case haSHA1:
    return "1.2.840.10045.4.1";
  case haSHA2_224:
    return "1.2.840.10045.4.3.1";
  case haSHA2_256:
    return "1.2.840.10045.4.3.2";
  case haSHA2_384:
    return "1.2.840.10045.4.3.3";
  case haSHA2_512:
    return "1.2.840.10045.4.3.4";
  default:
    throw EScError(seUnknownHashAlgorithm);
  }
}

// The signing-time text: UTCTime for 1950 to 2049, GeneralizedTime otherwise (RFC 5652 11.3).
std::string SigningTimeText(TDateTime T, TScASN1DataType &Type) {
  // TDateTime: days since 1899-12-30.
  double secs = (T - 25569.0) * 86400.0;
  std::time_t t = static_cast<std::time_t>(secs + 0.5);
  std::tm tm{};
  gmtime_r(&t, &tm);
  const int year = tm.tm_year + 1900;
  Type = year >= 1950 && year <= 2049 ? dtUTCTime : dtGeneralizedTime;
  char buf[32];
  std::strftime(buf, sizeof buf, Type == dtUTCTime ? "%y%m%d%H%M%SZ" : "%Y%m%d%H%M%SZ", &tm);
  return buf;
}

TDateTime NowUtc() {
  auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return 25569.0 + static_cast<double>(s.count()) / 86400.0;
}

// Reads Count bytes from the stream in pieces into the hash.
void HashStream(THashAlgorithm &H, TStream &S, int64_t Count) {
  std::vector<uint8_t> buf(HashPiece);
  while (Count > 0) {
    int n = static_cast<int>(Count < HashPiece ? Count : HashPiece);
    S.ReadBuffer(buf.data(), n);
    H.TransformBlock(buf.data(), 0, n);
    Count -= n;
  }
}

TBytes FinishHash(THashAlgorithm &H) {
  uint8_t none = 0;
  H.TransformFinalBlock(&none, 0, 0);
  return H.HashValue;
}

} // namespace

// ---- TScCMSSignerInfo ----

TScCMSSignerInfo::TScCMSSignerInfo()
    : DigestAlgorithm(std::make_unique<TScASN1AlgorithmIdentifier>()),
      SignatureAlgorithm(std::make_unique<TScASN1AlgorithmIdentifier>()) {
  // A new signer info starts with this digest algorithm OID and the RSA-encryption signature
  // algorithm. LabelForKey replaces the latter for EC keys when signing.
  DigestAlgorithm->SetAlgorithm(TScOId("2.16.840.1.101.3.4.2.1"));
  SignatureAlgorithm->SetRSAEncryption();
}

TScCMSSignerInfo::TScCMSSignerInfo(TScCertificate *ACertificate)
    : TScCMSSignerInfo(sitIssuerAndSerialNumber, ACertificate) {}

// Throws on a null certificate before storing it. Any certificate pointers kept here are borrowed,
// not owned.
TScCMSSignerInfo::TScCMSSignerInfo(TScCMSSubjectIdentifierType IdentifierType, TScCertificate *ACertificate)
    : TScCMSSignerInfo() {
  if (!ACertificate)
    throw EScError(seInvalidInputArgs);
  FCertificate = ACertificate;
  SubjectIdentifier.Init(IdentifierType, ACertificate);
}

// Copies the certificate pointer, not the certificate itself, so the copy and the source share one
// certificate object.
void TScCMSSignerInfo::Assign(const TScCMSSignerInfo *Source) {
  if (!Source)
    throw EScError(seAssignError);
  DigestAlgorithm->Assign(Source->DigestAlgorithm.get());
  SubjectIdentifier.Assign(&Source->SubjectIdentifier);
  SignedAttributes.AssignItems(Source->SignedAttributes);
  UnsignedAttributes.AssignItems(Source->UnsignedAttributes);
  SignatureAlgorithm->Assign(Source->SignatureAlgorithm.get());
  FCertificate = Source->FCertificate;
  IncludedAttributes = Source->IncludedAttributes;
  SMIMEAttributes.AssignItems(Source->SMIMEAttributes);
}

std::unique_ptr<TScCMSSignerInfo> TScCMSSignerInfo::Clone() const {
  auto c = std::make_unique<TScCMSSignerInfo>();
  c->Assign(this);
  return c;
}

// Only the digest algorithm, the subject identifier and the signature algorithm are locked along
// with the info. The attribute lists are guarded by the setters' own CheckReadOnly calls.
void TScCMSSignerInfo::SetReadOnly(bool Value) {
  ReadOnly = Value;
  DigestAlgorithm->SetReadOnly(Value);
  SubjectIdentifier.SetReadOnly(Value);
  SignatureAlgorithm->SetReadOnly(Value);
}

// The version follows the subject identifier's form: 1 for issuer and serial number, 3 for a
// subject key identifier (RFC 5652 5.3). Any other form throws.
int TScCMSSignerInfo::GetVersion() const {
  switch (SubjectIdentifier.FSubjectIdentifierType) {
  case sitIssuerAndSerialNumber:
    return 1;
  case sitSubjectKeyIdentifier:
    return 3;
  default:
    throw EScError(seInvalidIdentifierType);
  }
}

// A null certificate clears the pointer but keeps the previous subject identifier.
void TScCMSSignerInfo::SetCertificate(TScCertificate *Value) {
  CheckReadOnly();
  FCertificate = Value;
  if (Value)
    SubjectIdentifier.Init(Value);
}

void TScCMSSignerInfo::SetSubjectIdentifier(const TScCMSSubjectIdentifier *Value) {
  CheckReadOnly();
  SubjectIdentifier.Assign(Value);
}

void TScCMSSignerInfo::SetDigestAlgorithm(const TScASN1AlgorithmIdentifier *Value) {
  CheckReadOnly();
  DigestAlgorithm->Assign(Value);
}

void TScCMSSignerInfo::SetSignatureAlgorithm(const TScASN1AlgorithmIdentifier *Value) {
  CheckReadOnly();
  SignatureAlgorithm->Assign(Value);
}

// An empty digest OID reads as haNone instead of being passed to the factory.
TScHashAlgorithm TScCMSSignerInfo::GetHashAlgorithm() const {
  const std::string &oid = DigestAlgorithm->Algorithm().Value();
  if (oid.empty())
    return haNone;
  return CipherFactory::OidToHashAlgorithm(oid);
}

void TScCMSSignerInfo::SetHashAlgorithm(TScHashAlgorithm Value) {
  CheckReadOnly();
  DigestAlgorithm->SetAlgorithm(TScOId(CipherFactory::HashAlgorithmToOid(Value)));
}

TScSignatureAlgorithm TScCMSSignerInfo::GetSignatureAlgorithmType() const {
  const std::string &oid = SignatureAlgorithm->Algorithm().Value();
  if (oid.empty())
    return saUnknown;
  return CipherFactory::OidToSignatureAlgorithm(oid);
}

void TScCMSSignerInfo::SetSignatureAlgorithmType(TScSignatureAlgorithm Value) {
  CheckReadOnly();
  SignatureAlgorithm->SetAlgorithm(TScOId(CipherFactory::SignatureAlgorithmToOid(Value)));
}

// Linear search that returns the first attribute whose type OID matches.
TScPKCS7Attribute *TScCMSSignerInfo::FindSignedAttribute(const std::string &OId) const {
  for (int i = 0; i < SignedAttributes.GetCount(); ++i)
    if (SignedAttributes.GetAttribute(i)->AttrType->Value() == OId)
      return SignedAttributes.GetAttribute(i);
  return nullptr;
}

// Deletes only the first matching attribute.
void TScCMSSignerInfo::RemoveSignedAttribute(const std::string &OId) {
  for (int i = 0; i < SignedAttributes.GetCount(); ++i)
    if (SignedAttributes.GetAttribute(i)->AttrType->Value() == OId) {
      SignedAttributes.Delete(i);
      return;
    }
}

// Reuses an existing attribute of this type or appends a new one. Its values are then cleared, so
// the caller's single AddValue leaves exactly one value.
TScPKCS7Attribute *TScCMSSignerInfo::SetSingleValue(const std::string &OId) {
  TScPKCS7Attribute *a = FindSignedAttribute(OId);
  if (!a) {
    a = SignedAttributes.Add(std::make_unique<TScPKCS7Attribute>());
    a->SetAttrType(TScOId(OId));
  }
  a->Clear();
  return a;
}

std::string TScCMSSignerInfo::GetContentType() const {
  TScPKCS7Attribute *a = FindSignedAttribute(OID_ContentTypeAttr);
  if (!a || a->GetCount() == 0)
    return std::string();
  return a->GetValue(0)->GetAsString();
}

// An empty value means "not included": it clears the flag bit and drops the attribute. Otherwise
// the value is stored as an OBJECT IDENTIFIER.
void TScCMSSignerInfo::SetContentType(const std::string &Value) {
  if (Value.empty()) {
    IncludedAttributes &= static_cast<uint8_t>(~CMSAttr(ciaContentType));
    RemoveSignedAttribute(OID_ContentTypeAttr);
    return;
  }
  IncludedAttributes |= CMSAttr(ciaContentType);
  SetSingleValue(OID_ContentTypeAttr)->AddValue(Value, dtObjectIdentifier);
}

TBytes TScCMSSignerInfo::GetMessageDigest() const {
  TScPKCS7Attribute *a = FindSignedAttribute(OID_MessageDigestAttr);
  if (!a || a->GetCount() == 0)
    return TBytes();
  return a->GetValue(0)->Value;
}

// An empty digest removes the attribute and its flag. PrepareSignedAttributes later recomputes the
// digest only when the attribute is absent.
void TScCMSSignerInfo::SetMessageDigest(const TBytes &Value) {
  if (Value.empty()) {
    IncludedAttributes &= static_cast<uint8_t>(~CMSAttr(ciaMessageDigest));
    RemoveSignedAttribute(OID_MessageDigestAttr);
    return;
  }
  IncludedAttributes |= CMSAttr(ciaMessageDigest);
  SetSingleValue(OID_MessageDigestAttr)->AddValue(Value, dtOctetString);
}

TDateTime TScCMSSignerInfo::GetSigningTime() const {
  TScPKCS7Attribute *a = FindSignedAttribute(OID_SigningTimeAttr);
  if (!a || a->GetCount() == 0)
    return 0;
  TScASN1Attribute *v = a->GetValue(0);
  return TScASN1Reader::ContentsToDateTime(v->DataType, v->Value);
}

// Zero is the "no signing time" sentinel, so the TDateTime epoch itself can never be stored as a
// signing time.
void TScCMSSignerInfo::SetSigningTime(TDateTime Value) {
  if (Value == 0) {
    IncludedAttributes &= static_cast<uint8_t>(~CMSAttr(ciaSigningTime));
    RemoveSignedAttribute(OID_SigningTimeAttr);
    return;
  }
  IncludedAttributes |= CMSAttr(ciaSigningTime);
  TScASN1DataType type;
  const std::string text = SigningTimeText(Value, type);
  SetSingleValue(OID_SigningTimeAttr)->AddValue(AsBytes(text), type);
}

// Attributes kept in both the old and new sets keep their values. Newly added ones get defaults:
// the data content type and the current time. Dropped ones are removed. The message digest is
// never filled in here; signing computes it.
void TScCMSSignerInfo::SetIncludedAttributes(TScCMSIncludedAttributes Value) {
  if (Value == IncludedAttributes)
    return;
  TScCMSIncludedAttributes old = IncludedAttributes;
  IncludedAttributes = Value;
  auto both = [&](TScCMSIncludedAttribute a) { return (old & CMSAttr(a)) && (Value & CMSAttr(a)); };
  if (!both(ciaContentType))
    SetContentType((Value & CMSAttr(ciaContentType)) ? OID_CMSData : "");
  if (!(Value & CMSAttr(ciaMessageDigest)))
    SetMessageDigest(TBytes());
  if (!both(ciaSigningTime))
    SetSigningTime((Value & CMSAttr(ciaSigningTime)) ? NowUtc() : 0);
  // The setters above each set or clear their own bit, so Value is reassigned to leave the set
  // exactly as requested.
  IncludedAttributes = Value;
}

TBytes TScCMSSignerInfo::ComputeDigest(const TBytes &Data) const {
  auto h = CipherFactory::CreateHash(GetHashAlgorithm());
  return h->ComputeHash(Data);
}

// A Count below 1 means the whole stream, rewound to position 0. Otherwise Count bytes are hashed
// from the current position, and the stream must hold them.
TBytes TScCMSSignerInfo::ComputeDigest(TStream *Stream, int64_t Count) const {
  if (!Stream)
    throw EScError(seInvalidInputArgs);
  if (Count < 1) {
    Stream->SetPosition(0);
    Count = Stream->Size();
  }
  auto h = CipherFactory::CreateHash(GetHashAlgorithm());
  HashStream(*h, *Stream, Count);
  return FinishHash(*h);
}

namespace {
// Sizes are compared first, so digests of different lengths fail without reading past the shorter
// one.
void CompareDigests(const TBytes &Stored, const TBytes &Computed) {
  if (Stored.size() != Computed.size() || memcmp(Stored.data(), Computed.data(), Stored.size()) != 0)
    throw EScError(seInvalidMessageDigest);
}
} // namespace

// A signer info without a message-digest attribute fails with its own error, distinct from a
// mismatch.
void TScCMSSignerInfo::VerifyMessageDigest(const TBytes &Data) const {
  TBytes stored = GetMessageDigest();
  if (stored.empty())
    throw EScError(seMessageDigestNotExists);
  CompareDigests(stored, ComputeDigest(Data));
}

void TScCMSSignerInfo::VerifyMessageDigest(TStream *Stream, int64_t Count) const {
  TBytes stored = GetMessageDigest();
  if (stored.empty())
    throw EScError(seMessageDigestNotExists);
  CompareDigests(stored, ComputeDigest(Stream, Count));
}

// ---- TScCMSSignature ----

TScCMSSignature::TScCMSSignature() {
  // Signatures are read-only by default. Clone and ReadLexem unlock them only for the duration of
  // their own writes.
  SetReadOnly(true);
}

std::unique_ptr<TScCMSSignerInfo> TScCMSSignature::Clone() const {
  auto c = std::make_unique<TScCMSSignature>();
  c->SetReadOnly(false);
  try {
    c->Assign(this);
  } catch (...) {
    // The clone is relocked even when Assign throws, so no unlocked signature escapes.
    c->SetReadOnly(true);
    throw;
  }
  c->SetReadOnly(true);
  return c;
}

// Checks the signature algorithm OID rather than the key, so it also works on a signature read
// from a message.
bool TScCMSSignature::IsEd25519() const {
  return SignatureAlgorithm->Algorithm().Value() == OID_Ed25519;
}

// Streamed content is rewound to its recorded start on every call, so hashing can be repeated.
// In-memory content must be non-empty.
void TScCMSSignature::HashContent(THashAlgorithm &H) {
  if (ContentStreamed()) {
    ContentStream.Stream->SetPosition(ContentStream.Position);
    HashStream(H, *ContentStream.Stream, ContentStream.Count);
  } else {
    if (Content.empty())
      throw EScError(seContentDataNotFound);
    H.TransformBlock(Content.data(), 0, static_cast<int>(Content.size()));
  }
}

// Returns the bytes a signature covers. With signed attributes, these are the attributes as
// received when the signature was decoded, so verification sees the signer's exact bytes;
// otherwise they are a fresh encoding.
TBytes TScCMSSignature::SignedBytes() {
  if (SignedAttributes.GetCount() > 0) {
    TBytes b = ReceivedSignedAttrs.empty() ? SignedAttributes.Encode() : ReceivedSignedAttrs;
    if (b.empty())
      throw EScError(seContentDataNotFound);
    TBytes copy(b.data(), b.size());
    // Signed attributes sit under an implicit [0] tag in the SignerInfo. The signature is computed
    // over them with the SET OF tag instead (RFC 5652 5.4), so only the first byte of the copy is
    // swapped.
    copy[0] = 0x31;
    return copy;
  }
  // Without signed attributes the content itself is signed. A streamed content is read whole into
  // memory, so it is capped at MaxPureContent (67,108,864 bytes).
  if (!ContentStreamed()) {
    if (Content.empty())
      throw EScError(seContentDataNotFound);
    return Content;
  }
  if (ContentStream.Count > MaxPureContent)
    throw EScError(seInvalidInputArgs);
  TBytes b(static_cast<size_t>(ContentStream.Count));
  ContentStream.Stream->SetPosition(ContentStream.Position);
  ContentStream.Stream->ReadBuffer(b.data(), ContentStream.Count);
  return b;
}

void TScCMSSignature::ComputeHash(TBytes &Hash, bool ContentOnly) {
  ComputeHashWith(Hash, ContentOnly, GetHashAlgorithm());
}

// ContentOnly selects the content digest, used for the message-digest attribute. Otherwise, when
// signed attributes exist, the hash covers the signed-attribute bytes, as RFC 5652 requires.
void TScCMSSignature::ComputeHashWith(TBytes &Hash, bool ContentOnly, TScHashAlgorithm Algorithm) {
  auto h = CipherFactory::CreateHash(Algorithm);
  if (!ContentOnly && SignedAttributes.GetCount() > 0) {
    TBytes b = SignedBytes();
    Hash = h->ComputeHash(b);
    return;
  }
  HashContent(*h);
  Hash = FinishHash(*h);
}

// Cached received bytes are dropped first, since the attributes may change here and must be
// re-encoded.
void TScCMSSignature::PrepareSignedAttributes(const std::string &ContentTypeOid) {
  ReceivedSignedAttrs = TBytes();
  if (IncludedAttributes & CMSAttr(ciaContentType)) {
    // The attribute names the type of the content signed.
    if (GetContentType() != ContentTypeOid)
      SetContentType(ContentTypeOid);
  } else {
    RemoveSignedAttribute(OID_ContentTypeAttr);
  }
  if (IncludedAttributes & CMSAttr(ciaMessageDigest)) {
    // A message digest that is already present is kept rather than recomputed. The digest uses
    // GetHashAlgorithm, which Sign has already passed through LabelForKey.
    if (!FindSignedAttribute(OID_MessageDigestAttr)) {
      TBytes d;
      ComputeHash(d, true);
      SetMessageDigest(d);
    }
  } else {
    RemoveSignedAttribute(OID_MessageDigestAttr);
  }
  if (IncludedAttributes & CMSAttr(ciaSigningTime)) {
    if (!FindSignedAttribute(OID_SigningTimeAttr))
      SetSigningTime(NowUtc());
  } else {
    RemoveSignedAttribute(OID_SigningTimeAttr);
  }
}

void TScCMSSignature::LabelForKey(TScKey *Key) {
  // RFC 8419 3.1: an Ed25519 signer's digest algorithm is SHA-512.
  if (IsEd25519Key(Key) && GetHashAlgorithm() != haSHA2_512) {
    // The digest algorithm is unlocked just long enough to switch the hash, and its previous lock
    // state is restored.
    const bool digestReadOnly = DigestAlgorithm->ReadOnly();
    DigestAlgorithm->SetReadOnly(false);
    SetHashAlgorithm(haSHA2_512);
    DigestAlgorithm->SetReadOnly(digestReadOnly);
  }
  const std::string &oid = SignatureAlgorithm->Algorithm().Value();
  // Only an EC key still labelled with the default RSA-encryption algorithm is relabelled. Any
  // explicitly chosen signature algorithm is left alone.
  if (Key->GetAlgorithm() != aaEC || oid != OID_RSAEncryption)
    return;
  bool ro = SignatureAlgorithm->ReadOnly();
  SignatureAlgorithm->SetReadOnly(false);
  // Clear drops parameters meant for RSA. For a non-Ed25519 key the new OID follows the current
  // hash, and a hash outside EcdsaOidFor's list throws.
  SignatureAlgorithm->Clear();
  SignatureAlgorithm->SetAlgorithm(TScOId(IsEd25519Key(Key) ? OID_Ed25519 : EcdsaOidFor(GetHashAlgorithm())));
  SignatureAlgorithm->SetReadOnly(ro);
}

// Ed25519 signs the message itself, so it gets no hash and no padding. PSS takes its settings from
// the parameters. All other algorithms use PKCS#1 padding with the hash named by the algorithm
// type.
void TScCMSSignature::GetSignParameters(TScHashAlgorithm &Hash, TScPaddingMode &Padding, TScPSSParams &PSS) {
  if (IsEd25519()) {
    Hash = haNone;
    Padding = TScPaddingMode::pmNone;
    return;
  }
  TScSignatureAlgorithm t = GetSignatureAlgorithmType();
  if (t == saRSA_PSS_Encryption) {
    // A local copy: the certificate's key keeps its own parameters. Without parameters the digest
    // algorithm names the hash, the mask hash and the salt length (RFC 4056).
    PSS.Assign(&FCertificate->GetKey()->PSSParams());
    // Parameters that are empty or two bytes long, such as the NULL that Encode writes, carry no
    // PSS settings. In that case everything follows the digest; for example, with SHA-256 the salt
    // is 32 bytes.
    if (SignatureAlgorithm->Parameters().empty() || SignatureAlgorithm->Parameters().size() == 2) {
      PSS.HashAlgorithm = GetHashAlgorithm();
      PSS.MGFHashAlgorithm = PSS.HashAlgorithm;
      PSS.SaltLength = CipherFactory::GetHashSize(PSS.HashAlgorithm);
    } else {
      try {
        PSS.Decode(SignatureAlgorithm->Parameters());
      } catch (const EScError &) {
        // Any decoding failure of the parameters is reported uniformly as a format error.
        throw EScError(seWrongDataFormat);
      }
    }
    Hash = PSS.HashAlgorithm;
    Padding = TScPaddingMode::pmPSS;
  } else {
    Hash = CipherFactory::SignatureAlgorithmToHashAlgorithm(t);
    Padding = TScPaddingMode::pmPKCS1;
  }
  // Algorithm types that name no hash, such as plain RSA encryption, fall back to the signer's
  // digest algorithm.
  if (Hash == haNone)
    Hash = GetHashAlgorithm();
}

void TScCMSSignature::Sign(const std::string &ContentTypeOid) {
  if (!FCertificate)
    throw EScError(seCertificateNotExists);
  TScKey *key = FCertificate->GetKey();
  // Non-EC keys under 1024 bits are refused. EC keys skip the size check.
  if (key->GetAlgorithm() != aaEC && key->GetBitCount() < 1024)
    throw EScError(seSmallCertificateKeyLength);
  // Order matters: relabelling can switch the digest to SHA-512, and the attributes, including
  // their message digest, must then be built with that hash before the signature parameters are
  // read.
  LabelForKey(key);
  PrepareSignedAttributes(ContentTypeOid);
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  TScPSSParams pss;
  GetSignParameters(hash, padding, pss);
  if (IsEd25519()) {
    key->SignHash(Signature, SignedBytes(), haNone, padding);
    return;
  }
  TBytes digest;
  ComputeHashWith(digest, false, hash);
  if (padding == TScPaddingMode::pmPSS) {
    // The signature is made with a local copy of the key that carries these PSS settings, so the
    // certificate's key keeps its own.
    TScKey local;
    local.AssignData(key);
    local.SetPSSParams(&pss);
    local.SignHash(Signature, digest, hash, padding);
    // PSS settings derived from the digest are written back so the encoded algorithm identifier
    // states them. Parameters that were already present are left unchanged.
    if (SignatureAlgorithm->Parameters().size() <= 2) {
      SignatureAlgorithm->SetParameters(pss.Encode());
    }
    return;
  }
  key->SignHash(Signature, digest, hash, padding);
}

void TScCMSSignature::Verify() {
  if (!FCertificate)
    throw EScError(seCertificateNotExists);
  if (Signature.empty())
    throw EScError(seSignatureNotFound);
  // Content counts as present when it is streamed or non-empty in memory. Without content, a
  // signature over signed attributes can still be checked.
  const bool hasContent = ContentStreamed() || !Content.empty();
  if (SignedAttributes.GetCount() > 0) {
    // Signed attributes must carry the content type and the digest of the content (RFC 5652 5.3).
    if (GetContentType().empty() || GetMessageDigest().empty())
      throw EScError(seMessageDigestNotExists);
    // For detached content with no content supplied, the digest comparison is skipped. Only the
    // signature over the attributes is checked.
    if (hasContent) {
      TBytes computed;
      ComputeHash(computed, true);
      CompareDigests(GetMessageDigest(), computed);
    }
  } else if (!hasContent) {
    // Without signed attributes the signature covers the content itself, so the content is
    // required.
    throw EScError(seContentDataNotFound);
  }
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  TScPSSParams pss;
  GetSignParameters(hash, padding, pss);
  TScKey *key = FCertificate->GetKey();
  bool ok;
  if (IsEd25519()) {
    ok = key->VerifyHash(SignedBytes(), Signature, haNone, padding);
  } else {
    TBytes digest;
    ComputeHashWith(digest, false, hash);
    if (padding == TScPaddingMode::pmPSS) {
      TScKey local;
      local.AssignData(key);
      local.SetPSSParams(&pss);
      ok = local.VerifyHash(digest, Signature, hash, padding);
    } else {
      ok = key->VerifyHash(digest, Signature, hash, padding);
    }
  }
  if (!ok)
    throw EScError(seInvalidSignature);
}

// Builds the SignerInfo SEQUENCE in RFC 5652 order: version, signer identifier, digest algorithm,
// optional signed attributes, signature algorithm, signature as an OCTET STRING, and optional
// unsigned attributes.
TBytes TScCMSSignature::Encode() {
  std::string body = DerInt(GetVersion());
  body += AsDerString(SubjectIdentifier.Encode());
  std::string dig = DerOid(DigestAlgorithm->Algorithm().Value()) + AsDerString(DigestAlgorithm->Parameters());
  body += DerTlv(0x30, dig);
  if (SignedAttributes.GetCount() > 0)
    body += AsDerString(ReceivedSignedAttrs.empty() ? SignedAttributes.Encode() : ReceivedSignedAttrs);
  std::string sig = DerOid(SignatureAlgorithm->Algorithm().Value());
  // Ed25519 gets no parameters at all. For PSS, the stored parameters win, then the certificate
  // key's parameters, then NULL. Plain RSA gets NULL, and every other algorithm gets no
  // parameters.
  TScSignatureAlgorithm t = IsEd25519() ? saUnknown : GetSignatureAlgorithmType();
  if (t == saRSA_PSS_Encryption) {
    if (!SignatureAlgorithm->Parameters().empty())
      sig += AsDerString(SignatureAlgorithm->Parameters());
    else if (FCertificate)
      sig += AsDerString(FCertificate->GetKey()->PSSParams().Encode());
    else
      sig += std::string("\x05\x00", 2);
  } else if (t == saRSA_Encryption) {
    sig += std::string("\x05\x00", 2);
  }
  body += DerTlv(0x30, sig);
  body += DerTlv(0x04, Signature);
  if (UnsignedAttributes.GetCount() > 0)
    body += AsDerString(UnsignedAttributes.Encode());
  return AsBytes(DerTlv(0x30, body));
}

// Decodes one SignerInfo node, resetting the certificate, flags and S/MIME attributes first. The
// object is relocked on both success and failure.
void TScCMSSignature::ReadLexem(TScLexemInfo &Lexem) {
  SetReadOnly(false);
  try {
    FCertificate = nullptr;
    IncludedAttributes = 0;
    SMIMEAttributes.Clear();
    SubjectIdentifier.ReadLexem(*Lexem.FindLexem("Sid"));
    DigestAlgorithm->ReadLexem(*Lexem.FindLexem("DigestAlgorithm"));
    SignatureAlgorithm->ReadLexem(*Lexem.FindLexem("SignatureAlgorithm"));
    TScLexemInfo *sa = Lexem.FindLexem("SignedAttrs");
    SignedAttributes.ReadLexem(*sa);
    // Keeps the exact encoded attribute bytes for SignedBytes and Encode, or none when the field
    // is absent.
    ReceivedSignedAttrs = sa->IsNull() ? TBytes() : sa->EncodedData();
    UnsignedAttributes.ReadLexem(*Lexem.FindLexem("UnsignedAttrs"));
    Signature = Lexem.FindLexem("Signature")->AsBytes();
    for (int i = 0; i < SignedAttributes.GetCount(); ++i) {
      TScPKCS7Attribute *a = SignedAttributes.GetAttribute(i);
      // Attributes without values do not set inclusion flags. The S/MIME capabilities are decoded
      // from the first value only.
      if (a->GetCount() == 0)
        continue;
      const std::string &t = a->AttrType->Value();
      if (t == OID_ContentTypeAttr)
        IncludedAttributes |= CMSAttr(ciaContentType);
      else if (t == OID_MessageDigestAttr)
        IncludedAttributes |= CMSAttr(ciaMessageDigest);
      else if (t == OID_SigningTimeAttr)
        IncludedAttributes |= CMSAttr(ciaSigningTime);
      else if (t == OID_SMIMECapsAttr) {
        IncludedAttributes |= CMSAttr(ciaSMIMEAttribute);
        SMIMEAttributes.Decode(a->GetValue(0)->Value);
      }
    }
    // Certificates is set by ReadSignedData before this call. The first carried certificate
    // matching the identifier becomes the signer's certificate; with no match it stays null.
    if (Certificates) {
      for (int i = 0; i < Certificates->Count(); ++i) {
        TScCertificate *c = Certificates->GetCertificate(i);
        if (SubjectIdentifier.CheckCertificateMatching(c)) {
          FCertificate = c;
          break;
        }
      }
    }
  } catch (...) {
    SetReadOnly(true);
    throw;
  }
  SetReadOnly(true);
}

// ---- TScCMSSignedData ----

TScCMSSignedData::TScCMSSignedData() {
  // The content is locked except while a TContentUnlock is alive.
  SetContentReadOnly(true);
}

namespace {
// Unlocks the content for its scope and locks it again on exit, even when an exception leaves the
// scope. It always ends locked, whatever the earlier state was.
struct TContentUnlock {
  TScCMSSignedData &D;
  explicit TContentUnlock(TScCMSSignedData &AD) : D(AD) { D.SetContentReadOnly(false); }
  ~TContentUnlock() { D.SetContentReadOnly(true); }
};

// The signed-data description with each carried certificate taken as one element ("CertificateDesc"
// ANY) instead of decoded in the message's tree: a message of many certificates then costs one node
// per certificate, and each certificate is decoded on its own (and its tree let go) instead.
const TScRootLexemInfo &CertificatesWholeTemplate() {
  // Built once per process as a function-local static, which C++11 initializes once even under
  // concurrent first calls.
  static const std::unique_ptr<TScRootLexemInfo> Template = [] {
    std::string text = ASN1DescriptionText(asn1_SIGNED_DATA_DESC);
    const std::string choice = "\"CertificateDesc\" CHOICE {";
    const size_t at = text.find(choice);
    if (at == std::string::npos)
      throw EScError(seInternalError);
    size_t end = at + choice.size();
    // depth counts braces after the CHOICE's opening one. For "CHOICE { a { } }", depth returns to
    // 0 at the last brace, and end then points one past it, so the whole CHOICE body is replaced.
    for (int depth = 1; depth > 0; ++end) {
      if (end >= text.size())
        throw EScError(seInternalError);
      depth += text[end] == '{' ? 1 : text[end] == '}' ? -1 : 0;
    }
    text.replace(at, end - at, "\"CertificateDesc\" ANY");
    return TScASN1Compiler::CompileText(text);
  }();
  return *Template;
}

// Parses a message with CertificatesWholeTemplate (Parse does so into Compiler) and checks that every
// carried element is a certificate of its own (a SEQUENCE that asn1_CERTIFICATE_DESC takes, as the
// "Certificate" alternative of the full description would). False when the message does not match
// that way or carries anything else: the caller then parses it with the full description, which
// decides and reports as before.
template <class F> bool ParsedWithCertificatesWhole(TScASN1Compiler &Compiler, F &&Parse) {
  // Any parse error, a non-SEQUENCE element or an element that does not parse as a certificate
  // yields false, and the caller then falls back to the full description.
  try {
    if (!Parse())
      return false;
    TScLexemInfo *certs = Compiler.GetRoot()->FindLexem("Content")->FindLexem("Certificates");
    for (int i = 0; i < certs->GetCount(); ++i) {
      TScLexemInfo *e = certs->GetItem(i)->GetValueByName("CertificateDesc");
      if (e->DataType() != dtSequence)
        return false;
      // Each certificate is parsed into its own compiler, which is released at the end of each
      // iteration, so only one certificate tree exists at a time.
      TScASN1Compiler one;
      if (!one.ParseShared(asn1_CERTIFICATE_DESC, e->EncodedData()))
        return false;
    }
    return true;
  } catch (const EScError &) {
    return false;
  }
}

// A carried certificate of either tree: the "Certificate" alternative of the full description, or a
// SEQUENCE taken whole.
bool IsPlainCertificate(const TScLexemInfo &Element) {
  // The name match is case-insensitive.
  return SameText(Element.Name, "Certificate") ||
         (SameText(Element.Name, "CertificateDesc") && Element.DataType() == dtSequence);
}
} // namespace

// Changing the content invalidates every existing signature, so all signatures are dropped.
void TScCMSSignedData::SetContentInfo(const TScCMSContentInfo *Value) {
  if (!Value)
    throw EScError(seInvalidInputArgs);
  TContentUnlock u(*this);
  ContentInfo.Assign(Value);
  Signatures.clear();
}

void TScCMSSignedData::SetData(const TBytes &Data) {
  TContentUnlock u(*this);
  ContentInfo.SetData(Data);
  Signatures.clear();
}

void TScCMSSignedData::SetDataStream(TStream *Stream) {
  if (!Stream)
    throw EScError(seInvalidInputArgs);
  TContentUnlock u(*this);
  ContentInfo.SetDataStream(Stream);
  Signatures.clear();
}

// Returns the first signature whose identifier matches the certificate. It throws when none
// matches, reusing the recipient-not-found error.
TScCMSSignature *TScCMSSignedData::FindSignature(TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  for (auto &s : Signatures)
    if (s->SubjectIdentifier.CheckCertificateMatching(Certificate))
      return s.get();
  throw EScError(seRecipientInfoNotFound);
}

// Each call adds one signature over the current content and the content type, then adds a copy of
// the signer's certificate to the carried list.
void TScCMSSignedData::Sign(TScCMSSignerInfo *SignerInfo) {
  if (!SignerInfo || !SignerInfo->Certificate())
    throw EScError(seInvalidInputArgs);
  auto sig = std::make_unique<TScCMSSignature>();
  sig->SetReadOnly(false);
  // Assign runs while the new signature is unlocked. The signature is relocked after signing, and
  // on success it takes only its attributes and certificate from SignerInfo.
  sig->Assign(SignerInfo);
  sig->Content = ContentInfo.Content;
  sig->ContentStream = ContentInfo.ContentStream;
  sig->Sign(ContentInfo.ContentType->Value());
  sig->SetReadOnly(true);
  TScCertificate *cert = sig->Certificate();
  Signatures.push_back(std::move(sig));
  AddCertificateCopy(cert);
}

void TScCMSSignedData::Verify(TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  TScCMSSignature *sig = FindSignature(Certificate);
  // The given certificate is bound to the matching signature before checking, so verification does
  // not depend on which certificates the message carried.
  sig->SetCertificateDirect(Certificate);
  sig->Verify();
}

// Writes the whole ContentInfo, leaving a hole where the content bytes go. WriteCMSMessage fills
// the hole from memory or from the stream, so large streamed content is never copied into the DER
// being built.
void TScCMSSignedData::Encode(TStream *Stream, bool IncludeContent) {
  if (!Stream)
    throw EScError(seInvalidInputArgs);
  if (Signatures.empty())
    throw EScError(seDataNotSigned);
  const std::string ctype = ContentInfo.ContentType->Value();
  // The version starts at 1 for the data content type and 3 for any other type, then rises to the
  // highest signer version.
  int v = ctype == OID_CMSData ? 1 : 3;
  const bool streamed = ContentInfo.ContentStream.Stream && ContentInfo.ContentStream.Count >= 1;
  const int64_t n =
      streamed ? ContentInfo.ContentStream.Count : static_cast<int64_t>(ContentInfo.Content.size());
  TScDerHole d;
  // Content is omitted, making the signature detached, when IncludeContent is false or the content
  // has zero length. Streamed content counts only when its Count is at least 1.
  if (IncludeContent && n > 0) {
    d.HoleLength = n;
    d.Wrap(0x04);
    d.Wrap(0xA0);
  }
  d.Prepend(DerOid(ctype));
  d.Wrap(0x30);
  // The digest algorithm set is rebuilt from the signers on every encode: duplicates are dropped
  // and the list is sorted case-insensitively. Each algorithm is written with its OID only.
  DigestAlgorithms.clear();
  std::string infos;
  for (auto &s : Signatures) {
    std::string oid = s->DigestAlgorithm->Algorithm().Value();
    if (std::find(DigestAlgorithms.begin(), DigestAlgorithms.end(), oid) == DigestAlgorithms.end())
      DigestAlgorithms.push_back(oid);
    v = std::max(v, s->GetVersion());
    infos += AsDerString(s->Encode());
  }
  std::sort(DigestAlgorithms.begin(), DigestAlgorithms.end(),
            [](const std::string &a, const std::string &b) { return CompareText(a, b) < 0; });
  std::string digests;
  for (auto &o : DigestAlgorithms)
    digests += DerTlv(0x30, DerOid(o));
  d.Prepend(DerInt(v) + DerTlv(0x31, digests));
  // Carried certificates go under the [0] tag as their raw encodings. The field is left out when
  // there are none.
  if (Certificates.Count() > 0) {
    std::string certs;
    for (int i = 0; i < Certificates.Count(); ++i)
      certs += AsDerString(Certificates.GetCertificate(i)->GetRawData());
    d.Append(DerTlv(0xA0, certs));
  }
  d.Append(DerTlv(0x31, infos));
  // Wrapping from inside out yields the SignedData SEQUENCE, the [0] explicit content and the
  // outer ContentInfo SEQUENCE with its type OID.
  d.Wrap(0x30);
  d.Wrap(0xA0);
  d.Prepend(DerOid(OID_CMSSignedData));
  d.Wrap(0x30);
  WriteCMSMessage(*this, *Stream, d, ContentInfo.Content,
                  (IncludeContent && streamed) ? &ContentInfo.ContentStream : nullptr);
}

TBytes TScCMSSignedData::Encode(bool IncludeContent) {
  TMemoryStream m;
  Encode(&m, IncludeContent);
  return TBytes(static_cast<const uint8_t *>(m.Memory()), static_cast<size_t>(m.Size()));
}

// BER input is first normalized to DER when needed, and only then parsed. The fast template is
// tried first, and the full description serves as the fallback.
void TScCMSSignedData::Decode(const TBytes &Data) {
  if (Data.empty())
    throw EScError(seInvalidInputArgs);
  TBytes der;
  const TBytes &in = TScCMSBerNormalizer::NormalizeBytes(Data, der) ? der : Data;
  TScASN1Compiler c;
  // The message's DER is read in place: `in` stays unchanged while the tree is read.
  if (!ParsedWithCertificatesWhole(c, [&] { return c.ParseShared(CertificatesWholeTemplate(), in); })) {
    TBytes unused;
    // On the fallback the same compiler is reused, so ReadSignedData reads whichever parse
    // succeeded.
    ParseCMSMessage(c, asn1_SIGNED_DATA_DESC, in, unused, OID_CMSSignedData, seNotSignedData);
  }
  ReadSignedData(c, false);
}

void TScCMSSignedData::Decode(TStream *Stream) {
  if (!Stream)
    throw EScError(seInvalidInputArgs);
  std::unique_ptr<TStream> converted;
  // PrepareStream may hand back a converted copy in converted. The start position is saved so a
  // failed fast parse can rewind it.
  TStream *src = TScCMSBerNormalizer::PrepareStream(*Stream, converted);
  const int64_t at = src->Position();
  TScASN1Compiler c;
  if (!ParsedWithCertificatesWhole(c, [&] { return c.ParseStream(CertificatesWholeTemplate(), src); })) {
    src->SetPosition(at);
    std::unique_ptr<TStream> again;
    ParseCMSMessage(c, asn1_SIGNED_DATA_DESC, *src, again, OID_CMSSignedData, seNotSignedData);
    // A stream produced by the fallback parse replaces the first converted copy and is kept in
    // FConverted.
    if (again)
      converted = std::move(again);
  }
  // The converted copy lives as long as the content refers to it.
  FConverted = std::move(converted);
  ReadSignedData(c, true);
}

// Resets all state before reading, so a failed read never mixes old and new parts. It throws
// unless the outer content type is signed data.
void TScCMSSignedData::ReadSignedData(TScASN1Compiler &Compiler, bool StreamContent) {
  TContentUnlock u(*this);
  ClearCertificates();
  DigestAlgorithms.clear();
  ContentInfo.Clear();
  Signatures.clear();
  TScLexemInfo *root = Compiler.GetRoot();
  if (root->FindLexem("ContentType")->AsOID() != OID_CMSSignedData)
    throw EScError(seNotSignedData);
  TScLexemInfo *sd = root->FindLexem("Content");
  TScLexemInfo *algs = sd->FindLexem("DigestAlgorithms");
  for (int i = 0; i < algs->GetCount(); ++i)
    DigestAlgorithms.push_back(algs->GetItem(i)->FindLexem("Algorithm")->AsOID());
  TScLexemInfo *encap = sd->FindLexem("EncapContentInfo");
  ContentInfo.ContentType->SetValue(encap->FindLexem("eContentType")->AsOID());
  TScLexemInfo *econtent = encap->FindLexem("eContent");
  // A null eContent leaves no content, as for a detached signature. Streamed reading keeps only a
  // reference into the source stream instead of copying the bytes.
  if (!econtent->IsNull()) {
    if (StreamContent)
      ContentInfo.ContentStream = econtent->GetValueStreamInfo();
    else
      ContentInfo.Content = econtent->AsBytes();
  }
  TScLexemInfo *certs = sd->FindLexem("Certificates");
  for (int i = 0; i < certs->GetCount(); ++i) {
    TScLexemInfo *alt = certs->GetItem(i)->GetValueByName("CertificateDesc");
    // Every carried element must be a plain certificate. Any other certificate choice makes the
    // whole decode fail.
    if (!IsPlainCertificate(*alt))
      throw EScError(seUnknownCertFormat);
    AddReadCertificate(alt->EncodedData());
  }
  TScLexemInfo *infos = sd->FindLexem("SignerInfos");
  for (int i = 0; i < infos->GetCount(); ++i) {
    Signatures.push_back(std::make_unique<TScCMSSignature>());
    TScCMSSignature *s = Signatures.back().get();
    // The certificate list and the content are attached before ReadLexem, because ReadLexem
    // matches the signer's certificate and Verify hashes that content.
    s->Certificates = &Certificates;
    if (StreamContent)
      s->ContentStream = ContentInfo.ContentStream;
    else
      s->Content = ContentInfo.Content;
    s->ReadLexem(*infos->GetItem(i));
  }
}

// The message form is detected by DecodeData, and its result is not needed here.
TBytes DecodeSignedDataContent(const TBytes &Message, TScCertificate *Signer) {
  TScCMSEncoding form;
  TBytes der = TScCMSData::DecodeData(Message, form);
  TScCMSSignedData sd;
  sd.Decode(der);
  // With a signer given, only the signature matching it is checked. Without one, there must be at
  // least one signature, each must have found its certificate in the message, and all of them must
  // verify before the content is returned.
  if (Signer) {
    sd.Verify(Signer);
  } else {
    if (sd.Signatures.empty())
      throw EScError(seSignatureNotFound);
    for (auto &s : sd.Signatures) {
      if (!s->Certificate())
        throw EScError(seCertificateNotExists);
      s->Verify();
    }
  }
  return sd.ContentInfo.GetContent();
}

} // namespace bigcommerce
