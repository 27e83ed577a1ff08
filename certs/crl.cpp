// The revocation list: loading with the entries left undecoded, the serial index read by a DER walk,
// revocation lookups, scope checks and the signature check.
#include "certs/crl.h"

#include <algorithm>
#include <span>

#include "certs/crl_extensions.h"
#include "certs/crl_list.h"
#include "certs/key_extensions.h"
#include "certs/name_extensions.h"
#include "certs/pem_text.h"
#include "pki/der_reader.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Upper-cases ASCII letters only, so a certificate's serial text matches the index keys, which
// hold upper-case hexadecimal; for example "0a1f" becomes "0A1F".
std::string UpperText(const std::string &S) {
  std::string u = S;
  for (char &c : u)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return u;
}

// Entry extensions as read from their complete DER (SEQUENCE OF Extension).
void DecodeEntryExtensions(const TBytes &Der, TScExtensions &Target) {
  TScASN1Compiler c;
  // Both a parser exception and a false parse result end as seWrongDataFormat; BuildIndex turns
  // that code into seWrongCRLContext, while GetCrlEntryExtensions passes it on.
  bool ok = false;
  try {
    ok = c.ParseBytes(asn1_EXTENSIONS_DESC, Der);
  } catch (const EScError &) {
    ok = false;
  }
  if (!ok)
    throw EScError(seWrongDataFormat);
  TScASNUtils::ReadExtensions(Target, c.GetRoot());
}

// The list and entry extensions the revocation checks process.
bool KnownListExtension(const TScCertificateExtension &E) {
  // Class types are compared by identity, so only these exact extension classes count as processed
  // when HasUnknownCriticalExtension looks for critical extensions.
  const TClass *c = E.ClassType();
  return c == TScCRLNumberExtension::ClassInfo() || c == TScCRLDeltaIndicatorExtension::ClassInfo() ||
         c == TScCRLIssuingDistributionPointExtension::ClassInfo() ||
         c == TScCertAuthorityKeyIdExtension::ClassInfo() || c == TScCertFreshestCRLExtension::ClassInfo() ||
         c == TScCertIssuerAlternativeNameExtension::ClassInfo();
}

bool KnownEntryExtension(const TScCertificateExtension &E) {
  const TClass *c = E.ClassType();
  return c == TScCRLReasonCodeExtension::ClassInfo() || c == TScCRLInvalidityDateExtension::ClassInfo() ||
         c == TScCRLCertificateIssuerExtension::ClassInfo();
}

// A plain byte search used as a cheap filter before decoding. A miss skips the decode, and a hit
// is confirmed by decoding, because the bytes may also occur inside some other value.
bool ContainsBytes(const TBytes &Data, std::span<const uint8_t> Needle) {
  if (Data.size() < Needle.size())
    return false;
  for (size_t i = 0; i + Needle.size() <= Data.size(); ++i)
    if (std::equal(Needle.begin(), Needle.end(), Data.data() + i))
      return true;
  return false;
}

} // namespace

// --- entries --------------------------------------------------------------------------------------

void TScRevokedCertificate::Assign(const TScPersistent *Source) {
  auto &s = const_cast<TScRevokedCertificate &>(AssignSource<TScRevokedCertificate>(Source, ClassName()));
  // Assigning an entry to itself returns early, before anything is reset.
  if (&s == this)
    return;
  SerialNumber = s.SerialNumber;
  RevocationDate = s.RevocationDate;
  // The source's pending bytes are decoded first, so the copied list holds all of the source's
  // extensions.
  CrlEntryExtensions->AssignItems(s.GetCrlEntryExtensions());
  // Cleared so that a later GetCrlEntryExtensions does not decode this object's old bytes over the
  // list just assigned.
  PendingExtensions = TBytes();
}

TScExtensions &TScRevokedCertificate::GetCrlEntryExtensions() {
  // The bytes are cleared only after a decode that succeeds; when decoding throws, each later call
  // tries again and throws again.
  if (!PendingExtensions.empty()) {
    DecodeEntryExtensions(PendingExtensions, *CrlEntryExtensions);
    PendingExtensions = TBytes();
  }
  return *CrlEntryExtensions;
}

// --- loading --------------------------------------------------------------------------------------

TScCRL::~TScCRL() {
  TScCRL::FreeData();
}

std::unique_ptr<TScStorageItem> TScCRL::CreateItem(TScStorageList *AStorageList) const {
  return std::make_unique<TScCRL>(AStorageList);
}

void TScCRL::FreeData() {
  // Everything decoded is dropped under the item lock, but FRawData stays. FIndexBuilt is reset so
  // the next lookup rebuilds the serial index.
  TScItemLock lock(*this);
  FSignatureAlgorithm.reset();
  FIssuerName.reset();
  FCrlExtensions.reset();
  FRevokedCertificates.reset();
  FIndexBuilt = false;
  FEntries.clear();
  FSerials.clear();
  FIssuers.clear();
  FTree.reset();
}

void TScCRL::SetRawData(const TBytes &Data) {
  TScItemLock lock(*this);
  // The item is marked not ready before parsing, so a load that fails leaves it not ready.
  SetReady(false);
  FRawData = Data.Copy();
  auto tree = std::make_unique<TScASN1Compiler>();
  bool ok = false;
  // Empty data is never parsed, so it fails with seWrongCRLContext, as any parser exception or
  // failed parse does.
  if (!FRawData.empty()) {
    try {
      ok = tree->ParseBytes(asn1_PARTIAL_CERTIFICATE_LIST_DESC, FRawData);
    } catch (const EScError &) {
      ok = false;
    }
  }
  if (!ok)
    throw EScError(seWrongCRLContext);
  auto alg = std::make_unique<TScSignatureAlgorithmIdentifier>();
  auto issuer = std::make_unique<TScDistinguishedName>();
  TScASNUtils::ReadAlgorithmIdentifier(*alg, *tree->GetRoot()->FindLexem("SignatureAlgorithm"));
  TScASNUtils::ReadDistinguishedName(*issuer, tree->GetValueByName("Issuer"));
  // The members are replaced only after the algorithm and the issuer name have been read without
  // throwing.
  FTree = std::move(tree);
  FSignatureAlgorithm = std::move(alg);
  FIssuerName = std::move(issuer);
  SetReadyDirect(true);
}

void TScCRL::AssignData(const TScStorageItem *Source) {
  auto *src = dynamic_cast<const TScCRL *>(Source);
  if (!src)
    throw EScError::CreateFmt(seInvalidObjectClass, {"TScCRL", Source ? Source->ClassName() : "nil"});
  const bool ready = src->Ready();
  // A source with no raw data that is not ready copies nothing; only its readiness is mirrored.
  if (!src->FRawData.empty() || ready)
    SetRawData(src->FRawData);
  SetReadyDirect(ready);
}

bool TScCRL::IsEqual(const TScStorageItem *Item) const {
  auto *other = dynamic_cast<const TScCRL *>(Item);
  if (!other)
    return false;
  // Both items must be ready, else CheckReady throws; equality is then a byte-for-byte comparison
  // of the stored DER.
  const_cast<TScCRL *>(this)->CheckReady();
  const_cast<TScCRL *>(other)->CheckReady();
  return FRawData.Equals(other->FRawData);
}

void TScCRL::ImportFromStream(TStream &Stream, const std::string &) {
  static const char *const Labels[] = {"X509 CRL", "CRL"};
  // The password is not used, since a CRL has no encrypted form; either PEM label is accepted.
  SetRawData(ReadPEMOrDER(Stream, Labels, 2, MaxImportSize));
  // Changes are saved only after SetRawData has accepted the data.
  SaveChanges();
}

void TScCRL::ImportFromFile(const std::string &FileName, const std::string &Password) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  ImportFromStream(f, Password);
}

void TScCRL::ExportToStream(TStream &Stream, TScCertificateEncoding Encoding) {
  if (!Ready())
    throw EScError(seCRLNotReady);
  if (Encoding == cfPEM)
    WritePEM(*this, Stream, "X509 CRL", FRawData);
  else
    Stream.WriteBuffer(FRawData, static_cast<int64_t>(FRawData.size()));
}

void TScCRL::ExportToFile(const std::string &FileName, TScCertificateEncoding Encoding) {
  TFileStream f(FileName, fmCreate);
  ExportToStream(f, Encoding);
}

// --- fields ---------------------------------------------------------------------------------------

TScLexemInfo *TScCRL::Value(const char *Name) const {
  // FTree exists only after a load succeeds, so fields read before then raise seCRLNotReady.
  if (!FTree)
    throw EScError(seCRLNotReady);
  return FTree->GetValueByName(Name);
}

int64_t TScCRL::GetVersion() {
  CheckReady();
  TScLexemInfo *v = Value("Version");
  // The version field is optional, so an absent one reads as 0 and a version 2 list reads as 1.
  return v->IsNull() ? 0 : v->AsInteger();
}

TBytes TScCRL::GetSignature() {
  CheckReady();
  return Value("SignatureValue")->AsBytes();
}

TScSignatureAlgorithmIdentifier &TScCRL::GetSignatureAlgorithm() {
  CheckReady();
  return *FSignatureAlgorithm;
}

TScDistinguishedName &TScCRL::GetIssuerName() {
  CheckReady();
  return *FIssuerName;
}

TDateTime TScCRL::GetThisUpdate() {
  CheckReady();
  return Value("ThisUpdate")->AsDateTime();
}

TDateTime TScCRL::GetNextUpdate() {
  CheckReady();
  TScLexemInfo *n = FTree->GetRoot()->FindLexem("NextUpdate");
  // nextUpdate is optional, so it is looked up on the root and its chosen time alternative is read
  // only when present.
  return LexemPresent(n) ? n->GetActualLexem()->AsDateTime() : 0;
}

TScExtensions &TScCRL::GetCrlExtensions() {
  CheckReady();
  TScItemLock lock(*this);
  // Decoded once per load and kept until FreeData.
  if (!FCrlExtensions) {
    auto e = std::make_unique<TScExtensions>();
    TScLexemInfo *ext = Value("CrlExtensions");
    TScLexemInfo *revoked = Value("RevokedCertificates");
    // A first octet of A0 marks the explicit [0] crlExtensions, which fill the revoked-entries
    // slot of the partial frame when the list has no entries.
    if (ext->IsNull() && !revoked->IsNull() && revoked->EncodedData()[0] == 0xA0) {
      // Without revoked entries, the undecoded element of the partial frame took the extensions.
      const TBytes der = revoked->EncodedData();
      TDerCursor cur(std::span<const uint8_t>(der.data(), der.size()));
      uint8_t tag = 0;
      // The content of the [0] wrapper is the complete Extensions SEQUENCE, which is what the
      // extensions description parses.
      auto inner = cur.ReadElement(tag);
      TScASN1Compiler c;
      if (!c.ParseBytes(asn1_EXTENSIONS_DESC, TBytes(inner.data(), inner.size())))
        throw EScError(seWrongCRLContext);
      TScASNUtils::ReadExtensions(*e, c.GetRoot());
    } else {
      TScASNUtils::ReadExtensions(*e, ext);
    }
    FCrlExtensions = std::move(e);
  }
  return *FCrlExtensions;
}

// The revoked entries are read by walking their DER through the bounds-checked cursor: each one a
// SEQUENCE of an INTEGER, a UTCTime or GeneralizedTime and optionally the entry extensions.
void TScCRL::BuildIndex() {
  // The index is built once per load; FreeData clears the flag.
  if (FIndexBuilt)
    return;
  // The walk fills locals and moves them into the members only at the end, so a walk that throws
  // leaves the index unbuilt, and the next call walks again.
  std::vector<TIndexEntry> entries;
  std::unordered_multimap<std::string, size_t> serials;
  std::vector<std::unique_ptr<TScCRLCertificateIssuerExtension>> issuers;
  bool unknownCritical = false;
  TScLexemInfo *revoked = Value("RevokedCertificates");
  // The undecoded element is the entry list only when it is a SEQUENCE (else it took the extensions).
  if (!revoked->IsNull() && revoked->EncodedData()[0] == 0x30) {
    const TBytes der = revoked->EncodedData();
    try {
      TDerCursor outer(std::span<const uint8_t>(der.data(), der.size()));
      uint8_t tag = 0;
      auto list = outer.ReadElement(tag);
      // The element must be a single SEQUENCE with nothing after it.
      if (tag != 0x30 || !outer.AtEnd())
        throw EScError(seWrongCRLContext);
      TDerCursor rows(list);
      // Each entry takes at least 7 bytes, so the count is bounded by the data before reserving.
      entries.reserve(list.size() / 7);
      static const uint8_t IssuerOid[] = {0x06, 0x03, 0x55, 0x1D, 0x1D};
      static const uint8_t CriticalTrue[] = {0x01, 0x01, 0xFF};
      // The issuer context carries from row to row: entries A (no extensions), B (issuer X) and C
      // (no extensions) get -1, 0 and 0, so C belongs to X as well.
      int context = -1;
      while (!rows.AtEnd()) {
        auto row = rows.ReadElement(tag);
        if (tag != 0x30)
          throw EScError(seWrongCRLContext);
        TDerCursor f(row);
        auto serial = f.ReadElement(tag);
        // A serial with empty content is rejected, which keeps every index key non-empty.
        if (tag != 0x02 || serial.empty())
          throw EScError(seWrongCRLContext);
        auto time = f.ReadElement(tag);
        // 0x17 is UTCTime and 0x18 GeneralizedTime; each is converted with its own date format.
        if (tag != 0x17 && tag != 0x18)
          throw EScError(seWrongCRLContext);
        TIndexEntry e;
        // The key is the hexadecimal text of the INTEGER's content bytes, as written.
        e.Serial = HexText(serial, true);
        e.RevocationDate = TScASN1Reader::ContentsToDateTime(tag == 0x17 ? dtUTCTime : dtGeneralizedTime,
                                                             TBytes(time.data(), time.size()));
        if (!f.AtEnd()) {
          // The start is taken before the read, so the kept bytes include the SEQUENCE header that
          // DecodeEntryExtensions expects.
          const size_t start = f.Position();
          f.ReadElement(tag);
          // Extensions must be one SEQUENCE and the last field of the entry.
          if (tag != 0x30 || !f.AtEnd())
            throw EScError(seWrongCRLContext);
          e.Extensions = TBytes(row.data() + start, row.size() - start);
          // Decoding happens only when the bytes that CriticalTrue holds appear. Once an unknown
          // critical extension has been found, later entries skip this check.
          if (ContainsBytes(e.Extensions, CriticalTrue) && !unknownCritical) {
            TScExtensions exts;
            DecodeEntryExtensions(e.Extensions, exts);
            for (auto &x : exts)
              unknownCritical = unknownCritical || (x->Critical() && !KnownEntryExtension(*x));
          }
          // A row whose extensions hold a certificate-issuer extension starts a new context, and
          // every later row uses it until another row names an issuer.
          if (ContainsBytes(e.Extensions, IssuerOid)) {
            TScExtensions exts;
            DecodeEntryExtensions(e.Extensions, exts);
            if (auto *ci = exts.Find<TScCRLCertificateIssuerExtension>()) {
              issuers.push_back(CloneAs(*ci));
              context = static_cast<int>(issuers.size()) - 1;
            }
          }
        }
        e.IssuerContext = context;
        // Duplicate serials are all kept, each mapped to its row position.
        serials.emplace(e.Serial, entries.size());
        entries.push_back(std::move(e));
      }
    } catch (const EScError &ex) {
      // Format errors from the cursor or the extension decoder become seWrongCRLContext; any other
      // error passes through unchanged.
      if (ex.ErrorCode == seWrongDataFormat)
        throw EScError(seWrongCRLContext);
      throw;
    }
  }
  FEntries = std::move(entries);
  FSerials = std::move(serials);
  FIssuers = std::move(issuers);
  FUnknownCriticalEntryExtension = unknownCritical;
  FIndexBuilt = true;
}

bool TScCRL::HasUnknownCriticalExtension() {
  // List extensions are checked first. GetCrlExtensions also checks readiness, and an unknown
  // critical one answers true without building the index.
  for (auto &x : GetCrlExtensions())
    if (x->Critical() && !KnownListExtension(*x))
      return true;
  CheckReady();
  TScItemLock lock(*this);
  BuildIndex();
  return FUnknownCriticalEntryExtension;
}

size_t TScCRL::RevokedCount() {
  CheckReady();
  TScItemLock lock(*this);
  BuildIndex();
  return FEntries.size();
}

TScRevokedCertificates &TScCRL::GetRevokedCertificates() {
  CheckReady();
  TScItemLock lock(*this);
  // The entry objects come from the index and are cached. Their extensions stay pending until
  // GetCrlEntryExtensions decodes them, so counts and lookups never build these objects.
  if (!FRevokedCertificates) {
    BuildIndex();
    auto list = std::make_unique<TScRevokedCertificates>();
    for (const TIndexEntry &e : FEntries) {
      auto r = std::make_unique<TScRevokedCertificate>();
      r->SerialNumber = e.Serial;
      r->RevocationDate = e.RevocationDate;
      r->PendingExtensions = e.Extensions;
      list->Add(std::move(r));
    }
    FRevokedCertificates = std::move(list);
  }
  return *FRevokedCertificates;
}

// Callers build the index and hold the item lock before calling.
bool TScCRL::Lookup(TScCertificate *Certificate, const std::string &Serial, TScCRLReason &Reason) {
  auto range = FSerials.equal_range(Serial);
  std::vector<size_t> hits;
  for (auto it = range.first; it != range.second; ++it)
    hits.push_back(it->second);
  // The row positions are sorted, so the first matching entry in list order decides, whatever
  // order the multimap returns.
  std::sort(hits.begin(), hits.end());
  for (size_t i : hits) {
    const TIndexEntry &e = FEntries[i];
    // An entry inside an issuer context matches only when that issuer's names contain the
    // certificate's issuer name; entries with -1 match any certificate that has the serial.
    if (e.IssuerContext >= 0 &&
        !FIssuers[static_cast<size_t>(e.IssuerContext)]->CertificateIssuer->ContainsDirectoryName(
            &Certificate->GetIssuerName()))
      continue;
    if (!e.Extensions.empty()) {
      TScExtensions exts;
      DecodeEntryExtensions(e.Extensions, exts);
      if (auto *rc = exts.Find<TScCRLReasonCodeExtension>())
        Reason = rc->Reason;
    }
    return true;
  }
  return false;
}

bool TScCRL::IsCertificateRevoked(TScCertificate *Certificate, TScCRLReason &Reason) {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  CheckReady();
  // Upper-cased to match the index keys.
  const std::string serial = UpperText(Certificate->GetSerialNumber());
  Reason = crUnspecified;
  TScItemLock lock(*this);
  BuildIndex();
  return Lookup(Certificate, serial, Reason);
}

// --- scope and issuer -----------------------------------------------------------------------------

bool TScCRL::VerifySignature(TScCertificate *Issuer) {
  if (!Issuer)
    throw EScError(seInvalidInputArgs);
  CheckReady();
  TScHashAlgorithm hash;
  TScPaddingMode padding;
  TScCertificate::GetSignatureHashAndPadding(*FSignatureAlgorithm, hash, padding);
  TBytes tbs, signature;
  {
    TScItemLock lock(*this);
    // The signature covers the TBSCertList exactly as encoded, so its DER is taken from the tree
    // and never re-encoded. The lock is held only while the tree is read.
    tbs = Value("TBSCertList")->EncodedData();
    signature = Value("SignatureValue")->AsBytes();
  }
  const TScPSSParams params = FSignatureAlgorithm->PSSParams();
  TScKey *key = Issuer->GetKey();
  // A signature that does not match returns false rather than throwing.
  return key->VerifyWithPSSParams(tbs, SignatureForKey(*key, signature), hash, padding, params);
}

void TScCRL::CheckIssuer(TScCertificate *Issuer, TScCertificateStatusSet &Status) {
  if (!Issuer)
    throw EScError(seInvalidInputArgs);
  CheckReady();
  // Each failed check adds its own status and the rest still run. Key usage is checked only when
  // the issuer's certificate has the extension.
  if (!GetIssuerName().Equals(&Issuer->GetSubjectName()))
    AddStatus(Status, csIssuerNotEqualSubject);
  if (auto *ku = Issuer->GetExtensions().Find<TScCertKeyUsageExtension>())
    if (!HasFlag(ku->KeyUsageFlags, kfCRLSign))
      AddStatus(Status, csInvalidKeyUsage);
  if (!VerifySignature(Issuer))
    AddStatus(Status, csInvalidSignature);
}

bool TScCRL::IsValidForCertificate(TScCertificate *Certificate,
                                   const TScCRLDistributionPoint *DistributionPoint) {
  if (!Certificate || !DistributionPoint)
    throw EScError(seInvalidInputArgs);
  auto *idp = GetCrlExtensions().Find<TScCRLIssuingDistributionPointExtension>();
  // Without an issuing distribution point, the scope is every certificate whose issuer name equals
  // the list's issuer.
  if (!idp)
    return Certificate->GetIssuerName().Equals(&GetIssuerName());
  if (!idp->IndirectCRL || DistributionPoint->CRLIssuer.GetCount() == 0) {
    if (!Certificate->GetIssuerName().Equals(&GetIssuerName()))
      return false;
  } else if (!DistributionPoint->CRLIssuer.GetName(0)->DirectoryName.Equals(&GetIssuerName())) {
    return false;
  }
  auto *bc = Certificate->GetExtensions().Find<TScCertBasicConstraintsExtension>();
  // A CA certificate is out of scope for a user-only list, and a certificate without a CA basic
  // constraint is out of scope for a CA-only list.
  if (idp->OnlyContainsUserCerts && bc && bc->CA)
    return false;
  if (idp->OnlyContainsCACerts && (!bc || !bc->CA))
    return false;
  if (idp->OnlyContainsAttributeCerts)
    return false;
  // An issuing distribution point without a name puts no further limit on the scope.
  if (!idp->DistributionPointName || idp->DistributionPointName->GetCount() == 0)
    return true;
  auto *own = Certificate->GetExtensions().Find<TScCertCRLDistributionPointsExtension>();
  if (!own || !own->DistributionPoints)
    return false;
  for (auto &p : *own->DistributionPoints) {
    const TScGeneralNames &names =
        p->DistributionPointName.GetCount() > 0 ? p->DistributionPointName : p->CRLIssuer;
    for (auto &a : *idp->DistributionPointName)
      for (auto &b : names)
        if (SameText(a->Value, b->Value))
          return true;
  }
  return false;
}

bool TScCRL::MatchesDeltaCRL(TScCRL *DeltaCRL) {
  if (!DeltaCRL)
    throw EScError(seInvalidInputArgs);
  TScExtensions &base = GetCrlExtensions();
  TScExtensions &delta = DeltaCRL->GetCrlExtensions();
  // The issuer names must be equal. The issuing distribution points must be both absent, or both
  // present with every field equal; the same rule holds for the authority key identifiers.
  if (!GetIssuerName().Equals(&DeltaCRL->GetIssuerName()))
    return false;
  auto *a = base.Find<TScCRLIssuingDistributionPointExtension>();
  auto *b = delta.Find<TScCRLIssuingDistributionPointExtension>();
  if (a || b) {
    if (!a || !b)
      return false;
    if (!a->DistributionPointName->Equals(b->DistributionPointName.get()) ||
        a->OnlySomeReasons != b->OnlySomeReasons || a->OnlyContainsUserCerts != b->OnlyContainsUserCerts ||
        a->OnlyContainsCACerts != b->OnlyContainsCACerts || a->IndirectCRL != b->IndirectCRL ||
        a->OnlyContainsAttributeCerts != b->OnlyContainsAttributeCerts)
      return false;
  }
  auto *ka = base.Find<TScCertAuthorityKeyIdExtension>();
  auto *kb = delta.Find<TScCertAuthorityKeyIdExtension>();
  if (ka || kb) {
    if (!ka || !kb)
      return false;
    if (!SameText(ka->KeyIdentifier, kb->KeyIdentifier) ||
        !SameText(ka->AuthorityCertSerialNumber, kb->AuthorityCertSerialNumber) ||
        !ka->AuthorityCertIssuer->Equals(kb->AuthorityCertIssuer.get()))
      return false;
  }
  return true;
}

TScCRLList *TScCRL::GetCRLList() const {
  // This is nullptr when the item's storage list is not a CRL list.
  return dynamic_cast<TScCRLList *>(StorageList());
}

void TScCRL::SetCRLList(TScCRLList *Value) {
  SetStorageList(Value);
}

} // namespace bigcommerce
