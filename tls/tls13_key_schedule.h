// The TLS 1.3 key schedule (RFC 8446 section 7.1): HKDF-Extract, HKDF-Expand-Label with the
// "tls13 " prefix, Derive-Secret, the early, handshake, master and resumption stages, the binder keys
// of a pre-shared key, key updates, and the traffic keys and IVs of each direction. The protocol
// service of TLS 1.3 owns one schedule and gives it the transcript hash; every secret is wiped when it
// is replaced and when the schedule goes.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "tls/cipher_suites.h"

namespace bigcommerce {

class TTls13KeySchedule {
public:
  // The hash is SHA-384 for a suite whose hash is SHA-384, SHA-256 otherwise.
  TTls13KeySchedule(TScSSLConnectionEnd AEnd, TScSSLCipherAlgorithm Suite);
  ~TTls13KeySchedule();
  TTls13KeySchedule(const TTls13KeySchedule &) = delete;
  TTls13KeySchedule &operator=(const TTls13KeySchedule &) = delete;

  THashAlgorithmClass GetHashClass() const { return HashClass; }
  int GetHashLength() const { return HashLength; }
  std::unique_ptr<THashAlgorithm> CreateHashAlgorithm() const;

  TBytes HkdfExtract(const TBytes &Salt, const TBytes &InputKeyMaterial) const;
  TBytes HkdfExpand(const TBytes &PseudoRandomKey, const TBytes &Info, int Length) const;
  // A context over 255 bytes is refused through SendAlert (decode_error, seInvalidInputArgs).
  TBytes HkdfExpandLabel(const TBytes &Secret, const std::string &Label, const TBytes &Context,
                         int Length) const;
  TBytes DeriveSecret(const TBytes &Secret, const std::string &Label, const TBytes &HashValue) const;
  TBytes GetEmptyHash();
  // The finished key of a base secret (handshake traffic secret or binder key).
  TBytes FinishedKey(const TBytes &BaseSecret) const;

  void InitEarlySecret(const TBytes &PreSharedKey);
  // The transcript must hold ClientHello..ServerHello.
  void InitHandshakeSecret(const TBytes &SharedSecret);
  // The transcript must hold ClientHello..server Finished.
  void InitMasterSecret();
  // The transcript must hold ClientHello..client Finished.
  void InitResumptionSecret();
  void UpdateClientTrafficSecret();
  void UpdateServerTrafficSecret();
  // Keys and IVs of the current traffic secrets; only AEAD suites (seInvalidInputArgs otherwise).
  std::unique_ptr<TCipherSuite> CreateCipherSuite(TScSSLCipherAlgorithm Suite, TCipherPart Part) const;

  // The hash of the handshake messages so far; the protocol service supplies it.
  std::function<TBytes()> TranscriptHash;
  // Sends an alert and raises; when unset an EScAlertError with the code is raised.
  std::function<void(TScAlertDescription, TScErrorCode)> SendAlert;

  TScSSLConnectionEnd End;
  TBytes EmptyHash;
  TBytes Secret;
  TBytes BinderKey, BinderFinishedKey;
  TBytes ClientTrafficSecret, ServerTrafficSecret;
  TBytes ClientHandshakeTrafficSecret, ServerHandshakeTrafficSecret;
  TBytes ClientApplicationTrafficSecret, ServerApplicationTrafficSecret;
  TBytes ResumptionMasterSecret;

private:
  TBytes CurrentTranscriptHash() const;
  void UpdateTrafficSecret(TBytes &Application, TBytes &Current);
  void Replace(TBytes &Field, TBytes Value);

  THashAlgorithmClass HashClass;
  int HashLength;
};

} // namespace bigcommerce
