// RSA and DSA through the key object: the published PKCS #1 v1.5, PSS and OAEP vectors, the DSA
// vectors, the padding edge cases, and what every padding does with a broken block.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "crypto/cipher_factory.h"
#include "key_test_support.h"
#include "keys/ec_signature_der.h"
#include "keys/limbs.h"
#include "keys/montgomery_ifma.h"
#include "keys/sc_key.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Maps the hash names used by the vector groups to the library's algorithms; any other name
// throws, which ends the test instead of skipping the group.
TScHashAlgorithm HashByName(const std::string &Name) {
  static const std::map<std::string, TScHashAlgorithm> names = {{"SHA-1", haSHA1},
                                                                {"SHA-224", haSHA2_224},
                                                                {"SHA-256", haSHA2_256},
                                                                {"SHA-384", haSHA2_384},
                                                                {"SHA-512", haSHA2_512}};
  auto it = names.find(Name);
  if (it == names.end())
    throw std::runtime_error("unknown hash " + Name);
  return it->second;
}

// Decodes the hex text of a vector field to bytes and reads those bytes as a big integer.
std::unique_ptr<TBigInteger> Big(const JsonValue &Hex) {
  return std::make_unique<TBigInteger>(TBigInteger::CreateFromBytes(testing::Hex(Hex.text)));
}

// A public key from the modulus and exponent of a vector group.
void LoadPublic(TScKey &Key, const JsonValue &PublicKey) {
  // The key is marked not ready before its RSA fields are replaced, and marked loaded as RSA only
  // once both the modulus and the exponent are set.
  Key.SetReady(false);
  Key.RSAData().PublicModulus = Big(PublicKey["modulus"]);
  Key.RSAData().PublicExponent = Big(PublicKey["publicExponent"]);
  Key.SetLoaded(aaRSA);
}

// Loads the public half first, then the private exponent, both primes and the coefficient, and has
// the key check the whole set; no CRT exponents are read from the vector.
void LoadPrivate(TScKey &Key, const JsonValue &PrivateKey) {
  LoadPublic(Key, PrivateKey);
  TScRSAData &r = Key.RSAData();
  r.D = Big(PrivateKey["privateExponent"]);
  r.P = Big(PrivateKey["prime1"]);
  r.Q = Big(PrivateKey["prime2"]);
  r.InverseQ = Big(PrivateKey["coefficient"]);
  Key.CheckRSAPrivateParameters();
}

// The private and public operations of 2048-bit keys run on each product tier the processor has:
// 52-bit IFMA, mulx/adcx/adox and the portable code.
void ForEachProductTier(const std::function<void(const char *)> &Body) {
  // Tier 0 enables IFMA and mulx/adx, tier 1 only mulx/adx, and tier 2 neither; after the loop
  // both switches are turned back on for the tests that follow.
  const char *names[] = {"IFMA", "mulx", "portable"};
  for (int tier = 0; tier < 3; ++tier) {
    ifma::SetIfmaEnabled(tier == 0);
    limbs::SetMulxAdxEnabled(tier < 2);
    SCOPED_TRACE(names[tier]);
    Body(names[tier]);
  }
  ifma::SetIfmaEnabled(true);
  limbs::SetMulxAdxEnabled(true);
}

TEST(RSAVectors, PKCS1SignatureVerify) {
  ForEachProductTier([](const char *) {
    for (const char *file : {"rsa_signature_2048_sha256_test.json", "rsa_signature_3072_sha256_test.json"}) {
      JsonValue root = LoadWycheproof(file);
      int checked = 0;
      for (const JsonValue &group : root["testGroups"].items) {
        TScKey key;
        LoadPublic(key, group["publicKey"]);
        const TScHashAlgorithm hash = HashByName(group["sha"].text);
        for (const JsonValue &t : group["tests"].items) {
          const bool ok = key.Verify(Hex(t["msg"].text), Hex(t["sig"].text), hash, TScPaddingMode::pmPKCS1);
          // An acceptable result allows either outcome, so it is counted but not checked; a count
          // of over 200 per file makes an empty or misread file fail.
          if (t["result"].text != "acceptable")
            EXPECT_EQ(ok, t["result"].text == "valid") << file << " tcId " << t["tcId"].number;
          ++checked;
        }
      }
      EXPECT_GT(checked, 200) << file;
    }
  });
}

TEST(RSAVectors, PSSVerify) {
  ForEachProductTier([](const char *) {
    for (const char *file : {"rsa_pss_2048_sha256_mgf1_32_test.json", "rsa_pss_misc_test.json"}) {
      JsonValue root = LoadWycheproof(file);
      int checked = 0;
      for (const JsonValue &group : root["testGroups"].items) {
        TScKey key;
        LoadPublic(key, group["publicKey"]);
        const TScHashAlgorithm hash = HashByName(group["sha"].text);
        // The MGF hash and salt length are set on the key once per group, and Verify uses them for
        // every test of that group.
        key.PSSParams().MGFHashAlgorithm = HashByName(group["mgfSha"].text);
        key.PSSParams().SaltLength = static_cast<int32_t>(group["sLen"].number);
        for (const JsonValue &t : group["tests"].items) {
          const bool ok = key.Verify(Hex(t["msg"].text), Hex(t["sig"].text), hash, TScPaddingMode::pmPSS);
          if (t["result"].text != "acceptable")
            EXPECT_EQ(ok, t["result"].text == "valid") << file << " tcId " << t["tcId"].number;
          ++checked;
        }
      }
      EXPECT_GT(checked, 100) << file;
    }
  });
}

// Every invalid ciphertext fails with the same error, whatever is wrong with it.
void CheckDecryptVectors(const char *File, TScPaddingMode Padding) {
  JsonValue root = LoadWycheproof(File);
  int valid = 0, invalid = 0;
  for (const JsonValue &group : root["testGroups"].items) {
    TScKey key;
    LoadPrivate(key, group["privateKey"]);
    // Only OAEP reads the group's hashes; PKCS #1 v1.5 decryption takes none.
    if (Padding == TScPaddingMode::pmOAEP) {
      key.OAEPParams().SetHashAlgorithm(HashByName(group["sha"].text));
      key.OAEPParams().MGFHashAlgorithm = HashByName(group["mgfSha"].text);
    }
    for (const JsonValue &t : group["tests"].items) {
      // The OAEP label of this library is always empty.
      if (t.Has("label") && !t["label"].text.empty())
        continue;
      const TBytes ct = Hex(t["ct"].text);
      TBytes msg;
      if (t["result"].text == "valid") {
        key.Decrypt(msg, ct, Padding);
        EXPECT_EQ(ToHex(msg), t["msg"].text) << File << " tcId " << t["tcId"].number;
        ++valid;
      } else if (t["result"].text == "invalid") {
        const TScErrorCode code = ScErrorCodeOf([&] { key.Decrypt(msg, ct, Padding); });
        // A wrong ciphertext of exactly the key size in bytes reaches the unpadding and must give
        // seIPCorruptData, whatever the comment says is wrong; one of any other length is rejected
        // earlier with seErrorEncryptingData.
        if (ct.Length() == static_cast<size_t>(key.GetKeySize()))
          EXPECT_EQ(code, seIPCorruptData)
              << File << " tcId " << t["tcId"].number << " " << t["comment"].text;
        else
          EXPECT_EQ(code, seErrorEncryptingData) << File << " tcId " << t["tcId"].number;
        ++invalid;
      }
    }
  }
  // Both kinds must occur, so a file whose tests are all skipped or misread fails.
  EXPECT_GT(valid, 5) << File;
  EXPECT_GT(invalid, 5) << File;
}

TEST(RSAVectors, OAEPDecrypt) {
  ForEachProductTier([](const char *) {
    CheckDecryptVectors("rsa_oaep_2048_sha1_mgf1sha1_test.json", TScPaddingMode::pmOAEP);
    CheckDecryptVectors("rsa_oaep_2048_sha256_mgf1sha256_test.json", TScPaddingMode::pmOAEP);
  });
}

TEST(RSAVectors, PKCS1Decrypt) {
  ForEachProductTier(
      [](const char *) { CheckDecryptVectors("rsa_pkcs1_2048_test.json", TScPaddingMode::pmPKCS2); });
}

TEST(DSAVectors, Verify) {
  JsonValue root = LoadWycheproof("dsa_2048_256_sha256_test.json");
  int checked = 0;
  for (const JsonValue &group : root["testGroups"].items) {
    const JsonValue &pk = group["publicKey"];
    TScKey key;
    key.DSAData().P = Big(pk["p"]);
    key.DSAData().Q = Big(pk["q"]);
    key.DSAData().G = Big(pk["g"]);
    key.DSAData().Y = Big(pk["y"]);
    key.SetLoaded(aaDSA);
    // This is Q's length in bytes, for example 32 for a 256-bit Q, and r and s are each
    // left-padded to it, giving a 64-byte signature.
    const int32_t part = (key.DSAData().Q->BitCount() + 7) / 8;
    for (const JsonValue &t : group["tests"].items) {
      // The library's signature is r and s side by side; the vectors are DER. Signatures whose DER is
      // not strict, or whose r or s is out of range, are not representable and count as invalid.
      TBigInteger r, s;
      bool ok = false;
      try {
        DecodeECSignatureDER(Hex(t["sig"].text), r, s);
        // A zero or out-of-range r or s never reaches Verify, so ok stays false.
        if (!r.IsZero() && !s.IsZero() && r.LessThan(*key.DSAData().Q) && s.LessThan(*key.DSAData().Q)) {
          TBytes sig = r.GetBytesOfLength(part);
          TBytes sb = s.GetBytesOfLength(part);
          TBytes both(sig.Length() + sb.Length());
          std::copy(sig.begin(), sig.end(), both.begin());
          std::copy(sb.begin(), sb.end(), both.begin() + sig.Length());
          ok = key.Verify(Hex(t["msg"].text), both, haSHA2_256);
        }
      } catch (const EScError &) {
        ok = false;
      }
      if (t["result"].text != "acceptable")
        EXPECT_EQ(ok, t["result"].text == "valid") << "tcId " << t["tcId"].number;
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

class RSAKeyTest : public ::testing::Test {
protected:
  // One 1024-bit key is generated per suite and shared by every test of the fixture, after the
  // generator is installed; its k of 128 bytes is the ciphertext and signature length checked
  // below.
  static void SetUpTestSuite() {
    EnsureRandom();
    Key1024 = new TScKey();
    Key1024->Generate(aaRSA, 1024);
  }
  static void TearDownTestSuite() {
    delete Key1024;
    Key1024 = nullptr;
  }
  static TScKey *Key1024;
};
TScKey *RSAKeyTest::Key1024 = nullptr;

TEST_F(RSAKeyTest, EncryptionLimitsAndRoundTrips) {
  TScKey &key = *Key1024;
  struct Case {
    TScPaddingMode Padding;
    size_t Fits;
  };
  // For k = 128 the PKCS #1 v1.5 limit is 128 − 11 = 117 bytes, and the OAEP limit with a 20-byte
  // hash is 128 − 2·20 − 2 = 86 bytes.
  for (const Case &c : {Case{TScPaddingMode::pmPKCS2, 117}, Case{TScPaddingMode::pmOAEP, 86}}) {
    // The empty, one-byte and largest messages must all round-trip through a 128-byte ciphertext;
    // the bytes i·7+1 give 1, 8, 15 and so on.
    for (size_t len : {size_t(0), size_t(1), c.Fits}) {
      TBytes msg(len), ct, back;
      for (size_t i = 0; i < len; ++i)
        msg[i] = static_cast<uint8_t>(i * 7 + 1);
      key.Encrypt(ct, msg, c.Padding);
      EXPECT_EQ(ct.Length(), 128u);
      key.Decrypt(back, ct, c.Padding);
      EXPECT_TRUE(back.Equals(msg)) << len;
    }
    TBytes ct;
    // One byte over the limit fails with the message-too-long text.
    EXPECT_EQ(ErrorMessageOf([&] { key.Encrypt(ct, TBytes(c.Fits + 1), c.Padding); }),
              "An error occurred when encrypting data: Message too long");
  }
  // No padding: the block is the message and must be k bytes.
  TBytes block(128), ct, back;
  // A zero first byte keeps the 128-byte block below the modulus, and one non-zero byte keeps it
  // from being all zeros.
  block[5] = 9;
  key.Encrypt(ct, block, TScPaddingMode::pmNone);
  key.Decrypt(back, ct, TScPaddingMode::pmNone);
  EXPECT_TRUE(back.Equals(block));
  // Without padding, a block one byte short is rejected. PSS cannot encrypt, and a 127-byte
  // ciphertext is rejected before decryption.
  EXPECT_EQ(ErrorMessageOf([&] { key.Encrypt(ct, TBytes(127), TScPaddingMode::pmNone); }),
            "An error occurred when encrypting data: Invalid message length");
  EXPECT_EQ(ScErrorCodeOf([&] { key.Encrypt(ct, TBytes(10), TScPaddingMode::pmPSS); }),
            seImproperPaddingMode);
  EXPECT_EQ(ErrorMessageOf([&] { key.Decrypt(back, TBytes(127), TScPaddingMode::pmPKCS2); }),
            "An error occurred when encrypting data: Invalid message length");
  // A ciphertext at or above the modulus.
  TBytes high(128);
  // A block of 128 FF bytes is 2^1024 − 1, which is at least any 1024-bit modulus.
  std::fill(high.begin(), high.end(), 0xFF);
  EXPECT_EQ(ScErrorCodeOf([&] { key.Decrypt(back, high, TScPaddingMode::pmPKCS2); }), seIPCorruptData);
}

TEST_F(RSAKeyTest, UnpaddingFailuresShareOneError) {
  TScKey &key = *Key1024;
  struct Case {
    const char *Name;
    std::function<void(TBytes &)> Break;
  };
  // Blocks made by the padding and then broken in one place; each must fail with seIPCorruptData.
  for (TScPaddingMode padding : {TScPaddingMode::pmPKCS2, TScPaddingMode::pmOAEP}) {
    // The cases are: the first byte set to 1 where zero is required; the second byte, the padding
    // type, altered; no zero byte from offset 2 onward, so no separator; and offset 40 flipped.
    for (const Case &c : {Case{"first byte", [](TBytes &b) { b[0] = 1; }},
                          Case{"second byte", [](TBytes &b) { b[1] ^= 0x41; }},
                          Case{"no separator", [](TBytes &b) { std::fill(b.begin() + 2, b.end(), 0x55); }},
                          Case{"label hash / trailing", [](TBytes &b) { b[40] ^= 1; }}}) {
      TBytes block, message;
      key.RSAEncryptPad(block, TBytes{1, 2, 3}, padding);
      // For PKCS #1 v1.5 with a three-byte message, offset 40 falls inside the random non-zero
      // padding string, so flipping it is skipped.
      if (padding == TScPaddingMode::pmPKCS2 && std::string(c.Name) == "label hash / trailing")
        continue; // a changed random byte is still a valid PKCS #1 block
      // The block is broken after padding, so each case changes only the byte or bytes it names.
      c.Break(block);
      EXPECT_EQ(ScErrorCodeOf([&] { key.RSADecryptUnpad(message, block, padding); }), seIPCorruptData)
          << c.Name;
    }
  }
  // At least eight non-zero padding bytes before the zero separator (RFC 8017 7.2.2).
  TBytes block(20), message;
  // This hand-made block is 00 02, then seven padding bytes of 7 at offsets 2–8, then a zero at
  // offset 9, which is one padding byte too few.
  block[1] = 2;
  std::fill(block.begin() + 2, block.begin() + 9, 7);
  block[11] = 0xAB;
  EXPECT_EQ(ScErrorCodeOf([&] { key.RSADecryptUnpad(message, block, TScPaddingMode::pmPKCS2); }),
            seIPCorruptData);
  // With offset 9 set there are eight padding bytes at offsets 2–9, the separator at offset 10,
  // and a nine-byte message of AB followed by eight zeros.
  block[9] = 7;
  key.RSADecryptUnpad(message, block, TScPaddingMode::pmPKCS2);
  EXPECT_EQ(ToHex(message), "ab" + std::string(16, '0'));
  // An 11-byte all-zero block must fail with the same code as the other broken blocks.
  EXPECT_EQ(ScErrorCodeOf([&] { key.RSADecryptUnpad(message, TBytes(11), TScPaddingMode::pmPKCS2); }),
            seIPCorruptData);
}

TEST_F(RSAKeyTest, SignaturesAndTheirBlocks) {
  TScKey &key = *Key1024;
  const TBytes data = BytesOf("signed text");
  // Each padding signs with four hashes, MD5 included; one changed message byte or one flipped
  // signature bit must fail verification.
  for (TScPaddingMode padding : {TScPaddingMode::pmPKCS1, TScPaddingMode::pmPSS})
    for (TScHashAlgorithm hash : {haSHA1, haSHA2_256, haSHA2_512, haMD5}) {
      TBytes sig;
      key.Sign(sig, data, hash, padding);
      EXPECT_EQ(sig.Length(), 128u);
      EXPECT_TRUE(key.Verify(data, sig, hash, padding));
      EXPECT_FALSE(key.Verify(BytesOf("signed texT"), sig, hash, padding));
      sig[100] ^= 1;
      EXPECT_FALSE(key.Verify(data, sig, hash, padding));
    }
  // haNone puts the data itself into the block, without a DigestInfo.
  TBytes sig, block;
  key.Sign(sig, BytesOf("raw"), haNone, TScPaddingMode::pmPKCS1);
  // The public operation recovers the encoded block, whose last four bytes are the zero separator
  // followed by the three data bytes.
  key.RSAPublicOperation(block, sig);
  EXPECT_EQ(ToHex(block.Copy(block.Length() - 4, 4)), "00726177");
  EXPECT_TRUE(key.Verify(BytesOf("raw"), sig, haNone, TScPaddingMode::pmPKCS1));
  // A PKCS #1 block with a short run of FF bytes is accepted when the rest matches.
  const TBytes hash = CipherFactory::CreateHash(haSHA1)->ComputeHash(data);
  TBytes shortRun = Hex("0001ffff00"
                        "3021300906052b0e03021a05000414");
  TBytes full(shortRun.Length() + hash.Length());
  std::copy(shortRun.begin(), shortRun.end(), full.begin());
  std::copy(hash.begin(), hash.end(), full.begin() + shortRun.Length());
  EXPECT_TRUE(key.EMSAPSSVerify(hash, full, haSHA1, TScPaddingMode::pmPKCS1));
  // An FE inside the FF run is a padding error, which raises seIPCorruptData rather than returning
  // false.
  full[2] = 0xFE;
  EXPECT_EQ(ScErrorCodeOf([&] { key.EMSAPSSVerify(hash, full, haSHA1, TScPaddingMode::pmPKCS1); }),
            seIPCorruptData);
  // PSS: a wrong trailer is a failed check, a short block an error.
  TBytes pss;
  // The encoded PSS block is 128 bytes, so offset 127 below is its last byte.
  key.EMSAPSSEncode(pss, hash, haSHA1, TScPaddingMode::pmPSS);
  EXPECT_TRUE(key.EMSAPSSVerify(hash, pss, haSHA1, TScPaddingMode::pmPSS));
  pss[127] = 0xBD;
  EXPECT_FALSE(key.EMSAPSSVerify(hash, pss, haSHA1, TScPaddingMode::pmPSS));
  EXPECT_EQ(ScErrorCodeOf([&] { key.EMSAPSSVerify(hash, TBytes(20), haSHA1, TScPaddingMode::pmPSS); }),
            seIPCorruptData);
  // Paddings that do not sign.
  EXPECT_EQ(ScErrorCodeOf([&] { key.Sign(sig, data, haSHA1, TScPaddingMode::pmOAEP); }),
            seImproperPaddingMode);
  EXPECT_EQ(ScErrorCodeOf([&] { key.Verify(data, sig, haSHA1, TScPaddingMode::pmNone); }),
            seImproperPaddingMode);
  // A signature of the wrong length, or at or above the modulus, never verifies.
  key.Sign(sig, data, haSHA2_256, TScPaddingMode::pmPKCS1);
  // The 129-byte copy holds the valid signature behind a leading zero byte, so its value is
  // unchanged and only its length differs.
  TBytes longer(129);
  std::copy(sig.begin(), sig.end(), longer.begin() + 1);
  EXPECT_FALSE(key.Verify(data, longer, haSHA2_256, TScPaddingMode::pmPKCS1));
}

TEST_F(RSAKeyTest, BlindingAcrossManyOperationsAndKeys) {
  // More operations than one blinding pair serves, then the same object with another key.
  TScKey key;
  // Operations and regeneration below run on this local object, starting from the shared key's
  // contents.
  key.Assign(Key1024);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 70; ++i) {
      TBytes msg{static_cast<uint8_t>(i), 1, 2}, ct, back;
      key.Encrypt(ct, msg, TScPaddingMode::pmPKCS2);
      key.Decrypt(back, ct, TScPaddingMode::pmPKCS2);
      ASSERT_TRUE(back.Equals(msg)) << i;
    }
    // The second round runs on a fresh 768-bit key; the key generated after that round is not
    // used.
    key.Generate(aaRSA, 768);
  }
}

TEST_F(RSAKeyTest, PublicOperationMatchesModPow) {
  const TBigInteger &n = *Key1024->RSAData().PublicModulus;
  // The exponents range from 1 and 3 up to 128 bits. The inputs include 0, 1, n − 1 and n itself,
  // for which ModPow gives 0, so the public operation must reduce its input and pad the result to
  // 128 bytes.
  for (const char *e : {"3", "11", "10001", "F0000000000000000000000000000001", "1"}) {
    TScKey pub;
    pub.RSAData().PublicModulus = std::make_unique<TBigInteger>(n);
    pub.RSAData().PublicExponent = std::make_unique<TBigInteger>(TBigInteger::CreateFromString(e, 16));
    pub.SetLoaded(aaRSA);
    for (const TBytes &input :
         {TBytes{0}, TBytes{1}, TBytes{2, 0, 0, 7}, n.SubtractInt(1).GetBytes(), n.GetBytes()}) {
      TBytes out;
      pub.RSAPublicOperation(out, input);
      EXPECT_EQ(ToHex(out), ToHex(TBigInteger::CreateFromBytes(input)
                                      .ModPow(*pub.RSAData().PublicExponent, n)
                                      .GetBytesOfLength(128)))
          << e;
    }
  }
}

TEST_F(RSAKeyTest, ThreadsShareOneKey) {
  // The item lock serialises the operations, the blinding pair included.
  std::vector<std::thread> threads;
  // Four threads each run 25 rounds, 100 in all, and a round counts only when its PSS signature
  // verifies and its OAEP plaintext comes back intact.
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const TBytes data{static_cast<uint8_t>(t), static_cast<uint8_t>(i)};
        TBytes sig, ct, back;
        Key1024->Sign(sig, data, haSHA2_256, TScPaddingMode::pmPSS);
        Key1024->Encrypt(ct, data, TScPaddingMode::pmOAEP);
        Key1024->Decrypt(back, ct, TScPaddingMode::pmOAEP);
        if (Key1024->Verify(data, sig, haSHA2_256, TScPaddingMode::pmPSS) && back.Equals(data))
          ++good;
      }
    });
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(good.load(), 100);
}

TEST_F(RSAKeyTest, PublicHalfAndWrongKinds) {
  TScKey pub;
  // Only the modulus and exponent are copied, so this key can encrypt and verify but not sign or
  // decrypt.
  pub.RSAData().PublicModulus = std::make_unique<TBigInteger>(*Key1024->RSAData().PublicModulus);
  pub.RSAData().PublicExponent = std::make_unique<TBigInteger>(*Key1024->RSAData().PublicExponent);
  pub.SetLoaded(aaRSA);
  TBytes sig, ct, back;
  EXPECT_EQ(ScErrorCodeOf([&] { pub.Sign(sig, TBytes{1}, haSHA1); }), seCannotSignData);
  pub.Encrypt(ct, TBytes{1, 2}, TScPaddingMode::pmOAEP);
  EXPECT_EQ(ScErrorCodeOf([&] { pub.Decrypt(back, ct, TScPaddingMode::pmOAEP); }), seCannotDecryptData);
  Key1024->Decrypt(back, ct, TScPaddingMode::pmOAEP);
  EXPECT_EQ(ToHex(back), "0102");
  Key1024->Sign(sig, TBytes{5}, haSHA2_256, TScPaddingMode::pmPSS);
  EXPECT_TRUE(pub.Verify(TBytes{5}, sig, haSHA2_256, TScPaddingMode::pmPSS));
  // An EC key refuses both encryption and decryption with the same code, and a key with nothing
  // loaded fails signing with seStorageNoSet.
  TScKey ec, empty;
  ec.GenerateEC(secp256r1);
  EXPECT_EQ(ScErrorCodeOf([&] { ec.Encrypt(ct, TBytes{1}); }), seECCannotEncrypt);
  EXPECT_EQ(ScErrorCodeOf([&] { ec.Decrypt(back, ct); }), seECCannotEncrypt);
  EXPECT_EQ(ScErrorCodeOf([&] { empty.Sign(sig, TBytes{1}, haSHA1); }), seStorageNoSet);
}

TEST_F(RSAKeyTest, ASignatureThatFailsItsOwnCheckSaysWhy) {
  // A CRT exponent that does not belong to the key gives a signature the public half refuses.
  TScKey broken;
  broken.Assign(Key1024);
  // Adding 2 to DP makes the CRT result wrong, so the signature fails the public-half check made
  // during signing.
  broken.RSAData().DP = std::make_unique<TBigInteger>(broken.RSAData().DP->AddInt(2));
  TBytes sig;
  const std::string message =
      ErrorMessageOf([&] { broken.Sign(sig, TBytes{1}, haSHA2_256, TScPaddingMode::pmPKCS1); });
  // The message must start with the signing prefix and contain no leftover '%', and sig must be
  // left empty.
  EXPECT_EQ(message.rfind("An error occurred when signing data: ", 0), 0u) << message;
  EXPECT_EQ(message.find('%'), std::string::npos) << message;
  EXPECT_TRUE(sig.empty());
}

TEST(RSAPrimitives, MGF1AndDigestInfo) {
  const TBytes seed = BytesOf("seed");
  TBytes mask;
  // A zero-length mask is empty. A 21-byte mask is SHA-1 of seed||00000000 (20 bytes) followed by
  // the first byte of SHA-1 of seed||00000001.
  TScKey::MGF1(mask, seed, 0, haSHA1);
  EXPECT_EQ(mask.Length(), 0u);
  TScKey::MGF1(mask, seed, 21, haSHA1);
  auto sha1 = CipherFactory::CreateHash(haSHA1);
  const TBytes h0 = sha1->ComputeHash(Hex(ToHex(seed) + "00000000"));
  const TBytes h1 = sha1->ComputeHash(Hex(ToHex(seed) + "00000001"));
  EXPECT_EQ(ToHex(mask), ToHex(h0) + ToHex(h1).substr(0, 2));
  const uint8_t *prefix;
  int32_t len;
  struct Case {
    TScHashAlgorithm Hash;
    int32_t Length;
    const char *OidTail;
  };
  // Each hash has a fixed prefix length, 0 for haNone; each non-empty prefix must contain the
  // given OID tail and end with a byte equal to the hash size.
  for (const Case &c :
       {Case{haNone, 0, ""}, Case{haSHA1, 15, "2b0e03021a"}, Case{haSHA2_256, 19, "0201"},
        Case{haSHA2_512, 19, "0203"}, Case{haSHA2_224, 19, "0204"}, Case{haSHA2_384, 19, "0202"},
        Case{haMD5, 18, "0205"}, Case{haMD4, 18, "0204"}, Case{haMD2, 18, "0202"}}) {
    TScKey::GetDigestInfoPrefix(c.Hash, prefix, len);
    EXPECT_EQ(len, c.Length);
    if (len > 0) {
      const std::string hex = ToHex(prefix, static_cast<size_t>(len));
      EXPECT_NE(hex.find(c.OidTail), std::string::npos) << hex;
      EXPECT_EQ(prefix[len - 1], CipherFactory::GetHashSize(c.Hash));
    }
  }
  // A value outside the listed algorithms raises seInvalidHashAlgorithm.
  EXPECT_EQ(
      ScErrorCodeOf([&] { TScKey::GetDigestInfoPrefix(static_cast<TScHashAlgorithm>(40), prefix, len); }),
      seInvalidHashAlgorithm);
}

TEST(DSAKey, SignaturesFollowTheHashAndQ) {
  EnsureRandom();
  TScKey key;
  // With SHA-1, this 1024-bit key gives 40-byte signatures, r and s of 20 bytes each.
  key.Generate(aaDSA, 1024);
  const TBytes data = BytesOf("dsa data");
  TBytes s1, s2;
  key.Sign(s1, data, haSHA1);
  key.Sign(s2, data, haSHA1);
  EXPECT_EQ(s1.Length(), 40u);
  // Two signatures of the same data must differ, yet both must verify.
  EXPECT_FALSE(s1.Equals(s2));
  EXPECT_TRUE(key.Verify(data, s1, haSHA1));
  EXPECT_TRUE(key.Verify(data, s2, haSHA1));
  // A longer hash is cut to Q's 160 bits; the halves are padded to the hash length.
  key.Sign(s1, data, haSHA2_256);
  EXPECT_EQ(s1.Length(), 64u);
  EXPECT_TRUE(key.Verify(data, s1, haSHA2_256));
  EXPECT_FALSE(key.Verify(BytesOf("other"), s1, haSHA2_256));
  // Here r = 1 sits at offset 3 and s is all zeros; the zero s has no inverse modulo Q, so Verify
  // raises seValueHasNoInverse instead of returning false.
  TBytes zeroS(40);
  zeroS[3] = 1;
  EXPECT_EQ(ScErrorCodeOf([&] { key.Verify(data, zeroS, haSHA1); }), seValueHasNoInverse);
}

TEST(ECKey, SignThroughTheCurve) {
  for (TScECName curve : {secp256r1, secp384r1, x25519}) {
    TScKey key;
    // Each curve's key is generated with phHash and signs with SHA-256, and one changed data byte
    // must fail verification.
    key.GenerateEC(curve, nullptr, phHash);
    TBytes sig;
    key.Sign(sig, BytesOf("ec data"), haSHA2_256);
    EXPECT_TRUE(key.Verify(BytesOf("ec data"), sig, haSHA2_256));
    EXPECT_FALSE(key.Verify(BytesOf("ec datA"), sig, haSHA2_256));
  }
}

} // namespace
} // namespace bigcommerce
