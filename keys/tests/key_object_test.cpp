// The key object: generation, size queries, equality, copying, referrers, the prime sieve and the
// storage-item base it stands on.
#include <gtest/gtest.h>

#include "key_test_support.h"
#include "keys/curve25519.h"
#include "keys/sc_key.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

TEST(PrimeSieve, TableOf16000) {
  TPrimeSieve sieve(16000);
  EXPECT_EQ(sieve.GetPrimeCount(), 1859);
  EXPECT_EQ(sieve.NextPrime(0), 2);
  EXPECT_EQ(sieve.NextPrime(1), 2);
  EXPECT_EQ(sieve.NextPrime(2), 3);
  EXPECT_EQ(sieve.NextPrime(4), 5);
  EXPECT_EQ(sieve.NextPrime(89), 97);
  EXPECT_EQ(sieve.NextPrime(15937), 0);
  // Every listed number is prime and none is skipped.
  int count = 1, last = 2;
  for (int p = sieve.NextPrime(2); p != 0; p = sieve.NextPrime(p)) {
    for (int d = last + 1; d < p; ++d) {
      bool composite = false;
      for (int k = 2; k * k <= d; ++k)
        composite = composite || d % k == 0;
      EXPECT_TRUE(composite) << d;
    }
    for (int k = 2; k * k <= p; ++k)
      ASSERT_NE(p % k, 0) << p;
    last = p;
    ++count;
  }
  EXPECT_EQ(count, 1858);
}

TEST(KeyObject, FreshKeyAndGenerateArguments) {
  EnsureRandom();
  TScKey key;
  EXPECT_FALSE(key.Ready());
  EXPECT_EQ(key.GetAlgorithm(), aaRSA);
  EXPECT_EQ(key.GetKeySize(), 0);
  EXPECT_EQ(key.GetBitCount(), 0);
  EXPECT_FALSE(key.GetIsPrivate());
  EXPECT_EQ(ScErrorCodeOf([&] { key.Generate(aaRSA, 1000); }), seBitCountMultiple);
  EXPECT_EQ(ScErrorCodeOf([&] { key.Generate(aaRSA, 0); }), seBitCountMultiple);
  EXPECT_EQ(ScErrorCodeOf([&] { key.Generate(aaEC, 256); }), seUseGenerateECMethod);
  EXPECT_EQ(ScErrorCodeOf([&] { key.RaiseIfBroken(); }), seBrokenKey);
  // Not in a list: loading the content has nowhere to go.
  EXPECT_EQ(ScErrorCodeOf([&] { key.CheckReady(); }), seStorageNoSet);
}

TEST(KeyObject, GenerateRSA) {
  EnsureRandom();
  TScKey key;
  key.Generate(aaRSA, 1024);
  const TScRSAData &r = key.RSAData();
  ASSERT_TRUE(key.Ready());
  EXPECT_TRUE(key.GetIsPrivate());
  EXPECT_EQ(key.GetBitCount(), 1024);
  EXPECT_EQ(key.GetKeySize(), 128);
  EXPECT_EQ(r.PublicExponent->AsInt64(), 65537);
  const TBigInteger one = TBigInteger::CreateFromInt64(1);
  EXPECT_TRUE(r.P->Multiply(*r.Q).Equals(*r.PublicModulus));
  EXPECT_TRUE(r.Q->Multiply(*r.InverseQ).Modulo(*r.P).IsOne());
  EXPECT_TRUE(r.D->Modulo(r.P->Subtract(one)).Equals(*r.DP));
  EXPECT_TRUE(r.D->Modulo(r.Q->Subtract(one)).Equals(*r.DQ));
  const TBigInteger phi = r.P->Subtract(one).Multiply(r.Q->Subtract(one));
  EXPECT_TRUE(r.D->Multiply(*r.PublicExponent).Modulo(phi).IsOne());
  EXPECT_TRUE(key.DSAData().P == nullptr && key.ECData().ECCryptography == nullptr);
}

TEST(KeyObject, GenerateDSA) {
  EnsureRandom();
  TScKey key;
  key.Generate(aaDSA, 1024);
  const TScDSAData &d = key.DSAData();
  ASSERT_TRUE(key.Ready());
  EXPECT_EQ(key.GetAlgorithm(), aaDSA);
  EXPECT_EQ(d.Q->BitCount(), 160);
  EXPECT_EQ(d.P->BitCount(), 1024);
  EXPECT_TRUE(d.P->IsProbablePrime(20));
  EXPECT_TRUE(d.Q->IsProbablePrime(20));
  EXPECT_TRUE(d.P->Modulo(d.Q->ShiftLeft(1)).IsOne());
  EXPECT_TRUE(d.X->GreaterThan(TBigInteger::CreateFromInt64(1)) && d.X->LessThan(d.Q->SubtractInt(1)));
  EXPECT_TRUE(d.G->ModPow(*d.X, *d.P).Equals(*d.Y));
  EXPECT_TRUE(d.G->ModPow(*d.Q, *d.P).IsOne());
  EXPECT_EQ(key.GetKeySize(), 128);
}

TEST(KeyObject, GenerateECAndEquality) {
  struct Case {
    TScECName Curve;
    int32_t Bits, Size;
  };
  for (const Case &c : {Case{secp256r1, 256, 32}, Case{secp384r1, 384, 48}, Case{x25519, 256, 32}}) {
    TScKey key;
    key.GenerateEC(c.Curve);
    ASSERT_TRUE(key.Ready());
    EXPECT_EQ(key.GetAlgorithm(), aaEC);
    EXPECT_EQ(key.GetBitCount(), c.Bits);
    EXPECT_EQ(key.GetKeySize(), c.Size);
    EXPECT_TRUE(key.GetIsPrivate());
    // A copy equals the original; its public half too; another key does not.
    auto copy = key.Clone();
    EXPECT_TRUE(copy->IsEqual(&key));
    auto *pub = static_cast<TScKey *>(copy.get());
    pub->ECData().PrivateKey.reset();
    EXPECT_FALSE(pub->GetIsPrivate());
    EXPECT_TRUE(key.IsEqual(pub));
    TScKey other;
    other.GenerateEC(c.Curve);
    EXPECT_FALSE(other.IsEqual(&key));
  }
}

TEST(KeyObject, RSAEqualityAndCopy) {
  TScKey key;
  key.Generate(aaRSA, 512 + 128);
  TScKey copy;
  copy.Assign(&key);
  ASSERT_TRUE(copy.Ready());
  EXPECT_TRUE(copy.IsEqual(&key));
  // DP is not compared.
  copy.RSAData().DP = std::make_unique<TBigInteger>(TBigInteger::CreateFromInt64(3));
  EXPECT_TRUE(copy.IsEqual(&key));
  // The public half equals the private key.
  TScKey pub;
  pub.RSAData().PublicExponent = std::make_unique<TBigInteger>(*key.RSAData().PublicExponent);
  pub.RSAData().PublicModulus = std::make_unique<TBigInteger>(*key.RSAData().PublicModulus);
  pub.SetLoaded(aaRSA);
  EXPECT_FALSE(pub.GetIsPrivate());
  EXPECT_TRUE(pub.IsEqual(&key));
  EXPECT_TRUE(key.IsEqual(&pub));
  // Not a key.
  TScStorageItem item;
  EXPECT_FALSE(key.IsEqual(&item));
  EXPECT_EQ(ScErrorCodeOf([&] { copy.AssignData(&item); }), seInvalidObjectClass);
  EXPECT_THROW_MESSAGE(copy.AssignData(&item),
                       "Invalid object class: TScKey expected instead of TScStorageItem");
}

TEST(KeyObject, CheckRSAPrivateParametersSwapsAndRecomputes) {
  TScKey key;
  key.Generate(aaRSA, 512);
  const TBigInteger p = *key.RSAData().P, q = *key.RSAData().Q;
  // U given for the other order: P and Q swap, DP and DQ follow.
  TScRSAData &r = key.RSAData();
  r.InverseQ = std::make_unique<TBigInteger>(p.ModInverse(q));
  r.DP = std::make_unique<TBigInteger>(TBigInteger::CreateFromInt64(5));
  key.CheckRSAPrivateParameters();
  EXPECT_TRUE(r.P->Equals(q));
  EXPECT_TRUE(r.Q->Equals(p));
  EXPECT_TRUE(r.DP->Equals(r.D->Modulo(q.SubtractInt(1))));
  EXPECT_TRUE(r.DQ->Equals(r.D->Modulo(p.SubtractInt(1))));
  r.InverseQ = std::make_unique<TBigInteger>(TBigInteger::CreateFromInt64(12345));
  EXPECT_EQ(ScErrorCodeOf([&] { key.CheckRSAPrivateParameters(); }), seBrokenKey);
}

struct TestReferrer : public TObject, public IScKeyReferrer {
  bool Certificate = false;
  int Changes = 0;
  bool IsCertificateReferrer() const override { return Certificate; }
  void KeyChanged(TScKey *) override { ++Changes; }
};

TEST(KeyObject, ReferrersAreToldAndPinTheKey) {
  TScKey key;
  TestReferrer user, cert;
  cert.Certificate = true;
  TScStorageItem other;
  key.AddReferencingItem(&other); // ignored
  key.AddReferencingItem(&user);
  key.GenerateEC(secp256r1);
  EXPECT_EQ(user.Changes, 1);
  key.AddReferencingItem(&cert);
  key.GenerateEC(secp256r1);
  EXPECT_EQ(user.Changes, 2);
  EXPECT_EQ(cert.Changes, 1);
  TestList list;
  EXPECT_EQ(ScErrorCodeOf([&] { key.SetKeyList(&list); }), seCertStorageCannotBeChanged);
  key.RemoveReferencingItem(&cert);
  key.RemoveReferencingItem(&cert);
  key.SetKeyList(&list);
  EXPECT_EQ(key.GetKeyList(), &list);
  key.SetKeyList(nullptr);
  EXPECT_EQ(key.GetKeyList(), nullptr);
}

TEST(KeyObject, FingerprintsThroughTheInstalledBlobWriter) {
  const TScKey::TSSHFormats saved = TScKey::SSHFormats();
  TScKey key;
  key.GenerateEC(secp256r1);
  TBytes fp;
  TScKey::SetSSHFormats(TScKey::TSSHFormats());
  EXPECT_EQ(ScErrorCodeOf([&] { key.GetFingerprint(haMD5, fp); }), seNotOverriddenMethod);
  TScKey::TSSHFormats formats;
  formats.WriteSSH2PublicKey = [](const TScKey &) { return BytesOf("abc"); };
  TScKey::SetSSHFormats(formats);
  std::string text;
  key.GetFingerprintString(haMD5, text);
  // MD5("abc") as 16 lower-case pairs joined by ':'.
  EXPECT_EQ(text, "90:01:50:98:3c:d2:4f:b0:d6:96:3f:7d:28:e1:7f:72");
  TScKey empty;
  EXPECT_EQ(ScErrorCodeOf([&] { empty.GetFingerprint(haMD5, fp); }), seStorageNoSet);
  TScKey::SetSSHFormats(saved);
}

TEST(StorageItem, TypeNameWrappedTextAndPEMBody) {
  TScKey key;
  EXPECT_EQ(key.GetTypeName(), "Key");
  struct Case {
    std::string Data;
    int32_t Line;
    bool Continuation;
    std::string Expected;
  };
  const std::string d130(130, 'x');
  for (const Case &c : {Case{d130, 64, false, std::string(64, 'x') + "\n" + std::string(64, 'x') + "\nxx\n"},
                        Case{"abcdefgh", 5, true, "abcd\\\nefgh\n"}, Case{"abcde", 5, true, "abcd\\\ne\n"},
                        Case{"", 64, false, ""}}) {
    TMemoryStream s;
    key.WriteWrappedText(s, BytesOf(c.Data), c.Line, c.Continuation);
    EXPECT_EQ(StreamText(s), c.Expected);
  }
  // More than one work buffer of lines.
  TMemoryStream big;
  key.WriteWrappedText(big, TBytes(std::vector<uint8_t>(200000, 'a')), 64, false);
  EXPECT_EQ(big.Size(), 200000 + (200000 + 63) / 64);
  int32_t end = -1;
  EXPECT_EQ(TScStorageItem::GetPEMBody("no armour", "X", end), "");
  EXPECT_EQ(end, 0);
  EXPECT_EQ(TScStorageItem::GetPEMBody("ab-----BEGIN X-----\r\n body \n-----END X-----z", "X", end), "body");
  EXPECT_EQ(end, 44);
  EXPECT_EQ(ScErrorCodeOf([&] { TScStorageItem::GetPEMBody("-----BEGIN X-----abc", "X", end); }),
            seUnexpectedEndStorageContent);
}

} // namespace
} // namespace bigcommerce
