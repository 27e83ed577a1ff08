// The modes, IV and key handling of the cipher base, the authenticated mode with AES-GCM and
// ChaCha20-Poly1305, and RC4.
#include <gtest/gtest.h>

#include <functional>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_rijndael.h"
#include "crypto/hash_algorithm.h"
#include "crypto/stream_ciphers.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

std::string ErrorOf(const std::function<void()> &Action) {
  try {
    Action();
  } catch (const Exception &e) {
    return e.Message;
  }
  return "";
}

const char *Aes128Key = "2b7e151628aed2a6abf7158809cf4f3c";
const char *Sp800Plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                         "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

std::string Crypt(TSymmetricAlgorithm &c, bool Encrypt, const std::string &Hexdata) {
  TBytes d = Hex(Hexdata);
  if (Encrypt)
    c.EncryptInPlace(d.data(), static_cast<int>(d.Length()));
  else
    c.DecryptInPlace(d.data(), static_cast<int>(d.Length()));
  return ToHex(d);
}

TEST(CipherModes, Sp800_38aCbcAndCtr) {
  TCipher_Rijndael aes;
  aes.SetKey(Hex(Aes128Key));
  aes.SetIV(Hex("000102030405060708090a0b0c0d0e0f"));
  const std::string cbc = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                          "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
  // Two calls continue the chain.
  std::string part1 = Crypt(aes, true, std::string(Sp800Plain).substr(0, 64));
  EXPECT_EQ(part1 + Crypt(aes, true, std::string(Sp800Plain).substr(64)), cbc);
  aes.SetIV(Hex("000102030405060708090a0b0c0d0e0f"));
  EXPECT_EQ(Crypt(aes, false, cbc), Sp800Plain);

  aes.SetMode(cmCTR);
  aes.SetIV(Hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"));
  EXPECT_EQ(Crypt(aes, true, Sp800Plain), "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                                          "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee");
}

TEST(CipherModes, IVHandling) {
  // No IV and an IV set before the key both mean an all-zero IV.
  TCipher_Rijndael a, b, c;
  a.SetKey(Hex(Aes128Key));
  b.SetIV(Hex("ffffffffffffffffffffffffffffffff"));
  b.SetKey(Hex(Aes128Key));
  c.SetKey(Hex(Aes128Key));
  c.SetIV(Hex("00000000000000000000000000000000"));
  const std::string p = std::string(Sp800Plain).substr(0, 64);
  std::string expect = Crypt(c, true, p);
  EXPECT_EQ(Crypt(a, true, p), expect);
  EXPECT_EQ(Crypt(b, true, p), expect);

  // A short IV replaces only its own bytes.
  TCipher_Blowfish bf;
  bf.SetKey(Hex("0123456789abcdef"));
  bf.SetIV(Hex("1111111111111111"));
  bf.SetIV(Hex("2222222222"));
  EXPECT_EQ(ToHex(bf.GetIVBuffer(), 8), "2222222222111111");

  // An empty IV changes nothing; a zero count raises on a block cipher only.
  bf.SetIV(TBytes());
  EXPECT_EQ(ToHex(bf.GetIVBuffer(), 8), "2222222222111111");
  uint8_t none[1] = {0};
  EXPECT_EQ(ErrorOf([&] { bf.SetIVRange(none, 0, 0); }), "Invalid Initialization Vector");
  TBytes long9(9);
  EXPECT_EQ(ErrorOf([&] { bf.SetIV(long9); }), "Invalid Initialization Vector");
  TCipher_RC4 rc4;
  rc4.SetKey(Hex("0102030405"));
  EXPECT_EQ(ErrorOf([&] { rc4.SetIVRange(none, 0, 0); }), "");
  EXPECT_EQ(ErrorOf([&] { rc4.SetIV(TBytes(33)); }), "Invalid Initialization Vector");
}

TEST(CipherModes, PartialBlocksAndCounters) {
  // CBC with a 4-byte tail: the tail is XORed with the encryption of the last ciphertext block.
  TCipher_Rijndael aes;
  aes.SetKey(Hex(Aes128Key));
  std::string p20 = std::string(Sp800Plain).substr(0, 40);
  std::string c20 = Crypt(aes, true, p20);
  TCipher_Rijndael ecb;
  ecb.SetMode(cmECB);
  ecb.SetKey(Hex(Aes128Key));
  std::string first = Crypt(ecb, true, p20.substr(0, 32));
  EXPECT_EQ(c20.substr(0, 32), first);
  TBytes mask = Hex(Crypt(ecb, true, first)), tail = Hex(p20.substr(32));
  for (int i = 0; i < 4; ++i)
    tail[i] ^= mask[i];
  EXPECT_EQ(c20.substr(32), ToHex(tail));
  aes.SetIV(Hex("00000000000000000000000000000000"));
  EXPECT_EQ(Crypt(aes, false, c20), p20);

  // CTR discards the rest of a keystream block at the end of each call.
  TCipher_Rijndael ctr;
  ctr.SetMode(cmCTR);
  ctr.SetKey(Hex(Aes128Key));
  std::string once = Crypt(ctr, true, std::string(40, '0'));
  ctr.SetIV(Hex("00000000000000000000000000000000"));
  std::string twice = Crypt(ctr, true, std::string(20, '0'));
  twice += Crypt(ctr, true, std::string(20, '0'));
  EXPECT_EQ(once.substr(0, 20), twice.substr(0, 20));
  EXPECT_NE(once.substr(20), twice.substr(20));

  // Counter and nonce steps.
  ctr.SetIV(Hex("ffffffffffffffffffffffffffffffff"));
  ctr.IncrementCounter();
  EXPECT_EQ(ToHex(ctr.GetIVBuffer(), 16), "00000000000000000000000000000000");
  ctr.SetIV(Hex("0102030affffffffffffffffeeeeeeee"));
  ctr.IncrementNonce();
  EXPECT_EQ(ToHex(ctr.GetIVBuffer(), 16), "0102030a0000000000000000eeeeeeee");

  // A block cipher's ECB tail round-trips: it is XORed with the encryption of the zero block.
  TCipher_Rijndael zero;
  zero.SetMode(cmECB);
  zero.SetKey(Hex(Aes128Key));
  std::string ecb20 = Crypt(zero, true, p20);
  std::string pad = Crypt(zero, true, std::string(32, '0'));
  TBytes t = Hex(p20.substr(32)), m = Hex(pad);
  for (int i = 0; i < 4; ++i)
    t[i] ^= m[i];
  EXPECT_EQ(ecb20.substr(32), ToHex(t));
  EXPECT_EQ(Crypt(zero, false, ecb20), p20);

  // Zero bytes change nothing in the plain modes.
  for (TCipherMode m : {cmECB, cmCBC, cmCTR}) {
    TCipher_Rijndael c;
    c.SetMode(m);
    c.SetKey(Hex(Aes128Key));
    c.EncryptInPlace(nullptr, 0);
    EXPECT_EQ(ToHex(c.GetIVBuffer(), 16), "00000000000000000000000000000000");
  }
}

TEST(CipherModes, Errors) {
  TCipher_Rijndael aes;
  EXPECT_EQ(ErrorOf([&] { aes.SetKey(TBytes(20)); }),
            "Length from Encryption key is invalid.\r\nKeysize for TCipher_Rijndael must be 16-32 bytes");
  EXPECT_EQ(aes.GetKeySize(), 20);
  uint8_t block[16] = {};
  EXPECT_EQ(ErrorOf([&] { aes.EncryptInPlace(block, 16); }),
            "TCipher_Rijndael is not initialized. Set Key first");
  EXPECT_EQ(ErrorOf([&] { aes.GetTag(); }), "GCM mode must be used");
  TCipher_3DES des;
  EXPECT_EQ(ErrorOf([&] { des.SetMode(cmGCM); }),
            "GCM supports only symmetric block ciphers whose block size is 128 bits");
  EXPECT_EQ(des.GetMode(), cmCBC);
  TBytes empty;
  EXPECT_EQ(ErrorOf([&] { des.CreateEncryptor()->TransformBlock(empty, 0, 0); }),
            "TCipher_3DES is not initialized. Set Key first");
  EXPECT_TRUE(aes.IsLegalKeySize(192));
  EXPECT_FALSE(aes.IsLegalKeySize(160));
}

TEST(CipherModes, ClassReferencesAndInterfaces) {
  // The class reference's virtual constructor makes an unkeyed object of that class.
  auto cipher = NewSymmetricAlgorithm(TCipher_3DES::ClassInfo());
  EXPECT_STREQ(cipher->ClassName(), "TCipher_3DES");
  EXPECT_TRUE(cipher->InheritsFrom(TCipher_1DES::ClassInfo()));
  EXPECT_FALSE(cipher->GetKeyIsSet());
  EXPECT_EQ(cipher->GetKeySize(), 24);
  EXPECT_FALSE(TCipher_BlowfishLE::ClassInfo()->InheritsFrom(TCipher_Blowfish::ClassInfo()));
  EXPECT_THROW(NewSymmetricAlgorithm(THash_SHA1::ClassInfo()), EInvalidCast);

  // An object held only through its interface is freed with the last reference.
  auto *aes = new TCipher_Rijndael();
  {
    TInterfacePtr<ICryptoTransform> enc(aes->CreateEncryptor());
    TInterfacePtr<ICryptoTransform> again = enc;
    EXPECT_EQ(aes->RefCount(), 2);
  }
  // (aes is gone here; the sanitizer build reports a leak or a double free otherwise)
}

TEST(CipherModes, TransformInterface) {
  TCipher_Rijndael aes;
  aes.SetKey(Hex(Aes128Key));
  TBytes data = Hex(Sp800Plain), out(64);
  EXPECT_NE(ErrorOf([&] { aes.TransformBlock(data, 0, 16); }), "");
  ICryptoTransform *enc = aes.CreateEncryptor();
  EXPECT_EQ(enc->TransformBlockTo(data, 0, 64, out, 0), 64);
  ICryptoTransform *dec = aes.CreateDecryptor();
  aes.SetIVRange(TBytes(16), 0, 16);
  dec->TransformBlock(out, 0, 64);
  EXPECT_TRUE(out.Equals(data));
}

// AES-GCM test cases published with the GCM algorithm by McGrew and Viega (test cases 1 to 6, 13, 14).
TEST(AuthenticatedModes, AesGcmVectors) {
  ForEachImplementation([&] {
    const std::string K = "feffe9928665731c6d6a8f9467308308";
    const std::string P = "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
                          "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255";
    const std::string A = "feedfacedeadbeeffeedfacedeadbeefabaddad2";
    struct Case {
      std::string key, iv, plain, aad, cipher, tag;
    };
    const Case cases[] = {
        {std::string(32, '0'), std::string(24, '0'), "", "", "", "58e2fccefa7e3061367f1d57a4e7455a"},
        {std::string(32, '0'), std::string(24, '0'), std::string(32, '0'), "",
         "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
        {K, "cafebabefacedbaddecaf888", P, "",
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
         "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
         "4d5c2af327cd64a62cf35abd2ba6fab4"},
        {K, "cafebabefacedbaddecaf888", P.substr(0, 120), A,
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
         "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091",
         "5bc94fbc3221a5db94fae95ae7121a47"},
        {K, "cafebabefacedbad", P.substr(0, 120), A,
         "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c7423"
         "73806900e49f24b22b097544d4896b424989b5e1ebac0f07c23f4598",
         "3612d2e79e3b0785561be14aaca2fccb"},
        {K,
         "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728"
         "c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a57a637b39b",
         P.substr(0, 120), A,
         "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca7"
         "01e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417034c34aee5",
         "619cc5aefffe0bfa462af43c1699d050"},
        {std::string(64, '0'), std::string(24, '0'), "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {std::string(64, '0'), std::string(24, '0'), std::string(32, '0'), "",
         "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    };
    for (const Case &c : cases) {
      TCipher_Rijndael aes;
      aes.SetMode(cmGCM);
      aes.SetKey(Hex(c.key));
      aes.SetIV(Hex(c.iv));
      aes.SetAAD(Hex(c.aad));
      EXPECT_EQ(Crypt(aes, true, c.plain), c.cipher) << c.iv;
      EXPECT_EQ(ToHex(aes.GetTag()), c.tag) << c.iv;
      // The same object takes the next message from the same IV.
      TBytes tag = Hex(c.tag);
      aes.SetTag(tag.data(), 0, 16);
      EXPECT_EQ(Crypt(aes, false, c.cipher), c.plain);
      TBytes ct = Hex(c.cipher);
      EXPECT_EQ(ToHex(aes.ComputeTag(ct.data(), 0, static_cast<int>(ct.Length()))), c.tag);
    }
  });
}

// Every message length from 0 to 300 bytes, and lengths on both sides of the larger block groups of the
// accelerated paths (16 AES blocks, 4, 8 and 16 ChaCha20 blocks) with odd tails, with associated data,
// against Python's cryptography package: AES-128/192/256-GCM and ChaCha20-Poly1305 on every tier.
TEST(AuthenticatedModes, AgreeWithPythonForEveryLength) {
  if (!PythonHasCryptography())
    GTEST_SKIP() << "Python's cryptography package is not installed";
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; ++n)
    lengths.push_back(n);
  for (size_t n : {383, 511, 512, 513, 639, 767, 1023, 1024, 1025, 1087, 2049, 4103})
    lengths.push_back(n);
  std::string script = "from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305\n"
                       "def msg(n, s): return bytes((i * 7 + s) & 255 for i in range(n))\n"
                       "for n in [";
  for (size_t n : lengths)
    script += std::to_string(n) + ",";
  script += "]:\n"
            " for alg, kl in ((AESGCM, 16), (AESGCM, 24), (AESGCM, 32), (ChaCha20Poly1305, 32)):\n"
            "  print(alg(msg(kl, 1)).encrypt(msg(12, 2), msg(n, 3), msg(n % 37 + 1, 4)).hex())\n";
  std::vector<std::string> expected = Lines(RunPython(script));
  ASSERT_EQ(expected.size(), lengths.size() * 4);
  auto msg = [](size_t n, int s) {
    TBytes b(n);
    for (size_t i = 0; i < n; ++i)
      b[i] = static_cast<uint8_t>(i * 7 + s);
    return b;
  };
  ForEachImplementation([&] {
    size_t k = 0;
    for (size_t n : lengths)
      for (int alg = 0; alg < 4; ++alg, ++k) {
        auto c = NewSymmetricAlgorithm(alg < 3 ? TCipher_Rijndael::ClassInfo()
                                               : TCipher_Chacha20Poly1305::ClassInfo());
        c->SetMode(cmGCM);
        c->SetKey(msg(alg == 0 ? 16 : alg == 1 ? 24 : 32, 1));
        c->SetIV(msg(12, 2));
        c->SetAAD(msg(n % 37 + 1, 4));
        TBytes data = msg(n, 3);
        c->EncryptInPlace(data.data(), static_cast<int>(n));
        ASSERT_EQ(ToHex(data) + ToHex(c->GetTag()), expected[k]) << n << " " << alg;
        c->SetTag(c->GetTag(), 0, 16);
        c->DecryptInPlace(data.data(), static_cast<int>(n));
        ASSERT_TRUE(data.Equals(msg(n, 3)));
      }
  });
}

// AES-128/192/256-CBC over 1 to 40 and 257 blocks against Python's cryptography package, in one call and
// split in two calls that carry the chain across.
TEST(CipherModes, AesCbcAgreesWithPythonAcrossBlockGroups) {
  if (!PythonHasCryptography())
    GTEST_SKIP() << "Python's cryptography package is not installed";
  std::vector<int> blocks;
  for (int b = 1; b <= 40; ++b)
    blocks.push_back(b);
  blocks.push_back(257);
  std::string script = "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
                       "def msg(n, s): return bytes((i * 29 + s) & 255 for i in range(n))\n"
                       "for b in [";
  for (int b : blocks)
    script += std::to_string(b) + ",";
  script += "]:\n"
            " for kl in (16, 24, 32):\n"
            "  e = Cipher(algorithms.AES(msg(kl, 1)), modes.CBC(msg(16, 2))).encryptor()\n"
            "  print((e.update(msg(16 * b, 3)) + e.finalize()).hex())\n";
  std::vector<std::string> expected = Lines(RunPython(script));
  ASSERT_EQ(expected.size(), blocks.size() * 3);
  auto msg = [](size_t n, int s) {
    TBytes b(n);
    for (size_t i = 0; i < n; ++i)
      b[i] = static_cast<uint8_t>(i * 29 + s);
    return b;
  };
  ForEachImplementation([&] {
    size_t k = 0;
    for (int b : blocks)
      for (int kl : {16, 24, 32}) {
        const int n = 16 * b, first = 16 * (b / 2 + 1) > n ? n : 16 * (b / 2 + 1);
        TCipher_Rijndael c;
        c.SetKey(msg(kl, 1));
        c.SetIV(msg(16, 2));
        TBytes data = msg(n, 3);
        c.EncryptInPlace(data.data(), first);
        c.EncryptInPlace(data.data() + first, n - first);
        ASSERT_EQ(ToHex(data), expected[k++]) << b << " " << kl;
        c.Reset();
        c.DecryptInPlace(data.data(), n);
        ASSERT_TRUE(data.Equals(msg(n, 3))) << b << " " << kl;
        c.Reset();
        c.EncryptInPlace(data.data(), n);
        c.Reset();
        c.DecryptInPlace(data.data(), first);
        c.DecryptInPlace(data.data() + first, n - first);
        ASSERT_TRUE(data.Equals(msg(n, 3))) << b << " " << kl << " split";
      }
  });
}

// Also at the lengths where decryption makes keystream ahead of the tag check (more than 128 bytes).
TEST(AuthenticatedModes, FailedTagLeavesCiphertext) {
  ForEachImplementation([&] {
    for (bool chacha : {false, true}) {
      for (int n : {64, 129, 512, 700, 1024, 1100}) {
        std::unique_ptr<TSymmetricAlgorithm> c = NewSymmetricAlgorithm(
            chacha ? TCipher_Chacha20Poly1305::ClassInfo() : TCipher_Rijndael::ClassInfo());
        c->SetMode(cmGCM);
        c->SetKey(TBytes(32));
        c->SetIV(TBytes(12));
        c->SetAAD(Hex("0102"));
        TBytes plain(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
          plain[i] = static_cast<uint8_t>(i * 7 + 1);
        TBytes data = plain.Copy();
        c->EncryptInPlace(data.data(), n);
        TBytes tag = c->GetTag(), sent = data.Copy();
        // A flipped ciphertext bit (first or last byte), and a truncated tag, are all refused without
        // deciphering anything.
        for (int at : {0, n - 1}) {
          data[at] ^= 1;
          c->SetTag(tag.data(), 0, 16);
          EXPECT_EQ(ErrorOf([&] { c->DecryptInPlace(data.data(), n); }), "Encrypted data is corrupt") << n;
          data[at] ^= 1;
          EXPECT_TRUE(data.Equals(sent)) << n;
        }
        c->SetTag(tag.data(), 0, 12);
        EXPECT_EQ(ErrorOf([&] { c->DecryptInPlace(data.data(), n); }), "Encrypted data is corrupt") << n;
        EXPECT_TRUE(data.Equals(sent)) << n;
        // After the refusals the object opens the genuine message (no new IV needed), and ends where
        // encryption ended.
        c->SetTag(tag.data(), 0, 16);
        c->DecryptInPlace(data.data(), n);
        EXPECT_TRUE(data.Equals(plain)) << n;
        const std::string afterDecrypt = ToHex(c->GetIVBuffer(), c->GetBlockSize());
        c->EncryptInPlace(data.data(), n);
        EXPECT_EQ(ToHex(c->GetIVBuffer(), c->GetBlockSize()), afterDecrypt) << n;
      }
    }
  });
}

// The arrays of a message (associated data, expected tag, the tag handed out) are reused from one
// message to the next only where nobody else can see them: a tag a caller keeps, or an array the
// caller passed in, never changes afterwards, and each message is computed from its own inputs (a
// fresh object, which reuses nothing, is the reference).
TEST(AuthenticatedModes, PerMessageArraysStayPrivate) {
  for (bool chacha : {false, true}) {
    auto make = [&] {
      std::unique_ptr<TSymmetricAlgorithm> c = NewSymmetricAlgorithm(
          chacha ? TCipher_Chacha20Poly1305::ClassInfo() : TCipher_Rijndael::ClassInfo());
      c->SetMode(cmGCM);
      c->SetKey(Hex(std::string(62, '4') + "01"));
      return c;
    };
    auto freshTag = [&](const std::string &Aad, const std::string &Plain) {
      auto c = make();
      c->SetIV(TBytes(12));
      c->SetAAD(Hex(Aad));
      TBytes d = Hex(Plain);
      c->EncryptInPlace(d.data(), static_cast<int>(d.Length()));
      return ToHex(c->GetTag());
    };
    auto c = make();
    auto encrypt = [&](const std::string &Plain) {
      c->SetIV(TBytes(12));
      TBytes d = Hex(Plain);
      c->EncryptInPlace(d.data(), static_cast<int>(d.Length()));
      return d;
    };
    // Associated data of the same length twice, the caller's array changed after it was passed.
    TBytes aad = Hex("0a0b0c0d");
    c->SetAAD(aad);
    aad[0] = 0xff;
    encrypt(Sp800Plain);
    TBytes kept = c->GetTag();
    const std::string first = ToHex(kept);
    EXPECT_EQ(first, freshTag("0a0b0c0d", Sp800Plain)) << chacha;
    c->SetAADRange(Hex("00112233445566").data(), 2, 4);
    encrypt(Sp800Plain);
    EXPECT_EQ(ToHex(c->GetTag()), freshTag("22334455", Sp800Plain)) << chacha;
    EXPECT_EQ(ToHex(kept), first) << chacha; // the caller's tag of the first message
    // A tag let go of and one written into by the caller: the next GetTag is still right.
    TBytes scribbled = c->GetTag();
    const std::string second = ToHex(scribbled);
    scribbled[0] ^= 0x55;
    scribbled = TBytes();
    EXPECT_EQ(ToHex(c->GetTag()), second) << chacha;
    EXPECT_EQ(ToHex(c->ComputeTag(encrypt(Sp800Plain), 0, 64)), second) << chacha;
    // A new key wipes the object's own arrays, not a tag the caller holds.
    TBytes held = c->GetTag();
    c->SetKey(TBytes(32));
    EXPECT_EQ(ToHex(held), second) << chacha;
    // The expected tag of one message is replaced by the next one's, also at the same length.
    c->SetKey(Hex(std::string(62, '4') + "01"));
    c->SetAAD(Hex("0a0b0c0d"));
    TBytes sealed = encrypt(Sp800Plain);
    TBytes wrong = Hex(first);
    wrong[15] ^= 1;
    for (const TBytes &expected : {Hex(first), wrong, Hex(first)}) {
      c->SetIV(TBytes(12));
      c->SetTag(expected, 0, 16);
      TBytes d = sealed.Copy();
      const bool good = expected.Equals(Hex(first));
      EXPECT_EQ(ErrorOf([&] { c->DecryptInPlace(d.data(), 64); }), good ? "" : "Encrypted data is corrupt")
          << chacha;
      EXPECT_EQ(ToHex(d), good ? std::string(Sp800Plain) : ToHex(sealed)) << chacha;
    }
    // Empty associated data after some.
    c->SetAAD(TBytes());
    encrypt(Sp800Plain);
    EXPECT_EQ(ToHex(c->GetTag()), freshTag("", Sp800Plain)) << chacha;
  }
}

// Lengths of 2^29 bytes and more enter the length block as full 64-bit bit counts.
TEST(AuthenticatedModes, AesGcmLongAssociatedData) {
  if (!PythonHasCryptography())
    GTEST_SKIP() << "Python's cryptography package is not installed";
  const size_t n = size_t(1) << 29;
  TBytes aad(n);
  TCipher_Rijndael aes;
  aes.SetMode(cmGCM);
  aes.SetKey(TBytes(16));
  aes.SetIV(TBytes(12));
  aes.SetAAD(aad);
  uint8_t none = 0;
  aes.EncryptInPlace(&none, 0);
  std::string tag = ToHex(aes.GetTag());
  std::string expected =
      RunPython("from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                "print(AESGCM(bytes(16)).encrypt(bytes(12), b'', bytes(1 << 29)).hex())\n");
  EXPECT_EQ(tag + "\n", expected);
}

TEST(AuthenticatedModes, ChaCha20Poly1305) {
  // RFC 8439 2.3.2: the block function with counter 1.
  TCipher_Chacha20Poly1305 ch;
  ch.SetMode(cmCTR);
  TBytes key(32);
  for (int i = 0; i < 32; ++i)
    key[i] = static_cast<uint8_t>(i);
  ch.SetKey(key);
  ch.SetIV(Hex("000000090000004a00000000"));
  ch.IncrementCounter();
  EXPECT_EQ(Crypt(ch, true, std::string(128, '0')),
            "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
            "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");

  // RFC 8439 2.8.2: AEAD with associated data.
  const std::string plain =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
      "future, sunscreen would be it.";
  TCipher_Chacha20Poly1305 aead;
  aead.SetMode(cmGCM);
  TBytes k2(32);
  for (int i = 0; i < 32; ++i)
    k2[i] = static_cast<uint8_t>(0x80 + i);
  aead.SetKey(k2);
  aead.SetIV(Hex("070000004041424344454647"));
  aead.SetAAD(Hex("50515253c0c1c2c3c4c5c6c7"));
  TBytes data = BytesOf(plain);
  aead.EncryptInPlace(data.data(), static_cast<int>(data.Length()));
  EXPECT_EQ(ToHex(data).substr(0, 32), "d31a8d34648e60db7b86afbc53ef7ec2");
  EXPECT_EQ(ToHex(aead.GetTag()), "1ae10b594f09e26a7e902ecbd0600691");
  EXPECT_EQ(ToHex(aead.ComputeTag(data.data(), 0, static_cast<int>(data.Length()))),
            "1ae10b594f09e26a7e902ecbd0600691");
  if (PythonHasCryptography()) { // the whole ciphertext, where the optional oracle is installed
    std::string full = RunPython("from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
                                 "print(ChaCha20Poly1305(bytes(range(0x80, 0xa0))).encrypt(bytes.fromhex("
                                 "'070000004041424344454647'), b\"" +
                                 plain +
                                 "\", bytes.fromhex("
                                 "'50515253c0c1c2c3c4c5c6c7'))[:-16].hex())\n");
    EXPECT_EQ(ToHex(data) + "\n", full);
  }

  // With empty associated data the tag is Poly1305 over the zero-padded ciphertext alone: for the
  // empty message that leaves s, bytes 16 to 31 of the block-0 keystream.
  aead.SetAAD(TBytes());
  uint8_t none = 0;
  aead.EncryptInPlace(&none, 0);
  TCipher_Chacha20Poly1305 ks;
  ks.SetMode(cmCTR);
  ks.SetKey(k2);
  ks.SetIV(Hex("070000004041424344454647"));
  EXPECT_EQ(ToHex(aead.GetTag()), Crypt(ks, true, std::string(64, '0')).substr(32, 32));

  // The block counter wraps without touching the nonce; 16-byte IVs use their first 12 bytes.
  ch.SetIV(Hex("000102030405060708090a0b0c0d0e0f"));
  EXPECT_EQ(ToHex(ch.GetIVBuffer() + 48, 16), "00000000000102030405060708090a0b");
  for (int i = 0; i < 3; ++i)
    ch.IncrementCounter();
  uint8_t ff[4] = {0xff, 0xff, 0xff, 0xff};
  std::memcpy(const_cast<uint8_t *>(ch.GetIVBuffer()) + 48, ff, 4);
  ch.IncrementCounter();
  EXPECT_EQ(ToHex(ch.GetIVBuffer() + 48, 16), "00000000000102030405060708090a0b");
  EXPECT_EQ(ErrorOf([&] { ch.SetIV(TBytes(11)); }), "Invalid Initialization Vector");
}

// Without associated data, over lengths on both sides of the sixteen-block groups that also make the
// message's one-time key, on every tier: the ciphertext against Python's ChaCha20-Poly1305 and the tag
// against its Poly1305 over the zero-padded ciphertext alone; ComputeTag and decryption agree.
TEST(AuthenticatedModes, ChaCha20Poly1305WithoutAssociatedData) {
  if (!PythonHasCryptography())
    GTEST_SKIP() << "Python's cryptography package is not installed";
  const std::vector<size_t> lengths = {0, 15, 255, 1023, 1024, 1025, 1040, 2048, 2061, 4160};
  std::string script = "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
                       "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms\n"
                       "from cryptography.hazmat.primitives.poly1305 import Poly1305\n"
                       "def msg(n, s): return bytes((i * 13 + s) & 255 for i in range(n))\n"
                       "key, nonce = msg(32, 5), msg(12, 6)\n"
                       "otk = Cipher(algorithms.ChaCha20(key, bytes(4) + nonce), None).encryptor().update(bytes(32))\n"
                       "for n in [";
  for (size_t n : lengths)
    script += std::to_string(n) + ",";
  script += "]:\n"
            " ct = ChaCha20Poly1305(key).encrypt(nonce, msg(n, 7), None)[:-16]\n"
            " print(ct.hex() + Poly1305.generate_tag(otk, ct + bytes(-n % 16)).hex())\n";
  const std::vector<std::string> expected = Lines(RunPython(script));
  ASSERT_EQ(expected.size(), lengths.size());
  auto msg = [](size_t n, int s) {
    TBytes b(n);
    for (size_t i = 0; i < n; ++i)
      b[i] = static_cast<uint8_t>(i * 13 + s);
    return b;
  };
  ForEachImplementation([&] {
    TCipher_Chacha20Poly1305 c;
    c.SetMode(cmGCM);
    c.SetKey(msg(32, 5));
    for (size_t k = 0; k < lengths.size(); ++k) {
      const size_t n = lengths[k];
      TBytes data = msg(n, 7);
      uint8_t none = 0;
      uint8_t *p = n ? data.data() : &none;
      c.SetIV(msg(12, 6));
      c.EncryptInPlace(p, static_cast<int>(n));
      const TBytes tag = c.GetTag();
      ASSERT_EQ(ToHex(p, n) + ToHex(tag), expected[k]) << n;
      c.SetIV(msg(12, 6));
      ASSERT_EQ(ToHex(c.ComputeTag(p, 0, static_cast<int>(n))), ToHex(tag)) << n;
      c.SetIV(msg(12, 6));
      c.SetTag(tag, 0, 16);
      c.DecryptInPlace(p, static_cast<int>(n));
      ASSERT_EQ(ToHex(p, n), ToHex(msg(n, 7))) << n;
    }
  });
}

TEST(StreamCiphers, RC4) {
  // RFC 6229, 40-bit key 0102030405, keystream bytes 0 to 31.
  const std::string stream = "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919";
  TCipher_RC4 rc4;
  rc4.SetMode(cmECB);
  rc4.SetKey(Hex("0102030405"));
  std::string split = Crypt(rc4, true, std::string(20, '0'));
  EXPECT_EQ(split + Crypt(rc4, true, std::string(44, '0')), stream);
  rc4.Reset();
  EXPECT_EQ(Crypt(rc4, true, std::string(64, '0')), stream);
  EXPECT_EQ(rc4.GetTransformBlockSize(), 1);
  // Encrypt-and-reset gives every call the same keystream.
  TBytes a(8), b(8);
  rc4.Reset();
  rc4.EncryptAndReset(a.data(), 8);
  rc4.EncryptAndReset(b.data(), 8);
  EXPECT_EQ(ToHex(a), stream.substr(0, 16));
  EXPECT_TRUE(a.Equals(b));
}

} // namespace
} // namespace bigcommerce
