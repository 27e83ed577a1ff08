// PKCS #12 containers (RFC 7292): the reader sorts the safe bags of a container into keys,
// certificates, CRLs and secrets and joins each certificate with the private key that matches it;
// the writer makes a container of one certificate with its private key and further certificates.
#pragma once
#include <atomic>
#include <functional>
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
  // HMAC-SHA-256 MAC; what `openssl pkcs12` writes by default. Iterations below 1 are refused
  // (seInvalidInputArg).
  static void ExportToStream(TStream &Stream, TScCertificate *Certificate,
                             const std::vector<TScCertificate *> &CACertificates, const std::string &FriendlyName,
                             const std::string &Password, int Iterations = 2048);

  // Reads a protected-text header of this library's layout (magic, format digit, constants, the cipher
  // selector, the key field and the enciphered text) and returns the text; further data must follow,
  // and the stream is left just after the header. Anything malformed raises sePKCS12DataBroken.
  static std::string ReadProtectedText(TStream &Stream);

  std::vector<std::unique_ptr<TScPKCS12Bag>> Keys, Certificates, CRLs, SecretBags;
  // Set by the caller before reading: the recipient of envelopedData safes (with its private key) and
  // the signer that a signedData container must verify with.
  TScCertificate *CertificateEnc = nullptr;
  TScCertificate *CertificateSign = nullptr;

  // Safe contents nested in safe-contents bags are followed this deep (default 16).
  static std::atomic<int> MaxNestingDepth;
  // The sum of the iteration counts of every key derivation one container may ask for (the MAC and each
  // decryption tried), checked before each derivation (default 20,000,000).
  static std::atomic<int64_t> MaxTotalIterations;

private:
  // The ways the password enters the PKCS #12 derivation, in the order they are tried: an empty
  // password is tried as no bytes and as the BMP terminator alone (the MAC's form first).
  std::vector<bool> FPasswordForms;
  int64_t FIterationsDone = 0;

  void ParseSafeContents(std::span<const uint8_t> Data, const std::string &Password, int Depth);
  // Counts a derivation of Iterations rounds against MaxTotalIterations.
  void ChargeIterations(int64_t Iterations);
  // Decrypts Data with the PBE algorithm in each password form until Accept takes the plaintext;
  // false when no form gave one.
  bool DecryptPBE(const std::string &AlgorithmOID, const TBytes &Parameters, const TBytes &Data,
                  const std::string &Password, const std::function<bool(TBytes &)> &Accept);
  void LinkKeys();
};

} // namespace bigcommerce
