// Prime-field curves: the published ECDSA and ECDH vectors, the framework's edge cases, and
// signatures exchanged with the openssl command line.
#include <gtest/gtest.h>

#include "crypto/cipher_factory.h"
#include "crypto/cpu_features.h"
#include "ec_test_support.h"
#include "keys/ec_fp.h"
#include "keys/ec_fp_engine.h"
#include "keys/ec_signature_der.h"
#include "keys/limbs.h"
#include "keys/ssh_encoding.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

struct TCurveCase {
  TScECName Name;
  const char *OidDer;
};
const TCurveCase Curves[] = {{secp256r1, "06082a8648ce3d030107"},
                             {secp384r1, "06052b81040022"},
                             {secp521r1, "06052b81040023"},
                             {secp256k1, "06052b8104000a"}};

TScECName CurveByName(const std::string &Name) {
  for (TScECName c : {secp256r1, secp384r1, secp521r1, secp256k1})
    if (ECNameToSSHName(c) == Name || std::string(GetCurveInfo(c).OId) == Name)
      return c;
  static const std::pair<const char *, TScECName> names[] = {
      {"secp256r1", secp256r1}, {"secp384r1", secp384r1}, {"secp521r1", secp521r1}, {"secp256k1", secp256k1}};
  for (auto [n, c] : names)
    if (Name == n)
      return c;
  throw std::runtime_error("unknown curve " + Name);
}

const char *OidOf(TScECName Name) {
  for (const auto &c : Curves)
    if (c.Name == Name)
      return c.OidDer;
  return "";
}

TBytes Digest(const std::string &Sha, const TBytes &Message) {
  TScHashAlgorithm h = Sha == "SHA-256" ? haSHA2_256 : Sha == "SHA-384" ? haSHA2_384 : haSHA2_512;
  return CipherFactory::CreateHash(h)->ComputeHash(Message);
}

std::unique_ptr<TScECCryptographyBI> Curve(TScECName Name) {
  auto c = CreateECCryptographyFor(Name);
  return std::unique_ptr<TScECCryptographyBI>(static_cast<TScECCryptographyBI *>(c.release()));
}

void RunEcdsaFile(const std::string &File, bool P1363) {
  JsonValue doc = LoadWycheproof(File);
  int checked = 0;
  for (const JsonValue &group : doc["testGroups"].items) {
    auto curve = Curve(CurveByName(group["publicKey"]["curve"].text));
    curve->SSHSignatureFormat = P1363;
    TBytes point = Hex(group["publicKey"]["uncompressed"].text);
    auto q = curve->DecodePoint(point, 0, static_cast<int32_t>(point.Length()));
    for (const JsonValue &t : group["tests"].items) {
      TBytes hash = Digest(group["sha"].text, Hex(t["msg"].text)), sig = Hex(t["sig"].text);
      bool accepted = false;
      try {
        if (P1363) {
          // The fixed-length form r || s, carried here as the SSH form of the pair.
          if (sig.Length() == 2 * static_cast<size_t>(curve->Size)) {
            TSSH2DataStream s;
            s.WriteMPIntBytes(TBigInteger::CreateFromBytes(sig.data(), curve->Size).GetBytes());
            s.WriteMPIntBytes(TBigInteger::CreateFromBytes(sig.data() + curve->Size, curve->Size).GetBytes());
            accepted = curve->Verify(hash, s.ToBytes(), q.get());
          }
        } else {
          accepted = curve->Verify(hash, sig, q.get());
        }
      } catch (const EScError &) {
        accepted = false;
      }
      const std::string &result = t["result"].text;
      if (result != "acceptable") {
        EXPECT_EQ(accepted, result == "valid")
            << File << " tcId " << t["tcId"].number << " " << t["comment"].text;
      }
      ++checked;
    }
  }
  EXPECT_EQ(checked, static_cast<int>(doc["numberOfTests"].number)) << File;
}

TEST(EcdsaVectors, DerSignatures) {
  for (const char *f : {"ecdsa_secp256r1_sha256_test.json", "ecdsa_secp384r1_sha384_test.json",
                        "ecdsa_secp521r1_sha512_test.json", "ecdsa_secp256k1_sha256_test.json"})
    RunEcdsaFile(f, false);
}

TEST(EcdsaVectors, FixedLengthSignatures) {
  for (const char *f : {"ecdsa_secp256r1_sha256_p1363_test.json", "ecdsa_secp384r1_sha384_p1363_test.json",
                        "ecdsa_secp521r1_sha512_p1363_test.json"})
    RunEcdsaFile(f, true);
}

// The P-256 field and the four-limb scalar products have a mulx/adcx/adox form and a portable form,
// and the comb's table scan an AVX2 form and a portable one: the published vectors through the
// portable code, and signatures made by each verified by the other.
TEST(EcdsaVectors, P256PortableAndProcessorExtensions) {
  limbs::SetMulxAdxEnabled(false);
  SetProcessorExtensionsEnabled(false);
  RunEcdsaFile("ecdsa_secp256r1_sha256_test.json", false);
  auto curve = Curve(secp256r1);
  const TBytes hash = Digest("SHA-256", TBytes{1, 2, 3});
  for (bool signWithExtensions : {true, false}) {
    for (int i = 0; i < 8; ++i) {
      limbs::SetMulxAdxEnabled(signWithExtensions);
      SetProcessorExtensionsEnabled(signWithExtensions);
      TScECData key;
      curve->GenerateKeyPair(key, nullptr);
      const TBytes sig = curve->Sign(hash, key.PrivateKey.get(), nullptr);
      limbs::SetMulxAdxEnabled(!signWithExtensions);
      SetProcessorExtensionsEnabled(!signWithExtensions);
      EXPECT_TRUE(curve->Verify(hash, sig, key.PublicPoint.get())) << signWithExtensions << " " << i;
    }
  }
  limbs::SetMulxAdxEnabled(true);
  SetProcessorExtensionsEnabled(true);
}

// Verification matches x(u1·G + u2·Q) with r without affine coordinates, trying r + j·n below the
// prime. Small curves made with Python (points counted by brute force, signatures computed there),
// each with a nonce whose x lies between j·n and (j + 1)·n: j = 1 on a curve of prime order below p,
// j = 3 with cofactor 4, and j = 8 with cofactor 8 (more candidates than are tried one by one).
TEST(EcdsaVectors, XComparedAcrossMultiplesOfTheOrder) {
  struct TToyCase {
    int J;
    const char *B, *Gx, *Gy, *N, *Qx, *Qy, *E, *R, *S;
  } cases[] = {
      {1, "174e5", "38f06", "236c9", "3ff59", "fa5", "12346", "21da8a", "30", "17620"},
      {3, "20caa", "3ab20", "26ead", "10033", "2ff8b", "18806", "5dbe45", "aa87", "5be1"},
      {8, "10fee", "3e84c", "1bbe6", "7fcd", "241f9", "361bb", "6f3f03", "db", "6f8d"},
  };
  for (bool mulx : {true, false}) {
    limbs::SetMulxAdxEnabled(mulx);
    for (const auto &c : cases) {
      const TScECCurveInfo info{
          secp256r1, eckFp, "TScECCryptographyFp", 3, "40003", "40000", c.B, c.Gx, c.Gy, c.N, "", ""};
      TScECCryptographyFp curve(info);
      TScECPointBI q(TBigInteger::CreateFromString(c.Qx, 16), TBigInteger::CreateFromString(c.Qy, 16),
                     TBigInteger::CreateFromInt64(1));
      const TBytes hash = Hex(c.E);
      const TBigInteger r = TBigInteger::CreateFromString(c.R, 16),
                        s = TBigInteger::CreateFromString(c.S, 16);
      EXPECT_TRUE(curve.Verify(hash, EncodeECSignatureDER(r, s), &q)) << c.J << " " << mulx;
      const TBigInteger n = curve.N, one = TBigInteger::CreateFromInt64(1);
      EXPECT_FALSE(curve.Verify(hash, EncodeECSignatureDER(r, s.Add(one).Modulo(n)), &q)) << c.J;
      EXPECT_FALSE(curve.Verify(hash, EncodeECSignatureDER(r.Add(one), s), &q)) << c.J;
      // Signatures of the small curve's own, both ways.
      TScECData key;
      curve.GenerateKeyPair(key, nullptr);
      for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(
            curve.Verify(hash, curve.Sign(hash, key.PrivateKey.get(), nullptr), key.PublicPoint.get()));
    }
  }
  limbs::SetMulxAdxEnabled(true);
}

// k·G through the comb: the fast additions cannot add a point to itself, which the comb meets for
// k = 2^m + (2^m mod n) with 2^m just above the order (the lower windows then sum to the entry the
// top window adds), and never for a random k; such scalars, n itself (the opposite point) and a few
// ordinary ones must agree with the generic arithmetic on every curve and field path.
TEST(EcdsaVectors, BaseMultiplesWhereTheCombMeetsItsOwnEntry) {
  for (bool mulx : {true, false}) {
    limbs::SetMulxAdxEnabled(mulx);
    SetProcessorExtensionsEnabled(mulx);
    for (const auto &c : Curves) {
      auto curve = Curve(c.Name);
      const TBigInteger &n = curve->N;
      const TBigInteger top = TBigInteger::CreateFromInt64(1).ShiftLeft(n.BitCount());
      const TBigInteger scalars[] = {top.Add(top.Modulo(n)), top.Add(top.Modulo(n)).Add(n.ShiftRight(1)),
                                     n.SubtractInt(1), TBigInteger::CreateFromInt64(3), top.Modulo(n)};
      for (const TBigInteger &k : scalars) {
        auto fast = curve->MultiplyPoint(curve->G.get(), &k);
        auto generic = curve->MultiplyPointGeneric(*curve->G, k);
        EXPECT_TRUE(fast->IsEqual(generic.get())) << c.OidDer << " " << k.ToStringRadix(16) << " " << mulx;
      }
      EXPECT_THROW(curve->MultiplyPoint(curve->G.get(), &n), EScError) << c.OidDer;
    }
  }
  limbs::SetMulxAdxEnabled(true);
  SetProcessorExtensionsEnabled(true);
}

TEST(EcdhVectors, SharedSecrets) {
  for (const char *file : {"ecdh_secp256r1_test.json", "ecdh_secp384r1_test.json", "ecdh_secp521r1_test.json",
                           "ecdh_secp256k1_test.json"}) {
    JsonValue doc = LoadWycheproof(file);
    int checked = 0;
    for (const JsonValue &group : doc["testGroups"].items) {
      TScECName name = CurveByName(group["curve"].text);
      auto curve = Curve(name);
      for (const JsonValue &t : group["tests"].items) {
        bool accepted = false;
        try {
          TBytes point = EcPointFromPublicKeyInfo(Hex(t["public"].text), OidOf(name));
          auto q = curve->DecodePoint(point, 0, static_cast<int32_t>(point.Length()));
          TBigInteger d = TBigInteger::CreateFromBytes(Hex(t["private"].text));
          auto shared = curve->MultiplyPoint(q.get(), &d);
          TBytes x = static_cast<TScECPointBI *>(shared.get())->X.GetBytesOfLength(curve->Size);
          accepted = ToHex(x) == t["shared"].text;
          if (t["result"].text == "valid") {
            EXPECT_TRUE(accepted) << file << " tcId " << t["tcId"].number << " " << ToHex(x);
          }
        } catch (const EScError &) {
          accepted = false;
        }
        const std::string &result = t["result"].text;
        if (result != "acceptable") {
          EXPECT_EQ(accepted, result == "valid")
              << file << " tcId " << t["tcId"].number << " " << t["comment"].text;
        }
        ++checked;
      }
    }
    EXPECT_EQ(checked, static_cast<int>(doc["numberOfTests"].number)) << file;
  }
}

TEST(PrimeCurves, FrameworkEdgeCases) {
  auto c = Curve(secp256r1);
  EXPECT_EQ(c->Size, 32);
  EXPECT_EQ(c->GetBitCount(), 256);
  EXPECT_TRUE(c->IsNamedCurve);
  EXPECT_TRUE(c->IsOnCurve(*c->G));
  auto I = [](int64_t v) { return TBigInteger::CreateFromInt64(v); };
  TBigInteger one = I(1), nm1 = c->N.SubtractInt(1), zero = I(0);
  auto p1 = c->MultiplyPoint(c->G.get(), &one);
  EXPECT_TRUE(p1->IsEqual(c->G.get()));
  auto neg = c->MultiplyPoint(c->G.get(), &nm1);
  auto *negBI = static_cast<TScECPointBI *>(neg.get());
  EXPECT_TRUE(negBI->X.Equals(c->G->X));
  EXPECT_TRUE(negBI->Y.Equals(c->P.Subtract(c->G->Y)));
  for (const TBigInteger *k : {&zero, &c->N}) {
    try {
      c->MultiplyPoint(c->G.get(), k);
      ADD_FAILURE();
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, sePointInfinitive);
    }
  }
  TScECPointBI projective(c->G->X.MultiplyInt(4).Modulo(c->P), c->G->Y.MultiplyInt(8).Modulo(c->P), I(2));
  EXPECT_FALSE(projective.IsEqual(c->G.get()));
  EXPECT_THROW(c->MultiplyPoint(&projective, &one), EScError);
  // The generic Jacobian formulas agree with the fixed-size engine on an arbitrary point.
  TBigInteger k = TBigInteger::CreateFromString("1234567890ABCDEF1234567890ABCDEF", 16);
  auto q = c->MultiplyPoint(c->G.get(), &k);
  auto *qBI = static_cast<TScECPointBI *>(q.get());
  TBigInteger k2 = I(977);
  auto fast = c->MultiplyPoint(q.get(), &k2);
  auto generic = c->MultiplyPointGeneric(*qBI, k2);
  EXPECT_TRUE(fast->IsEqual(generic.get()));
  TScECPointBI sum, twice;
  c->AddPoints(*qBI, *negBI, sum);
  TScECPointBI inverse;
  inverse.Assign(qBI);
  c->NegatePoint(inverse);
  c->AddPoints(*qBI, inverse, sum);
  EXPECT_TRUE(sum.IsInfinity());
  c->AddPoints(*qBI, *qBI, twice);
  c->ToAffine(twice);
  TBigInteger two = I(2);
  EXPECT_TRUE(c->MultiplyPoint(q.get(), &two)->IsEqual(&twice));
  // Signed-digit recoding, least significant digit first.
  struct W {
    int64_t value;
    std::vector<int32_t> digits;
  } wnaf[] = {{0, {}},
              {1, {1}},
              {15, {15}},
              {16, {0, 0, 0, 0, 1}},
              {31, {15, 0, 0, 0, 1}},
              {255, {-1, 0, 0, 0, 0, 0, 0, 0, 1}},
              {1000, {0, 0, 0, -3, 0, 0, 0, 0, 0, 0, 1}}};
  for (const auto &w : wnaf) {
    TIntArr d;
    TScECCryptographyBI::ComputeWNAF(I(w.value), d);
    EXPECT_EQ(d.ToVector(), w.digits) << w.value;
  }
  EXPECT_EQ(ToHex(c->BigIntegerToBytes(I(1))), std::string(62, '0') + "01");
  EXPECT_EQ(c->BigIntegerToBytes(I(1).ShiftLeft(260)).Length(), 33u);
  // Point encodings.
  TBytes enc = c->EncodePoint(c->G.get());
  ASSERT_EQ(enc.Length(), 65u);
  EXPECT_EQ(enc[0], 4);
  TBytes framed(70);
  std::copy(enc.begin(), enc.end(), framed.begin() + 3);
  EXPECT_TRUE(c->DecodePoint(framed, 3, 65)->IsEqual(c->G.get()));
  auto inf = c->DecodePoint(TBytes{0}, 0, 1);
  EXPECT_TRUE(static_cast<TScECPointBI *>(inf.get())->IsInfinity());
  EXPECT_TRUE(c->EncodePoint(inf.get()).Equals(TBytes{0}));
  TBytes zeros(65);
  zeros[0] = 4;
  TBytes compressed = enc.Copy(0, 33);
  compressed[0] = 2;
  for (const TBytes &bad : {zeros, compressed}) {
    try {
      c->DecodePoint(bad, 0, static_cast<int32_t>(bad.Length()));
      ADD_FAILURE();
    } catch (const EScError &e) {
      EXPECT_EQ(e.ErrorCode, seWrongECPointFormat);
    }
  }
  // A coordinate congruent to a valid one but not reduced is refused.
  TBytes unreduced = enc.Copy();
  TBytes yPlusP = c->G->Y.Add(c->P).GetBytes();
  if (yPlusP.Length() == 32) {
    std::copy(yPlusP.begin(), yPlusP.end(), unreduced.begin() + 33);
    EXPECT_THROW(c->DecodePoint(unreduced, 0, 65), EScError);
  }
  c->Assign(nullptr); // nil changes nothing
  TScECCryptographyFp copy;
  copy.Assign(c.get());
  EXPECT_TRUE(copy.IsEqual(c.get()));
  EXPECT_FALSE(Curve(secp384r1)->IsEqual(c.get()));
}

TEST(PrimeCurves, SignaturesAndKeyPairs) {
  auto c = Curve(secp256r1);
  TScECData key;
  c->GenerateKeyPair(key, nullptr);
  auto *d = static_cast<TBigInteger *>(key.PrivateKey.get());
  EXPECT_TRUE(d->GreaterThan(TBigInteger::CreateFromInt64(0)) && d->LessThan(c->N));
  TBytes hash = Digest("SHA-512", TBytes{1, 2, 3});
  TBytes s1 = c->Sign(hash, d, nullptr), s2 = c->Sign(hash, d, nullptr);
  EXPECT_FALSE(s1.Equals(s2));
  EXPECT_TRUE(c->Verify(hash, s1, key.PublicPoint.get()));
  EXPECT_TRUE(c->Verify(hash.Copy(0, 32), s2, key.PublicPoint.get())); // only Size bytes count
  TBytes other = hash.Copy();
  other[0] ^= 1;
  EXPECT_FALSE(c->Verify(other, s1, key.PublicPoint.get()));
  EXPECT_THROW(c->Verify(hash, TBytes{1, 2, 3}, key.PublicPoint.get()), EScError);
  TBigInteger zero = TBigInteger::CreateFromInt64(0);
  for (const auto &[r, s] : {std::pair{zero, c->N}, {c->N, TBigInteger::CreateFromInt64(1)}})
    EXPECT_FALSE(c->Verify(hash, EncodeECSignatureDER(r, s), key.PublicPoint.get()));
  c->SSHSignatureFormat = true;
  TBytes ssh = c->Sign(hash, d, nullptr);
  EXPECT_TRUE(c->Verify(hash, ssh, key.PublicPoint.get()));
  EXPECT_THROW(c->Sign(hash, key.PublicPoint.get(), nullptr), EScError);
}

} // namespace
} // namespace bigcommerce

// Curve engines are shared for a bounded number of curves: explicit parameters from outside data
// cannot grow the process's memory without limit, and a cached curve still gets its shared engine.
TEST(EcPrimeCurves, EngineCacheIsBounded) {
  using bigcommerce::TBigInteger;
  using bigcommerce::TFpCurveEngine;
  const TBigInteger p =
      TBigInteger::CreateFromString("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", 16);
  const TBigInteger a = TBigInteger::CreateFromString("3", 16), gx = TBigInteger::CreateFromString("5", 16),
                    gy = TBigInteger::CreateFromString("7", 16);
  auto first = TFpCurveEngine::Get(p, a, TBigInteger::CreateFromString("1000", 16), gx, gy);
  EXPECT_EQ(TFpCurveEngine::Get(p, a, TBigInteger::CreateFromString("1000", 16), gx, gy), first);
  for (int i = 0; i < static_cast<int>(TFpCurveEngine::MaxCachedEngines) + 8; ++i)
    TFpCurveEngine::Get(p, a, TBigInteger::CreateFromString(std::to_string(2000 + i), 16), gx, gy);
  EXPECT_LE(TFpCurveEngine::CachedEngineCount(), TFpCurveEngine::MaxCachedEngines);
  EXPECT_EQ(TFpCurveEngine::Get(p, a, TBigInteger::CreateFromString("1000", 16), gx, gy), first);
}
