// Digests and HMAC against Python's hashlib and hmac (every length from 0 to 300 bytes, whole and
// streamed in random pieces) and against the published examples.
#include <gtest/gtest.h>

#include <random>

#include "crypto/hash_algorithm.h"
#include "crypto/hmac.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// Same bytes as PyMessage; the cast keeps the low byte. For example, i = 9 gives (1186 ^ 1) =
// 1187, which is byte 163.
TBytes Message(size_t Length) {
  TBytes m(Length);
  for (size_t i = 0; i < Length; ++i)
    m[i] = static_cast<uint8_t>((i * 131 + 7) ^ (i >> 3));
  return m;
}

// Must stay identical to Message, or every expected digest goes wrong.
const char *PyMessage = "def msg(n): return bytes(((i * 131 + 7) ^ (i >> 3)) & 255 for i in range(n))\n";

// Pairs a hash class with its hashlib name. The scripts list the names in the same order as Algos,
// so expected[k] lines up with the C++ loops.
struct Algo {
  THashAlgorithmClass cls;
  const char *py;
};
const Algo Algos[] = {{THash_MD5::ClassInfo(), "md5"},         {THash_SHA1::ClassInfo(), "sha1"},
                      {THash_SHA2_224::ClassInfo(), "sha224"}, {THash_SHA2_256::ClassInfo(), "sha256"},
                      {THash_SHA2_384::ClassInfo(), "sha384"}, {THash_SHA2_512::ClassInfo(), "sha512"},
                      {THash_Blake2b::ClassInfo(), "blake2b"}};

// Feeds the message in random pieces through TransformBlock, then finishes with a last piece.
TBytes Streamed(THashAlgorithm &h, const TBytes &m, std::mt19937 &rng) {
  h.Initialize();
  size_t pos = 0;
  // Stops when no bytes remain, or with chance one in four on each turn. Because n is rng() %
  // (remaining + 1), a piece can be empty or the whole rest, so empty TransformBlock calls are
  // exercised too.
  while (m.Length() - pos > 0 && rng() % 4 != 0) {
    size_t n = rng() % (m.Length() - pos + 1);
    h.TransformBlock(m, static_cast<int>(pos), static_cast<int>(n));
    pos += n;
  }
  // Whatever is left, possibly nothing, goes through the final block.
  h.TransformFinalBlock(m, static_cast<int>(pos), static_cast<int>(m.Length() - pos));
  h.Initialize(); // a finished object takes its next message after Initialize
  // HashValue is read after Initialize, so this relies on Initialize keeping the finished digest.
  return h.HashValue;
}

TEST(Digests, AgreeWithHashlibForEveryLength) {
  // The body runs again at every processor extension level, down to the portable code.
  ForEachImplementation([&] {
    std::string script = std::string("import hashlib\n") + PyMessage +
                         "for a in ['md5','sha1','sha224','sha256','sha384','sha512','blake2b']:\n"
                         " for n in range(301): print(hashlib.new(a, msg(n)).hexdigest())\n";
    std::vector<std::string> expected = Lines(RunPython(script));
    // Seven algorithms times 301 lengths; this checks that Python printed one line per case before
    // the loop indexes into them.
    ASSERT_EQ(expected.size(), 7u * 301);
    // The generator is seeded inside the body, so every level sees the same random piece
    // boundaries.
    std::mt19937 rng(7);
    size_t k = 0;
    for (const Algo &a : Algos) {
      // One object serves every length and both ways of hashing, so ComputeHash and Streamed must
      // each start from a fresh state.
      auto h = NewHashAlgorithm(a.cls);
      for (size_t n = 0; n <= 300; ++n, ++k) {
        TBytes m = Message(n);
        ASSERT_EQ(ToHex(h->ComputeHash(m)), expected[k]) << a.py << " " << n;
        ASSERT_EQ(ToHex(Streamed(*h, m, rng)), expected[k]) << a.py << " streamed " << n;
      }
    }
  });
}

TEST(Digests, PublishedExamples) {
  struct Case {
    THashAlgorithmClass cls;
    const char *msg, *digest;
  };
  // The MD2 and MD4 digests are checked only here, against the published values.
  const Case cases[] = {
      // RFC 1319, RFC 1320
      {THash_MD2::ClassInfo(), "", "8350e5a3e24c153df2275c9f80692773"},
      {THash_MD2::ClassInfo(), "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {THash_MD2::ClassInfo(),
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "d5976f79d83d3a0dc9806c3c66f3efd8"},
      {THash_MD4::ClassInfo(), "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {THash_MD4::ClassInfo(), "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {THash_MD4::ClassInfo(),
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
      // FIPS 180-4 examples
      {THash_SHA2_256::ClassInfo(), "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {THash_SHA2_512::ClassInfo(),
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rst"
       "nopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d32"
       "9eeb6dd26545e96e55b874be909"},
      // RFC 7693 appendix A
      {THash_Blake2b::ClassInfo(), "abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38"
       "aa8dbf1925ab92386edd4009923"},
  };
  ForEachImplementation([&] {
    for (const Case &c : cases)
      EXPECT_EQ(ToHex(NewHashAlgorithm(c.cls)->ComputeHash(BytesOf(c.msg))), c.digest) << c.msg;
    // FIPS 180-4 examples of one million "a": 7813 blocks, through the many-block paths.
    const TBytes million = BytesOf(std::string(1000000, 'a'));
    EXPECT_EQ(ToHex(THash_SHA2_512().ComputeHash(million)),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb"
              "009c5c2c49aa2e4eadb217ad8cc09b");
    EXPECT_EQ(ToHex(THash_SHA2_384().ComputeHash(million)),
              "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985");
  });
}

// Messages of many blocks, whole and streamed: every count of 128-byte blocks from 1 to 12 with and
// without a tail, and longer ones, so that the paths that take several blocks per step meet every
// remainder.
TEST(Digests, LongMessagesAgreeWithHashlib) {
  // Whole multiples of 128 bytes plus tails at the padding edges. For example, 3 blocks with 77
  // extra bytes gives 461. Each 128-byte step is two blocks for the 64-byte-block digests.
  std::vector<size_t> lengths;
  for (size_t blocks = 1; blocks <= 12; ++blocks)
    for (size_t extra : {0, 1, 77, 111, 112, 127})
      lengths.push_back(128 * blocks + extra);
  // 65536 + 640 = 66176 bytes, the longest message.
  for (size_t n : {4096, 4099, 16384, 16397, 65536 + 640})
    lengths.push_back(n);
  // The lengths are written as a Python list literal; Python accepts the trailing comma.
  std::string script = std::string("import hashlib\n") + PyMessage + "for a in ['md5','sha1','sha256','sha512']:\n for n in [";
  for (size_t n : lengths)
    script += std::to_string(n) + ",";
  script += "]: print(hashlib.new(a, msg(n)).hexdigest())\n";
  const std::vector<std::string> expected = Lines(RunPython(script));
  const THashAlgorithmClass classes[] = {THash_MD5::ClassInfo(), THash_SHA1::ClassInfo(),
                                         THash_SHA2_256::ClassInfo(), THash_SHA2_512::ClassInfo()};
  // 12 * 6 + 5 = 77 lengths for 4 algorithms, so 308 lines.
  ASSERT_EQ(expected.size(), 4 * lengths.size());
  ForEachImplementation([&] {
    std::mt19937 rng(11);
    size_t k = 0;
    for (THashAlgorithmClass cls : classes) {
      auto h = NewHashAlgorithm(cls);
      for (size_t n : lengths) {
        const TBytes m = Message(n);
        ASSERT_EQ(ToHex(h->ComputeHash(m)), expected[k]) << h->ClassName() << " " << n;
        // k advances only here, so the whole and streamed results are both checked against the
        // same expected line.
        ASSERT_EQ(ToHex(Streamed(*h, m, rng)), expected[k++]) << h->ClassName() << " streamed " << n;
      }
    }
  });
}

TEST(Digests, StreamingContract) {
  THash_SHA2_256 h;
  TBytes m = Message(100);
  TBytes first = h.ComputeHash(m);
  // Hashing twice gives the same digest and leaves it in HashValue.
  EXPECT_TRUE(h.ComputeHash(m).Equals(first));
  EXPECT_TRUE(h.HashValue.Equals(first));
  h.TransformBlock(m, 0, 50);
  // State is 1 while a message is open and returns to 0 once it is finished.
  EXPECT_EQ(h.State, 1);
  // Finishing with an empty final block gives the digest of the first 50 bytes only, so it differs
  // from the 100-byte digest.
  h.TransformFinalBlockCount(TBytes(), 0);
  EXPECT_EQ(h.State, 0);
  EXPECT_FALSE(h.HashValue.Equals(first));
  // TransformBlockTo copies the fed bytes unless input and output are the same place.
  TBytes out(100);
  h.Initialize();
  // Returns the count taken in (20) and copies input bytes 10 to 29 to the start of out.
  EXPECT_EQ(h.TransformBlockTo(m, 10, 20, out, 0), 20);
  EXPECT_EQ(ToHex(out.data(), 20), ToHex(m.data() + 10, 20));
  THash_SHA2_224 h224;
  // SHA-224 reports and returns 28 bytes, not the 32 bytes of its internal state.
  EXPECT_EQ(h224.GetHashSize(), 28);
  EXPECT_EQ(h224.ComputeHash(m).Length(), 28u);
}

TEST(Digests, Blake2bSizesAndKeys) {
  std::string script = std::string("import hashlib\n") + PyMessage +
                       "for n in (0, 1, 127, 128, 129, 256, 300):\n"
                       " for size in (1, 20, 32, 64):\n"
                       "  for key in (b'', bytes(range(1, 33)), bytes(range(64))):\n"
                       "   print(hashlib.blake2b(msg(n), digest_size=size, key=key).hexdigest())\n";
  // Lines are nested by length, then size, then key, the same order as the C++ loops below.
  std::vector<std::string> expected = Lines(RunPython(script));
  size_t k = 0;
  for (size_t n : {0, 1, 127, 128, 129, 256, 300})
    for (int size : {1, 20, 32, 64})
      for (int keyLen : {0, 32, 64}) {
        THash_Blake2b h;
        h.SetHashSize(size);
        TBytes key(keyLen);
        for (int i = 0; i < keyLen; ++i)
          key[i] = static_cast<uint8_t>(keyLen == 32 ? i + 1 : i);
        h.SetKey(key);
        ASSERT_EQ(ToHex(h.ComputeHashRange(Message(n), 0, static_cast<int>(n))), expected[k++])
            << n << " " << size << " " << keyLen;
      }
  THash_Blake2b h;
  // Sizes outside 1 to 64 are rejected: 0, 65 and -1 must each throw.
  for (int bad : {0, 65, -1}) {
    try {
      h.SetHashSize(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message, "Invalid input arguments");
    }
  }
  // The rejected sizes leave the default of 64 in place.
  EXPECT_EQ(h.GetHashSize(), 64);
  try {
    // A key longer than 64 bytes is rejected the same way.
    h.SetKey(TBytes(65));
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Invalid input arguments");
  }
}

// The 64-byte-block digests count bytes past 4 GiB: compare with hashlib over 4 GiB + 3 zero bytes.
TEST(Digests, MessagesBeyondFourGiB) {
  // 256 chunks of 2^24 zero bytes, then a last chunk of 3, which min() clamps in the final loop
  // turn.
  const uint64_t total = (uint64_t(1) << 32) + 3;
  TBytes zeros(1 << 24);
  THash_SHA2_256 h;
  uint64_t left = total;
  while (left) {
    int n = static_cast<int>(std::min<uint64_t>(left, zeros.Length()));
    h.TransformBlock(zeros, 0, n);
    left -= n;
  }
  // An empty final block closes the message after all the bytes were fed through TransformBlock.
  h.TransformFinalBlock(zeros, 0, 0);
  std::string expected =
      RunPython("import hashlib\nh = hashlib.sha256()\nz = bytes(1 << 24)\n"
                "for i in range(256): h.update(z)\nh.update(bytes(3))\nprint(h.hexdigest())\n");
  // The Python output ends in a newline.
  EXPECT_EQ(ToHex(h.HashValue) + "\n", expected);
}

TEST(Hmac, AgreesWithPythonHmac) {
  // Keys are the message bytes reversed. Key lengths 64/65 and 128/131 straddle the 64- and
  // 128-byte block sizes, past which a key is hashed first.
  std::string script = std::string("import hmac, hashlib\n") + PyMessage +
                       "for a in ['md5','sha1','sha224','sha256','sha384','sha512']:\n"
                       " for kl in (0, 20, 64, 65, 128, 131):\n"
                       "  for n in range(301): print(hmac.new(msg(kl)[::-1], msg(n), a).hexdigest())\n";
  std::vector<std::string> expected = Lines(RunPython(script));
  std::mt19937 rng(11);
  size_t k = 0;
  // Only the first six entries of Algos are used, so BLAKE2b is left out here.
  for (int a = 0; a < 6; ++a)
    for (size_t kl : {0, 20, 64, 65, 128, 131})
      for (size_t n = 0; n <= 300; ++n, ++k) {
        // rev reverses key to match msg(kl)[::-1].
        TBytes key = Message(kl), rev(kl);
        for (size_t i = 0; i < kl; ++i)
          rev[i] = key[kl - 1 - i];
        THMAC mac(Algos[a].cls, rev);
        TBytes m = Message(n);
        ASSERT_EQ(ToHex(mac.ComputeHash(m)), expected[k]) << Algos[a].py << " " << kl << " " << n;
        // THMAC goes through the same THashAlgorithm streaming calls as a plain digest.
        ASSERT_EQ(ToHex(Streamed(mac, m, rng)), expected[k]) << Algos[a].py << " streamed " << kl << " " << n;
      }
}

// One MAC object over many messages: each starts from the saved pad states (or, for BLAKE2b, which keeps
// none, from the pads hashed again), whatever the message before it left behind.
TEST(Hmac, ReusedObjectStartsEachMessageAfresh) {
  const size_t lengths[] = {0, 1, 55, 64, 200, 3};
  std::string script = std::string("import hmac, hashlib\n") + PyMessage +
                       "for a in ['md5','sha1','sha224','sha256','sha384','sha512','blake2b']:\n"
                       " for n in (0, 1, 55, 64, 200, 3): print(hmac.new(msg(33), msg(n), a).hexdigest())\n";
  std::vector<std::string> expected = Lines(RunPython(script));
  // Seven algorithms times six messages.
  ASSERT_EQ(expected.size(), 7u * 6);
  ForEachImplementation([&] {
    size_t k = 0;
    for (const Algo &a : Algos) {
      // One MAC object for all six messages. The short 3-byte message after the 200-byte one shows
      // no leftovers carry over.
      THMAC mac(a.cls, Message(33));
      for (size_t n : lengths)
        ASSERT_EQ(ToHex(mac.ComputeHash(Message(n))), expected[k++]) << a.py << " " << n;
    }
  });
  THash_SHA2_256 sha256;
  THash_SHA2_224 sha224;
  // Copying state between different classes is refused, while a source of the same class is
  // accepted.
  EXPECT_FALSE(sha256.CopyStateFrom(sha224));
  EXPECT_TRUE(sha224.CopyStateFrom(THash_SHA2_224()));
}

TEST(Hmac, PublishedExamplesAndShape) {
  // RFC 4231 case 6 (131-byte key, hashed first) and RFC 2202 case 1.
  TBytes key131(131);
  for (auto &b : key131)
    b = 0xaa;
  // The 131-byte key is longer than the 64-byte SHA-256 block, so it is hashed before use.
  THMAC h256(THash_SHA2_256::ClassInfo(), key131);
  EXPECT_EQ(ToHex(h256.ComputeHash(BytesOf("Test Using Larger Than Block-Size Key - Hash Key First"))),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  TBytes key20(20);
  for (auto &b : key20)
    b = 0x0b;
  // The MD5 case uses a 16-byte key: the first 16 bytes of key20.
  THMAC md5(THash_MD5::ClassInfo(), key20.Copy(0, 16));
  EXPECT_EQ(ToHex(md5.ComputeHash(BytesOf("Hi There"))), "9294727a3638bb1c13f48ef8158bfc9d");
  THMAC sha1(THash_SHA1::ClassInfo(), key20);
  EXPECT_EQ(ToHex(sha1.ComputeHash(BytesOf("Hi There"))), "b617318655057264e28bc0b6fb378c8ef146be00");

  // An empty key is accepted. HMAC reports the digest's sizes: 48-byte output and 128-byte block
  // for SHA-384.
  THMAC h384(THash_SHA2_384::ClassInfo(), TBytes());
  EXPECT_EQ(h384.GetHashSize(), 48);
  EXPECT_EQ(h384.GetBlockSize(), 128);
  try {
    // A null hash class throws the base Exception, not a subclass.
    THMAC bad(nullptr, TBytes());
    ADD_FAILURE();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Invalid input arguments");
    EXPECT_STREQ(e.ClassName(), "Exception");
  }
}

} // namespace
} // namespace bigcommerce
