#include <gtest/gtest.h>

#include "foundation/base64.h"
#include "foundation/guid_hex.h"
#include "testing/oracle.h"
#include "rtl/streams.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

TEST(Base64, Rfc4648Section10Vectors) {
  const std::pair<const char *, const char *> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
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
      {"TWE", "Ma"},           // no padding
      {"TW", "M"},             // incomplete last group keeps its byte
      {"T", ""},               // six bits make no byte
      {"TW\r\nFu", "Man"},     // line break skipped
      {"TWE=TWFu", "Ma"},      // everything after "=" ignored
      {"T\xC3\xA9WFu", "Man"}, // bytes of 128 or more skipped
      {" \"TW Fu\" ", "Man"},
  };
  for (const auto &[in, out] : cases)
    EXPECT_EQ(StringOf(TBase64::Decode(BytesOf(in))), out) << in;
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

namespace {
std::string StreamText(TMemoryStream &s) {
  std::string text(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(text.data(), s.Size());
  return text;
}
} // namespace

// Several chunks of input, against Python's MIME form (76-character lines) and plain form.
TEST(Base64, StreamsMatchPythonAcrossChunks) {
  std::string dir = std::string(BC_BINARY_DIR) + "/foundation";
  RunPython("import base64, random\n"
            "r = random.Random(21)\n"
            "data = bytes(r.randrange(256) for _ in range(200003))\n"
            "open('" +
            dir +
            "/b64_raw.bin', 'wb').write(data)\n"
            "open('" +
            dir +
            "/b64_plain.txt', 'wb').write(base64.b64encode(data))\n"
            "open('" +
            dir + "/b64_mime.txt', 'wb').write(base64.encodebytes(data))\n");
  auto load = [&](const char *name) {
    TMemoryStream m;
    TFileStream f(dir + "/" + name, fmOpenRead);
    m.CopyFrom(f, 0);
    m.SetPosition(0);
    return StreamText(m);
  };
  std::string raw = load("b64_raw.bin"), plain = load("b64_plain.txt"), mime = load("b64_mime.txt");

  TMemoryStream src, enc;
  src.WriteBuffer(raw.data(), int64_t(raw.size()));
  src.SetPosition(0);
  TBase64::EncodeStream(&src, &enc);
  EXPECT_TRUE(StreamText(enc) == plain);

  TMemoryStream mimeIn, dec;
  mimeIn.WriteBuffer(mime.data(), int64_t(mime.size()));
  mimeIn.SetPosition(0);
  TBase64::DecodeStream(&mimeIn, &dec);
  EXPECT_EQ(dec.Size(), int64_t(raw.size()));
  EXPECT_TRUE(StreamText(dec) == raw);
}

TEST(Base64, StreamDecodingAlwaysMakesProgress) {
  // The first chunk of 65535 bytes holds only three alphabet characters: no complete group.
  std::string text = std::string(65532, ' ') + "TWF" + "u\r\nTQ==";
  TMemoryStream in, out;
  out.WriteBuffer(std::string(100, 'x').data(), 100); // earlier content must not survive
  out.SetPosition(0);
  in.WriteBuffer(text.data(), int64_t(text.size()));
  in.SetPosition(0);
  TBase64::DecodeStream(&in, &out);
  EXPECT_EQ(StreamText(out), "ManM");

  // Exactly one full chunk: the empty rest after it ends the loop.
  std::string exact = std::string(65531, '\n') + "TWFu";
  TMemoryStream in2, out2;
  in2.WriteBuffer(exact.data(), int64_t(exact.size()));
  in2.SetPosition(0);
  TBase64::DecodeStream(&in2, &out2);
  EXPECT_EQ(StreamText(out2), "Man");

  TMemoryStream same;
  for (auto op : {&TBase64::EncodeStream, &TBase64::DecodeStream}) {
    try {
      op(&same, &same);
      FAIL();
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message, "Invalid input arguments");
    }
    EXPECT_THROW(op(nullptr, &same), Exception);
  }
}
