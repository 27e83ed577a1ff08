// The X.509 certificate: loading, import and export, the cached decoded parts, the public key and the
// signature check.
#include "certs/certificate.h"

#include <algorithm>
#include <mutex>
#include <span>

#include "certs/key_extensions.h"
#include "certs/pem_text.h"
#include "crypto/cipher_factory.h"
#include "foundation/base64.h"
#include "pki/der_reader.h"

namespace bigcommerce {

using TGuard = std::lock_guard<TCriticalSection>;

// Bit i of the set names Names[i], and only bits 0 to 15 are read. For S = 0b101 the result is
// "csValid, csExpired"; an empty set gives an empty string.
std::string StatusSetText(TScCertificateStatusSet S) {
  static const char *const Names[] = {"csValid",
                                      "csOtherError",
                                      "csExpired",
                                      "csInsecureSignature",
                                      "csForbiddenSignature",
                                      "csInvalidPolicies",
                                      "csUnknownCriticalExtension",
                                      "csCRLNotFound",
                                      "csCRLIsNotValid",
                                      "csCertificateIsRevoked",
                                      "csInvalidBasicConstraints",
                                      "csInvalidKeyUsage",
                                      "csIssuerNotEqualSubject",
                                      "csInvalidSubjectName",
                                      "csUntrustedRoot",
                                      "csInvalidSignature"};
  std::string s;
  for (int i = 0; i < 16; ++i)
    if (S & (1u << i)) {
      if (!s.empty())
        s += ", ";
      s += Names[i];
    }
  return s;
}

TScCertificate::TScCertificate(TScStorageList *AStorageList) : TScStorageItem(AStorageList) {}

TScCertificate::~TScCertificate() {
  TScCertificate::FreeData();
}

std::unique_ptr<TScStorageItem> TScCertificate::CreateItem(TScStorageList *AStorageList) const {
  return std::make_unique<TScCertificate>(AStorageList);
}

// The previous handle is released through its own callback before the new one is stored. Passing
// null for both releases the handle and clears it.
void TScCertificate::SetHandle(void *Handle, const TScFreeHandleEvent &OnFreeHandle) {
  if (FHandle && FOnFreeHandle)
    FOnFreeHandle(FHandle);
  FHandle = Handle;
  FOnFreeHandle = OnFreeHandle;
}

// Clears every cached decoded part under the item lock and leaves the key's referencing list
// before dropping the key. The value -1 marks self-signed status as not yet computed.
void TScCertificate::FreeData() {
  TScItemLock lock(*this);
  SetHandle(nullptr, nullptr);
  FDistributionPoints = nullptr;
  DropTree();
  FIssuerName.reset();
  FSubjectName.reset();
  FExtensions.reset();
  FSignatureAlgorithm.reset();
  if (FKey)
    FKey->RemoveReferencingItem(this);
  FKey.reset();
  FKeyCopy.reset();
  FSelfSigned = -1;
}

namespace {

// The certificate's own DER: the outer element only, without what follows it (the trust settings of a
// "TRUSTED CERTIFICATE" block, padding, another object). Data whose outer element does not fit is kept
// whole for the parser to refuse.
TBytes OwnEncoding(const TBytes &Data) {
  // Reads one element; if bytes remain after it, only the element is kept. For example, a 900-byte
  // certificate followed by 40 bytes of trust settings keeps 900 bytes. An exact fit, or data that
  // fails to read, is copied whole.
  try {
    TDerCursor c(std::span<const uint8_t>(Data.data(), Data.size()));
    uint8_t tag = 0;
    c.ReadElement(tag);
    if (c.Position() < Data.size())
      return TBytes(Data.data(), c.Position());
  } catch (const EScError &) {
  }
  return Data.Copy();
}

} // namespace

// Ready is cleared first, and empty or unparsable data throws seWrongCertContext with the item
// left not ready. The new tree is published with release ordering, so the acquire load in Value on
// another thread sees it fully built.
void TScCertificate::SetRawData(void *Handle, const TScFreeHandleEvent &OnFreeHandle, const TBytes &Data) {
  TScItemLock lock(*this);
  SetReady(false);
  FHandle = Handle;
  FOnFreeHandle = OnFreeHandle;
  FRawData = OwnEncoding(Data);
  auto tree = std::make_unique<TScASN1Compiler>();
  bool ok = false;
  if (!FRawData.empty()) {
    try {
      // FRawData is this certificate's own copy and never written: the tree reads it in place.
      ok = tree->ParseShared(asn1_CERTIFICATE_DESC, FRawData);
    } catch (const EScError &) {
      ok = false;
    }
  }
  if (!ok)
    throw EScError(seWrongCertContext);
  DropTree();
  FTree.store(tree.release(), std::memory_order_release);
  SetReadyDirect(true);
}

TBytes TScCertificate::GetRawData() const {
  return FRawData.Copy();
}

void TScCertificate::DropTree() {
  delete FTree.exchange(nullptr, std::memory_order_acq_rel);
}

// Frees the decoded tree; Value decodes it again from FRawData on the next read.
void TScCertificate::ReleaseValueTree() {
  TScItemLock lock(*this);
  DropTree();
}

// Accepts PEM under any of the three labels, or raw DER, up to MaxImportSize; the password is not
// used.
void TScCertificate::ImportFromStream(TStream &Stream, const std::string &) {
  static const char *const Labels[] = {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"};
  SetRawData(nullptr, nullptr, ReadPEMOrDER(Stream, Labels, 3, MaxImportSize));
  SaveChanges();
}

void TScCertificate::ImportFromFile(const std::string &FileName, const std::string &Password) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  ImportFromStream(f, Password);
}

// PEM output always uses the label "CERTIFICATE", and both forms write only the certificate's own
// encoding, so trailing data dropped on import is never written.
void TScCertificate::ExportToStream(TStream &Stream, TScCertificateEncoding Encoding) {
  if (!Ready())
    throw EScError(seCertificateNotReady);
  if (Encoding == cfPEM)
    WritePEM(*this, Stream, "CERTIFICATE", FRawData);
  else
    Stream.WriteBuffer(FRawData, static_cast<int64_t>(FRawData.size()));
}

void TScCertificate::ExportToFile(const std::string &FileName, TScCertificateEncoding Encoding) {
  TFileStream f(FileName, fmCreate);
  ExportToStream(f, Encoding);
}

void TScCertificate::CheckLoaded() const {
  const_cast<TScCertificate *>(this)->CheckReady();
}

// The fast path reads the cached tree without the lock. Otherwise the lock is taken and the
// pointer checked again, so concurrent callers decode at most once. Not-ready or empty data throws
// seCertificateNotReady.
TScLexemInfo *TScCertificate::Value(const char *Name) const {
  TScASN1Compiler *tree = FTree.load(std::memory_order_acquire);
  if (!tree) {
    TScItemLock lock(*this);
    tree = FTree.load(std::memory_order_acquire);
    // Loaded data decoded once already; only a released tree is decoded again.
    if (!tree && Ready() && !FRawData.empty()) {
      auto t = std::make_unique<TScASN1Compiler>();
      if (!t->ParseShared(asn1_CERTIFICATE_DESC, FRawData))
        throw EScError(seWrongCertContext);
      tree = t.release();
      FTree.store(tree, std::memory_order_release);
    }
    if (!tree)
      throw EScError(seCertificateNotReady);
  }
  return tree->GetValueByName(Name);
}

// When no tree is cached, decodes into the caller's Holder instead of caching it, so the returned
// lexem lives only as long as Holder. This lets a one-off read avoid keeping the whole tree.
TScLexemInfo *TScCertificate::PeekValue(const char *Name, std::unique_ptr<TScASN1Compiler> &Holder) const {
  if (FTree.load(std::memory_order_acquire) || !Ready() || FRawData.empty())
    return Value(Name);
  Holder = std::make_unique<TScASN1Compiler>();
  if (!Holder->ParseShared(asn1_CERTIFICATE_DESC, FRawData))
    throw EScError(seWrongCertContext);
  return Holder->GetValueByName(Name);
}

int64_t TScCertificate::GetVersion() {
  CheckReady();
  TScLexemInfo *v = Value("Version");
  // An absent Version field reads as 0.
  return v->IsNull() ? 0 : v->AsInteger();
}

std::string TScCertificate::GetSerialNumber() const {
  CheckLoaded();
  std::unique_ptr<TScASN1Compiler> transient;
  return PeekValue("SerialNumber", transient)->AsString();
}

TDateTime TScCertificate::GetNotBefore() {
  CheckReady();
  return Value("NotBefore")->AsDateTime();
}

TDateTime TScCertificate::GetNotAfter() {
  CheckReady();
  return Value("NotAfter")->AsDateTime();
}

// The name is decoded once under the item lock and cached; PeekValue lets the cache be filled
// without keeping the decoded tree.
TScDistinguishedName &TScCertificate::GetIssuerName() {
  CheckReady();
  TScItemLock lock(*this);
  if (!FIssuerName) {
    auto n = std::make_unique<TScDistinguishedName>();
    std::unique_ptr<TScASN1Compiler> transient;
    TScASNUtils::ReadDistinguishedName(*n, PeekValue("Issuer", transient));
    FIssuerName = std::move(n);
  }
  return *FIssuerName;
}

// Casts away const only to fill the cache on first use.
const TScDistinguishedName &TScCertificate::GetIssuerName() const {
  return const_cast<TScCertificate *>(this)->GetIssuerName();
}

TScDistinguishedName &TScCertificate::GetSubjectName() {
  CheckReady();
  TScItemLock lock(*this);
  if (!FSubjectName) {
    auto n = std::make_unique<TScDistinguishedName>();
    std::unique_ptr<TScASN1Compiler> transient;
    TScASNUtils::ReadDistinguishedName(*n, PeekValue("Subject", transient));
    FSubjectName = std::move(n);
  }
  return *FSubjectName;
}

TScSignatureAlgorithmIdentifier &TScCertificate::GetSignatureAlgorithm() {
  CheckReady();
  TScItemLock lock(*this);
  if (!FSignatureAlgorithm) {
    auto a = std::make_unique<TScSignatureAlgorithmIdentifier>();
    std::unique_ptr<TScASN1Compiler> transient;
    TScASNUtils::ReadAlgorithmIdentifier(*a, *PeekValue("Signature", transient));
    FSignatureAlgorithm = std::move(a);
  }
  return *FSignatureAlgorithm;
}

TBytes TScCertificate::GetSignature() {
  CheckReady();
  return Value("SignatureValue")->AsBytes();
}

TScExtensions &TScCertificate::GetExtensions() {
  CheckReady();
  TScItemLock lock(*this);
  if (!FExtensions) {
    // A failed decode is not cached: the next call decodes again and raises again.
    auto e = std::make_unique<TScExtensions>();
    std::unique_ptr<TScASN1Compiler> transient;
    TScASNUtils::ReadExtensions(*e, PeekValue("Extensions", transient));
    FExtensions = std::move(e);
  }
  return *FExtensions;
}

// Gives an empty string when the certificate has no subject key identifier extension.
std::string TScCertificate::GetSubjectKeyIdentifier() const {
  auto *self = const_cast<TScCertificate *>(this);
  auto *ski = self->GetExtensions().Find<TScCertSubjectKeyIdExtension>();
  return ski ? ski->KeyIdentifier : std::string();
}

// A cached key that is no longer ready is dropped and decoded again. The subject public key is
// routed by algorithm OID to the matching import, and any other OID throws
// seInvalidPublicKeyAlgorithm. A null Parameters field passes empty parameter bytes.
TScKey *TScCertificate::GetKey() {
  TScItemLock lock(*this);
  CheckReady();
  if (FKey && !FKey->Ready()) {
    FKey->RemoveReferencingItem(this);
    FKey.reset();
    FKeyCopy.reset();
  }
  if (!FKey) {
    auto key = std::make_unique<TScKey>();
    std::unique_ptr<TScASN1Compiler> transient;
    TScLexemInfo *spki = PeekValue("SubjectPublicKeyInfo", transient);
    TScLexemInfo *alg = spki->FindLexem("Algorithm");
    const std::string oid = alg->FindLexem("Algorithm")->AsOID();
    TScLexemInfo *params = alg->FindLexem("Parameters");
    const TBytes bits = spki->FindLexem("SubjectPublicKey")->AsBytes();
    const TBytes paramDer = params->IsNull() ? TBytes() : params->EncodedData();
    if (oid == "1.2.840.113549.1.1.1" || oid == "1.2.840.113549.1.1")
      key->ImportFromBytes(bits, kefDefault, aaRSA, true);
    else if (oid == "1.2.840.10040.4.1")
      key->ImportDSAPublicKey(bits, paramDer);
    else if (oid == "1.2.840.10045.2.1")
      key->ImportECPublicKey(bits, paramDer);
    else if (oid == "1.3.101.110")
      key->ImportX25519PublicKey(bits, phPure);
    else if (oid == "1.3.101.112")
      key->ImportX25519PublicKey(bits, phHash);
    else
      throw EScError(seInvalidPublicKeyAlgorithm);
    // FKeyCopy is a snapshot of the decoded key that KeyChanged compares against and restores
    // from.
    auto copy = std::make_unique<TScKey>();
    copy->AssignData(key.get());
    key->AddReferencingItem(this);
    FKey = std::move(key);
    FKeyCopy = std::move(copy);
  }
  return FKey.get();
}

// Tri-state cache: -1 not computed, 0 no, 1 yes. Issuer and subject must be equal and the
// signature must verify under the certificate's own key; any Exception on the way counts as 0, and
// that result is cached too.
bool TScCertificate::GetIsSelfSigned() {
  CheckReady();
  int state = FSelfSigned.load();
  if (state < 0) {
    try {
      state = GetIssuerName().Equals(&GetSubjectName()) && VerifySignature(*this) ? 1 : 0;
    } catch (const Exception &) {
      state = 0;
    }
    FSelfSigned = state;
  }
  return state == 1;
}

TBytes TScCertificate::GetFingerprint(TScHashAlgorithm HashAlgorithm) {
  CheckReady();
  return CipherFactory::CreateHash(HashAlgorithm)->ComputeHash(FRawData);
}

// Lower-case hex in byte pairs joined by colons; the bytes 0xAB 0x01 give "ab:01".
std::string TScCertificate::GetFingerprintString(TScHashAlgorithm HashAlgorithm) {
  const std::string hex = LowerHex(GetFingerprint(HashAlgorithm));
  std::string s;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i)
      s += ':';
    s.append(hex, i, 2);
  }
  return s;
}

TBytes TScCertificate::Sign(const TBytes &Data, TScHashAlgorithm HashAlgorithm, TScPaddingMode Padding,
                            const TScPSSParams *PSSParams) {
  TBytes s;
  // Uses the key GetKey decodes from the certificate, so any error from that decode comes out of
  // here.
  GetKey()->Sign(s, Data, HashAlgorithm, Padding, PSSParams);
  return s;
}

TBytes TScCertificate::SignHash(const TBytes &Hash, TScHashAlgorithm HashAlgorithm, TScPaddingMode Padding,
                                const TScPSSParams *PSSParams) {
  TBytes s;
  GetKey()->SignHash(s, Hash, HashAlgorithm, Padding, PSSParams);
  return s;
}

bool TScCertificate::VerifySign(const TBytes &Data, const TBytes &Signature, TScHashAlgorithm HashAlgorithm,
                                TScPaddingMode Padding, const TScPSSParams *PSSParams) {
  return GetKey()->Verify(Data, Signature, HashAlgorithm, Padding, PSSParams);
}

bool TScCertificate::VerifyHashSign(const TBytes &Hash, const TBytes &Signature,
                                    TScHashAlgorithm HashAlgorithm, TScPaddingMode Padding,
                                    const TScPSSParams *PSSParams) {
  return GetKey()->VerifyHash(Hash, Signature, HashAlgorithm, Padding, PSSParams);
}

TBytes TScCertificate::Encrypt(const TBytes &Data) {
  TBytes out;
  GetKey()->Encrypt(out, Data, TScPaddingMode::pmPKCS2);
  return out;
}

TBytes TScCertificate::Decrypt(const TBytes &Data) {
  TBytes out;
  GetKey()->Decrypt(out, Data, TScPaddingMode::pmPKCS2);
  return out;
}

// For PSS the hash comes from the PSS parameters, for other paddings from the algorithm identifier
// itself.
void TScCertificate::GetSignatureHashAndPadding(const TScSignatureAlgorithmIdentifier &SignatureAlgorithm,
                                                TScHashAlgorithm &Hash, TScPaddingMode &Padding) {
  Padding = SignatureAlgorithm.Padding();
  Hash = Padding == TScPaddingMode::pmPSS ? SignatureAlgorithm.PSSParams().HashAlgorithm
                                          : SignatureAlgorithm.HashAlgorithm();
}

// A non-DSA key, an empty signature or one not starting with a SEQUENCE tag is returned as is, as
// is any malformed structure. Example: r of 21 bytes with a leading zero strips to 20, s has 19
// bytes, and a 160-bit Q gives 20. Each half is then 20 bytes, so the output is 40 bytes with s
// right-aligned behind one zero byte.
TBytes SignatureForKey(TScKey &Key, const TBytes &Signature) {
  // A DSA signature in a certificate or CRL is DER Dss-Sig-Value; the key checks r || s of equal halves.
  if (Key.GetAlgorithm() != aaDSA || Signature.empty() || Signature[0] != 0x30)
    return Signature;
  try {
    TDerCursor outer(std::span<const uint8_t>(Signature.data(), Signature.size()));
    uint8_t tag = 0;
    TDerCursor seq(outer.ReadElement(tag));
    if (tag != 0x30 || !outer.AtEnd())
      return Signature;
    auto r = seq.ReadElement(tag);
    if (tag != 0x02)
      return Signature;
    auto sv = seq.ReadElement(tag);
    if (tag != 0x02 || !seq.AtEnd())
      return Signature;
    auto strip = [](std::span<const uint8_t> v) {
      // Leading zeros are stripped, but at least one byte always stays.
      while (v.size() > 1 && v[0] == 0)
        v = v.subspan(1);
      return v;
    };
    r = strip(r);
    sv = strip(sv);
    const size_t half = std::max(r.size(), sv.size());
    const size_t q = (Key.DSAData().Q ? static_cast<size_t>((Key.DSAData().Q->BitCount() + 7) / 8) : 0);
    const size_t part = std::max(half, q);
    TBytes out(2 * part);
    std::copy(r.begin(), r.end(), out.data() + part - r.size());
    std::copy(sv.begin(), sv.end(), out.data() + 2 * part - sv.size());
    return out;
  } catch (const EScError &) {
    return Signature;
  }
}

// Checks this certificate's signed part against Issuer's key; passing this certificate as Issuer
// checks a self-signature. The lock is held across both Value reads, so ReleaseValueTree, which
// takes the same lock, cannot free the tree while the lexems are read.
bool TScCertificate::VerifySignature(TScCertificate &Issuer) {
  TScSignatureAlgorithmIdentifier &alg = GetSignatureAlgorithm();
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  GetSignatureHashAndPadding(alg, hash, padding);
  TBytes tbs, signature;
  {
    TScItemLock lock(*this);
    tbs = Value("TBSCertificate")->EncodedData();
    signature = Value("SignatureValue")->AsBytes();
  }
  const TScPSSParams params = alg.PSSParams();
  TScKey *key = Issuer.GetKey();
  return key->VerifyWithPSSParams(tbs, SignatureForKey(*key, signature), hash, padding, params);
}

// Ignores keys other than its own. A change is accepted only when the key is private and still
// equal to the snapshot; the first such change also copies the private part into the snapshot. Any
// failure restores the key from the snapshot and rethrows.
void TScCertificate::KeyChanged(TScKey *Key) {
  if (!FKey || Key != FKey.get())
    return;
  try {
    if (!FKey->GetIsPrivate() || !FKey->IsEqual(FKeyCopy.get()))
      throw EScError(seCertKeyCannotBeChanged);
    if (!FKeyCopy->GetIsPrivate())
      FKeyCopy->AssignData(FKey.get());
  } catch (const Exception &) {
    FKey->AssignData(FKeyCopy.get());
    throw;
  }
}

// Equal means the same encoded bytes and keys of the same privateness; GetKey can throw for a key
// algorithm it cannot import.
bool TScCertificate::IsEqual(const TScStorageItem *Item) const {
  auto *other = dynamic_cast<const TScCertificate *>(Item);
  if (!other)
    return false;
  auto *self = const_cast<TScCertificate *>(this);
  auto *that = const_cast<TScCertificate *>(other);
  self->CheckReady();
  that->CheckReady();
  if (!FRawData.Equals(other->FRawData))
    return false;
  return self->GetKey()->GetIsPrivate() == that->GetKey()->GetIsPrivate();
}

// Copies the source's bytes and parses them again. A source with no data that is not ready copies
// nothing, and readiness always ends up matching the source.
void TScCertificate::AssignData(const TScStorageItem *Source) {
  auto *src = dynamic_cast<const TScCertificate *>(Source);
  if (!src)
    throw EScError::CreateFmt(seInvalidObjectClass, {"TScCertificate", Source ? Source->ClassName() : "nil"});
  const bool ready = src->Ready();
  if (!src->FRawData.empty() || ready)
    SetRawData(nullptr, nullptr, src->FRawData);
  SetReadyDirect(ready);
}

TScCertificateList *TScCertificate::GetCertificateList() const {
  return dynamic_cast<TScCertificateList *>(StorageList());
}

void TScCertificate::SetCertificateList(TScCertificateList *Value) {
  SetStorageList(Value);
}

// Returns the value of the first attribute found in the order of the four OIDs listed, or else the
// name's first value. An empty name gives an empty string.
std::string TScCertificate::GetNameDisplayText(const TScDistinguishedName &Name) {
  if (Name.GetCount() == 0 || Name.GetAttrCount() == 0)
    return std::string();
  static const char *const Order[] = {"2.5.4.3", "2.5.4.11", "2.5.4.10", "1.2.840.113549.1.9.1"};
  for (const char *oid : Order) {
    const int i = Name.IndexOf(oid);
    if (i >= 0)
      return Name.GetValueAt(i);
  }
  return Name.GetValueAt(0);
}

// Linear search that returns the first certificate whose subject equals the given name, or null
// when none does.
TScCertificate *TScCertificateList::FindCertificateBySubject(const TScDistinguishedName &Subject) {
  for (int i = 0; i < Count(); ++i) {
    auto *c = GetCertificate(i);
    if (c && c->GetSubjectName().Equals(&Subject))
      return c;
  }
  return nullptr;
}

} // namespace bigcommerce
