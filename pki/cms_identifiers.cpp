// CMS identifiers, attribute sets, S/MIME capabilities and content info.
#include "pki/cms_identifiers.h"

#include "foundation/guid_hex.h"
#include "pki/asn1_compiler.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Text of the content type that Clear, SetData and SetDataStream install; the TScCMSContentInfo
// constructor in the header spells the same text out instead of using this constant.
const char *const OID_Data = "1.2.840.113549.1.7.1";
}

namespace {

// The alternatives both identifiers share; false for any other.
bool ReadCommonAlternative(TScLexemInfo &alt, TScDistinguishedName &Issuer, std::string &SerialNumber,
                           std::string &SubjectKeyIdentifier, bool &IsIssuerAndSerial) {
  // IsIssuerAndSerial is set before either branch, so after a false return it is false, and after
  // a true return it tells the caller which of the two shared alternatives was read.
  IsIssuerAndSerial = SameText(alt.Name, "IssuerAndSerialNumber");
  if (IsIssuerAndSerial) {
    Issuer.ReadLexem(alt.FindLexem("Issuer"));
    SerialNumber = alt.FindLexem("SerialNumber")->AsString();
    return true;
  }
  if (SameText(alt.Name, "SubjectKeyIdentifier")) {
    // The alternative's own bytes are the key identifier; turned into hex text, they can be
    // compared with the certificate's key identifier text in CheckCertificateMatching.
    SubjectKeyIdentifier = BytesToHex(alt.AsBytes());
    return true;
  }
  return false;
}

} // namespace

// ---- subject identifier ----

void TScCMSSubjectIdentifier::Init(TScCMSSubjectIdentifierType IdentifierType,
                                   const IScCertificateIdentity *Certificate) {
  // This public two-argument form keeps the key-identifier check on; only the one-argument Init in
  // the header turns it off, and that form fixes the type to issuer and serial number.
  Init(IdentifierType, Certificate, true);
}

void TScCMSSubjectIdentifier::Init(TScCMSSubjectIdentifierType IdentifierType,
                                   const IScCertificateIdentity *Certificate, bool CheckKeyId) {
  // The read-only check runs first, so a read-only identifier reports seChangingReadOnlyObject
  // even when Certificate is null.
  CheckReadOnly();
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  FSubjectIdentifierType = IdentifierType;
  // Issuer, serial number and key identifier are all taken whatever the type; Encode and
  // CheckCertificateMatching then read only the fields the type selects. Date is not touched.
  Issuer.Assign(&Certificate->GetIssuerName());
  SerialNumber = Certificate->GetSerialNumber();
  SubjectKeyIdentifier = Certificate->GetSubjectKeyIdentifier();
  // Only the two key-identifier types need the certificate to carry a key identifier; with
  // CheckKeyId false, an empty one is accepted.
  if (CheckKeyId && IdentifierType != sitIssuerAndSerialNumber && SubjectKeyIdentifier.empty())
    throw EScError(seNullSubjectKeyIdentifier);
}

void TScCMSSubjectIdentifier::Assign(const TScCMSSubjectIdentifier *Source) {
  CheckReadOnly();
  if (!Source)
    throw EScError(seInvalidInputArgs);
  FSubjectIdentifierType = Source->FSubjectIdentifierType;
  Issuer.Assign(&Source->Issuer);
  SerialNumber = Source->SerialNumber;
  SubjectKeyIdentifier = Source->SubjectKeyIdentifier;
  // Unlike Init, Assign also carries Date over.
  Date = Source->Date;
}

// Issuer and serial number compare the issuer name with Equals and the serial text exactly; both
// key-identifier types compare the hex texts ignoring case, and Date plays no part.
bool TScCMSSubjectIdentifier::CheckCertificateMatching(const IScCertificateIdentity *Certificate) const {
  if (!Certificate)
    throw EScError(seInvalidInputArgs);
  switch (FSubjectIdentifierType) {
  case sitIssuerAndSerialNumber:
    return Issuer.Equals(&Certificate->GetIssuerName()) && SerialNumber == Certificate->GetSerialNumber();
  case sitSubjectKeyIdentifier:
  case sitKeyIdentifier:
    return SameText(SubjectKeyIdentifier, Certificate->GetSubjectKeyIdentifier());
  }
  // Reached only when FSubjectIdentifierType holds a value outside the three enumerators, since
  // each enumerator returns above.
  throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                         {"TScCMSSubjectIdentifier.CheckCertificateMatching", "FSubjectIdentifierType",
                          std::to_string(static_cast<int>(FSubjectIdentifierType))}));
}

void TScCMSSubjectIdentifier::ReadLexem(TScLexemInfo &Lexem) {
  // Every field is reset first so nothing from an earlier read survives into the branch taken, for
  // example a Date left over when an issuer-and-serial alternative is read next.
  SerialNumber.clear();
  SubjectKeyIdentifier.clear();
  Date = 0;
  Issuer.Clear();
  TScLexemInfo &alt = *Lexem.GetActualLexem();
  bool isIssuer;
  if (ReadCommonAlternative(alt, Issuer, SerialNumber, SubjectKeyIdentifier, isIssuer)) {
    FSubjectIdentifierType = isIssuer ? sitIssuerAndSerialNumber : sitSubjectKeyIdentifier;
  } else if (SameText(alt.Name, "KeyId")) {
    FSubjectIdentifierType = sitKeyIdentifier;
    SubjectKeyIdentifier = BytesToHex(alt.FindLexem("SubjectKeyIdentifier")->AsBytes());
    TScLexemInfo *date = alt.FindLexem("Date");
    Date = date->IsNull() ? 0 : date->AsDateTime();
  } else {
    // Any alternative name other than the three handled is rejected as malformed data.
    throw EScError(seWrongDataFormat);
  }
}

namespace {

// Shared by the Encode of both identifier classes for the issuer-and-serial alternative; the
// issuer goes in already encoded.
TBytes EncodeIssuerAndSerial(const TScDistinguishedName &Issuer, const std::string &Serial) {
  TScASN1Compiler c;
  PrepareEncoder(c, asn1_ISSUER_AND_SERIAL_NUMBER_DESC);
  c.GetValueByName("Issuer")->SetEncodedData(Issuer.Encode());
  c.GetValueByName("SerialNumber")->SetAsString(Serial);
  return c.Build();
}

TBytes EncodeKeyIdentifier(const std::string &Hex) {
  TScASN1Compiler c;
  PrepareEncoder(c, asn1_SUBJECT_KEY_IDENTIFIER_DESC);
  // The key identifier template is a single value, so the hex text goes straight onto the root.
  c.GetRoot()->SetAsString(Hex);
  return c.Build();
}

} // namespace

TBytes TScCMSSubjectIdentifier::Encode() const {
  switch (FSubjectIdentifierType) {
  case sitIssuerAndSerialNumber:
    return EncodeIssuerAndSerial(Issuer, SerialNumber);
  case sitSubjectKeyIdentifier:
    return EncodeKeyIdentifier(SubjectKeyIdentifier);
  case sitKeyIdentifier: {
    TScASN1Compiler c;
    PrepareEncoder(c, asn1_RECIPIENT_KEY_IDENTIFIER_DESC);
    c.GetValueByName("SubjectKeyIdentifier")->SetAsString(SubjectKeyIdentifier);
    // A Date of 0 leaves the optional Date field unset, so a value read with a null Date encodes
    // the same way again.
    if (Date != 0)
      c.GetValueByName("Date")->SetAsDateTime(Date);
    return c.Build();
  }
  }
  // Only reached for a type value outside the three enumerators.
  throw EScError(seInternalError);
}

// ---- originator ----

void TScCMSOriginatorIdentifierOrKey::Init(TScCMSOriginatorIdentifierOrKeyType OriginatorType,
                                           const IScCertificateIdentity *Certificate) {
  // A certificate cannot supply the public-key form, so only the issuer-and-serial and
  // key-identifier kinds are accepted here.
  if (!Certificate || OriginatorType == oitPublicKeyInfo)
    throw EScError(seInvalidInputArgs);
  Kind = OriginatorType;
  Issuer.Assign(&Certificate->GetIssuerName());
  SerialNumber = Certificate->GetSerialNumber();
  SubjectKeyIdentifier = Certificate->GetSubjectKeyIdentifier();
}

void TScCMSOriginatorIdentifierOrKey::Assign(const TScCMSOriginatorIdentifierOrKey *Source) {
  if (!Source)
    throw EScError(seInvalidInputArgs);
  Kind = Source->Kind;
  Issuer.Assign(&Source->Issuer);
  SerialNumber = Source->SerialNumber;
  SubjectKeyIdentifier = Source->SubjectKeyIdentifier;
  // Both objects create Algorithm in their constructor, so it is dereferenced without a check and
  // copied into rather than replaced.
  Algorithm->Assign(Source->Algorithm.get());
  PublicKey = Source->PublicKey.Copy();
}

void TScCMSOriginatorIdentifierOrKey::ReadLexem(TScLexemInfo &Lexem) {
  SerialNumber.clear();
  SubjectKeyIdentifier.clear();
  Algorithm->Clear();
  PublicKey = TBytes();
  Issuer.Clear();
  TScLexemInfo &alt = *Lexem.GetActualLexem();
  bool isIssuer;
  if (ReadCommonAlternative(alt, Issuer, SerialNumber, SubjectKeyIdentifier, isIssuer)) {
    Kind = isIssuer ? oitIssuerAndSerialNumber : oitSubjectKeyIdentifier;
  } else if (SameText(alt.Name, "PublicKey")) {
    Kind = oitPublicKeyInfo;
    Algorithm->ReadLexem(*alt.FindLexem("Algorithm"));
    // The algorithm is found by name but the key by position: the second item of the alternative
    // holds the key bytes.
    PublicKey = static_cast<TScComplexLexemInfo &>(alt).Items[1]->AsBytes();
  } else {
    throw EScError(seWrongDataFormat);
  }
}

TBytes TScCMSOriginatorIdentifierOrKey::Encode() const {
  switch (Kind) {
  case oitIssuerAndSerialNumber:
    return EncodeIssuerAndSerial(Issuer, SerialNumber);
  case oitSubjectKeyIdentifier:
    return EncodeKeyIdentifier(SubjectKeyIdentifier);
  case oitPublicKeyInfo: {
    TScASN1Compiler c;
    PrepareEncoder(c, asn1_PUBLIC_KEY_DESC);
    // The template is filled by position: outer item 0 is the algorithm identifier (its item 0 the
    // OID, item 1 the parameters) and outer item 1 is the key.
    auto &outer = static_cast<TScComplexLexemInfo &>(*c.GetRoot());
    auto &alg = static_cast<TScComplexLexemInfo &>(*outer.Items[0]);
    alg.Items[0]->SetAsOID(Algorithm->Algorithm().Value());
    // Parameters are written only when present, leaving the optional field unset otherwise.
    if (!Algorithm->Parameters().empty())
      alg.Items[1]->SetEncodedData(Algorithm->Parameters());
    outer.Items[1]->SetAsBytes(PublicKey);
    return c.Build();
  }
  }
  throw EScError(seInternalError);
}

// ---- S/MIME capabilities ----

void TScCMSSMIMEAttributes::Decode(const TBytes &Data) {
  // Empty input is refused before Clear, so the existing attributes stay; a parse failure comes
  // after Clear and leaves the set empty.
  if (Data.empty())
    throw EScError(seInvalidInputArgs);
  Clear();
  TScASN1Compiler c;
  if (!c.ParseBytes(asn1_SMIME_ATTRIBUTE_DESC, Data))
    throw EScError(seWrongDataFormat);
  TScLexemInfo *attrs = c.GetValueByName("Attrs");
  for (int i = 0; i < attrs->GetCount(); ++i) {
    TScLexemInfo *row = attrs->GetItem(i);
    TScLexemInfo *value = row->FindLexem("AttrValue");
    // Each value is kept as its raw contents with its data type, so Encode can write it back
    // without knowing what the attribute means.
    Add(std::make_unique<TScASN1Attribute>(row->FindLexem("AttrType")->AsOID(), value->Contents(),
                                           value->DataType()));
  }
}

TBytes TScCMSSMIMEAttributes::Encode() const {
  TScASN1Compiler c;
  PrepareEncoder(c, asn1_SMIME_ATTRIBUTE_DESC);
  TScLexemInfo *attrs = c.GetValueByName("Attrs");
  // The rows must exist before GetItem can fill them, one per attribute in order.
  attrs->SetCount(GetCount());
  for (int i = 0; i < GetCount(); ++i) {
    TScLexemInfo *row = attrs->GetItem(i);
    const TScASN1Attribute &a = *GetAttribute(i);
    row->FindLexem("AttrType")->SetAsOID(a.AttrType->Value());
    // An attribute of type dtAny with no value leaves the template's AttrValue as it is; any other
    // is written with its own data type and contents.
    if (a.DataType != dtAny || !a.Value.empty()) {
      TScLexemInfo *v = row->FindLexem("AttrValue");
      v->SetDataType(a.DataType);
      v->SetContents(a.Value);
    }
  }
  return c.Build();
}

// ---- content info ----

void TScCMSContentInfo::Clear() {
  // Returns the object to its constructed state: the OID_Data content type, no bytes and no
  // stream.
  ContentType->SetValue(OID_Data);
  Content = TBytes();
  ContentStream = TScStreamInfo();
}

void TScCMSContentInfo::SetContent(const TScOId *AContentType, const TBytes &AContent) {
  CheckReadOnly();
  if (!AContentType)
    throw EScError(seInvalidInputArgs);
  ContentType->Assign(AContentType);
  // Content and ContentStream are kept exclusive; setting one resets the other, and GetContent
  // chooses between them by whether a stream is set.
  Content = AContent;
  ContentStream = TScStreamInfo();
}

void TScCMSContentInfo::SetContentStream(const TScOId *AContentType, TStream *Stream) {
  CheckReadOnly();
  if (!AContentType || !Stream)
    throw EScError(seInvalidInputArgs);
  ContentType->Assign(AContentType);
  Content = TBytes();
  int64_t pos = Stream->Position();
  // The range runs from the stream's current position to its end; for a 100-byte stream at
  // position 30 it is Position 30, Count 70, and later moves of the stream do not change it.
  ContentStream = TScStreamInfo{Stream, pos, Stream->Size() - pos};
}

void TScCMSContentInfo::SetData(const TBytes &AContent) {
  CheckReadOnly();
  ContentType->SetValue(OID_Data);
  Content = AContent;
  ContentStream = TScStreamInfo();
}

void TScCMSContentInfo::SetDataStream(TStream *Stream) {
  CheckReadOnly();
  // Both checks run again inside SetContentStream; here they fail before the temporary OID_Data
  // identifier is built.
  if (!Stream)
    throw EScError(seInvalidInputArgs);
  TScOId data(OID_Data);
  SetContentStream(&data, Stream);
}

void TScCMSContentInfo::Assign(const TScCMSContentInfo *Source) {
  CheckReadOnly();
  if (!Source)
    throw EScError(seInvalidInputArgs);
  ContentType->Assign(Source->ContentType.get());
  Content = Source->Content.Copy();
  // The stream information is copied as it is, so both objects then read the same stream range.
  ContentStream = Source->ContentStream;
}

// With no stream, the stored bytes are returned; otherwise the range is read again on every call,
// which leaves the stream positioned at the end of the range.
TBytes TScCMSContentInfo::GetContent() const {
  if (!ContentStream.Stream)
    return Content;
  TBytes b(static_cast<size_t>(ContentStream.Count));
  ContentStream.Stream->SetPosition(ContentStream.Position);
  ContentStream.Stream->ReadBuffer(b, ContentStream.Count);
  return b;
}

} // namespace bigcommerce
