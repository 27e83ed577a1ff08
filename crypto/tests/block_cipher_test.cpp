// Block ciphers against published known answers and against Python's cryptography package.
#include <gtest/gtest.h>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_rijndael.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Runs one ECB round trip: sets mode and key, encrypts the hex plaintext in place, keeps the
// ciphertext hex, then decrypts the same buffer and expects the original hex back. Every
// known-answer case therefore also checks decryption, and the caller compares the returned
// ciphertext hex.
std::string EcbEncrypt(TSymmetricAlgorithm &c, const std::string &KeyHex, const std::string &PlainHex) {
  // ECB keeps blocks independent, so a multi-block plaintext such as the two-block AES-128 case
  // compares block by block with no IV.
  c.SetMode(cmECB);
  c.SetKey(Hex(KeyHex));
  TBytes data = Hex(PlainHex);
  // The length is narrowed to int for the cipher's interface; every plaintext passed here is a
  // whole number of blocks.
  c.EncryptInPlace(data.data(), static_cast<int>(data.Length()));
  std::string result = ToHex(data);
  c.DecryptInPlace(data.data(), static_cast<int>(data.Length()));
  // The round trip is compared with the caller's string, and the expected ciphertexts are compared
  // with ToHex's output, so hex arguments must be lowercase to match.
  EXPECT_EQ(ToHex(data), PlainHex) << c.ClassName();
  return result;
}

// Each row pairs a cipher class with a key, a plaintext and the expected ciphertext; the whole
// table is checked once for each pass of ForEachImplementation.
TEST(BlockCipher, KnownAnswers) {
  ForEachImplementation([&] {
    struct Case {
      TSymmetricAlgorithmClass cls;
      const char *key, *plain, *cipher;
    };
    // The CAST-128 rows use 16-, 10- and 5-byte keys, and the RC2 row relies on a fresh object
    // taking its effective key length from the key's length.
    const Case cases[] = {
        // FIPS 197 appendix C
        {TCipher_Rijndael::ClassInfo(), "000102030405060708090a0b0c0d0e0f",
         "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {TCipher_Rijndael::ClassInfo(), "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {TCipher_Rijndael::ClassInfo(), "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
        // SP 800-38A F.1.1 (ECB-AES128)
        {TCipher_Rijndael::ClassInfo(), "2b7e151628aed2a6abf7158809cf4f3c",
         "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf"},
        // DES known answers
        {TCipher_1DES::ClassInfo(), "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {TCipher_1DES::ClassInfo(), "0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        // Blowfish published test data
        {TCipher_Blowfish::ClassInfo(), "0000000000000000", "0000000000000000", "4ef997456198dd78"},
        {TCipher_Blowfish::ClassInfo(), "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
        {TCipher_Blowfish::ClassInfo(), "3000000000000000", "1000000000000001", "7d856f9a613063f2"},
        {TCipher_Blowfish::ClassInfo(), "0123456789abcdef", "1111111111111111", "61f9c3802281b096"},
        // RFC 2144 B.1 with 128-, 80- and 40-bit keys
        {TCipher_Cast128::ClassInfo(), "0123456712345678234567893456789a", "0123456789abcdef",
         "238b4fe5847e44b2"},
        {TCipher_Cast128::ClassInfo(), "01234567123456782345", "0123456789abcdef", "eb6a711a2c02271b"},
        {TCipher_Cast128::ClassInfo(), "0123456712", "0123456789abcdef", "7ac816d16e9b302e"},
        // RFC 2268 with the effective key length equal to the key length
        {TCipher_RC2::ClassInfo(), "88bca90e90875a7f0f79c384627bafb2", "0000000000000000",
         "2269552ab0f85ca6"},
    };
    for (const Case &c : cases) {
      // A new object for each row, so no key or effective-length state carries over from one row
      // to the next.
      auto cipher = NewSymmetricAlgorithm(c.cls);
      // Failures name the class and the key, since several rows share a class.
      EXPECT_EQ(EcbEncrypt(*cipher, c.key, c.plain), c.cipher) << cipher->ClassName() << " " << c.key;
    }
  });
}

// EffectiveKeyBits is written before EcbEncrypt calls SetKey, so the key schedule uses that value
// instead of one derived from the key length; the rows include a 1-byte key with 64 effective bits
// and a 33-byte key with 129.
TEST(BlockCipher, RC2EffectiveKeyLength) {
  struct Case {
    int bits;
    const char *key, *plain, *cipher;
  };
  const Case cases[] = {
      {63, "0000000000000000", "0000000000000000", "ebb773f993278eff"},
      {64, "ffffffffffffffff", "ffffffffffffffff", "278b27e42e2f0d49"},
      {64, "3000000000000000", "1000000000000001", "30649edf9be7d2c2"},
      {64, "88", "0000000000000000", "61a8a244adacccf0"},
      {64, "88bca90e90875a", "0000000000000000", "6ccf4308974c267f"},
      {64, "88bca90e90875a7f0f79c384627bafb2", "0000000000000000", "1a807d272bbe5db1"},
      {129, "88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", "0000000000000000",
       "5b78d3a43dfff1f1"},
  };
  for (const Case &c : cases) {
    // A new object for each row, because a key set earlier fixes the effective length, as the last
    // check shows.
    TCipher_RC2 rc2;
    rc2.EffectiveKeyBits = c.bits;
    EXPECT_EQ(EcbEncrypt(rc2, c.key, c.plain), c.cipher) << c.key;
  }
  // The first key fixes the effective length for later keys of the object.
  TCipher_RC2 rc2;
  // A 5-byte key fixes the effective length at 5 × 8 = 40 bits.
  rc2.SetKey(Hex("0102030405"));
  rc2.SetKey(Hex("88bca90e90875a7f0f79c384627bafb2"));
  // The 16-byte key set second leaves the length at 40 instead of raising it to 128.
  EXPECT_EQ(rc2.EffectiveKeyBits, 40);
}

// Checks properties that depend on key length or byte order rather than on a single published
// answer.
TEST(BlockCipher, RoundsAndKeyForms) {
  TCipher_Cast128 cast;
  cast.SetKey(Hex("01234567123456782345"));
  // A 10-byte CAST-128 key gives 12 rounds and an 11-byte key gives 16, so the round count
  // switches between those lengths and SetKey recomputes it on every call.
  EXPECT_EQ(cast.Rounds, 12);
  cast.SetKey(Hex("0123456712345678234567"));
  EXPECT_EQ(cast.Rounds, 16);

  // Two-key triple DES is three-key triple DES with K3 = K1.
  TCipher_3DES two, three;
  // Both objects are fresh, and the 24-byte key repeats its first 8 bytes as the third key; equal
  // ciphertexts show that the 16-byte form takes K3 from K1.
  EXPECT_EQ(EcbEncrypt(two, "0123456789abcdeffedcba9876543210", "0011223344556677"),
            EcbEncrypt(three, "0123456789abcdeffedcba98765432100123456789abcdef", "0011223344556677"));

  // The little-endian Blowfish is the big-endian one on byte-swapped halves.
  TCipher_Blowfish be;
  TCipher_BlowfishLE le;
  std::string b = EcbEncrypt(be, "0123456789abcdef", "0011223344556677");
  // This plaintext is "0011223344556677" with each 4-byte word reversed: 00112233 becomes 33221100
  // and 44556677 becomes 77665544.
  std::string l = EcbEncrypt(le, "0123456789abcdef", "3322110077665544");
  // The expected string reverses the bytes of each 4-byte word of the big-endian result: hex
  // offsets 6, 4, 2, 0 rebuild the first word and 14, 12, 10, 8 the second.
  EXPECT_EQ(l, b.substr(6, 2) + b.substr(4, 2) + b.substr(2, 2) + b.substr(0, 2) + b.substr(14, 2) +
                   b.substr(12, 2) + b.substr(10, 2) + b.substr(8, 2));
}

// Random keys, IVs and data in CBC mode against Python's cryptography package, covering every entry of
// the cipher tables rather than a few.
TEST(BlockCipher, AgreeWithPythonCryptography) {
  // Without the package the whole test is skipped rather than failed.
  if (!PythonHasCryptography())
    GTEST_SKIP() << "Python's cryptography package is not installed";
  // The script, the seed and the expected list are all built inside the lambda, so each
  // implementation regenerates the same inputs and runs Python once.
  ForEachImplementation([&] {
    struct Case {
      TSymmetricAlgorithmClass cls;
      const char *pyName;
      int keyBytes;
    };
    // 1DES is checked as TripleDES with an 8-byte key, which the script repeats three times so
    // that triple DES reduces to single DES. The smallest key lengths listed are 4 bytes for
    // Blowfish and 5 for CAST5.
    const Case cases[] = {
        {TCipher_Rijndael::ClassInfo(), "algorithms.AES", 16},
        {TCipher_Rijndael::ClassInfo(), "algorithms.AES", 24},
        {TCipher_Rijndael::ClassInfo(), "algorithms.AES", 32},
        {TCipher_3DES::ClassInfo(), "TripleDES", 24},
        {TCipher_3DES::ClassInfo(), "TripleDES", 16},
        {TCipher_1DES::ClassInfo(), "TripleDES", 8},
        {TCipher_Blowfish::ClassInfo(), "Blowfish", 4},
        {TCipher_Blowfish::ClassInfo(), "Blowfish", 16},
        {TCipher_Blowfish::ClassInfo(), "Blowfish", 56},
        {TCipher_Cast128::ClassInfo(), "CAST5", 5},
        {TCipher_Cast128::ClassInfo(), "CAST5", 10},
        {TCipher_Cast128::ClassInfo(), "CAST5", 16},
    };
    // The script tries the decrepit module first and falls back to the older location for the
    // legacy algorithms; run() prints one hex ciphertext line per call, in call order.
    std::string script =
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "try:\n from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES, Blowfish, CAST5\n"
        "except ImportError:\n from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES, "
        "Blowfish, CAST5\n"
        "def run(alg, k, iv, d):\n"
        " key = bytes.fromhex(k)\n"
        " if alg is TripleDES and len(key) == 8: key = key * 3\n"
        " e = Cipher(alg(key), modes.CBC(bytes.fromhex(iv))).encryptor()\n"
        " print((e.update(bytes.fromhex(d)) + e.finalize()).hex())\n";
    std::vector<std::string> expected;
    uint32_t seed = 12345;
    // A linear congruential step whose result keeps bits 16 to 23. From seed 12345 the state
    // becomes 3554416254, shifting right by 16 gives 54236, and its low byte makes 0xdc the first
    // byte.
    auto next = [&seed]() { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
    for (const Case &c : cases) {
      // Four random trials per row, each appending exactly one run() line to the script and one
      // entry to expected, in the same order.
      for (int round = 0; round < 4; ++round) {
        auto cipher = NewSymmetricAlgorithm(c.cls);
        // The data is 40 blocks long, so CBC chaining crosses many block boundaries; the IV length
        // follows the object's block size.
        TBytes key(c.keyBytes), iv(cipher->GetBlockSize()), data(cipher->GetBlockSize() * 40);
        for (auto &b : key)
          b = next();
        for (auto &b : iv)
          b = next();
        for (auto &b : data)
          b = next();
        // The call line is added before the local encryption, keeping script lines and expected
        // entries aligned by index.
        script += "run(" + std::string(c.pyName) + ", '" + ToHex(key) + "', '" + ToHex(iv) + "', '" +
                  ToHex(data) + "')\n";
        cipher->SetKey(key);
        cipher->SetIV(iv);
        TBytes out(data.Length());
        // Encrypt writes to a separate buffer, so data stays intact for the round-trip check that
        // follows.
        cipher->Encrypt(data.data(), out.data(), static_cast<int>(data.Length()));
        expected.push_back(ToHex(out));
        // The IV is set again so decryption starts from the same IV that encryption used, whatever
        // chaining state Encrypt left behind.
        cipher->SetIV(iv);
        cipher->DecryptInPlace(out.data(), static_cast<int>(out.Length()));
        EXPECT_TRUE(out.Equals(data)) << cipher->ClassName();
      }
    }
    std::vector<std::string> got = Lines(RunPython(script));
    // A count mismatch means Python stopped part-way or printed extra lines; asserting here keeps
    // the loop from indexing past either vector.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
      EXPECT_EQ(expected[i], got[i]) << "case " << i;
  });
}

// Random keys, IVs and 1 KiB messages in CBC mode against the openssl command line, for the key
// lengths its ciphers take (RC2 with the effective length equal to the key length).
TEST(BlockCipher, AgreeWithOpensslCommandLine) {
  struct Case {
    TSymmetricAlgorithmClass cls;
    const char *name;
    int keyBytes;
  };
  const Case cases[] = {
      {TCipher_Rijndael::ClassInfo(), "aes-128-cbc", 16}, {TCipher_Rijndael::ClassInfo(), "aes-192-cbc", 24},
      {TCipher_Rijndael::ClassInfo(), "aes-256-cbc", 32}, {TCipher_1DES::ClassInfo(), "des-cbc", 8},
      {TCipher_3DES::ClassInfo(), "des-ede-cbc", 16},     {TCipher_3DES::ClassInfo(), "des-ede3-cbc", 24},
      {TCipher_Blowfish::ClassInfo(), "bf-cbc", 16},      {TCipher_Cast128::ClassInfo(), "cast5-cbc", 16},
      {TCipher_RC2::ClassInfo(), "rc2-40-cbc", 5},        {TCipher_RC2::ClassInfo(), "rc2-64-cbc", 8},
      {TCipher_RC2::ClassInfo(), "rc2-cbc", 16},
  };
  // seed lives outside the lambda, so each implementation pass continues the sequence and gets
  // different keys, IVs and data.
  uint32_t seed = 99;
  auto next = [&seed]() { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  ForEachImplementation([&] {
    for (const Case &c : cases) {
      auto cipher = NewSymmetricAlgorithm(c.cls);
      TBytes key(c.keyBytes), iv(cipher->GetBlockSize());
      // 1024 bytes is a whole number of blocks for every cipher listed, which -nopad requires.
      std::string plain(1024, '\0');
      for (auto &b : key)
        b = next();
      for (auto &b : iv)
        b = next();
      for (auto &ch : plain)
        ch = static_cast<char>(next());
      cipher->SetKey(key);
      cipher->SetIV(iv);
      // The ciphertext is produced in a byte copy, leaving plain unchanged so it can be fed to
      // openssl's standard input.
      TBytes data = BytesOf(plain);
      cipher->EncryptInPlace(data.data(), static_cast<int>(data.Length()));
      // The legacy provider supplies DES, Blowfish, CAST5 and RC2, with default kept for AES; -K
      // and -iv take raw hex, so no password derivation takes place.
      std::string out = RunCommand("openssl enc -provider legacy -provider default -nopad -" +
                                       std::string(c.name) + " -K " + ToHex(key) + " -iv " + ToHex(iv),
                                   plain);
      // openssl's binary output is hex-encoded the same way as the local ciphertext before the
      // comparison.
      EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t *>(out.data()), out.size()), ToHex(data)) << c.name;
    }
  });
}

// A salt of the wrong length must throw and leave the object unkeyed; a salted expansion is then
// compared with an ordinary SetKey.
TEST(BlockCipher, BcryptExpansions) {
  TCipher_BlowfishLE bf;
  try {
    // The salt here is 6 bytes; the call must throw, and FAIL marks an exception that never came.
    bf.ExpandStateWithSalt(Hex("0102"), Hex("010203040506"));
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Invalid Initialization Vector");
  }
  // A rejected salt must not leave a half-set key behind.
  EXPECT_FALSE(bf.GetKeyIsSet());
  // The salted expansion with an all-zero salt equals the plain expansion of the initial state, i.e.
  // the ordinary key schedule.
  TCipher_BlowfishLE salted, keyed;
  salted.ExpandStateWithSalt(Hex("0123456789abcdef"), Hex("00000000"));
  EXPECT_TRUE(salted.GetKeyIsSet());
  keyed.SetKey(Hex("0123456789abcdef"));
  // Both objects are put in ECB so that the two blocks compare without any IV.
  salted.SetMode(cmECB);
  keyed.SetMode(cmECB);
  TBytes a = Hex("00112233445566778899aabbccddeeff"), b = a.Copy();
  salted.EncryptInPlace(a.data(), 16);
  keyed.EncryptInPlace(b.data(), 16);
  EXPECT_EQ(ToHex(a), ToHex(b));
}

// bcrypt's radix-64 text (its own alphabet, no padding).
std::string BcryptBase64(const uint8_t *Data, size_t Count) {
  // Index 0 is '.', 1 is '/', then come A–Z, a–z and 0–9, unlike the standard base64 order.
  static const char alphabet[] = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  // Each 3-byte group becomes a 24-bit value v, read 6 bits at a time from the top; missing
  // trailing bytes count as zero.
  for (size_t i = 0; i < Count; i += 3) {
    uint32_t v = uint32_t(Data[i]) << 16;
    if (i + 1 < Count)
      v |= uint32_t(Data[i + 1]) << 8;
    if (i + 2 < Count)
      v |= Data[i + 2];
    // A full group gives 4 characters and a trailing 1 or 2 bytes give 2 or 3, so 16 salt bytes
    // give 5 × 4 + 2 = 22 characters and 23 hash bytes give 7 × 4 + 3 = 31. A final byte 0xff
    // makes v 0xff0000, with indices 63 and 48, that is "9u".
    const size_t chars = Count - i >= 3 ? 4 : Count - i + 1;
    for (size_t c = 0; c < chars; ++c)
      out += alphabet[(v >> (18 - 6 * c)) & 63];
  }
  return out;
}

// The bcrypt password hash built from the two expansions, against the system's crypt(3) through
// Python: EksBlowfish setup with 2^cost rounds, then "OrpheanBeholderScryDoubt" encrypted 64 times.
TEST(BlockCipher, BcryptHashAgreesWithCrypt) {
  const std::string password = "correct horse";
  uint8_t salt[16];
  for (int i = 0; i < 16; ++i)
    salt[i] = static_cast<uint8_t>(i * 29 + 3);
  const int cost = 5;
  // The key carries a trailing NUL, because bcrypt hashes the password together with its
  // terminator.
  TBytes key = BytesOf(password + std::string(1, '\0')), saltBytes(salt, 16);
  TCipher_BlowfishLE bf;
  // The salted expansion is the EksBlowfish setup; each loop pass then expands with the key and
  // then with the salt, 1 << 5 = 32 passes for cost 5.
  bf.ExpandStateWithSalt(key, saltBytes);
  for (int i = 0; i < (1 << cost); ++i) {
    bf.ExpandState(key);
    bf.ExpandState(saltBytes);
  }
  bf.SetMode(cmECB);
  TBytes text = BytesOf("OrpheanBeholderScryDoubt");
  // The cipher loads its words little-endian; bcrypt's words are big-endian.
  ByteSwap32Array(text.data(), text.data(), 6);
  // The 24 bytes are three 8-byte blocks, each encrypted on its own in ECB, 64 times over.
  for (int i = 0; i < 64; ++i)
    bf.EncryptInPlace(text.data(), 24);
  // Swapping back restores bcrypt's big-endian byte order before encoding.
  ByteSwap32Array(text.data(), text.data(), 6);
  // With cost 5 this gives "$2b$05$" followed by the 22-character salt.
  const std::string setting = "$2b$0" + std::to_string(cost) + "$" + BcryptBase64(salt, 16);
  std::string expected;
  try {
    expected =
        RunPython("import warnings\nwarnings.simplefilter('ignore')\nimport crypt\nprint(crypt.crypt('" +
                  password + "', '" + setting + "'))\n");
  } catch (const std::exception &) {
    // When the module is missing or Python raises, the test is skipped instead of failed.
    GTEST_SKIP() << "Python's crypt module is not available";
  }
  // Only the first 23 of the 24 output bytes are encoded, matching bcrypt's 31-character hash; the
  // trailing newline comes from Python's print.
  EXPECT_EQ(setting + BcryptBase64(text.data(), 23) + "\n", expected);
}

} // namespace
} // namespace bigcommerce
