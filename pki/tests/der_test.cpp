// DER headers, contents conversions and object identifiers, against openssl and typed vectors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "pki/asn1_compiler.h"
#include "pki/tests/pki_test_util.h"
#include "rtl/strings.h"

using namespace bigcommerce;
using namespace bigcommerce::pkitest;

namespace {

// Wraps raw contents bytes given as hex into a lexeme of type t. Length is the byte count, so
// "00A5" gives a two-byte value with Length 2.
TScLexemValue Val(TScASN1DataType t, const std::string &hex) {
  TScLexemValue v;
  v.DataType = t;
  v.Value = Hex(hex);
  v.Length = static_cast<int64_t>(v.Value.size());
  return v;
}

// Converts through the reader's text form, so every case in ReadConversions goes through one
// GetAsString call.
std::string ReadText(TScASN1DataType t, const std::string &hex) {
  std::string s;
  TScASN1Reader::GetAsString(nullptr, Val(t, hex), s);
  return s;
}

// Every element header of a DER buffer, descending into constructed elements, as asn1parse prints
// them: "offset:d=depth hl=.. l=..".
void Walk(std::span<const uint8_t> all, size_t base, size_t end, int depth, std::vector<std::string> &out) {
  // pos walks sibling elements between base and end. Each iteration reports one header, then jumps
  // past its contents.
  size_t pos = base;
  while (pos < end) {
    // The cursor sees only the bytes from pos to end, so header sizes and lengths are read
    // relative to pos. The printed offset adds pos back to match asn1parse's absolute offsets.
    TDerCursor c(all.subspan(pos, end - pos));
    TDerHeader h = c.ReadHeader();
    out.push_back(std::to_string(pos) + ":d=" + std::to_string(depth) +
                  " hl=" + std::to_string(h.HeaderSize) + " l=" + std::to_string(h.Length));
    size_t inner = pos + h.HeaderSize;
    // Bit 0x20 of the tag marks a constructed element, such as SEQUENCE 0x30. Its contents are
    // walked one level deeper. Primitive contents are skipped whole.
    if (h.Tag & 0x20)
      Walk(all, inner, inner + h.Length, depth + 1, out);
    // The next sibling starts after header plus contents. For "3003020105" at pos 0 that is 2 + 3
    // = 5, the end of the buffer.
    pos = inner + h.Length;
  }
}

} // namespace

TEST(DerValues, ReadConversions) {
  struct Case {
    TScASN1DataType type;
    const char *hex;
    const char *text;
  } cases[] = {
      {dtInteger, "0100", "0100"},
      {dtBit, "00A5", "A5"},
      {dtBit, "00", ""},
      {dtOctetString, "0AFF", "0a ff"},
      {dtBoolean, "FF", "True"},
      {dtBoolean, "00", "False"},
      {dtObjectIdentifier, "2A864886F70D010101", "1.2.840.113549.1.1.1"},
      {dtObjectIdentifier, "550403", "2.5.4.3"},
      {dtBMPString, "00410042", "AB"},
      {dtUTF8String, "C3A9", "\xC3\xA9"},
      {dtNull, "", ""},
  };
  // The table shows that the reader strips the leading unused-bits octet of a BIT STRING. It
  // prints octet strings as lowercase pairs separated by spaces and reads a BMPString as two bytes
  // per character.
  for (auto &c : cases)
    EXPECT_EQ(ReadText(c.type, c.hex), c.text) << c.hex;
  EXPECT_EQ(TScASN1Reader::GetAsInteger(nullptr, Val(dtInteger, "FF")), 255);
  TBytes big;
  // A redundant leading zero is dropped ("000080" becomes "80"), but a lone zero octet stays "00".
  TScASN1Reader::GetAsBigInteger(nullptr, Val(dtInteger, "000080"), big);
  EXPECT_EQ(ToHex(big), "80");
  TScASN1Reader::GetAsBigInteger(nullptr, Val(dtInteger, "00"), big);
  EXPECT_EQ(ToHex(big), "00");
  // Nine contents bytes cannot fit a 64-bit integer, so the conversion is refused rather than
  // truncated.
  EXPECT_EQ(ErrorOf([] { TScASN1Reader::GetAsInteger(nullptr, Val(dtInteger, "010203040506070809")); }),
            seCannotConvert);
  // A boolean is not read out of an INTEGER-typed value, even one holding 01.
  EXPECT_EQ(ErrorOf([] { TScASN1Reader::GetAsBoolean(nullptr, Val(dtInteger, "01")); }), seCannotConvert);
  // 0x86 has its continuation bit set with nothing after it, so the last arc is incomplete. That
  // is a format error, not a conversion error.
  EXPECT_EQ(ErrorOf([] { ReadText(dtObjectIdentifier, "2A86"); }), seWrongDataFormat);
}

TEST(DerValues, Times) {
  auto t =
      TScASN1Reader::GetAsDateTime(nullptr, Val(dtUTCTime, "3439313233313233353935395A")); // 491231235959Z
  // A two-digit UTC year of 49 maps to 2049 and 50 maps to 1950, so these two cases sit on either
  // side of the century window.
  EXPECT_EQ(t, EncodeDateTime(2049, 12, 31, 23, 59, 59, 0));
  t = TScASN1Reader::GetAsDateTime(nullptr, Val(dtUTCTime, "3530303130313030303030305A")); // 500101000000Z
  EXPECT_EQ(t, EncodeDateTime(1950, 1, 1, 0, 0, 0, 0));
  // fractions and offsets are refused; a missing Z is a format error
  EXPECT_EQ(ErrorOf([] {
              TScASN1Reader::GetAsDateTime(nullptr, Val(dtUTCTime, "3439313233313233353935392B30313030"));
            }),
            seCannotConvert);
  EXPECT_EQ(
      ErrorOf([] { TScASN1Reader::GetAsDateTime(nullptr, Val(dtUTCTime, "34393132333132333539353958")); }),
      seWrongDataFormat);
  // digits out of range or not digits at all are malformed values, never a conversion error
  for (const char *text : {"491331235959Z", "491232235959Z", "491231245959Z", "491231236059Z",
                           "4912312359:9Z", "49123123595 Z", "20241301000000Z", "2024020a000000Z"}) {
    // Val takes hex, so each character of the time text becomes two uppercase hex digits, e.g. '4'
    // becomes "34".
    std::string hex;
    for (const char *q = text; *q; ++q) {
      char b[3];
      snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(*q));
      hex += b;
    }
    // The 13-character texts (YYMMDDHHMMSSZ) are read as UTCTime, and the 15-character ones as
    // GeneralizedTime.
    const TScASN1DataType type = strlen(text) == 13 ? dtUTCTime : dtGeneralizedTime;
    EXPECT_EQ(ErrorOf([&] { TScASN1Reader::GetAsDateTime(nullptr, Val(type, hex)); }), seWrongDataFormat)
        << text;
  }
  TScLexemValue v;
  v.DataType = dtGeneralizedTime;
  // The 900 ms fraction is not written: the expected text ends at whole seconds.
  TScASN1Writer::SetAsDateTime(v, EncodeDateTime(2024, 3, 5, 6, 7, 8, 900));
  EXPECT_EQ(StringOf(v.Value), "20240305060708Z");
  v.DataType = dtUTCTime;
  TScASN1Writer::SetAsDateTime(v, EncodeDateTime(1999, 3, 5, 6, 7, 8, 0));
  // Writing UTCTime keeps only the last two year digits, 1999 becoming "99".
  EXPECT_EQ(StringOf(v.Value), "990305060708Z");
}

TEST(DerValues, WriteConversions) {
  struct Case {
    int64_t v;
    const char *hex;
  } ints[] = {{-5, "00"}, {0, "00"}, {127, "7F"}, {128, "0080"}, {255, "00FF"}, {256, "0100"}};
  for (auto &c : ints) {
    TScLexemValue v;
    v.DataType = dtInteger;
    TScASN1Writer::SetAsInteger(v, c.v);
    EXPECT_EQ(ToHex(v.Value), c.hex) << c.v;
  }
  // Colons, spaces or no separator all parse to the same two bytes.
  for (const char *text : {"0a:ff", "0a ff", "0AFF"}) {
    TScLexemValue v;
    v.DataType = dtOctetString;
    TScASN1Writer::SetAsString(v, text);
    EXPECT_EQ(ToHex(v.Value), "0AFF") << text;
  }
  TScLexemValue b;
  b.DataType = dtBit;
  // SetAsBytes on a BIT STRING prepends the 00 unused-bits octet that the reader strips on the way
  // back.
  TScASN1Writer::SetAsBytes(b, Hex("A5"));
  EXPECT_EQ(ToHex(b.Value), "00A5");
  TScLexemValue bmp;
  bmp.DataType = dtBMPString;
  TScASN1Writer::SetAsString(bmp, "AB");
  EXPECT_EQ(ToHex(bmp.Value), "00410042");
  TScLexemValue oid;
  oid.DataType = dtObjectIdentifier;
  // Both a non-numeric arc and a first arc above 2 are refused as conversion errors.
  EXPECT_EQ(ErrorOf([&] { TScASN1Writer::SetAsOID(oid, "1.2.x"); }), seCannotConvert);
  EXPECT_EQ(ErrorOf([&] { TScASN1Writer::SetAsOID(oid, "3.1"); }), seCannotConvert);
}

// OIDs to DER and back, with openssl's encoder as the reference (arcs past 32 bits included).
TEST(DerValues, ObjectIdentifiersAgainstOpenssl) {
  // The list covers arcs of 2^32, 2^64-1 and 2^64, and second arcs of 39 under first arcs 0 and 1.
  // The pairs ending in ...871/...872, and 2.144115188075855791/792 (which combine with 80 into
  // 2^57-1 and 2^57), straddle the point where a 64-bit value shifted left by 7 bits would
  // overflow.
  const char *oids[] = {"1.2.840.113549.1.1.1",
                        "2.5.4.3",
                        "2.999.3",
                        "0.9.2342.19200300.100.1.25",
                        "2.25.329800735698586629295641978511506172918",
                        "1.3.6.1.4.1.311.60.2.1.3",
                        "2.16.840.1.101.3.4.2.1",
                        "1.2.4294967296.18446744073709551616",
                        "0.39",
                        "1.39.128",
                        "1.2.144115188075855871",
                        "1.2.144115188075855872",
                        "2.144115188075855791.18446744073709551615",
                        "2.144115188075855792.7"};
  for (const char *o : oids) {
    // openssl writes the complete DER element of the OID to stdout, and that becomes the reference
    // bytes.
    TBytes ref = BytesOf(bigcommerce::testing::RunCommand(std::string("openssl asn1parse -genstr 'OID:") + o +
                                                          "' -noout -out /dev/stdout"));
    TDerCursor c(std::span<const uint8_t>(ref.data(), ref.size()));
    uint8_t tag;
    // Only the contents are compared; the tag is read and ignored.
    auto contents = c.ReadElement(tag);
    // The check runs both directions against openssl's bytes: decoding its contents must give the
    // text, and encoding the text must give its contents.
    EXPECT_EQ(DerOidToText(contents), o);
    TBytes mine = DerTextToOid(o);
    EXPECT_EQ(ToHex(mine), ToHex(TBytes(contents.data(), contents.size()))) << o;
  }
}

TEST(DerHeaders, LengthForms) {
  struct Case {
    const char *hex;
    int64_t len;
    int hl;
  } cases[] = {{"0400", 0, 2},         {"047F", 127, 2}, {"048180", 128, 3},
               {"048400000005", 5, 6}, {"0480", -1, 2},  {"04887FFFFFFFFFFFFFFF", INT64_MAX, 10}};
  for (auto &c : cases) {
    TBytes b = Hex(c.hex);
    TDerCursor cur(std::span<const uint8_t>(b.data(), b.size()));
    TDerHeader h = cur.ReadHeader();
    EXPECT_EQ(h.Length, c.len) << c.hex;
    EXPECT_EQ(h.HeaderSize, c.hl) << c.hex;
  }
  // The rejected inputs are a missing length octet, nine length octets, an eight-octet length
  // above INT64_MAX, and a length that promises four octets but has one.
  for (const char *bad : {"04", "0489000000000000000001", "04888000000000000000", "048401"}) {
    TBytes b = Hex(bad);
    TDerCursor cur(std::span<const uint8_t>(b.data(), b.size()));
    EXPECT_THROW(cur.ReadHeader(), EScError) << bad;
  }
  // The predicted header size follows the same thresholds: up to 0x7F fits the short form, and
  // each further length octet adds one byte.
  EXPECT_EQ(DerHeaderSize(0x7F), 2);
  EXPECT_EQ(DerHeaderSize(0xFF), 3);
  EXPECT_EQ(DerHeaderSize(0xFFFF), 4);
  EXPECT_EQ(DerHeaderSize(INT64_MAX), 10);
}

// Every header of openssl's files, offset by offset, as `openssl asn1parse` reports it.
TEST(DerHeaders, MatchOpensslAsn1parse) {
  for (const char *name :
       {"ca.der", "srv.der", "rsa8.der", "ec1.der", "ec8enc.der", "signed.der", "enveloped.der"}) {
    SCOPED_TRACE(name);
    // Each file's headers are collected by Walk and compared to asn1parse's listing, line for line
    // in the same order.
    TBytes der = OpensslFile(name);
    std::vector<std::string> mine;
    Walk(std::span<const uint8_t>(der.data(), der.size()), 0, der.size(), 0, mine);
    std::vector<std::string> ref;
    for (auto &line : bigcommerce::testing::Lines(bigcommerce::testing::RunCommand(
             "openssl asn1parse -inform DER -in " + OpensslFolder() + "/" + name))) {
      // "    0:d=0  hl=4 l=1234 cons: SEQUENCE"
      long off, len;
      int d, hl;
      // Only lines carrying offset, depth, header length and length are kept. Any line that does
      // not match all four fields is skipped, and the kept fields are rebuilt in Walk's exact
      // format.
      if (sscanf(line.c_str(), " %ld:d=%d hl=%d l=%ld", &off, &d, &hl, &len) != 4)
        continue;
      ref.push_back(std::to_string(off) + ":d=" + std::to_string(d) + " hl=" + std::to_string(hl) +
                    " l=" + std::to_string(len));
    }
    EXPECT_EQ(mine, ref);
  }
}
