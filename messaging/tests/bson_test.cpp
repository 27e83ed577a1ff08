// BSON both ways: exact bytes of the writer, the reader's kinds and payloads, agreement with Python's
// bson package in both directions, and refusal of hostile input.
#include <gtest/gtest.h>

#include "foundation/framework_exceptions.h"
#include "messaging/bson_reader.h"
#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "rtl/strings.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

// Lowercase hex, two digits per byte, high nibble first: bytes {0x0c, 0xff} give "0cff", the form
// the expected strings below are written in.
std::string Hex(const std::vector<uint8_t> &b) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Reads two hex digits at a time; a trailing odd digit is dropped and "" gives no bytes, which the
// empty case of the hostile-input table relies on.
std::vector<uint8_t> Unhex(const std::string &h) {
  std::vector<uint8_t> b;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return b;
}

// Serializes a value into a memory stream and copies out exactly Size() bytes, so the comparisons
// see the writer's whole output.
std::vector<uint8_t> ToBson(TCRJSONValue *v) {
  TMemoryStream m;
  TJSONSerializer s;
  s.ToBinaryStream(v, &m);
  auto *p = static_cast<const uint8_t *>(m.Memory());
  return std::vector<uint8_t>(p, p + m.Size());
}

std::vector<uint8_t> TextToBson(const std::string &json) {
  TJSONDeserializer d;
  auto v = d.FromText(json);
  return ToBson(v.get());
}

// An empty vector writes nothing, so the reader starts on an empty stream; the position is reset
// because writing leaves it at the end.
TCRJSONValuePtr FromBson(const std::vector<uint8_t> &bytes) {
  TMemoryStream m;
  if (!bytes.empty())
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  m.SetPosition(0);
  TJSONDeserializer d;
  return d.FromBinaryStream(&m);
}

} // namespace

// Each text document is parsed, written as BSON and compared as hex against the expected bytes,
// covering plain numbers, strings and arrays as well as the extended forms $timestamp, $date,
// $binary and $regex.
TEST(BSONWriter, ExactBytes) {
  struct Case {
    const char *json, *hex;
  } cases[] = {
      {R"({"a":1})", "0c0000001061000100000000"},
      {"{}", "0500000000"},
      {R"({"a":[]})", "0d000000046100050000000000"},
      {R"({"a":4294967296})", "10000000126100000000000100000000"},
      {R"({"a":7})", "0c0000001061000700000000"},
      {R"({"a":1.5})", "10000000016100000000000000f83f00"},
      {"{\"a\":\"\xC3\xA9\"}", "0f00000002610003000000c3a90000"},
      {R"({"a":{"$timestamp":{"t":1,"i":2}}})", "10000000116100020000000100000000"},
      {R"({"a":{"$date":"1970-01-02 00:00:00.000"}})", "100000000961000"
                                                       "05c260500000000"
                                                       "00"},
      {R"({"a":{"$binary":"AQI=","$type":"128"}})", "0f0000000561000200000080010200"},
      {R"({"a":{"$regex":"x","$options":"i"}})", "0c0000000b61007800690000"},
  };
  // The JSON text is streamed after a mismatch so the failing case can be told apart.
  for (const Case &c : cases)
    EXPECT_EQ(Hex(TextToBson(c.json)), c.hex) << c.json;
}

TEST(BSONWriter, RefusesWhatWouldCorruptTheDocument) {
  // A decimal text that is no decimal128, and a name with a zero byte, fail before any byte is written.
  TJSONDeserializer d;
  auto v = d.FromText(R"({"a":1,"b":{"$numberDecimal":"1.2.3"}})");
  TMemoryStream m;
  // Three bytes are already in the stream; the size of zero checked after the failure shows they
  // are gone too, so a failed write leaves an empty stream rather than a partial document.
  m.WriteBuffer("old", 3);
  TJSONSerializer s;
  EXPECT_THROW(s.ToBinaryStream(v.get(), &m), JSONException);
  EXPECT_EQ(m.Size(), 0);
  auto named = d.FromText(R"({"a\u0000b":1})");
  EXPECT_THROW(ToBson(named.get()), JSONException);
  // The reader accepts this text without throwing; the bad number surfaces only when the writer
  // converts it, and as EConvertError rather than JSONException.
  auto bad = d.FromText(R"({"a":1x})");
  EXPECT_THROW(ToBson(bad.get()), EConvertError);
}

TEST(BSONReader, KindsAndPayloads) {
  // Elements the text form cannot produce: undefined, symbol, database pointer.
  auto undef = FromBson(Unhex("0800000006610000"));
  // The root is cast to an object unchecked; the undefined element keeps its own tag instead of
  // turning into null.
  EXPECT_EQ(static_cast<TCRJSONObject *>(undef.get())->GetPair(0)->Value->Tag, jtUndefined);
  auto ptr = FromBson(Unhex("1a0000000c610002000000630001020304050607080910111200"));
  // The database pointer comes back in the $ref / $id text form, with the object id written as
  // hex.
  EXPECT_EQ(ptr->GetAsString(), R"({"a":{"$ref":"c","$id":"010203040506070809101112"}})");
  auto bools = FromBson(Unhex("0d000000086100020862000100"));
  EXPECT_EQ(bools->GetAsString(), R"({"a":false,"b":true})");
  EXPECT_EQ(FromBson(Unhex("0500000000"))->GetAsString(), "{}");
  // The date reads back into the same text form the writer takes in ExactBytes, so the two
  // directions agree.
  auto dt = FromBson(Unhex("10000000096100005c26050000000000"));
  EXPECT_EQ(dt->GetAsString(), R"({"a":{"$date":"1970-01-02 00:00:00.000"}})");
}

TEST(BSONReader, HostileInputFailsCleanly) {
  struct Case {
    const char *hex;
    const char *error; // nullptr: any exception of the system
  } cases[] = {
      {"ffffff7f00", "Invalid BSON length"},                       // document longer than the data
      {"0c00000002610000000010", "Invalid BSON length"},           // string length past the end
      {"0d0000000261000000008000", "Invalid BSON length"},         // negative string length
      {"0d00000002610002000000787800", "Invalid BSON string"},     // no terminator
      {"1000000005610000ffff7f0000000000", "Invalid BSON length"}, // binary length past the end
      {"0800000014610000", "Internal error in TJSONBinaryReader.ReadTag.\r\nInvalid Tag: 20"},
      {"0e0000000e610002000000780000", "Invalid Object"}, // symbol
      {"0c000000106100010000", nullptr},                  // truncated int32
      {"0c0000000361000500", nullptr},                    // truncated subdocument
      {"", nullptr},
  };
  for (const Case &c : cases) {
    // ADD_FAILURE only runs when the reader returned; only Exception and its subclasses are
    // caught, so any other exception type escapes and fails the test.
    try {
      FromBson(Unhex(c.hex));
      ADD_FAILURE() << c.hex << " was accepted";
    } catch (const Exception &e) {
      // Messages are compared exactly, line break included, so rewording a reader error means
      // updating this table.
      if (c.error) {
        EXPECT_EQ(e.Message, c.error) << c.hex;
      }
    }
  }
  // Deep nesting: each level is a one-member document {"a": ...}.
  std::vector<uint8_t> doc = Unhex("0500000000");
  // Each round wraps the previous document as the embedded document of a field named "a": four
  // length bytes, type 0x03, 'a', its zero terminator, the inner bytes and a closing zero, so the
  // size grows by 8 each round, from 5 to 8005 bytes after 1000 rounds.
  for (int i = 0; i < 1000; ++i) {
    std::vector<uint8_t> outer = {0, 0, 0, 0, 0x03, 'a', 0};
    outer.insert(outer.end(), doc.begin(), doc.end());
    outer.push_back(0);
    uint32_t n = static_cast<uint32_t>(outer.size());
    // The total length is written little-endian into the four placeholder bytes and counts itself
    // and the trailer: the first round gives 13, stored as 0d 00 00 00.
    for (int k = 0; k < 4; ++k)
      outer[k] = static_cast<uint8_t>(n >> (8 * k));
    doc = outer;
  }
  // A thousand levels must be refused with JSONException; the test does not fix where the depth
  // limit lies.
  EXPECT_THROW(FromBson(doc), JSONException);
}

// Documents of every element type Python's encoder writes, read by us and written back byte for byte.
TEST(BSONOracle, PythonDocumentsRoundTrip) {
  // The fixed seed makes the 200 documents the same on every run; each printed line is the hex of
  // one document, and the strings include quotes, backslashes, control bytes and characters
  // outside the basic plane.
  std::string out = bigcommerce::testing::RunPython(R"(
import bson, datetime, random
from bson import Binary, Code, Int64, MaxKey, MinKey, ObjectId, Regex, Timestamp
from bson.decimal128 import Decimal128
random.seed(11)
def rnd_str():
    return ''.join(random.choice(['a', 'Z', ' ', '"', '\\', '\n', '\u00e9', '\u4e2d', '\U0001F600', '\x01'])
                   for _ in range(random.randint(0, 12)))
def value(depth):
    kinds = ['double', 'str', 'bin', 'oid', 'bool', 'date', 'null', 're', 'code', 'cws', 'i32', 'ts', 'i64',
             'dec', 'max', 'min']
    if depth < 3:
        kinds += ['doc', 'arr']
    k = random.choice(kinds)
    if k == 'double': return random.choice([0.0, -0.0, 1.5, 1e300, -2.2250738585072014e-308, 5e-324,
                                            float('inf'), random.uniform(-1e9, 1e9)])
    if k == 'str': return rnd_str()
    if k == 'bin': return Binary(bytes(random.getrandbits(8) for _ in range(random.randint(0, 9))),
                                 random.choice([0, 4, 0x80]))
    if k == 'oid': return ObjectId(bytes(random.getrandbits(8) for _ in range(12)))
    if k == 'bool': return random.random() < 0.5
    if k == 'date': return datetime.datetime(random.choice([1, 1899, 1900, 1969, 1970, 2024, 9999]),
                                             random.randint(1, 12), random.randint(1, 28), random.randint(0, 23),
                                             random.randint(0, 59), random.randint(0, 59),
                                             random.randint(0, 999) * 1000)
    if k == 'null': return None
    if k == 're': return Regex(rnd_str().replace('\x00', ''), random.choice(['', 'i', 'imx']))
    if k == 'code': return Code(rnd_str())
    if k == 'cws': return Code(rnd_str(), {'k': random.randint(-5, 5), 's': rnd_str()})
    if k == 'i32': return random.choice([0, -1, 2**31 - 1, -2**31, random.randint(-1000, 1000)])
    if k == 'ts': return Timestamp(random.randint(0, 2**31 - 1), random.randint(0, 2**31 - 1))
    if k == 'i64': return Int64(random.choice([2**63 - 1, -2**63, 2**31, -2**31 - 1]))
    if k == 'dec': return Decimal128(random.choice(['0', '-0.5', '1E+3', '1.5E-7', 'Infinity', '-Infinity', 'NaN',
                                                    '1234567890123456789012345678901234', '-0.00']))
    if k == 'max': return MaxKey()
    if k == 'min': return MinKey()
    if k == 'doc': return {('k%d' % i) + rnd_str().replace('\x00', ''): value(depth + 1)
                           for i in range(random.randint(0, 4))}
    return [value(depth + 1) for _ in range(random.randint(0, 4))]
for _ in range(200):
    doc = {('k%d' % i): value(0) for i in range(random.randint(0, 6))}
    print(bson.encode(doc).hex())
)");
  int docs = 0;
  for (const std::string &line : bigcommerce::testing::Lines(out)) {
    // Each document is read into a value tree and written back, and the result must equal the
    // input hex, so every type, subtype and byte the reader keeps must be enough for the writer.
    auto v = FromBson(Unhex(line));
    ASSERT_TRUE(v);
    EXPECT_EQ(Hex(ToBson(v.get())), line);
    ++docs;
  }
  // Counting catches a script that printed nothing or stopped early, which would otherwise pass
  // the loop without checking anything.
  EXPECT_EQ(docs, 200);
}

// Every element type we write, decoded by Python's bson package.
TEST(BSONOracle, PythonReadsWhatWeWrite) {
  std::string json =
      R"J({"d":1.5,"s":"h\u00e9","o":{"x":1},"a":[1,"2"],"bin":{"$binary":"AQID","$type":"128"},
    "u":{"$undefined":true},"oid":{"$oid":"0102030405060708090A0B0C"},"t":true,"f":false,
    "dt":{"$date":"2021-03-04 05:06:07.890"},"old":{"$date":"1899-12-29 18:00:00.250"},"n":null,
    "re":{"$regex":"^a","$options":"i"},"ptr":{"$ref":"coll","$id":"0102030405060708090A0B0C"},
    "code":{"$code":"f()"},"cws":{"$code":"g()","$scope":{"k":2}},"i32":-7,"ts":{"$timestamp":{"t":1,"i":2}},
    "i64":{"$numberLong":"9223372036854775807"},"big":4294967296,"exp":1e22,"dec":{"$numberDecimal":"-1.5E-7"},
    "max":{"$maxkey":1},"min":{"$minkey":1}})J";
  // The hex of our document is handed to the script as its first argument, read there as
  // sys.argv[1].
  std::string hex = Hex(TextToBson(json));
  std::string out = bigcommerce::testing::RunPython(R"(
import sys, bson
from bson.codec_options import CodecOptions
doc = bson.decode(bytes.fromhex(sys.argv[1]), CodecOptions(tz_aware=False))
for k, v in doc.items():
    t = type(v).__name__
    if t == 'Binary': r = '%d %s' % (v.subtype, bytes(v).hex())
    elif t == 'datetime': r = v.isoformat()
    elif t == 'Regex': r = '%s %d' % (v.pattern, v.flags)
    elif t == 'DBRef': r = '%s %s' % (v.collection, v.id)
    elif t == 'Code': r = '%s %s' % (str(v), v.scope)
    elif t == 'Timestamp': r = '%d %d' % (v.time, v.inc)
    else: r = repr(v)
    print(k, t, r)
)",
                                                    hex);
  // One line per key in the order written; the undefined value comes back as None, the 'i' option
  // as regex flag 2, and 4294967296 as Int64 because it does not fit an int32.
  std::vector<std::string> expected = {
      "d float 1.5",
      "s str 'h\xC3\xA9'",
      "o dict {'x': 1}",
      "a list [1, '2']",
      "bin Binary 128 010203",
      "u NoneType None",
      "oid ObjectId ObjectId('0102030405060708090a0b0c')",
      "t bool True",
      "f bool False",
      "dt datetime 2021-03-04T05:06:07.890000",
      "old datetime 1899-12-29T18:00:00.250000",
      "n NoneType None",
      "re Regex ^a 2",
      "ptr DBRef coll 0102030405060708090a0b0c",
      "code Code f() None",
      "cws Code g() {'k': 2}",
      "i32 int -7",
      "ts Timestamp 1 2",
      "i64 Int64 9223372036854775807",
      "big Int64 4294967296",
      "exp float 1e+22",
      "dec Decimal128 Decimal128('-1.5E-7')",
      "max MaxKey MaxKey()",
      "min MinKey MinKey()",
  };
  EXPECT_EQ(bigcommerce::testing::Lines(out), expected);
}

// Numbers past the double range are written as infinities (and those below it as zero), as Python's
// bson reads them back; none of them silently becomes 0.0.
TEST(BSONWriter, NumbersBeyondTheDoubleRange) {
  // 1e400, 1.8e308 and -2E+999999999999 lie beyond the largest double and become infinities,
  // 1e-400 lies below the smallest and becomes 0.0, "f" is the largest finite double and survives
  // exactly, and the 30-digit integer "g" is written as a rounded double.
  std::string hex = Hex(TextToBson(R"({"a":1e400,"b":-1e400,"c":1.8e308,"d":1e-400,"e":-2E+999999999999,)"
                                   R"("f":1.7976931348623157e308,"g":123456789012345678901234567890})"));
  std::string out = bigcommerce::testing::RunPython(R"(
import sys, bson
for k, v in bson.decode(bytes.fromhex(sys.argv[1])).items():
    print(k, repr(v))
)",
                                                    hex);
  std::vector<std::string> expected = {
      "a inf", "b -inf", "c inf", "d 0.0", "e -inf", "f 1.7976931348623157e+308", "g 1.2345678901234568e+29"};
  EXPECT_EQ(bigcommerce::testing::Lines(out), expected);
}
