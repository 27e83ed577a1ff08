#include <gtest/gtest.h>

#include "foundation/base64.h"
#include "foundation/guid_hex.h"
#include "python_oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

TEST(Base64, Rfc4648Section10Vectors) {
  const std::pair<const char *, const char *> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(StringOf(TBase64::Encode(BytesOf(plain))), encoded);
    EXPECT_EQ(StringOf(TBase64::Decode(BytesOf(encoded))), plain);
  }
}

TEST(Base64, RandomInputsMatchPython) {
  auto lines = Lines(RunPython("import base64, random\n"
                               "r = random.Random(7)\n"
                               "for n in list(range(0, 40)) + [255, 1000, 4097]:\n"
                               "    b = bytes(r.randrange(256) for _ in range(n))\n"
                               "    print(b.hex(), base64.b64encode(b).decode())\n"));
  ASSERT_EQ(lines.size(), 43u);
  for (const std::string &line : lines) {
    std::string hex = line.substr(0, line.find(' ')), b64 = line.substr(line.find(' ') + 1);
    TBytes data;
    HexToBytes(data, hex);
    EXPECT_EQ(StringOf(TBase64::Encode(data)), b64);
    EXPECT_EQ(BytesToHex(TBase64::Decode(BytesOf(b64))), hex);
  }
}

TEST(Base64, LenientDecoding) {
  const std::pair<std::string, std::string> cases[] = {
      {"TWE", "Ma"},        // no padding
      {"TW", "M"},          // incomplete last group keeps its byte
      {"T", ""},            // six bits make no byte
      {"TW\r\nFu", "Man"},  // line break skipped
      {"TWE=TWFu", "Ma"},   // everything after "=" ignored
      {"T\xC3\xA9WFu", "Man"}, // bytes of 128 or more skipped
      {" \"TW Fu\" ", "Man"},
  };
  for (const auto &[in, out] : cases) EXPECT_EQ(StringOf(TBase64::Decode(BytesOf(in))), out) << in;
  EXPECT_EQ(StringOf(TBase64::DecodeRange(BytesOf("xxTWFuxx"), 2, 4)), "Man");
}

TEST(Base64, DecodeBlockReportsTheUnfinishedGroup) {
  TBytes in = BytesOf("TWFuTW"), out(8);
  int32_t count = -1, remaining = -1;
  bool finished = false;
  TBase64::DecodeBlock(in, 0, 6, out, 0, count, remaining, finished);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(remaining, 2);
  EXPECT_FALSE(finished);

  finished = false;
  TBase64::DecodeBlock(BytesOf("TWE=xx"), 0, 6, out, 0, count, remaining, finished);
  EXPECT_TRUE(finished);
  EXPECT_EQ(count, 2);

  TBytes enc(8);
  int32_t outCount = 0;
  TBase64::EncodeBlock(BytesOf("xMan"), 1, 3, enc, 2, outCount);
  EXPECT_EQ(outCount, 4);
  EXPECT_EQ(StringOf(enc).substr(2, 4), "TWFu");
}
