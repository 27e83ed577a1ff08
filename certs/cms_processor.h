// The one-call face of the CMS classes: signs, verifies, encrypts, decrypts, signs-then-encrypts and
// decrypts-then-verifies bytes, streams and files with one certificate (given directly or found by
// name in a storage), and converts messages between DER, PEM and the S/MIME body.
#pragma once
#include <memory>
#include <string>

#include "certs/cms_enveloped.h"
#include "certs/cms_signed.h"

namespace bigcommerce {

class TScCMSProcessor {
public:
  TScCMSProcessor();
  ~TScCMSProcessor();
  TScCMSProcessor(const TScCMSProcessor &) = delete;
  TScCMSProcessor &operator=(const TScCMSProcessor &) = delete;

  // The storage the certificate is looked up in by name: through the storage's own certificate list
  // when it is given, else through a list over the storage. The storage must outlive the processor or
  // be unset first.
  IScItemStorage *Storage() const { return FStorage; }
  void SetStorage(IScItemStorage *Value, TScCertificateList *StorageCertificates = nullptr);
  const std::string &CertificateName() const { return FCertificateName; }
  void SetCertificateName(const std::string &Value);
  TScCertificate *Certificate() const { return FCertificate; }
  void SetCertificate(TScCertificate *Value);
  TScHashAlgorithm DigestAlgorithm() const { return FDigestAlgorithm; }
  void SetDigestAlgorithm(TScHashAlgorithm Value);
  TScSymmetricAlgorithm EncryptionAlgorithm() const { return FEncryptionAlgorithm; }
  void SetEncryptionAlgorithm(TScSymmetricAlgorithm Value);
  void AssignTo(TScCMSProcessor &Dest) const;

  TBytes Sign(const TBytes &Data, bool IncludeContent, TScCMSEncoding Encoding);
  void Sign(TStream *Source, TStream *Dest, bool IncludeContent, TScCMSEncoding Encoding);
  void SignFile(const std::string &SourceFileName, const std::string &DestFileName, bool IncludeContent,
                TScCMSEncoding Encoding);
  void Verify(const TBytes &Data);
  void Verify(TStream *Source, TStream *Temp);
  void VerifyFile(const std::string &SourceFileName, const std::string &TempFileName);
  TBytes Encrypt(const TBytes &Data, TScCMSEncoding Encoding);
  void Encrypt(TStream *Source, TStream *Dest, TScCMSEncoding Encoding);
  void EncryptFile(const std::string &SourceFileName, const std::string &DestFileName,
                   TScCMSEncoding Encoding);
  TBytes Decrypt(const TBytes &Data);
  void Decrypt(TStream *Source, TStream *Dest);
  void DecryptFile(const std::string &SourceFileName, const std::string &DestFileName);
  TBytes SignAndEncrypt(const TBytes &Data, TScCMSEncoding Encoding);
  void SignAndEncrypt(TStream *Source, TStream *Dest, TStream *Temp, TScCMSEncoding Encoding);
  void SignAndEncryptFile(const std::string &SourceFileName, const std::string &DestFileName,
                          const std::string &TempFileName, TScCMSEncoding Encoding);
  TBytes DecryptAndVerify(const TBytes &Data);
  void DecryptAndVerify(TStream *Source, TStream *Dest, TStream *Temp);
  void DecryptAndVerifyFile(const std::string &SourceFileName, const std::string &DestFileName,
                            const std::string &TempFileName);
  TBytes Encode(const TBytes &Data, TScCMSEncoding Encoding);
  void Encode(TStream *Source, TStream *Dest, TScCMSEncoding Encoding);
  TBytes Decode(const TBytes &Data);
  void Decode(TStream *Source, TStream *Dest);

  TScCertificate *GetCertificate();

private:
  void PrepareSigner();
  // Verifies a multipart/signed entity (false when Data is none).
  bool VerifyMultipartSigned(const TBytes &Data);
  void DecodeEnveloped(TStream *Source, TStream *Dest);

  IScItemStorage *FStorage = nullptr;
  std::unique_ptr<TScCertificateList> FOwnList;
  TScCertificateList *FStorageCertificates = nullptr;
  std::string FCertificateName;
  TScCertificate *FCertificate = nullptr;
  TScHashAlgorithm FDigestAlgorithm = haSHA2_256;
  TScSymmetricAlgorithm FEncryptionAlgorithm = saAES192_cbc;
  TScOId InnerContentType;
  std::unique_ptr<TScCMSEnvelopedData> EnvelopedData;
  std::unique_ptr<TScCMSRecipient> Recipient;
  std::unique_ptr<TScCMSSignedData> SignedData;
  std::unique_ptr<TScCMSSignerInfo> SignerInfo;
};

} // namespace bigcommerce
