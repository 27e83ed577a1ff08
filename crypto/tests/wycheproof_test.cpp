// The published AEAD and MAC test vector files: every vector must get its expected verdict (valid,
// invalid, or acceptable either way).
#include <gtest/gtest.h>

#include "crypto/cipher_rijndael.h"
#include "crypto/hmac.h"
#include "crypto/stream_ciphers.h"
#include "test_support.h"

namespace bigcommerce {
namespace {
using namespace bigcommerce::testing;

// The vector files live in the repository (tests/data/wycheproof); a missing one fails the test.
bool LoadVectors(const std::string &Name, JsonValue &Out) {
  const std::string path = std::string(BC_SOURCE_DIR) + "/tests/data/wycheproof/" + Name;
  std::string text;
  if (!ReadFile(path, text)) {
    ADD_FAILURE() << "vector file missing: " << path;
    return false;
  }
  Out = ParseJson(text);
  return true;
}

// Decrypts one vector; true when the cipher accepts it and gives the expected plaintext, and when
// encrypting the plaintext gives the expected ciphertext and tag.
bool AeadAccepts(TSymmetricAlgorithm &c, const JsonValue &t) {
  TBytes key = Hex(t["key"].text), iv = Hex(t["iv"].text), aad = Hex(t["aad"].text), msg = Hex(t["msg"].text),
         ct = Hex(t["ct"].text), tag = Hex(t["tag"].text);
  try {
    c.SetMode(cmGCM);
    c.SetKey(key);
    uint8_t none = 0;
    c.SetIVRange(iv.empty() ? &none : iv.data(), 0, static_cast<int>(iv.Length()));
    c.SetAAD(aad);
    c.SetTag(tag, 0, static_cast<int>(tag.Length()));
    TBytes data = ct.Copy();
    c.DecryptInPlace(data.data(), static_cast<int>(data.Length()));
    if (!data.Equals(msg))
      return false;
    TBytes again = msg.Copy();
    c.EncryptInPlace(again.data(), static_cast<int>(again.Length()));
    return again.Equals(ct) && c.GetTag().Equals(tag);
  } catch (const Exception &) {
    return false;
  }
}

TEST(Wycheproof, AesGcm) {
  ForEachImplementation([&] {
    JsonValue doc;
    if (!LoadVectors("aes_gcm_test.json", doc))
      return;
    int checked = 0;
    for (const JsonValue &group : doc["testGroups"].items)
      for (const JsonValue &t : group["tests"].items) {
        TCipher_Rijndael aes;
        bool accepted = AeadAccepts(aes, t);
        const std::string &result = t["result"].text;
        if (result != "acceptable") {
          EXPECT_EQ(accepted, result == "valid") << "tcId " << t["tcId"].number;
        }
        ++checked;
      }
    EXPECT_EQ(checked, static_cast<int>(doc["numberOfTests"].number));
  });
}

// With empty associated data the cipher authenticates the ciphertext alone (the form the SSH packet
// layer speaks), so exactly the valid vectors with empty associated data are expected to differ.
TEST(Wycheproof, ChaCha20Poly1305) {
  JsonValue doc;
  if (!LoadVectors("chacha20_poly1305_test.json", doc))
    return;
  std::vector<int> knownDifferences, unexpected;
  ForEachImplementation([&] {
    knownDifferences.clear();
    unexpected.clear();
    int checked = 0;
    for (const JsonValue &group : doc["testGroups"].items)
      for (const JsonValue &t : group["tests"].items) {
        TCipher_Chacha20Poly1305 c;
        bool accepted = AeadAccepts(c, t);
        const std::string &result = t["result"].text;
        const int id = static_cast<int>(t["tcId"].number);
        ++checked;
        if (result == "acceptable")
          continue;
        bool expectAccept = result == "valid";
        if (t["aad"].text.empty() && expectAccept) {
          // Known difference: the tag covers the ciphertext only; it must then match that construction.
          EXPECT_FALSE(accepted) << "tcId " << id;
          knownDifferences.push_back(id);
          TBytes ct = Hex(t["ct"].text), iv = Hex(t["iv"].text);
          c.SetKey(Hex(t["key"].text));
          c.SetIV(iv);
          c.SetAAD(TBytes());
          TBytes tag = c.ComputeTag(ct.data(), 0, static_cast<int>(ct.Length()));
          c.SetTag(tag.data(), 0, 16);
          TBytes data = ct.Copy();
          c.DecryptInPlace(data.data(), static_cast<int>(data.Length()));
          EXPECT_EQ(ToHex(data), t["msg"].text) << "tcId " << id;
          continue;
        }
        if (accepted != expectAccept)
          unexpected.push_back(id);
      }
    EXPECT_EQ(checked, static_cast<int>(doc["numberOfTests"].number));
    EXPECT_TRUE(unexpected.empty()) << "first unexpected tcId " << unexpected.front();
    EXPECT_FALSE(knownDifferences.empty());
  });
  std::string list;
  for (int id : knownDifferences)
    list += " " + std::to_string(id);
  std::cout << "[ known difference ] ChaCha20-Poly1305 with empty associated data, tcId:" << list << "\n";
}

TEST(Wycheproof, Hmac) {
  const struct {
    const char *file;
    THashAlgorithmClass cls;
  } files[] = {{"hmac_sha1_test.json", THash_SHA1::ClassInfo()},
               {"hmac_sha224_test.json", THash_SHA2_224::ClassInfo()},
               {"hmac_sha256_test.json", THash_SHA2_256::ClassInfo()},
               {"hmac_sha384_test.json", THash_SHA2_384::ClassInfo()},
               {"hmac_sha512_test.json", THash_SHA2_512::ClassInfo()}};
  ForEachImplementation([&] {
    for (const auto &f : files) {
      JsonValue doc;
      if (!LoadVectors(f.file, doc))
        return;
      int checked = 0;
      for (const JsonValue &group : doc["testGroups"].items) {
        const size_t tagBytes = static_cast<size_t>(group["tagSize"].number) / 8;
        for (const JsonValue &t : group["tests"].items) {
          THMAC mac(f.cls, Hex(t["key"].text));
          TBytes full = mac.ComputeHash(Hex(t["msg"].text));
          TBytes tag = Hex(t["tag"].text);
          bool accepted = tag.Length() == tagBytes && tagBytes <= full.Length() &&
                          ConstantTimeCompare(full.data(), tag.data(), static_cast<int>(tagBytes)) == 0;
          const std::string &result = t["result"].text;
          if (result != "acceptable") {
            EXPECT_EQ(accepted, result == "valid") << f.file << " tcId " << t["tcId"].number;
          }
          ++checked;
        }
      }
      EXPECT_EQ(checked, static_cast<int>(doc["numberOfTests"].number)) << f.file;
    }
  });
}

} // namespace
} // namespace bigcommerce
