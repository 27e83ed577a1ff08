// SHA-512/256 against Python's hashlib over lengths around the 128-byte block.
#include <gtest/gtest.h>

#include "crypto/hash_sha512_256.h"
#include "foundation/guid_hex.h"
#include "testing/oracle.h"

using namespace bigcommerce;

TEST(HashSha512_256, MatchesHashlib) {
  // Python prints one digest per line. Lengths 111 and 112 sit where the 16-byte length field
  // still fits in the last 128-byte block or forces one more block.
  std::string expected = bigcommerce::testing::RunPython(
      "import hashlib\n"
      "for n in (0, 3, 111, 112, 127, 128, 129, 1000):\n"
      "    print(hashlib.new('sha512_256', bytes(i % 251 for i in range(n))).hexdigest())\n");
  std::string got;
  for (int n : {0, 3, 111, 112, 127, 128, 129, 1000}) {
    TBytes data(static_cast<size_t>(n));
    // i % 251 matches the Python generator byte for byte.
    for (int i = 0; i < n; ++i)
      data[i] = static_cast<uint8_t>(i % 251);
    THash_SHA2_512_256 h;
    got += BytesToHex(h.ComputeHash(data)) + "\n";
  }
  EXPECT_EQ(got, expected);
}
