// PKCS #12 containers (RFC 7292): the reader sorts the safe bags of a container into keys,
// certificates, CRLs and secrets and joins each certificate with the private key that matches it;
// the writer makes a container of one certificate with its private key and further certificates.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "certs/certificate.h"
#include "certs/crl.h"
#include "keys/sc_key.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TScPKCS12Bag {
public:
  std::unique_ptr<TScStorageItem> Item; // TScKey, TScCertificate or TScCRL; null for secret bags
  std::string FriendlyName;
  TBytes LocalKeyId;
  std::string SecretTypeId;
  TBytes SecretValue;
};

class TScPKCS12Processor {
public:
  TScPKCS12Processor() = default;
  ~TScPKCS12Processor() { Clear(); }
  TScPKCS12Processor(const TScPKCS12Processor &) = delete;
  TScPKCS12Processor &operator=(const TScPKCS12Processor &) = delete;

  void Clear();
  void ImportFromFile(const std::string &FileName, const std::string &Password);
  // Reads one container from the stream's position (from the start when it stands at its end). The
  // MAC, when present, is checked in constant time before anything is decrypted; its iteration count
  // is bounded by TKdfLimits::MaxPKCS12Iterations and nested safe contents by MaxNestingDepth.
  void ImportFromStream(TStream &Stream, const std::string &Password);

  // A container of Certificate with its private key (named FriendlyName, both bags carrying the
  // certificate's SHA-1 as localKeyId) and the further certificates: the key as a shrouded key bag,
  // the certificates encrypted, both with PBES2 (PBKDF2 with HMAC-SHA-256, AES-256-CBC), and an
  // HMAC-SHA-256 MAC; what `openssl pkcs12` writes by default.
  static void ExportToStream(TStream &Stream, TScCertificate *Certificate,
                             const std::vector<TScCertificate *> &CACertificates, const std::string &FriendlyName,
                             const std::string &Password, int Iterations = 2048);

  std::vector<std::unique_ptr<TScPKCS12Bag>> Keys, Certificates, CRLs, SecretBags;
  // Set by the caller before reading: the recipient of envelopedData safes (with its private key) and
  // the signer that a signedData container must verify with.
  TScCertificate *CertificateEnc = nullptr;
  TScCertificate *CertificateSign = nullptr;

  // Safe contents nested in safe-contents bags are followed this deep (default 16).
  static std::atomic<int> MaxNestingDepth;

private:
  void ParseSafeContents(std::span<const uint8_t> Data, const std::string &Password, int Depth);
  void LinkKeys();
};

} // namespace bigcommerce
