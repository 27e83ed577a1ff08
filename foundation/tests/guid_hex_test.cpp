/*
 * Checks GUID text conversion and hex encoding against Python's uuid and binascii output, then
 * pins down the edges: refused GUID texts leave the target untouched, hex decoding of odd lengths
 * and stray characters, and the error for an empty delimiter. Each Python script is seeded, so its
 * reference lines are the same on every run.
 */
#include <gtest/gtest.h>

#include "foundation/guid_hex.h"
#include "foundation/hash_lookup3.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

TEST(GUID, TextMatchesPythonUuid) {
  // Python's uuid fields: time_low, time_mid, time_hi_version, then the eight bytes of clock_seq and node.
  auto lines = Lines(RunPython("import uuid, random\n"
                               "r = random.Random(3)\n"
                               "for _ in range(20):\n"
                               "    u = uuid.UUID(int=r.getrandbits(128))\n"
                               "    print(str(u), u.bytes.hex())\n"));
  ASSERT_EQ(lines.size(), 20u);
  for (const std::string &line : lines) {
    // Each oracle line is the 36-character canonical text, one space at index 36, then 32 hex
    // digits of the 16 bytes, so substr(37) takes the byte dump.
    std::string text = line.substr(0, 36), big = line.substr(37);
    TGUID g;
    ASSERT_TRUE(TryStrToGUID("{" + text + "}", g)) << text; // lower-case digits accepted
    std::string upper = text;
    for (char &c : upper)
      c = char(toupper(c));
    EXPECT_EQ(GUIDToStr(g, false), upper);
    EXPECT_EQ(GUIDToStr(g, true), "{" + upper + "}");
    TBytes fields;
    HexToBytes(fields, big);
    // D1 must equal the first four bytes read big-endian, the same order as the text's first
    // group.
    EXPECT_EQ(g.D1,
              uint32_t(fields[0]) << 24 | uint32_t(fields[1]) << 16 | uint32_t(fields[2]) << 8 | fields[3]);
    // D4's last byte is the sixteenth byte; the fields between D1 and D4[7] are not compared here.
    EXPECT_EQ(g.D4[7], fields[15]);
  }
  TGUID g;
  ASSERT_TRUE(TryStrToGUID("{0426C822-A1FE-4760-AB89-60B6CB2FE1F3}", g));
  EXPECT_EQ(GUIDToStr(g, false), "0426C822-A1FE-4760-AB89-60B6CB2FE1F3");
}

TEST(GUID, MalformedTextIsRefused) {
  // Each text breaks one rule: no braces, no closing brace, trailing text, a dash moved, a non-hex
  // digit, a blank in place of a digit, and empty input.
  const char *bad[] = {"0426C822-A1FE-4760-AB89-60B6CB2FE1F3",
                       "{0426C822-A1FE-4760-AB89-60B6CB2FE1F3",
                       "{0426C822-A1FE-4760-AB89-60B6CB2FE1F3}x",
                       "{0426C822-A1FE-4760-AB8960-B6CB2FE1F3}",
                       "{0426C822-A1FE-4760-AB89-60B6CB2FE1G3}",
                       "{ 426C822-A1FE-4760-AB89-60B6CB2FE1F3}",
                       ""};
  TGUID g;
  g.D1 = 42;
  for (const char *s : bad)
    EXPECT_FALSE(TryStrToGUID(s, g)) << s;
  // A refused text must not write into g, so the marker 42 survives all seven attempts.
  EXPECT_EQ(g.D1, 42u);
}

TEST(Hex, MatchesBinasciiAndDecodesLeniently) {
  auto lines = Lines(RunPython("import binascii, random\n"
                               "r = random.Random(5)\n"
                               "for n in range(1, 30):\n"
                               "    b = bytes(r.randrange(256) for _ in range(n))\n"
                               "    h = binascii.hexlify(b).decode()\n"
                               "    print(h, h.upper(), binascii.hexlify(b, ':').decode())\n"));
  for (const std::string &line : lines) {
    // n starts at 1, so every line has three fields: lower-case hex, upper-case hex and the
    // colon-separated form.
    auto parts = SplitFields(line);
    TBytes b;
    HexToBytes(b, parts[1]); // upper-case digits
    EXPECT_EQ(BytesToHex(b), parts[0]);
    // The expected text has ':' between bytes even though the delimiter argument is ":-".
    EXPECT_EQ(BytesToHexDelimited(b, ":-"), parts.size() > 2 ? parts[2] : "");
  }

  const std::pair<const char *, const char *> cases[] = {
      {"abc", "0abc"},  // odd length: the first digit alone
      {"0g12", "0000"}, // 'g' lies outside "0".."f": decoding stops at once
      {"0G12", "0012"}, // 'G' lies inside the range and counts as 0
      {"12zz34", "120000"}, {"", ""},
  };
  for (auto [in, hex] : cases) {
    TBytes b;
    HexToBytes(b, in);
    EXPECT_EQ(BytesToHex(b), hex) << in;
  }
  // An empty delimiter string raises Exception with this message, even when there are no bytes to
  // write.
  try {
    BytesToHexDelimited(TBytes(), "");
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Invalid input arguments");
  }
}
