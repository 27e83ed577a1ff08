// MD5+SHA-1 transcript digest and the SSL 3.0 handshake hash wrapper.
#include "tls/combined_hash.h"

#include <cstring>

#include "rtl/format.h"
#include "rtl/memory.h"

namespace bigcommerce {

TMD5SHA1CryptoServiceProvider::TMD5SHA1CryptoServiceProvider()
    : Md5(std::make_unique<THash_MD5>()), Sha1(std::make_unique<THash_SHA1>()) {}

// Wipes the stored master secret before the object goes away; the two inner digests are released
// by their owning pointers.
TMD5SHA1CryptoServiceProvider::~TMD5SHA1CryptoServiceProvider() {
  SecureZero(MasterSecret);
}

void TMD5SHA1CryptoServiceProvider::Initialize() {
  Md5->Initialize();
  Sha1->Initialize();
}

// The old secret is wiped before it is replaced, so no earlier master secret stays in memory.
void TMD5SHA1CryptoServiceProvider::SetMasterSecret(const TBytes &Bytes) {
  SecureZero(MasterSecret);
  MasterSecret = Bytes.Copy();
}

// Both digests take each byte in the same order, so the two halves of the result describe the same
// transcript.
void TMD5SHA1CryptoServiceProvider::HashCore(const uint8_t *Data, int Offset, int Count) {
  Md5->TransformBlock(Data, Offset, Count);
  Sha1->TransformBlock(Data, Offset, Count);
}

// MD5's 16 bytes go to offsets 0-15 and SHA-1's 20 bytes to 16-35, 36 in all. Each part is
// finished with an empty final block.
TBytes TMD5SHA1CryptoServiceProvider::HashFinal() {
  TBytes result(36);
  auto finish = [&](THashAlgorithm &part, int at) {
    part.TransformFinalBlock(static_cast<const uint8_t *>(nullptr), 0, 0);
    std::memcpy(result.data() + at, part.HashValue.data(), part.HashValue.Length());
  };
  if (TlsMode) {
    finish(*Md5, 0);
    finish(*Sha1, 16);
  } else {
    // The TSsl3HandshakeMac constructor raises seInvalidInputArgs when MasterSecret is empty, so
    // SetMasterSecret must come before HashFinal in this mode. Finishing each wrapper also
    // finishes the MD5 or SHA-1 object it borrows.
    TSsl3HandshakeMac md5(haMD5, Md5.get(), MasterSecret);
    TSsl3HandshakeMac sha1(haSHA1, Sha1.get(), MasterSecret);
    finish(md5, 0);
    finish(sha1, 16);
  }
  return result;
}

void MakeSsl3Pads(TScHashAlgorithm HashAlg, const char *Where, TBytes &Pad1, TBytes &Pad2) {
  size_t padLength;
  if (HashAlg == haMD5)
    padLength = 48;
  else if (HashAlg == haSHA1)
    padLength = 40;
  else
    throw Exception(
        Format("Internal error in %s.\r\nInvalid %s: %s", {Where, "HashAlg", std::to_string(static_cast<int>(HashAlg))}));
  Pad1 = TBytes(padLength);
  Pad2 = TBytes(padLength);
  std::memset(Pad1.data(), 0x36, padLength);
  std::memset(Pad2.data(), 0x5C, padLength);
}

TBytes Ssl3OuterHash(THashAlgorithm &Hash, const TBytes &Secret, const TBytes &Pad2, const TBytes &Inner) {
  // Restarting Hash lets the SSL 3.0 MAC reuse its inner object for the outer pass. The Inner
  // argument is copied out before this reset, because arguments are evaluated before the body
  // runs.
  Hash.Initialize();
  Hash.TransformBlock(Secret, 0, static_cast<int>(Secret.Length()));
  Hash.TransformBlock(Pad2, 0, static_cast<int>(Pad2.Length()));
  Hash.TransformFinalBlock(Inner, 0, static_cast<int>(Inner.Length()));
  return Hash.HashValue.Copy();
}

TSsl3HandshakeMac::TSsl3HandshakeMac(TScHashAlgorithm HashAlg, THashAlgorithm *AInnerHash,
                                     const TBytes &AMasterSecret) {
  if (AMasterSecret.empty())
    throw EScError(seInvalidInputArgs);
  MakeSsl3Pads(HashAlg, "TSsl3HandshakeMac.Create", Pad1, Pad2);
  InnerHash = AInnerHash;
  MasterSecret = AMasterSecret.Copy();
}

TSsl3HandshakeMac::~TSsl3HandshakeMac() {
  SecureZero(MasterSecret);
}

void TSsl3HandshakeMac::Initialize() {
  if (InnerHash)
    InnerHash->Initialize();
  // Clearing State together with the inner hash lets the same MAC object start a new digest.
  State = 0;
}

void TSsl3HandshakeMac::HashCore(const uint8_t *Data, int Offset, int Count) {
  InnerHash->TransformBlock(Data, Offset, Count);
}

// The data is already in InnerHash. The inner pass appends the master secret and pad_1, and
// Ssl3OuterHash then restarts the same object for the outer pass.
TBytes TSsl3HandshakeMac::HashFinal() {
  InnerHash->TransformBlock(MasterSecret, 0, static_cast<int>(MasterSecret.Length()));
  InnerHash->TransformBlock(Pad1, 0, static_cast<int>(Pad1.Length()));
  InnerHash->TransformFinalBlock(static_cast<const uint8_t *>(nullptr), 0, 0);
  return Ssl3OuterHash(*InnerHash, MasterSecret, Pad2, InnerHash->HashValue.Copy());
}

} // namespace bigcommerce
