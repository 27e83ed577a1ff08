// The MD5+SHA-1 digest of TLS 1.0 and 1.1 transcripts (36 bytes: MD5 then SHA-1 of the same data),
// and the SSL 3.0 handshake hash that finishes each half with the master secret and the pads.
#pragma once
#include "crypto/hmac.h"
#include "crypto/sc_types.h"

namespace bigcommerce {

class TMD5SHA1CryptoServiceProvider : public THashAlgorithm {
  BC_CLASS(TMD5SHA1CryptoServiceProvider, THashAlgorithm)
public:
  TMD5SHA1CryptoServiceProvider();
  ~TMD5SHA1CryptoServiceProvider() override;
  int GetClassHashSize() const override { return 36; }
  void Initialize() override;
  void SetMasterSecret(const TBytes &Bytes);

  // True: plain MD5 ‖ SHA-1. False: the SSL 3.0 construction with MasterSecret.
  bool TlsMode = true;

protected:
  void HashCore(const uint8_t *Data, int Offset, int Count) override;
  TBytes HashFinal() override;

private:
  std::unique_ptr<THashAlgorithm> Md5, Sha1;
  TBytes MasterSecret;
};

// pad_1 (0x36) and pad_2 (0x5C) of SSL 3.0: 48 bytes for MD5, 40 for SHA-1. Any other hash raises
// "Internal error in <Where>. Invalid HashAlg: <n>".
void MakeSsl3Pads(TScHashAlgorithm HashAlg, const char *Where, TBytes &Pad1, TBytes &Pad2);
// The outer step of both SSL 3.0 constructions: Hash restarted over Secret ‖ Pad2 ‖ Inner; the digest.
TBytes Ssl3OuterHash(THashAlgorithm &Hash, const TBytes &Secret, const TBytes &Pad2, const TBytes &Inner);

// H(master ‖ pad_2 ‖ H(data ‖ master ‖ pad_1)) over an inner MD5 or SHA-1 object that already holds
// the data; the inner object is borrowed.
class TSsl3HandshakeMac : public TKeyedHashAlgorithm {
  BC_CLASS(TSsl3HandshakeMac, TKeyedHashAlgorithm)
public:
  TSsl3HandshakeMac() = default;
  TSsl3HandshakeMac(TScHashAlgorithm HashAlg, THashAlgorithm *AInnerHash, const TBytes &AMasterSecret);
  ~TSsl3HandshakeMac() override;
  int GetHashSize() const override { return InnerHash ? InnerHash->GetHashSize() : 0; }
  void Initialize() override;

protected:
  void HashCore(const uint8_t *Data, int Offset, int Count) override;
  TBytes HashFinal() override;

private:
  TBytes MasterSecret;
  THashAlgorithm *InnerHash = nullptr;
  TBytes Pad1, Pad2;
};

} // namespace bigcommerce
