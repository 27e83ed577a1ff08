// Random documents against Python's json: what Python writes we read to the same value, and what we
// write Python reads to the same value (nesting, Unicode, numbers at the edges of double and int64).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "rtl/strings.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

const char *const kRandomDocuments = R"(
import json, random, sys
random.seed(int(sys.argv[1]))
def rnd_str():
    pool = ['a', 'Z', ' ', '"', '\\', '/', '\b', '\f', '\n', '\r', '\t', '\x00', '\x1f', '\x7f', '\u00e9',
            '\u2028', '\u4e2d', '\uffff', '\U0001F600', '\U0010FFFF']
    return ''.join(random.choice(pool) for _ in range(random.randint(0, 10)))
def number():
    return random.choice([0, -1, 2**63 - 1, -2**63, 2**53 + 1, random.randint(-10**6, 10**6),
                          0.1, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                          -1.7976931348623157e308, 1e22, 1e-7, 123456789.12345678,
                          random.uniform(-1e300, 1e300), random.random()])
def value(depth):
    k = random.randint(0, 7 if depth < 6 else 4)
    if k == 0: return rnd_str()
    if k == 1: return number()
    if k == 2: return random.choice([True, False])
    if k == 3: return None
    if k == 4: return number()
    if k in (5, 6): return {rnd_str(): value(depth + 1) for _ in range(random.randint(0, 4))}
    return [value(depth + 1) for _ in range(random.randint(0, 4))]
for i in range(150):
    doc = value(0) if i % 3 else {rnd_str(): value(1) for _ in range(3)}
    print(json.dumps(doc, ensure_ascii=(i % 2 == 0)))
)";

// Reads every line with Python's json and with ours, and compares the values.
const char *const kCompare = R"(
import json, sys
ours = open(sys.argv[2], encoding='utf-8').read().split('\n')
for i, line in enumerate(open(sys.argv[1], encoding='utf-8').read().split('\n')):
    if not line:
        continue
    a = json.loads(line)
    b = json.loads(ours[i])
    if json.dumps(a, sort_keys=True) != json.dumps(b, sort_keys=True) or repr(a) != repr(b):
        print('MISMATCH', i, line[:200], '|', ours[i][:200])
print('done')
)";

} // namespace

TEST(JSONOracle, PythonAndWeAgreeOnRandomDocuments) {
  std::string documents = bigcommerce::testing::RunPython(kRandomDocuments, "5");
  std::vector<std::string> lines = bigcommerce::testing::Lines(documents);
  ASSERT_EQ(lines.size(), 150u);
  std::string ours;
  for (const std::string &line : lines) {
    TJSONDeserializer d;
    TCRJSONValuePtr v = d.FromText(line);
    ASSERT_TRUE(v) << line;
    TJSONSerializer serializer; // a root string's GetAsString is its raw text, so serialize
    std::string text = serializer.ToText(v.get());
    // What we wrote reads back to the same text through our own reader.
    TJSONDeserializer again;
    TCRJSONValuePtr back = again.FromText(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(serializer.ToText(back.get()), text);
    ours += text + "\n";
  }
  std::string theirs = std::string(BC_BINARY_DIR) + "/messaging_oracle_python.txt";
  std::string mine = std::string(BC_BINARY_DIR) + "/messaging_oracle_ours.txt";
  std::ofstream(theirs, std::ios::binary) << documents;
  std::ofstream(mine, std::ios::binary) << ours;
  std::string verdict = bigcommerce::testing::RunPython(kCompare, theirs + " " + mine);
  std::remove(theirs.c_str());
  std::remove(mine.c_str());
  EXPECT_EQ(verdict, "done\n");
}

// Doubles written by us, at random and at the edges, are read by Python's float to the same value.
TEST(JSONOracle, DoublesReadBackExactly) {
  std::mt19937_64 rng(3);
  std::string input;
  std::vector<double> values = {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 1e21, 1e22,
                                1e-7};
  for (int i = 0; i < 500; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, 8);
    if (std::isfinite(d))
      values.push_back(d);
  }
  for (double d : values)
    input += TCRJSONDouble(nullptr, d).GetAsString() + "\n";
  std::string packed = bigcommerce::testing::RunCommand(
      std::string(BC_PYTHON) + " -c \"import sys, struct; [print(struct.pack('<d', float(l)).hex()) for l in "
                               "sys.stdin.read().split()]\"",
      input);
  std::vector<std::string> lines = bigcommerce::testing::Lines(packed);
  ASSERT_EQ(lines.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    uint64_t bits;
    std::memcpy(&bits, &values[i], 8);
    char hex[17];
    for (int k = 0; k < 8; ++k)
      std::snprintf(hex + 2 * k, 3, "%02x", static_cast<unsigned>((bits >> (8 * k)) & 0xFF));
    EXPECT_EQ(lines[i], hex) << values[i];
  }
}
