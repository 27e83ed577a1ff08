// Binary-field curves: the group laws on every named binary curve, signatures, and shared secrets
// agreed with the openssl command line on curves of each formula set.
#include <gtest/gtest.h>

#include "crypto/cipher_factory.h"
#include "ec_test_support.h"
#include "keys/ec_f2m.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

std::unique_ptr<TScECCryptographyF2m> Binary(TScECName Name) {
  auto c = CreateECCryptographyFor(Name);
  auto *f = dynamic_cast<TScECCryptographyF2m *>(c.get());
  EXPECT_NE(f, nullptr);
  c.release();
  return std::unique_ptr<TScECCryptographyF2m>(f);
}

TEST(BinaryCurves, GroupLawsOnEveryNamedCurve) {
  for (TScECName name : {sect163r1, sect163r2, sect163k1, sect193r1, sect193r2, sect233r1, sect233k1,
                         sect239k1, sect283r1, sect283k1, sect409r1, sect409k1, sect571r1, sect571k1}) {
    auto c = Binary(name);
    SCOPED_TRACE(ECNameToSSHName(name));
    EXPECT_TRUE(c->IsOnCurve(*c->G));
    TBigInteger nm1 = c->N.SubtractInt(1);
    auto neg = c->MultiplyPoint(c->G.get(), &nm1);
    TScECPointBI expected;
    expected.Assign(c->G.get());
    c->NegatePoint(expected);
    EXPECT_TRUE(neg->IsEqual(&expected));
    try {
      c->MultiplyPoint(c->G.get(), &c->N);
      ADD_FAILURE() << "N·G is the point at infinity";
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, sePointInfinitive);
    }
    // P + (-P) is the point at infinity, in either formula set.
    TScECPointBI sum;
    c->AddPoints(*c->G, expected, sum);
    EXPECT_TRUE(sum.IsInfinity());
    // 2G by doubling equals G + G by the general addition, and 3G = 2G + G.
    TBigInteger two = TBigInteger::CreateFromInt64(2), three = TBigInteger::CreateFromInt64(3);
    auto g2 = c->MultiplyPoint(c->G.get(), &two), g3 = c->MultiplyPoint(c->G.get(), &three);
    TScECPointBI twice, thrice;
    c->DoublePoint(*c->G, twice);
    c->ToAffine(twice);
    EXPECT_TRUE(g2->IsEqual(&twice));
    c->AddPoints(twice, *c->G, thrice);
    c->ToAffine(thrice);
    EXPECT_TRUE(g3->IsEqual(&thrice));
    // The constant-time ladder (with the processor's carry-less product and without) agrees with the
    // signed-digit method on random scalars.
    ForEachImplementation([&] {
      TBigInteger k = TBigInteger::RandomBelow(c->N);
      auto ladder = c->MultiplyPoint(c->G.get(), &k);
      auto reference = c->MultiplyPointGeneric(*c->G, k);
      EXPECT_TRUE(ladder->IsEqual(reference.get()));
      auto again = c->MultiplyPoint(ladder.get(), &k); // an arbitrary point through the ladder too
      EXPECT_TRUE(
          again->IsEqual(c->MultiplyPointGeneric(*static_cast<TScECPointBI *>(ladder.get()), k).get()));
    });
    TScECData key;
    c->GenerateKeyPair(key, nullptr);
    TBytes hash = CipherFactory::CreateHash(haSHA2_256)->ComputeHash(TBytes{1});
    EXPECT_TRUE(c->Verify(hash, c->Sign(hash, key.PrivateKey.get(), nullptr), key.PublicPoint.get()));
  }
  auto k163 = Binary(sect163k1);
  EXPECT_EQ(k163->Size, 21);
  EXPECT_EQ(k163->GetBitCount(), 164);
  EXPECT_EQ(k163->ABitCount, 1);
  EXPECT_EQ(Binary(sect193r1)->ABitCount, 189);
  // A second operand that is not affine is refused by the mixed addition.
  TScECPointBI projective(k163->G->X, k163->G->Y, TBigInteger::CreateFromInt64(2));
  TScECPointBI out;
  EXPECT_THROW(k163->AddPoints(*k163->G, projective, out), EScError);
  // Assigning across field kinds is refused.
  auto fp = CreateECCryptographyFor(secp256r1);
  EXPECT_THROW(fp->Assign(k163.get()), Exception);
  TScECCryptographyF2m four;
  four.P = TBigInteger::CreateFromString("1B", 16); // x^4 + x^3 + x + 1
  four.A = TBigInteger::CreateFromInt64(1);
  EXPECT_THROW(four.InitField(), EScError);
}

TEST(OpenSSLInterop, BinaryCurveSharedSecrets) {
  TTempDir dir;
  const auto q = [&](const char *n) { return "'" + dir.Path(n) + "'"; };
  const struct {
    TScECName name;
    const char *oid;
  } cases[] = {{sect163k1, "06052b81040001"}, {sect193r1, "06052b81040018"}, {sect233k1, "06052b8104001a"}};
  for (const auto &c : cases) {
    auto curve = Binary(c.name);
    const std::string curveName = c.name == sect163k1   ? "sect163k1"
                                  : c.name == sect193r1 ? "sect193r1"
                                                        : "sect233k1";
    TScECData mine;
    curve->GenerateKeyPair(mine, nullptr);
    dir.Write("mine.der", EcPublicKeyInfo(c.oid, curve->EncodePoint(mine.PublicPoint.get())));
    RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + curveName + " -out " +
               q("k.pem"));
    RunCommand("openssl pkey -in " + q("k.pem") + " -pubout -outform DER -out " + q("k.der"));
    RunCommand("openssl pkeyutl -derive -inkey " + q("k.pem") + " -peerform DER -peerkey " + q("mine.der") +
               " -out " + q("shared.bin"));
    TBytes point = EcPointFromPublicKeyInfo(dir.Read("k.der"), c.oid);
    auto theirs = curve->DecodePoint(point, 0, static_cast<int32_t>(point.Length()));
    auto shared = curve->MultiplyPoint(theirs.get(), mine.PrivateKey.get());
    EXPECT_EQ(ToHex(static_cast<TScECPointBI *>(shared.get())->X.GetBytesOfLength(curve->Size)),
              ToHex(dir.Read("shared.bin")))
        << curveName;
  }
}

} // namespace
} // namespace bigcommerce
