// CMS recipients, recipient infos and EnvelopedData.
#include "certs/cms_enveloped.h"

#include <cstring>

#include "certs/cms_ber.h"
#include "crypto/cipher_factory.h"
#include "crypto/os_random.h"
#include "pki/asn1_compiler.h"
#include "pki/der_reader.h"
#include "rtl/memory.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

const char *const OID_RSAEncryption = "1.2.840.113549.1.1.1";
const char *const OID_RSAES_OAEP = "1.2.840.113549.1.1.7";
constexpr int DecryptChunk = 65536;

// Only these four CBC ciphers are accepted for content encryption. Init refuses any other
// algorithm up front, and GetCipherAlgorithm refuses it whenever the stored OID maps to one.
bool IsContentCipher(TScSymmetricAlgorithm A) {
  return A == saAES256_cbc || A == saAES192_cbc || A == saAES128_cbc || A == saTripleDES_cbc;
}

// Builds the AlgorithmIdentifier SEQUENCE from the OID and the parameters, which are already DER.
// Empty parameters give a SEQUENCE holding only the OID.
std::string AlgorithmDer(const TScASN1AlgorithmIdentifier &A) {
  return DerTlv(0x30, DerOid(A.Algorithm().Value()) + AsDerString(A.Parameters()));
}

// The IV an algorithm's parameters carry (04 n IV), or empty.
TBytes IVFromParameters(const TBytes &P) {
  // Accepts only an OCTET STRING with a one-byte length that fits in P; any bytes after that
  // length are ignored. Example: 04 10 followed by 16 bytes gives a 16-byte IV, while 04 10
  // followed by 8 bytes gives empty.
  if (P.size() < 3 || P[0] != 0x04 || P[1] > P.size() - 2)
    return TBytes();
  return TBytes(P.data() + 2, P[1]);
}

// The one answer to a key that cannot be unwrapped or a padding that does not check out.
[[noreturn]] void CorruptData() {
  throw EScError(seIPCorruptData);
}

// Removes the padding of the decrypted data: 1 <= p <= block size, the last p bytes all p.
int CheckPadding(const uint8_t *Data, int64_t N, int BlockSize) {
  // Empty plaintext cannot carry padding, so it counts as corrupt.
  if (N <= 0)
    CorruptData();
  uint8_t p = Data[N - 1];
  // The check p > N keeps the loop below inside the buffer. Example: with a block size of 16 and a
  // last byte of 0x05, the last five bytes must all be 5, and 5 is returned.
  if (p < 1 || p > BlockSize || p > N)
    CorruptData();
  // Differences are ORed together rather than returned on the first mismatch, so the loop always
  // runs p times before deciding.
  uint8_t diff = 0;
  for (int i = 1; i <= p; ++i)
    diff |= static_cast<uint8_t>(Data[N - i] ^ p);
  if (diff != 0)
    CorruptData();
  return p;
}

} // namespace

// ---- recipient ----

void TScCMSRecipient::Init(TScCMSSubjectIdentifierType AType, TScCertificate *ACertificate) {
  // Only the pointer is stored; the certificate is used later for matching and for wrapping the
  // content key.
  if (!ACertificate)
    throw EScError(seInvalidInputArgs);
  IdentifierType = AType;
  Certificate = ACertificate;
}

// ---- recipient infos ----

void TScCMSRecipientInfo::Assign(const TScCMSRecipientInfo *Source) {
  // The base copies the fields every kind shares. Each subclass Assign then copies its own fields
  // only when Source has the same dynamic type.
  if (!Source)
    throw EScError(seAssignError);
  RecipientInfoType = Source->RecipientInfoType;
  KeyEncryptionAlgorithm->Assign(Source->KeyEncryptionAlgorithm.get());
  EncryptedKey = Source->EncryptedKey;
}

// Item is one RecipientInfo row. Its chosen alternative must carry the name the caller expects, or
// the read stops with seInvalidRecipientInfo.
TScLexemInfo &TScCMSRecipientInfo::Alternative(TScLexemInfo &Item, const char *Name) {
  TScLexemInfo *alt = Item.GetValueByName("RecipientInfo");
  if (!SameText(alt->Name, Name))
    throw EScError(seInvalidRecipientInfo);
  return *alt;
}

// Shared by ktri, kekri and pwri, whose alternatives all name these two fields the same way.
void TScCMSRecipientInfo::ReadKeyFields(TScLexemInfo &Alt) {
  KeyEncryptionAlgorithm->ReadLexem(*Alt.FindLexem("KeyEncryptionAlgorithm"));
  EncryptedKey = Alt.FindLexem("EncryptedKey")->AsBytes();
}

std::string TScCMSRecipientInfo::KeyAlgorithmDer() const {
  return AlgorithmDer(*KeyEncryptionAlgorithm);
}

// The key-encryption algorithm is always set to RSA encryption here, whatever key the certificate
// holds.
void TScCMSKeyTransRecipientInfo::Init(TScCMSRecipient *Recipient, const TBytes &AEncryptedKey) {
  if (!Recipient)
    throw EScError(seInvalidInputArgs);
  RecipientIdentifier.Init(Recipient->IdentifierType, Recipient->Certificate);
  KeyEncryptionAlgorithm->SetRSAEncryption();
  EncryptedKey = AEncryptedKey;
}

std::unique_ptr<TScCMSRecipientInfo> TScCMSKeyTransRecipientInfo::Clone() const {
  auto c = std::make_unique<TScCMSKeyTransRecipientInfo>();
  c->Assign(this);
  return c;
}

void TScCMSKeyTransRecipientInfo::Assign(const TScCMSRecipientInfo *Source) {
  TScCMSRecipientInfo::Assign(Source);
  if (auto *s = dynamic_cast<const TScCMSKeyTransRecipientInfo *>(Source))
    RecipientIdentifier.Assign(&s->RecipientIdentifier);
}

// Version 0 goes with issuer-and-serial identifiers and 2 with subject key identifiers. Any other
// identifier type throws, and so Encode throws as well.
int TScCMSKeyTransRecipientInfo::GetVersion() const {
  switch (RecipientIdentifier.FSubjectIdentifierType) {
  case sitIssuerAndSerialNumber:
    return 0;
  case sitSubjectKeyIdentifier:
    return 2;
  default:
    throw EScError(seInvalidIdentifierType);
  }
}

void TScCMSKeyTransRecipientInfo::ReadLexem(TScLexemInfo &Item) {
  TScLexemInfo &alt = Alternative(Item, "ktri");
  RecipientIdentifier.ReadLexem(*alt.FindLexem("RecipientIdentifier"));
  ReadKeyFields(alt);
}

// SEQUENCE { version, rid, keyEncryptionAlgorithm, encryptedKey OCTET STRING }.
TBytes TScCMSKeyTransRecipientInfo::Encode() const {
  std::string b = DerInt(GetVersion()) + AsDerString(RecipientIdentifier.Encode()) + KeyAlgorithmDer() +
                  DerTlv(0x04, EncryptedKey);
  return AsBytes(DerTlv(0x30, b));
}

std::unique_ptr<TScCMSRecipientInfo> TScCMSKeyAgreeRecipientInfo::Clone() const {
  auto c = std::make_unique<TScCMSKeyAgreeRecipientInfo>();
  c->Assign(this);
  return c;
}

void TScCMSKeyAgreeRecipientInfo::Assign(const TScCMSRecipientInfo *Source) {
  TScCMSRecipientInfo::Assign(Source);
  if (auto *s = dynamic_cast<const TScCMSKeyAgreeRecipientInfo *>(Source)) {
    RecipientIdentifier.Assign(&s->RecipientIdentifier);
    Originator.Assign(&s->Originator);
    Ukm = s->Ukm;
    UkmPresent = s->UkmPresent;
  }
}

// The originator and ukm are read first. UkmPresent records an empty but present ukm so that
// Encode can write it back.
void TScCMSKeyAgreeRecipientInfo::ReadLexem(TScLexemInfo &Item) {
  TScLexemInfo &alt = Alternative(Item, "kari");
  Originator.ReadLexem(*alt.GetValueByName("Originator"));
  TScLexemInfo *ukm = alt.FindLexem("Ukm");
  UkmPresent = !ukm->IsNull();
  Ukm = UkmPresent ? ukm->AsBytes() : TBytes();
  KeyEncryptionAlgorithm->ReadLexem(*alt.FindLexem("KeyEncryptionAlgorithm"));
  TScLexemInfo *keys = alt.FindLexem("RecipientEncryptedKeys");
  // Only a single RecipientEncryptedKey is supported. With none, RecipientIdentifier and
  // EncryptedKey keep whatever values they already had.
  if (keys->GetCount() > 1)
    throw EScError(seWrongDataFormat);
  if (keys->GetCount() == 1) {
    TScLexemInfo *row = keys->GetItem(0);
    RecipientIdentifier.ReadLexem(*row->FindLexem("Rid"));
    EncryptedKey = row->FindLexem("EncryptedKey")->AsBytes();
  }
}

namespace {
// originatorKey is [1] IMPLICIT: the SEQUENCE inside an explicit [1] wrapper gives its contents.
std::string OriginatorDer(const TScCMSOriginatorIdentifierOrKey &O) {
  // For kinds other than a public key, the encoder's output is used unchanged.
  TBytes enc = O.Encode();
  if (O.Kind != oitPublicKeyInfo)
    return AsDerString(enc);
  TDerCursor outer(std::span<const uint8_t>(enc.data(), enc.size()));
  uint8_t tag;
  std::span<const uint8_t> wrapped = outer.ReadElement(tag);
  TDerCursor inner(wrapped);
  std::span<const uint8_t> seq = inner.ReadElement(tag);
  // Re-tags the contents of the SEQUENCE as constructed [1], which turns the explicit form into
  // the implicit one.
  return DerTlv(0xA1, std::string(reinterpret_cast<const char *>(seq.data()), seq.size()));
}
} // namespace

TBytes TScCMSKeyAgreeRecipientInfo::Encode() const {
  // The originator goes in [0] EXPLICIT, and the whole kari is tagged [1] below.
  std::string b = DerInt(GetVersion()) + DerTlv(0xA0, OriginatorDer(Originator));
  // The ukm is written when it has bytes or was present on input, so a present but empty ukm
  // survives re-encoding.
  if (!Ukm.empty() || UkmPresent)
    b += DerTlv(0xA1, DerTlv(0x04, Ukm));
  b += KeyAlgorithmDer();
  // recipientEncryptedKeys holds exactly one entry: rid followed by the encrypted key.
  b += DerTlv(0x30, DerTlv(0x30, AsDerString(RecipientIdentifier.Encode()) + DerTlv(0x04, EncryptedKey)));
  return AsBytes(DerTlv(0xA1, b));
}

std::unique_ptr<TScCMSRecipientInfo> TScCMSKEKRecipientInfo::Clone() const {
  auto c = std::make_unique<TScCMSKEKRecipientInfo>();
  c->Assign(this);
  return c;
}

void TScCMSKEKRecipientInfo::Assign(const TScCMSRecipientInfo *Source) {
  TScCMSRecipientInfo::Assign(Source);
  if (auto *s = dynamic_cast<const TScCMSKEKRecipientInfo *>(Source)) {
    KeyIdentifier = s->KeyIdentifier;
    Date = s->Date;
  }
}

void TScCMSKEKRecipientInfo::ReadLexem(TScLexemInfo &Item) {
  TScLexemInfo &alt = Alternative(Item, "kekri");
  TScLexemInfo *id = alt.FindLexem("KEKIdentifier");
  KeyIdentifier = id->FindLexem("KeyIdentifier")->AsBytes();
  TScLexemInfo *date = id->FindLexem("Date");
  // An absent date is stored as 0, and Encode treats 0 as absent.
  Date = date->IsNull() ? 0 : date->AsDateTime();
  ReadKeyFields(alt);
}

// Built through the ASN.1 description. Date is left unset when it is 0, and the algorithm goes in
// as ready-made DER.
TBytes TScCMSKEKRecipientInfo::Encode() const {
  TScASN1Compiler c;
  PrepareEncoder(c, asn1_KEK_RECIPIENT_INFO_DESC);
  c.GetValueByName("Version")->SetAsInteger(GetVersion());
  c.GetValueByName("KeyIdentifier")->SetAsBytes(KeyIdentifier);
  if (Date != 0)
    c.GetValueByName("Date")->SetAsDateTime(Date);
  c.GetValueByName("KeyEncryptionAlgorithm")->SetEncodedData(AsBytes(KeyAlgorithmDer()));
  c.GetValueByName("EncryptedKey")->SetAsBytes(EncryptedKey);
  return c.Build();
}

std::unique_ptr<TScCMSRecipientInfo> TScCMSPasswordRecipientInfo::Clone() const {
  auto c = std::make_unique<TScCMSPasswordRecipientInfo>();
  c->Assign(this);
  return c;
}

void TScCMSPasswordRecipientInfo::Assign(const TScCMSRecipientInfo *Source) {
  TScCMSRecipientInfo::Assign(Source);
  if (auto *s = dynamic_cast<const TScCMSPasswordRecipientInfo *>(Source))
    KeyDerivationAlgorithm->Assign(s->KeyDerivationAlgorithm.get());
}

void TScCMSPasswordRecipientInfo::ReadLexem(TScLexemInfo &Item) {
  TScLexemInfo &alt = Alternative(Item, "pwri");
  TScLexemInfo *kd = alt.FindLexem("KeyDerivationAlgorithm");
  // Cleared first so that an absent field leaves an empty OID. Encode then omits the field.
  KeyDerivationAlgorithm->Clear();
  if (!kd->IsNull())
    KeyDerivationAlgorithm->ReadLexem(*kd);
  ReadKeyFields(alt);
}

TBytes TScCMSPasswordRecipientInfo::Encode() const {
  std::string b = DerInt(GetVersion());
  // keyDerivationAlgorithm is [0] IMPLICIT, so the OID and parameters go under the tag without
  // their own SEQUENCE.
  if (!KeyDerivationAlgorithm->Algorithm().Value().empty())
    b += DerTlv(0xA0, DerOid(KeyDerivationAlgorithm->Algorithm().Value()) +
                          AsDerString(KeyDerivationAlgorithm->Parameters()));
  b += KeyAlgorithmDer() + DerTlv(0x04, EncryptedKey);
  // pwri is the [3] alternative of RecipientInfo.
  return AsBytes(DerTlv(0xA3, b));
}

// ---- EnvelopedData ----

namespace {
// Makes the algorithm identifier and ContentInfo writable for one scope and locks them again on
// exit, including when an exception leaves the scope. Outside such scopes the object stays
// read-only, as the constructor leaves it.
struct TEnvUnlock {
  TScCMSEnvelopedData &D;
  explicit TEnvUnlock(TScCMSEnvelopedData &AD) : D(AD) { D.SetReadOnly(false); }
  ~TEnvUnlock() { D.SetReadOnly(true); }
};
} // namespace

// A default content-encryption OID is set before the object is locked.
TScCMSEnvelopedData::TScCMSEnvelopedData()
    : ContentEncryptionAlgorithm(std::make_unique<TScASN1AlgorithmIdentifier>()) {
  ContentEncryptionAlgorithm->SetAlgorithm(TScOId("1.2.840.113549.3.7"));
  SetReadOnly(true);
}

TScCMSEnvelopedData::~TScCMSEnvelopedData() {
  ClearKey();
}

void TScCMSEnvelopedData::SetReadOnly(bool Value) {
  ContentEncryptionAlgorithm->SetReadOnly(Value);
  ContentInfo.SetReadOnly(Value);
}

// The key bytes are zeroed before the buffer is dropped; the IV is only dropped.
void TScCMSEnvelopedData::ClearKey() {
  if (!ContentKey.empty())
    SecureZero(ContentKey.data(), ContentKey.size());
  ContentKey = TBytes();
  IV = TBytes();
}

// Leaves ContentInfo, certificates and unprotected attributes untouched.
void TScCMSEnvelopedData::Clear() {
  ClearKey();
  ContentEncryptionAlgorithm->Clear();
  RecipientInfos.clear();
}

// This overload does no cipher check. An unsupported OID is refused later, when Encrypt or Encode
// calls GetCipherAlgorithm.
void TScCMSEnvelopedData::Init(const TScCMSContentInfo *AContentInfo,
                               const TScASN1AlgorithmIdentifier *AlgorithmIdentifier) {
  if (!AContentInfo || !AlgorithmIdentifier)
    throw EScError(seInvalidInputArgs);
  TEnvUnlock u(*this);
  Clear();
  ContentInfo.Assign(AContentInfo);
  ContentEncryptionAlgorithm->Assign(AlgorithmIdentifier);
}

void TScCMSEnvelopedData::Init(const TScCMSContentInfo *AContentInfo, TScSymmetricAlgorithm Algorithm) {
  if (!AContentInfo)
    throw EScError(seInvalidInputArgs);
  // Checked before Clear, so a refused algorithm leaves the object as it was.
  if (!IsContentCipher(Algorithm))
    throw EScError(seCipherNotSupported);
  std::string oid = CipherFactory::CipherAlgorithmToOid(Algorithm);
  TEnvUnlock u(*this);
  Clear();
  ContentInfo.Assign(AContentInfo);
  ContentEncryptionAlgorithm->SetAlgorithm(TScOId(oid));
}

void TScCMSEnvelopedData::Init(const TBytes &Data, TScSymmetricAlgorithm Algorithm) {
  TScCMSContentInfo ci;
  ci.SetData(Data);
  Init(&ci, Algorithm);
}

void TScCMSEnvelopedData::Init(TStream *Stream, TScSymmetricAlgorithm Algorithm) {
  if (!Stream)
    throw EScError(seInvalidInputArgs);
  TScCMSContentInfo ci;
  ci.SetDataStream(Stream);
  Init(&ci, Algorithm);
}

TScSymmetricAlgorithm TScCMSEnvelopedData::GetCipherAlgorithm() const {
  TScSymmetricAlgorithm a =
      CipherFactory::OidToCipherAlgorithm(ContentEncryptionAlgorithm->Algorithm().Value());
  if (!IsContentCipher(a))
    throw EScError(seCipherNotSupported);
  return a;
}

// PKCS padding always adds 1 to bs bytes, so the length rounds up to the next multiple of the
// block size. Examples with bs 16: 30 bytes become 32, and 32 bytes become 48. Encode's padding at
// the last chunk yields exactly this length.
int64_t TScCMSEnvelopedData::GetEncryptedContentSize() const {
  const TScStreamInfo &s = ContentInfo.ContentStream;
  int64_t n = s.Stream ? s.Count : static_cast<int64_t>(ContentInfo.Content.size());
  int64_t bs = CipherFactory::GetCipherBlockSize(GetCipherAlgorithm());
  return (n / bs + 1) * bs;
}

void TScCMSEnvelopedData::Encrypt(TScCMSRecipient *Recipient) {
  // Only the first call makes the random content key and IV; later calls reuse them and only add a
  // recipient.
  if (ContentKey.empty()) {
    TScSymmetricAlgorithm alg = GetCipherAlgorithm();
    ContentKey = OSRandomBytes(static_cast<size_t>(CipherFactory::GetCipherKeySize(alg)));
    TBytes iv = IVFromParameters(ContentEncryptionAlgorithm->Parameters());
    // An IV already in the parameters is kept when it has the block size. Otherwise a random IV is
    // made and written into the parameters, which needs the unlock.
    if (!iv.empty() && static_cast<int>(iv.size()) == CipherFactory::GetCipherBlockSize(alg)) {
      IV = iv;
    } else {
      IV = OSRandomBytes(static_cast<size_t>(CipherFactory::GetCipherBlockSize(alg)));
      TEnvUnlock u(*this);
      ContentEncryptionAlgorithm->SetParameters(AsBytes(DerTlv(0x04, IV)));
    }
  }
  AddRecipient(Recipient);
}

void TScCMSEnvelopedData::AddRecipient(TScCMSRecipient *Recipient) {
  if (!Recipient || !Recipient->Certificate)
    throw EScError(seInvalidInputArgs);
  TScKey *key = Recipient->Certificate->GetKey();
  // Keys other than EC must have at least 1024 bits.
  if (key->GetAlgorithm() != aaEC && key->GetBitCount() < 1024)
    throw EScError(seSmallCertificateKeyLength);
  TScCMSKeyTransRecipientInfo *info = nullptr;
  // An existing key-transport entry for the same identifier type and certificate is reused. If it
  // already has a key nothing happens; if not, its key is filled in.
  for (auto &r : RecipientInfos) {
    auto *kt = dynamic_cast<TScCMSKeyTransRecipientInfo *>(r.get());
    if (kt && kt->RecipientIdentifier.FSubjectIdentifierType == Recipient->IdentifierType &&
        kt->RecipientIdentifier.CheckCertificateMatching(Recipient->Certificate)) {
      if (!kt->EncryptedKey.empty())
        return;
      info = kt;
      break;
    }
  }
  if (!info) {
    auto n = std::make_unique<TScCMSKeyTransRecipientInfo>();
    n->Init(Recipient);
    info = n.get();
    RecipientInfos.push_back(std::move(n));
  }
  // The content key must already exist, which Encrypt ensures before calling here.
  if (ContentKey.empty())
    throw EScError(seInternalError);
  info->EncryptedKey = Recipient->Certificate->Encrypt(ContentKey);
}

// Encrypt must run first. The key is cleared at the end, so a second Encode without a new Encrypt
// throws seDataNotEncrypted.
void TScCMSEnvelopedData::Encode(TStream *Stream) {
  if (!Stream)
    throw EScError(seInvalidInputArgs);
  if (ContentKey.empty())
    throw EScError(seDataNotEncrypted);
  TScSymmetricAlgorithm alg = GetCipherAlgorithm();
  int v = 0;
  std::string infos;
  // The version is 3 when any pwri or unknown info is present. Otherwise it is 2 when any
  // recipient's version is non-zero, or, below, when there are certificates or unprotected
  // attributes. Otherwise it is 0. Example: a single ktri using a subject key identifier gives 2.
  for (auto &r : RecipientInfos) {
    if (r->RecipientInfoType == ritPassword || r->RecipientInfoType == ritUnknown)
      v = 3;
    else if (v == 0 && r->GetVersion() != 0)
      v = 2;
    infos += AsDerString(r->Encode());
  }
  if (v == 0 && (Certificates.Count() > 0 || UnprotectedAttributes.GetCount() > 0))
    v = 2;
  // The DER is built from the inside out around a hole of exactly the ciphertext length. That way
  // every length octet is known before any content is encrypted.
  const int64_t size = GetEncryptedContentSize();
  TScDerHole d;
  d.HoleLength = size;
  // encryptedContent is [0] IMPLICIT primitive, holding the ciphertext directly.
  d.Wrap(0x80);
  d.Prepend(DerOid(ContentInfo.ContentType->Value()) + AlgorithmDer(*ContentEncryptionAlgorithm));
  d.Wrap(0x30);
  std::string head = DerInt(v);
  if (Certificates.Count() > 0) {
    std::string certs;
    for (int i = 0; i < Certificates.Count(); ++i)
      certs += AsDerString(Certificates.GetCertificate(i)->GetRawData());
    // originatorInfo [0] holds certificates [0] with each certificate's raw DER.
    head += DerTlv(0xA0, DerTlv(0xA0, certs));
  }
  head += DerTlv(0x31, infos);
  d.Prepend(head);
  // Appended so that the attributes fall after the ciphertext, as the last field of EnvelopedData.
  if (UnprotectedAttributes.GetCount() > 0)
    d.Append(AsDerString(UnprotectedAttributes.Encode()));
  // Closes EnvelopedData, adds the [0] EXPLICIT content wrapper, then the ContentInfo SEQUENCE
  // with the enveloped-data OID.
  d.Wrap(0x30);
  d.Wrap(0xA0);
  d.Prepend(DerOid(OID_CMSEnvelopedData));
  d.Wrap(0x30);

  auto cipher = CipherFactory::CreateCipher(alg, ContentKey, IV);
  const int bs = cipher->GetBlockSize();
  WriteHeader(*Stream);
  TScCMSBodyWriter w(*this, *Stream);
  w.Put(d.Prefix);
  // ChunkBytes is a multiple of 8, 16 and 48, so only the last chunk can be unaligned. The 32
  // extra bytes leave room for its padding.
  std::vector<uint8_t> buf(static_cast<size_t>(ChunkBytes + 32));
  const TScStreamInfo &cs = ContentInfo.ContentStream;
  const bool streamed = cs.Stream != nullptr;
  int64_t left = streamed ? cs.Count : static_cast<int64_t>(ContentInfo.Content.size());
  int64_t offset = 0;
  if (streamed)
    cs.Stream->SetPosition(cs.Position);
  for (;;) {
    int n = static_cast<int>(left < ChunkBytes ? left : ChunkBytes);
    if (streamed)
      cs.Stream->ReadBuffer(buf.data(), n);
    else if (n > 0)
      memcpy(buf.data(), ContentInfo.Content.data() + offset, static_cast<size_t>(n));
    offset += n;
    left -= n;
    int total = n;
    // Content that is an exact multiple of ChunkBytes gets one more pass with n equal to 0, which
    // writes a whole padding block. Empty content ends on the first pass with one block of
    // padding.
    const bool last = left == 0 && n < ChunkBytes;
    if (last) {
      // Example with bs 16: n = 10 gives p = 6 and total 16, while n = 0 gives p = 16.
      int p = bs - (n % bs);
      memset(buf.data() + n, p, static_cast<size_t>(p));
      total += p;
    }
    // One cipher object encrypts every chunk in turn.
    cipher->EncryptInPlace(buf.data(), total);
    w.Put(buf.data(), static_cast<size_t>(total));
    if (last)
      break;
  }
  // The plaintext left in the buffer is zeroed.
  SecureZero(buf.data(), buf.size());
  // The suffix follows the ciphertext. Finish then writes the Base64 bytes still held.
  w.Put(d.Suffix);
  w.Finish();
  WriteFooter(*Stream);
  ClearKey();
}

TBytes TScCMSEnvelopedData::Encode() {
  TMemoryStream m;
  Encode(&m);
  return TBytes(static_cast<const uint8_t *>(m.Memory()), static_cast<size_t>(m.Size()));
}

// der holds the converted input and must outlive the parse tree in c, which it does for this
// scope.
void TScCMSEnvelopedData::Decode(const TBytes &Data) {
  if (Data.empty())
    throw EScError(seInvalidInputArgs);
  TBytes der;
  TScASN1Compiler c;
  ParseCMSMessage(c, asn1_ENVELOPED_DATA_DESC, Data, der, OID_CMSEnvelopedData, seNotEnvelopedData);
  ReadEnvelopedData(c, false);
}

void TScCMSEnvelopedData::Decode(TStream *Stream) {
  if (!Stream)
    throw EScError(seInvalidInputArgs);
  std::unique_ptr<TStream> converted;
  TScASN1Compiler c;
  ParseCMSMessage(c, asn1_ENVELOPED_DATA_DESC, *Stream, converted, OID_CMSEnvelopedData, seNotEnvelopedData);
  // Kept in a member because the content's stream info may point into the converted stream.
  FConverted = std::move(converted);
  ReadEnvelopedData(c, true);
}

// Every field is reset first, so nothing from an earlier message remains.
void TScCMSEnvelopedData::ReadEnvelopedData(TScASN1Compiler &Compiler, bool StreamContent) {
  TEnvUnlock u(*this);
  ClearKey();
  ClearCertificates();
  ContentEncryptionAlgorithm->Clear();
  ContentInfo.Clear();
  RecipientInfos.clear();
  UnprotectedAttributes.Clear();
  TScLexemInfo *root = Compiler.GetRoot();
  if (root->FindLexem("ContentType")->AsOID() != OID_CMSEnvelopedData)
    throw EScError(seNotEnvelopedData);
  TScLexemInfo *env = root->FindLexem("Content");
  TScLexemInfo *orig = env->FindLexem("OriginatorInfo");
  if (!orig->IsNull()) {
    TScLexemInfo *certs = orig->FindLexem("Certificates");
    for (int i = 0; i < certs->GetCount(); ++i) {
      // Only plain certificates are accepted in originatorInfo; other certificate forms stop the
      // read.
      TScLexemInfo *alt = certs->GetItem(i)->GetValueByName("CertificateDesc");
      if (!SameText(alt->Name, "Certificate"))
        throw EScError(seUnknownCertFormat);
      AddReadCertificate(alt->EncodedData());
    }
  }
  TScLexemInfo *infos = env->FindLexem("RecipientInfos");
  for (int i = 0; i < infos->GetCount(); ++i) {
    TScLexemInfo *row = infos->GetItem(i);
    const std::string name = row->GetValueByName("RecipientInfo")->Name;
    std::unique_ptr<TScCMSRecipientInfo> r;
    // The alternative's name picks the class, and its ReadLexem checks that name again through
    // Alternative.
    if (SameText(name, "ktri"))
      r = std::make_unique<TScCMSKeyTransRecipientInfo>();
    else if (SameText(name, "kari"))
      r = std::make_unique<TScCMSKeyAgreeRecipientInfo>();
    else if (SameText(name, "kekri"))
      r = std::make_unique<TScCMSKEKRecipientInfo>();
    else if (SameText(name, "pwri"))
      r = std::make_unique<TScCMSPasswordRecipientInfo>();
    else
      throw EScError(seInvalidRecipientInfo);
    RecipientInfos.push_back(std::move(r));
    RecipientInfos.back()->ReadLexem(*row);
  }
  TScLexemInfo *eci = env->FindLexem("EncryptedContentInfo");
  ContentEncryptionAlgorithm->ReadLexem(*eci->FindLexem("ContentEncryptionAlgorithm"));
  ContentInfo.ContentType->SetValue(eci->FindLexem("ContentType")->AsOID());
  TScLexemInfo *ec = eci->FindLexem("EncryptedContent");
  // With StreamContent, only the position and length in the source stream are kept, to be read
  // when decrypting. Absent content leaves both empty, and Decrypt then reports corrupt data.
  if (!ec->IsNull()) {
    if (StreamContent)
      ContentInfo.ContentStream = ec->GetValueStreamInfo();
    else
      ContentInfo.Content = ec->AsBytes();
  }
  TScLexemInfo *attrs = env->FindLexem("UnprotectedAttributes");
  if (!attrs->IsNull())
    UnprotectedAttributes.ReadLexem(*attrs);
}

TScCMSRecipientInfo *TScCMSEnvelopedData::FindRecipientInfo(TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  // Only key-transport entries are searched, and the first match wins.
  for (auto &r : RecipientInfos)
    if (r->RecipientInfoType == ritKeyTransport &&
        static_cast<TScCMSKeyTransRecipientInfo *>(r.get())->RecipientIdentifier.CheckCertificateMatching(
            Certificate))
      return r.get();
  throw EScError(seRecipientInfoNotFound);
}

std::unique_ptr<TSymmetricAlgorithm> TScCMSEnvelopedData::CreateDecryptor(TScCertificate *Certificate) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  TScCMSRecipientInfo *info = FindRecipientInfo(Certificate);
  TScSymmetricAlgorithm alg = GetCipherAlgorithm();
  const std::string &kea = info->KeyEncryptionAlgorithm->Algorithm().Value();
  TScKey *key = Certificate->GetKey();
  // Unwrapping needs the private key.
  if (!key->GetIsPrivate())
    throw EScError(seCannotDecryptData);
  TBytes cek;
  if (kea == OID_RSAEncryption) {
    try {
      // Any failure to unwrap becomes the same corrupt-data error.
      key->Decrypt(cek, info->EncryptedKey, TScPaddingMode::pmPKCS2);
    } catch (const EScError &) {
      CorruptData();
    }
  } else if (kea == OID_RSAES_OAEP) {
    TScOAEPParams params;
    if (!info->KeyEncryptionAlgorithm->Parameters().empty()) {
      try {
        params.Decode(info->KeyEncryptionAlgorithm->Parameters());
      } catch (const EScError &) {
        // Unreadable OAEP parameters are a format error. Absent parameters keep the defaults of
        // TScOAEPParams.
        throw EScError(seWrongDataFormat);
      }
    }
    // The OAEP parameters are set on a local copy of the key rather than on the certificate's key.
    TScKey local;
    local.AssignData(key);
    local.SetOAEPParams(&params);
    try {
      local.Decrypt(cek, info->EncryptedKey, TScPaddingMode::pmOAEP);
    } catch (const EScError &) {
      CorruptData();
    }
  } else {
    throw EScError(seCipherNotSupported);
  }
  // The unwrapped key must have exactly the cipher's key size. Example: a 16-byte key for AES-256,
  // which needs 32, is zeroed and refused as corrupt.
  if (static_cast<int>(cek.size()) != CipherFactory::GetCipherKeySize(alg)) {
    if (!cek.empty())
      SecureZero(cek.data(), cek.size());
    CorruptData();
  }
  TBytes iv = IVFromParameters(ContentEncryptionAlgorithm->Parameters());
  const int bs = CipherFactory::GetCipherBlockSize(alg);
  // A missing IV, or one of the wrong size, becomes a zero IV of the block size.
  if (static_cast<int>(iv.size()) != bs)
    iv = TBytes(static_cast<size_t>(bs));
  auto cipher = CipherFactory::CreateCipher(alg, cek, iv);
  SecureZero(cek.data(), cek.size());
  return cipher;
}

TBytes TScCMSEnvelopedData::Decrypt(TScCertificate *Certificate) {
  auto cipher = CreateDecryptor(Certificate);
  const int bs = cipher->GetBlockSize();
  TBytes out;
  const TScStreamInfo &cs = ContentInfo.ContentStream;
  // Streamed content is read whole into memory, up to INT32_MAX bytes.
  if (cs.Stream) {
    if (cs.Count > static_cast<int64_t>(INT32_MAX))
      throw EScError(seInvalidInputArgs);
    out = TBytes(static_cast<size_t>(cs.Count));
    cs.Stream->SetPosition(cs.Position);
    if (cs.Count > 0)
      cs.Stream->ReadBuffer(out.data(), cs.Count);
  } else {
    out = TBytes(ContentInfo.Content.data(), ContentInfo.Content.size());
  }
  // The ciphertext must be non-empty and a multiple of the block size. Example: 48 decrypted bytes
  // ending in 0x03 give back 45.
  if (out.empty() || out.size() % static_cast<size_t>(bs) != 0)
    CorruptData();
  cipher->DecryptInPlace(out.data(), static_cast<int>(out.size()));
  int p = CheckPadding(out.data(), static_cast<int64_t>(out.size()), bs);
  out.SetLength(out.size() - static_cast<size_t>(p));
  return out;
}

void TScCMSEnvelopedData::Decrypt(TScCertificate *Certificate, TStream *OutStream) {
  if (!OutStream)
    throw EScError(seInvalidInputArgs);
  auto cipher = CreateDecryptor(Certificate);
  const int bs = cipher->GetBlockSize();
  const TScStreamInfo &cs = ContentInfo.ContentStream;
  // Content held in memory goes through the byte-array Decrypt. The output is then truncated at
  // the current position.
  if (!cs.Stream) {
    TBytes out = Decrypt(Certificate);
    if (!out.empty())
      OutStream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    OutStream->SetSize(OutStream->Position());
    return;
  }
  // Streamed content needs a positive length that is a multiple of the block size.
  if (cs.Count <= 0 || cs.Count % bs != 0)
    CorruptData();
  TStream *src = cs.Stream;
  int64_t w = OutStream->Position();
  std::vector<uint8_t> buf(DecryptChunk);
  int64_t remaining = cs.Count;
  src->SetPosition(cs.Position);
  int last = 0;
  while (remaining > 0) {
    int chunk = static_cast<int>(remaining < DecryptChunk ? remaining : DecryptChunk);
    src->ReadBuffer(buf.data(), chunk);
    cipher->DecryptInPlace(buf.data(), chunk);
    int64_t r = src->Position();
    // When the source and output are the same stream, the read and write positions are tracked
    // separately. The stream is moved to w before each write and back to r afterwards.
    if (src == OutStream)
      OutStream->SetPosition(w);
    OutStream->WriteBuffer(buf.data(), chunk);
    w = OutStream->Position();
    if (src == OutStream)
      src->SetPosition(r);
    remaining -= chunk;
    last = chunk;
  }
  OutStream->SetPosition(w);
  // buf still holds the final chunk, so its last block carries the padding. The output is then
  // rewound by p and cut there. Example with bs 16: a final chunk ending in 0x10 loses 16 bytes.
  int p = CheckPadding(buf.data(), last, bs);
  OutStream->SetPosition(w - p);
  OutStream->SetSize(OutStream->Position());
  SecureZero(buf.data(), buf.size());
}

// Takes the message in DER, PEM or S/MIME form, unwraps it, parses it and decrypts it with
// Recipient's private key.
TBytes DecodeEnvelopedDataContent(const TBytes &Message, TScCertificate *Recipient) {
  TScCMSEncoding form;
  TBytes der = TScCMSData::DecodeData(Message, form);
  TScCMSEnvelopedData ed;
  ed.Decode(der);
  return ed.Decrypt(Recipient);
}

} // namespace bigcommerce
