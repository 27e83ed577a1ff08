// X25519 and Ed25519: the RFC vectors, the published vector files, the curve class, and keys and
// signatures exchanged with the openssl command line.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>

#include "crypto/cpu_features.h"
#include "ec_test_support.h"
#include "keys/curve25519.h"
#include "keys/ed25519.h"
#include "keys/x25519_ladder.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// The ladders this processor runs: the portable one always, the IFMA one where the processor has it.
std::vector<TX25519Ladder> Ladders() {
  // The portable ladder is always in the list, so every loop over Ladders() runs at least once,
  // even on a processor without IFMA.
  std::vector<TX25519Ladder> all{TX25519Ladder::Portable};
  if (CpuHasAvx512Ifma())
    all.push_back(TX25519Ladder::Ifma);
  return all;
}

// Used only in SCOPED_TRACE and in failure messages, to tell which ladder produced a mismatch.
const char *Name(TX25519Ladder Ladder) {
  return Ladder == TX25519Ladder::Ifma ? "ifma" : "portable";
}

// Decodes the hex scalar and u-coordinate and runs the named ladder. It returns the 32-byte result
// as 64 hex characters. The TBytes temporaries from Hex live until the end of the full expression,
// so the pointers passed to X25519On stay valid for the whole call.
std::string X(TX25519Ladder Ladder, const std::string &ScalarHex, const std::string &UHex) {
  uint8_t q[32];
  X25519On(Ladder, q, Hex(ScalarHex).data(), Hex(UHex).data());
  return ToHex(q, 32);
}

// Goes through X25519 itself instead of naming a ladder, so it checks the entry point rather than
// a particular implementation.
std::string X(const std::string &ScalarHex, const std::string &UHex) {
  uint8_t q[32];
  X25519(q, Hex(ScalarHex).data(), Hex(UHex).data());
  return ToHex(q, 32);
}

// The same RFC checks are repeated for every ladder in Ladders(). SCOPED_TRACE tags each failure
// with the ladder's name.
TEST(X25519, Rfc7748Vectors) {
  for (TX25519Ladder ladder : Ladders()) {
    SCOPED_TRACE(Name(ladder));
    EXPECT_EQ(X(ladder, "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
                "e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc"),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
    EXPECT_EQ(X(ladder, "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
                "e52e2b49691047769a1e3394e37da934822ab8a627a856c8c0caa7a29a469442"),
              "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957");
    // Iterated: k, u := X25519(k, u), k, starting from k = u = 9.
    uint8_t k[32] = {9}, u[32] = {9}, r[32];
    // k = {9} sets byte 0 to 9 and zero-fills the other 31 bytes, which is 9 in little-endian. The
    // vector checks the value after 1 and after 1000 iterations.
    for (int i = 1; i <= 1000; ++i) {
      X25519On(ladder, r, k, u);
      // The order matters: u must take the old k before k is overwritten with r. Swapped, both u
      // and k would end up holding r.
      std::memcpy(u, k, 32);
      std::memcpy(k, r, 32);
      if (i == 1) {
        EXPECT_EQ(ToHex(k, 32), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
      }
    }
    EXPECT_EQ(ToHex(k, 32), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
    // The key exchange of section 6.1.
    const std::string alice = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
                      bob = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb",
                      nine = "09" + std::string(62, '0');
    // nine is the base point 9 in little-endian hex, so these two calls derive the public keys
    // from the private scalars.
    const std::string alicePub = X(ladder, alice, nine), bobPub = X(ladder, bob, nine);
    EXPECT_EQ(alicePub, "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(bobPub, "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    // Both sides must reach the same secret, each combining its own scalar with the other's public
    // key.
    EXPECT_EQ(X(ladder, alice, bobPub), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(X(ladder, bob, alicePub), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    // The top bit of u is ignored; the all-zero u gives zero without an error.
    TBytes high = Hex(bobPub);
    // Byte 31 holds the most significant bits in little-endian, so 0x80 sets bit 255, which X25519
    // masks off.
    high[31] |= 0x80;
    EXPECT_EQ(X(ladder, alice, ToHex(high)), X(ladder, alice, bobPub));
    // An all-zero u yields an all-zero result rather than an error. Refusing that value is left to
    // callers, as the Wycheproof test below shows.
    EXPECT_EQ(X(ladder, alice, std::string(64, '0')), std::string(64, '0'));
  }
  // The entry point gives the same as the ladders.
  EXPECT_EQ(X("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
              "e6dcad28f1175b21a1e7bb964e9fa36807245db1ba4e327d319666a86bdd3fcc"),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
}

// X25519 takes the IFMA ladder exactly where the processor has the instructions and the extensions
// are on; switched off or capped below AVX-512, the portable one.
TEST(X25519, LadderFollowsTheExtensionSwitches) {
  // fast is the ladder expected when the extensions are on at full level: IFMA if the processor
  // has it, otherwise portable.
  const TX25519Ladder fast = CpuHasAvx512Ifma() ? TX25519Ladder::Ifma : TX25519Ladder::Portable;
  EXPECT_EQ(X25519LadderInUse(), fast);
  // The switches are process-wide state. The test ends with extensions enabled and the level set
  // to Avx512, so later tests in the same process run under those settings.
  SetProcessorExtensionsEnabled(false);
  EXPECT_EQ(X25519LadderInUse(), TX25519Ladder::Portable);
  SetProcessorExtensionsEnabled(true);
  SetProcessorExtensionsLevel(TCpuLevel::Avx2);
  EXPECT_EQ(X25519LadderInUse(), TX25519Ladder::Portable);
  SetProcessorExtensionsLevel(TCpuLevel::Avx512);
  EXPECT_EQ(X25519LadderInUse(), fast);
}

// Each ladder against RFC 7748's algorithm in Python on u-coordinates at the edges of the field (0,
// 1, p - 1, p, p + 1, values at and above 2^255 whose top bit is dropped, limbs all ones) and on
// random inputs, with edge and random scalars; then the ladders against each other on many more
// random inputs (a fault that needs rare limb values shows there).
TEST(X25519, LaddersAgreeWithPythonOnEdgeAndRandomInputs) {
  // Little-endian, as on the wire.
  const std::vector<std::string> us = {
      std::string(64, '0'),                                               // 0
      "01" + std::string(62, '0'),                                        // 1
      "09" + std::string(62, '0'),                                        // the base point
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p - 1
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // p + 1
      "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", // 2^255 - 1 = p + 18
      "0000000000000000000000000000000000000000000000000000000000000080", // 2^255
      "0900000000000000000000000000000000000000000000000000000000000080", // 2^255 + 9
      "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", // 2^255 + p
      std::string(64, 'f'),                                               // 2^256 - 1
      "ffffffffffff070000000000c0ffffffffffff010000000000f0ffffffffff7f", // limbs 2^51 - 1, 0, ... 2^51 - 1
      "000000000000f8ffffffffff3f000000000000feffffffffff0f000000000000", // limbs 0, 2^51 - 1, ... 0
  };
  // Edge scalars exercise clamping. All zeros becomes 2^254, because only bit 254 is forced on.
  // All 0xff becomes 2^255 - 8: byte 0 & 248 = 0xf8, and byte 31 & 127 | 64 = 0x7f.
  std::vector<std::string> scalars = {std::string(64, '0'), std::string(64, 'f'),
                                      "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"};
  // The fixed seed makes the random cases the same on every run, so a failing k and u printed in a
  // message can be rerun.
  std::mt19937_64 rng(25519);
  // Each call draws four 64-bit words and copies them in native byte order. The bytes are used
  // only as hex, so byte order changes which values are drawn but not whether they are valid
  // input.
  const auto random32 = [&] {
    uint8_t b[32];
    for (int i = 0; i < 4; ++i) {
      const uint64_t w = rng();
      std::memcpy(b + 8 * i, &w, 8);
    }
    return ToHex(b, 32);
  };
  // The edge cases are 13 u-values times 3 scalars, or 39. With the 24 random pairs that makes 63
  // cases, each stored as (scalar, u).
  std::vector<std::pair<std::string, std::string>> cases;
  for (const std::string &u : us)
    for (const std::string &k : scalars)
      cases.emplace_back(k, u);
  for (int i = 0; i < 24; ++i)
    cases.emplace_back(random32(), random32());
  // One "k u" line per case, in the order of cases, so line i of the Python output corresponds to
  // cases[i].
  std::ostringstream input;
  for (const auto &[k, u] : cases)
    input << k << ' ' << u << '\n';
  TTempDir dir;
  const std::string text = input.str();
  // The cases go through a file rather than the command line. The script below reads the file
  // named in sys.argv[1], and its path is single-quoted for the shell.
  dir.Write("cases.txt", TBytes(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
  // RFC 7748 section 5, word for word, on Python integers.
  const std::vector<std::string> expected = Lines(RunPython(R"(
import sys
p = 2**255 - 19
def x25519(k, u):
    k = bytearray(k); k[0] &= 248; k[31] &= 127; k[31] |= 64
    k = int.from_bytes(k, 'little')
    x1 = int.from_bytes(u, 'little') & ((1 << 255) - 1)
    x2, z2, x3, z3, swap = 1, 0, x1, 1, 0
    for t in reversed(range(255)):
        kt = (k >> t) & 1
        swap ^= kt
        if swap: x2, x3, z2, z3 = x3, x2, z3, z2
        swap = kt
        A = (x2 + z2) % p; AA = A * A % p; B = (x2 - z2) % p; BB = B * B % p; E = (AA - BB) % p
        C = (x3 + z3) % p; D = (x3 - z3) % p; DA = D * A % p; CB = C * B % p
        x3 = (DA + CB) ** 2 % p; z3 = x1 * (DA - CB) ** 2 % p
        x2 = AA * BB % p; z2 = E * (AA + 121665 * E) % p
    if swap: x2, z2 = x3, z3
    return (x2 * pow(z2, p - 2, p) % p).to_bytes(32, 'little').hex()
for line in open(sys.argv[1]):
    k, u = line.split()
    print(x25519(bytes.fromhex(k), bytes.fromhex(u)))
)",
                                                            "'" + dir.Path("cases.txt") + "'"));
  // ASSERT stops the test if Python printed a different number of lines, since indexing
  // expected[i] would otherwise read past its end.
  ASSERT_EQ(expected.size(), cases.size());
  // Every ladder is compared with the Python reference on every case, and each failure names the
  // ladder and both inputs.
  for (TX25519Ladder ladder : Ladders())
    for (size_t i = 0; i < cases.size(); ++i)
      EXPECT_EQ(X(ladder, cases[i].first, cases[i].second), expected[i])
          << Name(ladder) << " k=" << cases[i].first << " u=" << cases[i].second;
  // The ladders against each other.
  if (Ladders().size() > 1)
    for (int i = 0; i < 2000; ++i) {
      // These 2000 comparisons run only when both ladders are present. ASSERT stops at the first
      // disagreement instead of reporting up to 2000 failures.
      const std::string k = random32(), u = random32();
      ASSERT_EQ(X(TX25519Ladder::Ifma, k, u), X(TX25519Ladder::Portable, k, u)) << "k=" << k << " u=" << u;
    }
}

// Hex strings for one Ed25519 case: the 32-byte seed, the public key derived from it, the message
// (possibly empty) and the 64-byte signature.
struct TEdVector {
  const char *seed, *pub, *msg, *sig;
};
// The messages are zero, one and two bytes long, and one longer; the first vector signs the empty
// message.
const TEdVector Rfc8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716ed28dc027beceea1ec40a"},
    {"833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
     "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3643ce80e2a9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179"
     "c138ac17ad9bef1177331a704"},
};

// For each vector, the test derives the public key from the seed, signs and verifies. Ed25519
// signing is deterministic, so the signature can be compared byte for byte.
TEST(Ed25519, Rfc8032Vectors) {
  for (const auto &v : Rfc8032) {
    uint8_t pub[32];
    Ed25519PublicKey(Hex(v.seed).data(), pub);
    EXPECT_EQ(ToHex(pub, 32), v.pub);
    TBytes sig = Ed25519Sign(Hex(v.msg), Hex(v.seed).data(), pub);
    EXPECT_EQ(ToHex(sig), v.sig);
    EXPECT_TRUE(Ed25519Verify(Hex(v.msg), sig, pub));
  }
}

TEST(Ed25519, RefusedSignaturesAndMismatchedKeys) {
  const TEdVector &v = Rfc8032[2];
  TBytes msg = Hex(v.msg), sig = Hex(v.sig), pub = Hex(v.pub);
  // A 63-byte truncation and, below, a 65-byte copy with a trailing zero: both are refused because
  // the signature is not 64 bytes.
  EXPECT_FALSE(Ed25519Verify(msg, sig.Copy(0, 63), pub.data()));
  TBytes longer(65);
  std::copy(sig.begin(), sig.end(), longer.begin());
  EXPECT_FALSE(Ed25519Verify(msg, longer, pub.data()));
  // S occupies bytes 32..63 in little-endian, so bits 5 to 7 of byte 63 are the top three bits of
  // S. Setting any of them makes S at least 2^253, which is refused.
  for (int bit : {5, 6, 7}) {
    TBytes t = sig.Copy();
    t[63] |= static_cast<uint8_t>(1 << bit);
    EXPECT_FALSE(Ed25519Verify(msg, t, pub.data()));
  }
  // Flips the low bit of the first and last bytes of R (0 and 31) and of two bytes of S (32 and
  // 62). Each change must break verification.
  for (size_t i : {size_t(0), size_t(31), size_t(32), size_t(62)}) {
    TBytes t = sig.Copy();
    t[i] ^= 1;
    EXPECT_FALSE(Ed25519Verify(msg, t, pub.data())) << i;
  }
  TBytes m2 = msg.Copy();
  // A single flipped message bit must also make the unchanged signature fail.
  m2[1] ^= 0x10;
  EXPECT_FALSE(Ed25519Verify(m2, sig, pub.data()));
  // S + l is accepted while it stays below 2^253 (S is checked only by its top three bits).
  TBigInteger l =
      TBigInteger::CreateFromString("1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED", 16);
  // S is read little-endian from bytes 32..63. It is reversed to big-endian for TBigInteger, l is
  // added, and the sum is reversed back into place.
  TBytes sLe = sig.Copy(32, 32);
  TBytes sBe(32);
  for (int i = 0; i < 32; ++i)
    sBe[i] = sLe[31 - i];
  TBytes bigger = TBigInteger::CreateFromBytes(sBe).Add(l).GetBytesOfLength(32);
  TBytes malleated = sig.Copy();
  for (int i = 0; i < 32; ++i)
    malleated[32 + i] = bigger[31 - i];
  // 224 is 0xe0, the top three bits of byte 63. If the sum sets any of them, S + l is at least
  // 2^253 and would be refused, so the acceptance check applies only while they are all clear.
  if (!(malleated[63] & 224)) {
    EXPECT_TRUE(Ed25519Verify(msg, malleated, pub.data()));
  }
  // Signing with a public key of another seed is refused instead of yielding a useless signature.
  EXPECT_THROW(Ed25519Sign(msg, Hex(v.seed).data(), Hex(Rfc8032[0].pub).data()), EScError);
}

TEST(Curve25519Class, KindsKeysAndPoints) {
  // x keeps the default Kind, while ed is switched to phHash. The first check shows phHash yields
  // the RFC 8032 Ed25519 public key, and the second that the default Kind yields a different key
  // from the same seed.
  TScECCryptographyX25519 x, ed;
  ed.Kind = phHash;
  auto seed = T32BytesField::CreateFromBytes(Hex(Rfc8032[0].seed));
  EXPECT_EQ(ToHex(ed.ComputePublicKey(*seed)->Value.data(), 32), Rfc8032[0].pub);
  EXPECT_FALSE(x.ComputePublicKey(*seed)->IsEqual(ed.ComputePublicKey(*seed).get()));
  TScECCryptographyX25519 copy;
  // Assign carries Kind over: the copy computes the same public key as ed.
  copy.Assign(&ed);
  EXPECT_TRUE(copy.ComputePublicKey(*seed)->IsEqual(ed.ComputePublicKey(*seed).get()));
  TScECCryptographyX25519 ctx;
  // With Kind set to phCtx, ComputePublicKey throws EScError instead of producing a key.
  ctx.Kind = phCtx;
  EXPECT_THROW(ctx.ComputePublicKey(*seed), EScError);
  // A field must be built from exactly 32 bytes; 31 is refused.
  EXPECT_THROW(T32BytesField::CreateFromBytes(TBytes(31)), EScError);
  for (int count : {31, 33})
    EXPECT_THROW(x.DecodePoint(TBytes(40), 0, count), EScError);
  EXPECT_NO_THROW(x.DecodePoint(TBytes(40), 8, 32));
  // Key agreement between two generated X25519 key pairs.
  TScECData a, b;
  x.GenerateKeyPair(a, nullptr);
  x.GenerateKeyPair(b, nullptr);
  // Each side multiplies the other's public point by its own private key, and both must reach the
  // same shared point.
  auto s1 = x.MultiplyPoint(b.PublicPoint.get(), a.PrivateKey.get());
  auto s2 = x.MultiplyPoint(a.PublicPoint.get(), b.PrivateKey.get());
  EXPECT_TRUE(s1->IsEqual(s2.get()));
  // Passing a public point where the private key is expected throws.
  EXPECT_THROW(x.MultiplyPoint(a.PublicPoint.get(), a.PublicPoint.get()), EScError);
  // Ed25519 signatures through the class.
  TScECData k;
  ed.GenerateKeyPair(k, nullptr);
  TBytes msg{1, 2, 3};
  TBytes sig = ed.Sign(msg, k.PrivateKey.get(), k.PublicPoint.get());
  EXPECT_TRUE(ed.Verify(msg, sig, k.PublicPoint.get()));
  // The factory for x25519 must return this class reporting 256 bits.
  auto created = CreateECCryptographyFor(x25519);
  EXPECT_EQ(created->ClassType(), TScECCryptographyX25519::ClassInfo());
  EXPECT_EQ(created->GetBitCount(), 256);
}

// Each ladder is run over every test group of the Wycheproof file, and the checked count is
// compared with the file's total at the end.
TEST(X25519, WycheproofVectors) {
  JsonValue doc = LoadWycheproof("x25519_test.json");
  for (TX25519Ladder ladder : Ladders()) {
    int checked = 0;
    for (const JsonValue &group : doc["testGroups"].items)
      for (const JsonValue &t : group["tests"].items) {
        uint8_t q[32];
        TBytes pub = Hex(t["public"].text), priv = Hex(t["private"].text);
        bool accepted = false;
        // A vector whose key is not 32 bytes is never computed, and it counts as refused with
        // accepted left false.
        if (pub.Length() == 32 && priv.Length() == 32) {
          X25519On(ladder, q, priv.data(), pub.data());
          // The OR of all 32 bytes is zero only when the result is all zero, the value produced by
          // small-order peer keys such as u = 0.
          uint8_t acc = 0;
          for (uint8_t b : q)
            acc |= b;
          // Callers refuse the all-zero shared value of a small-order peer key.
          accepted = acc != 0 && ToHex(q, 32) == t["shared"].text;
          // The output is compared for every vector not marked invalid that gave a nonzero result,
          // including "acceptable" ones.
          if (t["result"].text != "invalid" && acc != 0) {
            EXPECT_EQ(ToHex(q, 32), t["shared"].text) << Name(ladder) << " tcId " << t["tcId"].number;
          }
        }
        // "acceptable" vectors may go either way, so only valid and invalid ones are required to
        // match the acceptance decision.
        if (t["result"].text != "acceptable") {
          EXPECT_EQ(accepted, t["result"].text == "valid")
              << Name(ladder) << " tcId " << t["tcId"].number << " " << t["comment"].text;
        }
        ++checked;
      }
    // No vector is skipped before the increment, so the count must equal numberOfTests. A mismatch
    // means the file was read incompletely.
    EXPECT_EQ(checked, static_cast<int>(doc["numberOfTests"].number));
  }
}

TEST(Ed25519, WycheproofVectors) {
  JsonValue doc = LoadWycheproof("ed25519_test.json");
  int checked = 0;
  std::vector<int> acceptedOutOfRange;
  for (const JsonValue &group : doc["testGroups"].items) {
    TBytes pub = Hex(group["publicKey"]["pk"].text);
    for (const JsonValue &t : group["tests"].items) {
      TBytes sig = Hex(t["sig"].text);
      // The length check comes first, so pub.data() is not passed to Ed25519Verify when the
      // group's key is not 32 bytes.
      bool accepted = pub.Length() == 32 && Ed25519Verify(Hex(t["msg"].text), sig, pub.data());
      const int id = static_cast<int>(t["tcId"].number);
      // Counted before the "acceptable" continue, so every vector counts toward numberOfTests.
      ++checked;
      if (t["result"].text == "acceptable")
        continue;
      // Verification keeps accepting S at or above the group order l while S < 2^253, as peers of
      // this library rely on; those vectors are the only expected difference.
      bool sAtLeastL = false;
      // Only a 64-byte signature has an S to measure. For any other length sAtLeastL stays false,
      // and an accepted invalid vector then fails the check below.
      if (sig.Length() == 64) {
        TBytes sBe(32);
        for (int i = 0; i < 32; ++i)
          sBe[i] = sig[63 - i];
        TBigInteger l = TBigInteger::CreateFromString(
            "1000000000000000000000000000000014DEF9DEA2F79CD65812631A5CF5D3ED", 16);
        sAtLeastL = TBigInteger::CreateFromBytes(sBe).GreaterOrEqual(l);
      }
      // Accepted invalid vectors with S at least l are recorded rather than failed. Afterwards
      // they must all be among the two listed ids.
      if (accepted && t["result"].text == "invalid" && sAtLeastL) {
        acceptedOutOfRange.push_back(id);
        continue;
      }
      EXPECT_EQ(accepted, t["result"].text == "valid") << "tcId " << id << " " << t["comment"].text;
    }
  }
  EXPECT_EQ(checked, static_cast<int>(doc["numberOfTests"].number));
  // The listed difference: tcId 63 (s replaced by s + l) and 85 (S just above the bound).
  for (int id : acceptedOutOfRange)
    EXPECT_TRUE(id == 63 || id == 85) << "unexpected acceptance of S >= l in tcId " << id;
}

TEST(OpenSSLInterop, Ed25519AndX25519) {
  TTempDir dir;
  // These byte strings go to RawPublicKeyInfo to build the DER public-key files that openssl
  // reads.
  const std::string ed25519Oid = "06032b6570", x25519Oid = "06032b656e";
  // Our Ed25519 signature, checked by openssl; openssl's, checked here.
  TScECCryptographyX25519 ed;
  ed.Kind = phHash;
  TScECData ours;
  // A fresh key pair is generated on each run, so openssl verifies a signature it has not seen
  // before.
  ed.GenerateKeyPair(ours, nullptr);
  TBytes msg{'h', 'e', 'l', 'l', 'o'};
  dir.Write("msg.bin", msg);
  dir.Write("pub.der", RawPublicKeyInfo(ed25519Oid, ed.EncodePoint(ours.PublicPoint.get())));
  dir.Write("sig.bin", ed.Sign(msg, ours.PrivateKey.get(), ours.PublicPoint.get()));
  // Wraps a file path from the temporary directory in single quotes for the shell commands below.
  const auto q = [&](const char *n) { return "'" + dir.Path(n) + "'"; };
  // -rawin hands openssl the whole message, since Ed25519 signs the message itself rather than a
  // digest of it.
  RunCommand("openssl pkeyutl -verify -pubin -keyform DER -inkey " + q("pub.der") + " -rawin -in " +
             q("msg.bin") + " -sigfile " + q("sig.bin"));
  RunCommand("openssl genpkey -algorithm ED25519 -outform DER -out " + q("ed.der"));
  RunCommand("openssl pkeyutl -sign -keyform DER -inkey " + q("ed.der") + " -rawin -in " + q("msg.bin") +
             " -out " + q("their.sig"));
  TBytes edKey = dir.Read("ed.der");
  // The test requires openssl's DER private key to be 48 bytes. It takes the 32 bytes at offset 16
  // as the seed.
  ASSERT_EQ(edKey.Length(), 48u);
  auto theirSeed = T32BytesField::CreateFromBytes(edKey.Copy(16, 32));
  auto theirPub = ed.ComputePublicKey(*theirSeed);
  RunCommand("openssl pkey -inform DER -in " + q("ed.der") + " -pubout -outform DER -out " + q("edpub.der"));
  // openssl's own public key, taken from bytes 12..43 of its DER output, must equal the key
  // derived here from the extracted seed. This shows the seed was read correctly.
  EXPECT_EQ(ToHex(dir.Read("edpub.der").Copy(12, 32)), ToHex(ed.EncodePoint(theirPub.get())));
  // Verifies openssl's signature against the key derived from the extracted seed.
  EXPECT_TRUE(ed.Verify(msg, dir.Read("their.sig"), theirPub.get()));
  // X25519 shared secret against openssl pkeyutl -derive.
  TScECCryptographyX25519 x;
  TScECData mine;
  x.GenerateKeyPair(mine, nullptr);
  // Our X25519 public key is wrapped in DER so openssl can use it as the peer key in -derive.
  dir.Write("mypub.der", RawPublicKeyInfo(x25519Oid, x.EncodePoint(mine.PublicPoint.get())));
  RunCommand("openssl genpkey -algorithm X25519 -outform DER -out " + q("x.der"));
  RunCommand("openssl pkeyutl -derive -keyform DER -inkey " + q("x.der") + " -peerform DER -peerkey " +
             q("mypub.der") + " -out " + q("shared.bin"));
  RunCommand("openssl pkey -inform DER -in " + q("x.der") + " -pubout -outform DER -out " + q("xpub.der"));
  // openssl's X25519 public key is read from offset 12, length 32, the same layout used for
  // edpub.der.
  auto theirX = x.DecodePoint(dir.Read("xpub.der"), 12, 32);
  auto shared = x.MultiplyPoint(theirX.get(), mine.PrivateKey.get());
  // Our side of the exchange must produce byte for byte the secret openssl derived with its
  // private key and our public key.
  EXPECT_EQ(ToHex(x.EncodePoint(shared.get())), ToHex(dir.Read("shared.bin")));
}

} // namespace
} // namespace bigcommerce
