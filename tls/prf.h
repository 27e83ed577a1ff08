// Byte streams of the TLS key derivations: P_hash (RFC 5246 section 5), the TLS 1.0/1.1 PRF (P_MD5
// xor P_SHA-1 over the two halves of the secret), the TLS 1.2 PRF (P_SHA256 or P_SHA384), and the
// HKDF-Expand stream of TLS 1.3 (RFC 5869). Successive GetBytes calls hand out consecutive bytes of
// one output; every block, seed and chaining value is wiped when the stream goes.
#pragma once
#include <memory>

#include "crypto/hmac.h"
#include "crypto/sc_types.h"

namespace bigcommerce {

// The next Count bytes of a block-producing stream; shared by P_hash and HKDF-Expand.
class TDeriveBytesStream : public TObject {
  BC_CLASS(TDeriveBytesStream, TObject)
public:
  ~TDeriveBytesStream() override;
  // A negative count raises seInvalidInputArgs; 0 gives an empty array.
  TBytes GetBytes(int Count);

protected:
  TDeriveBytesStream() = default;
  virtual TBytes NextBlock() = 0;
  std::unique_ptr<THMAC> Hmac;
  int HashSize = 0;
  TBytes Block;
  int Position = 0;
};

class TExpansionDeriveBytes : public TDeriveBytesStream {
  BC_CLASS(TExpansionDeriveBytes, TDeriveBytesStream)
public:
  // No hash class or an empty seed raises seInvalidInputArgs; an empty secret is an empty HMAC key.
  TExpansionDeriveBytes(THashAlgorithmClass HashClass, const TBytes &Secret, const TBytes &Seed);
  ~TExpansionDeriveBytes() override;

protected:
  TBytes NextBlock() override;

private:
  TBytes Seed;
  TBytes A;
};

class TPseudoRandomDeriveBytes : public TObject {
  BC_CLASS(TPseudoRandomDeriveBytes, TObject)
public:
  virtual TBytes GetBytes(int Count) = 0;
  TScHashAlgorithm HashAlgorithm = haNone;

protected:
  TPseudoRandomDeriveBytes() = default;
  // An empty label raises seInvalidInputArgs.
  static TBytes LabelAndSeed(const TBytes &Label, const TBytes &Seed);
};

class TPseudoRandomDeriveBytes1 : public TPseudoRandomDeriveBytes {
  BC_CLASS(TPseudoRandomDeriveBytes1, TPseudoRandomDeriveBytes)
public:
  TPseudoRandomDeriveBytes1(const TBytes &Secret, const TBytes &Label, const TBytes &Seed,
                            TScHashAlgorithm Hash = haNone);
  TBytes GetBytes(int Count) override;

private:
  std::unique_ptr<TExpansionDeriveBytes> Md5Stream, Sha1Stream;
};

class TPseudoRandomDeriveBytes12 : public TPseudoRandomDeriveBytes {
  BC_CLASS(TPseudoRandomDeriveBytes12, TPseudoRandomDeriveBytes)
public:
  // SHA-384 for haSHA2_384, SHA-256 for every other hash.
  TPseudoRandomDeriveBytes12(const TBytes &Secret, const TBytes &Label, const TBytes &Seed,
                             TScHashAlgorithm Hash);
  TBytes GetBytes(int Count) override { return Stream->GetBytes(Count); }

private:
  std::unique_ptr<TExpansionDeriveBytes> Stream;
};

class THMACDeriveKeyBytes : public TDeriveBytesStream {
  BC_CLASS(THMACDeriveKeyBytes, TDeriveBytesStream)
public:
  // No hash class or an empty key raises seInvalidInputArgs; an empty info is allowed.
  THMACDeriveKeyBytes(THashAlgorithmClass HashClass, const TBytes &PseudoRandomKey, const TBytes &Info);
  ~THMACDeriveKeyBytes() override;

protected:
  TBytes NextBlock() override;

private:
  TBytes InfoAndCounter;
  TBytes Previous;
};

} // namespace bigcommerce
