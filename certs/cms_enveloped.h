// CMS EnvelopedData (RFC 5652 section 6): recipients, the four kinds of recipient info, and the
// message, whose content is encrypted with a random key (AES-CBC or DES-EDE3-CBC) that is passed to
// each key-transport recipient under its certificate's RSA key.
#pragma once
#include <memory>
#include <vector>

#include "certs/cms_data.h"
#include "certs/cms_signed.h"

namespace bigcommerce {

enum TScCMSRecipientInfoType : uint8_t { ritKeyTransport, ritKeyAgreement, ritKEK, ritPassword, ritUnknown };

class TScCMSRecipient {
public:
  TScCMSRecipient() = default;
  explicit TScCMSRecipient(TScCertificate *ACertificate) : Certificate(ACertificate) {}
  TScCMSRecipient(TScCMSSubjectIdentifierType AType, TScCertificate *ACertificate)
      : Certificate(ACertificate), IdentifierType(AType) {}
  void Init(TScCMSSubjectIdentifierType AType, TScCertificate *ACertificate);
  void Init(TScCertificate *ACertificate) { Init(sitIssuerAndSerialNumber, ACertificate); }

  TScCertificate *Certificate = nullptr;
  TScCMSSubjectIdentifierType IdentifierType = sitIssuerAndSerialNumber;
};

class TScCMSRecipientInfo {
public:
  TScCMSRecipientInfo() : KeyEncryptionAlgorithm(std::make_unique<TScASN1AlgorithmIdentifier>()) {}
  virtual ~TScCMSRecipientInfo() = default;
  TScCMSRecipientInfo(const TScCMSRecipientInfo &) = delete;
  TScCMSRecipientInfo &operator=(const TScCMSRecipientInfo &) = delete;

  virtual std::unique_ptr<TScCMSRecipientInfo> Clone() const = 0;
  virtual void Assign(const TScCMSRecipientInfo *Source);
  virtual int GetVersion() const { throw EScError(seInvalidRecipientInfo); }
  // One row of "RecipientInfos".
  virtual void ReadLexem(TScLexemInfo &Item) = 0;
  virtual TBytes Encode() const = 0;

  TScCMSRecipientInfoType RecipientInfoType = ritUnknown;
  std::unique_ptr<TScASN1AlgorithmIdentifier> KeyEncryptionAlgorithm;
  TBytes EncryptedKey;

protected:
  // The chosen alternative of the row, checked against the class's own name.
  static TScLexemInfo &Alternative(TScLexemInfo &Item, const char *Name);
  void ReadKeyFields(TScLexemInfo &Alt);
  std::string KeyAlgorithmDer() const;
};

class TScCMSKeyTransRecipientInfo : public TScCMSRecipientInfo {
public:
  TScCMSKeyTransRecipientInfo() { RecipientInfoType = ritKeyTransport; }
  void Init(TScCMSRecipient *Recipient, const TBytes &AEncryptedKey = TBytes());
  std::unique_ptr<TScCMSRecipientInfo> Clone() const override;
  void Assign(const TScCMSRecipientInfo *Source) override;
  int GetVersion() const override;
  void ReadLexem(TScLexemInfo &Item) override;
  TBytes Encode() const override;

  TScCMSSubjectIdentifier RecipientIdentifier;
};

class TScCMSKeyAgreeRecipientInfo : public TScCMSRecipientInfo {
public:
  TScCMSKeyAgreeRecipientInfo() { RecipientInfoType = ritKeyAgreement; }
  std::unique_ptr<TScCMSRecipientInfo> Clone() const override;
  void Assign(const TScCMSRecipientInfo *Source) override;
  int GetVersion() const override { return 3; }
  void ReadLexem(TScLexemInfo &Item) override;
  TBytes Encode() const override;

  TScCMSSubjectIdentifier RecipientIdentifier;
  TScCMSOriginatorIdentifierOrKey Originator;
  TBytes Ukm;
  // The ukm element is written when Ukm holds keying material or when the element was read (an empty
  // one included): the originator's key derivation covered exactly what it wrote.
  bool UkmPresent = false;
};

class TScCMSKEKRecipientInfo : public TScCMSRecipientInfo {
public:
  TScCMSKEKRecipientInfo() { RecipientInfoType = ritKEK; }
  std::unique_ptr<TScCMSRecipientInfo> Clone() const override;
  void Assign(const TScCMSRecipientInfo *Source) override;
  int GetVersion() const override { return 4; }
  void ReadLexem(TScLexemInfo &Item) override;
  TBytes Encode() const override;

  TBytes KeyIdentifier;
  TDateTime Date = 0;
};

class TScCMSPasswordRecipientInfo : public TScCMSRecipientInfo {
public:
  TScCMSPasswordRecipientInfo() : KeyDerivationAlgorithm(std::make_unique<TScASN1AlgorithmIdentifier>()) {
    RecipientInfoType = ritPassword;
  }
  std::unique_ptr<TScCMSRecipientInfo> Clone() const override;
  void Assign(const TScCMSRecipientInfo *Source) override;
  int GetVersion() const override { return 0; }
  void ReadLexem(TScLexemInfo &Item) override;
  TBytes Encode() const override;

  std::unique_ptr<TScASN1AlgorithmIdentifier> KeyDerivationAlgorithm;
};

class TScCMSEnvelopedData : public TScCMSData {
public:
  TScCMSEnvelopedData();
  ~TScCMSEnvelopedData() override;

  void SetReadOnly(bool Value);
  void Init(const TScCMSContentInfo *AContentInfo, const TScASN1AlgorithmIdentifier *AlgorithmIdentifier);
  void Init(const TScCMSContentInfo *AContentInfo, TScSymmetricAlgorithm Algorithm);
  void Init(const TBytes &Data, TScSymmetricAlgorithm Algorithm);
  void Init(TStream *Stream, TScSymmetricAlgorithm Algorithm);
  void Encrypt(TScCMSRecipient *Recipient);
  void Encode(TStream *Stream);
  TBytes Encode();
  // DER or BER.
  void Decode(const TBytes &Data);
  // From the stream's position; the ciphertext stays a region of the stream (or of the message's own
  // DER copy in a scratch file when the input was BER).
  void Decode(TStream *Stream);
  TBytes Decrypt(TScCertificate *Certificate);
  // Writes the plain content at OutStream's position and cuts the stream after it; OutStream may be the
  // stream the message was decoded from (decryption in place).
  void Decrypt(TScCertificate *Certificate, TStream *OutStream);
  TScCMSRecipientInfo *FindRecipientInfo(TScCertificate *Certificate);
  void ClearKey();

  std::unique_ptr<TScASN1AlgorithmIdentifier> ContentEncryptionAlgorithm;
  TScCMSContentInfo ContentInfo;
  std::vector<std::unique_ptr<TScCMSRecipientInfo>> RecipientInfos;
  TScCMSUnsignedAttributes UnprotectedAttributes;
  TBytes ContentKey;
  TBytes IV;

private:
  void Clear();
  TScSymmetricAlgorithm GetCipherAlgorithm() const;
  int64_t GetEncryptedContentSize() const;
  void AddRecipient(TScCMSRecipient *Recipient);
  std::unique_ptr<TSymmetricAlgorithm> CreateDecryptor(TScCertificate *Certificate);
  void ReadEnvelopedData(TScASN1Compiler &Compiler, bool StreamContent);
  std::unique_ptr<TStream> FConverted;
};

// The plain content of an EnvelopedData message (PEM, S/MIME body, DER or BER) for a certificate
// holding its private key; the plain decoding used by PKCS #12.
TBytes DecodeEnvelopedDataContent(const TBytes &Message, TScCertificate *Recipient);

} // namespace bigcommerce
