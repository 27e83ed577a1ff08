// The small building blocks of CMS messages (RFC 5652): signer and recipient identifiers, the
// originator of a key agreement, signed and unsigned attribute sets, S/MIME capabilities and the
// encapsulated content.
#pragma once
#include "pki/algorithm_identifier.h"
#include "pki/attributes.h"
#include "pki/distinguished_name.h"

namespace bigcommerce {

// What the identifiers need of a certificate: its issuer, serial number text (upper-case hex of the
// INTEGER contents) and subject key identifier text (empty when it has none). The certificate class
// implements it.
class IScCertificateIdentity {
public:
  virtual ~IScCertificateIdentity() = default;
  virtual const TScDistinguishedName &GetIssuerName() const = 0;
  virtual std::string GetSerialNumber() const = 0;
  virtual std::string GetSubjectKeyIdentifier() const = 0;
};

enum TScCMSSubjectIdentifierType : uint8_t {
  sitIssuerAndSerialNumber,
  sitSubjectKeyIdentifier,
  sitKeyIdentifier
};
enum TScCMSOriginatorIdentifierOrKeyType : uint8_t {
  oitIssuerAndSerialNumber,
  oitSubjectKeyIdentifier,
  oitPublicKeyInfo
};

// A certificate identifier read from or written to its ASN.1 form; FSubjectIdentifierType decides
// which public fields Encode writes and how CheckCertificateMatching compares.
class TScCMSSubjectIdentifier {
public:
  void Init(TScCMSSubjectIdentifierType IdentifierType, const IScCertificateIdentity *Certificate);
  // Issuer and serial number need no key identifier, so this form skips the check the public
  // two-argument Init makes.
  void Init(const IScCertificateIdentity *Certificate) { Init(sitIssuerAndSerialNumber, Certificate, false); }
  void Assign(const TScCMSSubjectIdentifier *Source);
  bool CheckCertificateMatching(const IScCertificateIdentity *Certificate) const;
  // A SignerIdentifier, RecipientIdentifier or KeyAgreeRecipientIdentifier CHOICE, or its alternative.
  void ReadLexem(TScLexemInfo &Lexem);
  TBytes Encode() const;

  void SetReadOnly(bool Value) { ReadOnly = Value; }
  // Called first by Init and Assign; ReadLexem does not call it.
  void CheckReadOnly() const {
    if (ReadOnly)
      throw EScError(seChangingReadOnlyObject);
  }

  TScCMSSubjectIdentifierType FSubjectIdentifierType = sitIssuerAndSerialNumber;
  TScDistinguishedName Issuer;
  std::string SerialNumber;
  std::string SubjectKeyIdentifier;
  // Used only by the key-identifier alternative with a date; 0 stands for no date, both when read
  // and when encoded.
  TDateTime Date = 0;
  bool ReadOnly = false;

private:
  void Init(TScCMSSubjectIdentifierType IdentifierType, const IScCertificateIdentity *Certificate,
            bool CheckKeyId);
};

class TScCMSOriginatorIdentifierOrKey {
public:
  // The algorithm object is made here once; Assign, ReadLexem and Encode use it without a null
  // check.
  TScCMSOriginatorIdentifierOrKey() : Algorithm(TScASN1AlgorithmIdentifier().NewInstance()) {}
  void Init(TScCMSOriginatorIdentifierOrKeyType OriginatorType, const IScCertificateIdentity *Certificate);
  // Defaults to issuer and serial number; unlike the subject identifier, no kind is checked for a
  // key identifier.
  void Init(const IScCertificateIdentity *Certificate) { Init(oitIssuerAndSerialNumber, Certificate); }
  void Assign(const TScCMSOriginatorIdentifierOrKey *Source);
  void ReadLexem(TScLexemInfo &Lexem);
  TBytes Encode() const;

  TScCMSOriginatorIdentifierOrKeyType Kind = oitIssuerAndSerialNumber;
  TScDistinguishedName Issuer;
  std::string SerialNumber;
  std::string SubjectKeyIdentifier;
  std::unique_ptr<TScASN1AlgorithmIdentifier> Algorithm;
  // Filled only for the public-key kind; ReadLexem leaves it empty for the other kinds.
  TBytes PublicKey;
};

// The signed and unsigned attribute sets differ only in the ASN.1 description their base class
// works from.
class TScCMSSignedAttributes : public TScPKCS7Attributes {
public:
  TScASN1Description GetDescription() const override { return asn1_SIGNED_ATTRS_DESC; }
};

class TScCMSUnsignedAttributes : public TScPKCS7Attributes {
public:
  TScASN1Description GetDescription() const override { return asn1_UNSIGNED_ATTRS_DESC; }
};

class TScCMSSMIMEAttributes : public TScASN1Attributes {
public:
  TScCMSSMIMEAttributes() = default;
  // Decodes at once, so construction throws on empty or malformed data.
  explicit TScCMSSMIMEAttributes(const TBytes &Data) { Decode(Data); }
  void Decode(const TBytes &Data);
  TBytes Encode() const;
};

class TScCMSContentInfo {
public:
  // Starts with the same content type text as OID_Data in the source file.
  TScCMSContentInfo() : ContentType(std::make_unique<TScOId>("1.2.840.113549.1.7.1")) {}
  void SetReadOnly(bool Value) {
    ReadOnly = Value;
    // The content type object is marked read-only together with this one.
    ContentType->SetReadOnly(Value);
  }
  void CheckReadOnly() const {
    if (ReadOnly)
      throw EScError(seChangingReadOnlyObject);
  }
  void Clear();
  void SetContent(const TScOId *AContentType, const TBytes &AContent);
  void SetContentStream(const TScOId *AContentType, TStream *Stream);
  void SetData(const TBytes &AContent);
  void SetDataStream(TStream *Stream);
  void Assign(const TScCMSContentInfo *Source);
  TBytes GetContent() const;

  // Setters copy into this object with Assign or SetValue rather than replacing it.
  std::unique_ptr<TScOId> ContentType;
  TBytes Content;
  // When its Stream is set, GetContent reads from it instead of returning Content.
  TScStreamInfo ContentStream;
  bool ReadOnly = false;
};

} // namespace bigcommerce
