// CMS SignedData (RFC 5652 section 5): signer infos, the signatures of one message and the message
// itself, signed over bytes or a stream region and written attached or detached in DER, PEM or as an
// S/MIME body.
#pragma once
#include <memory>
#include <vector>

#include "certs/cms_data.h"
#include "crypto/hash_algorithm.h"

namespace bigcommerce {

enum TScCMSIncludedAttribute : uint8_t {
  ciaContentType,
  ciaMessageDigest,
  ciaSigningTime,
  ciaSMIMEAttribute
};
using TScCMSIncludedAttributes = uint8_t;
constexpr TScCMSIncludedAttributes CMSAttr(TScCMSIncludedAttribute A) {
  return static_cast<uint8_t>(1u << A);
}

extern const char *const OID_CMSData;
extern const char *const OID_CMSSignedData;
extern const char *const OID_CMSEnvelopedData;
extern const char *const OID_Ed25519;

class TScCMSSignerInfo {
public:
  TScCMSSignerInfo();
  explicit TScCMSSignerInfo(TScCertificate *ACertificate);
  TScCMSSignerInfo(TScCMSSubjectIdentifierType IdentifierType, TScCertificate *ACertificate);
  virtual ~TScCMSSignerInfo() = default;
  TScCMSSignerInfo(const TScCMSSignerInfo &) = delete;
  TScCMSSignerInfo &operator=(const TScCMSSignerInfo &) = delete;

  // Copies the signer-info fields (not Certificates, not ReadOnly).
  void Assign(const TScCMSSignerInfo *Source);
  virtual std::unique_ptr<TScCMSSignerInfo> Clone() const;
  void SetReadOnly(bool Value);
  void CheckReadOnly() const {
    if (ReadOnly)
      throw EScError(seChangingReadOnlyObject);
  }
  int GetVersion() const;

  TScCertificate *Certificate() const { return FCertificate; }
  void SetCertificate(TScCertificate *Value);
  void SetCertificateDirect(TScCertificate *Value) { FCertificate = Value; }
  void SetSubjectIdentifier(const TScCMSSubjectIdentifier *Value);
  void SetDigestAlgorithm(const TScASN1AlgorithmIdentifier *Value);
  void SetSignatureAlgorithm(const TScASN1AlgorithmIdentifier *Value);
  TScHashAlgorithm GetHashAlgorithm() const;
  void SetHashAlgorithm(TScHashAlgorithm Value);
  TScSignatureAlgorithm GetSignatureAlgorithmType() const;
  void SetSignatureAlgorithmType(TScSignatureAlgorithm Value);

  void SetIncludedAttributes(TScCMSIncludedAttributes Value);
  TScPKCS7Attribute *FindSignedAttribute(const std::string &OId) const;
  std::string GetContentType() const;
  void SetContentType(const std::string &Value);
  TBytes GetMessageDigest() const;
  void SetMessageDigest(const TBytes &Value);
  TDateTime GetSigningTime() const;
  void SetSigningTime(TDateTime Value);

  TBytes ComputeDigest(const TBytes &Data) const;
  // Count below 1: the whole stream from position 0.
  TBytes ComputeDigest(TStream *Stream, int64_t Count) const;
  void VerifyMessageDigest(const TBytes &Data) const;
  void VerifyMessageDigest(TStream *Stream, int64_t Count) const;

  std::unique_ptr<TScASN1AlgorithmIdentifier> DigestAlgorithm;
  TScCMSSubjectIdentifier SubjectIdentifier;
  TScCMSSignedAttributes SignedAttributes;
  TScCMSUnsignedAttributes UnsignedAttributes;
  std::unique_ptr<TScASN1AlgorithmIdentifier> SignatureAlgorithm;
  TScCertificateList *Certificates = nullptr;
  TScCMSIncludedAttributes IncludedAttributes =
      CMSAttr(ciaContentType) | CMSAttr(ciaMessageDigest) | CMSAttr(ciaSigningTime);
  TScCMSSMIMEAttributes SMIMEAttributes;
  bool ReadOnly = false;

protected:
  TScCertificate *FCertificate = nullptr;
  void RemoveSignedAttribute(const std::string &OId);
  TScPKCS7Attribute *SetSingleValue(const std::string &OId);
};

// One SignerInfo of a SignedData: the signer info plus the signed content and the signature value.
class TScCMSSignature : public TScCMSSignerInfo {
public:
  TScCMSSignature();
  std::unique_ptr<TScCMSSignerInfo> Clone() const override;

  void ComputeHash(TBytes &Hash, bool ContentOnly);
  void ComputeHashWith(TBytes &Hash, bool ContentOnly, TScHashAlgorithm Algorithm);
  void PrepareSignedAttributes(const std::string &ContentTypeOid);
  void Sign(const std::string &ContentTypeOid = OID_CMSData);
  void Verify();
  TBytes Encode();
  // One item of "SignerInfos" of a parsed SignedData tree.
  void ReadLexem(TScLexemInfo &Lexem);

  bool ContentStreamed() const { return ContentStream.Stream && ContentStream.Count >= 1; }

  TBytes Content;
  TScStreamInfo ContentStream;
  TBytes Signature;
  // The signed attributes as received (their DER, first octet A0); a read signature is verified over
  // these octets.
  TBytes ReceivedSignedAttrs;

private:
  // What the key signs: the signed attributes as a SET (or the content when there are none).
  TBytes SignedBytes();
  // The label written for the key: id-Ed25519 for an Ed25519 key and ecdsa-with-<digest> for an ECDSA
  // key that still carries the rsaEncryption default.
  void LabelForKey(TScKey *Key);
  bool IsEd25519() const;
  void GetSignParameters(TScHashAlgorithm &Hash, TScPaddingMode &Padding, TScPSSParams &PSS);
  void HashContent(THashAlgorithm &H);
};

class TScCMSSignedData : public TScCMSData {
public:
  TScCMSSignedData();

  void SetContentReadOnly(bool Value) { ContentInfo.SetReadOnly(Value); }
  void SetContentInfo(const TScCMSContentInfo *Value);
  void SetData(const TBytes &Data);
  void SetDataStream(TStream *Stream);
  TScCMSSignature *FindSignature(TScCertificate *Certificate);
  // Signs with a copy of SignerInfo; the message carries its own copy of the signer's certificate.
  void Sign(TScCMSSignerInfo *SignerInfo);
  void Verify(TScCertificate *Certificate);
  void Encode(TStream *Stream, bool IncludeContent);
  TBytes Encode(bool IncludeContent);
  // DER or BER.
  void Decode(const TBytes &Data);
  // From the stream's position; the content stays a region of the stream (or of the message's own
  // DER copy in a scratch file when the input was BER).
  void Decode(TStream *Stream);

  TScCMSContentInfo ContentInfo;
  std::vector<std::string> DigestAlgorithms;
  std::vector<std::unique_ptr<TScCMSSignature>> Signatures;

private:
  void ReadSignedData(TScASN1Compiler &Compiler, bool StreamContent);
  std::unique_ptr<TStream> FConverted;
};

// The content of a SignedData message (PEM, S/MIME body, DER or BER), verified with every signer whose
// certificate the message carries or the caller gives; the plain decoding used by PKCS #12.
TBytes DecodeSignedDataContent(const TBytes &Message, TScCertificate *Signer = nullptr);

} // namespace bigcommerce
