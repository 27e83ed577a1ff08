// The JSONTestSuite parsing corpus (tests/data/jsontestsuite): no input crashes the reader, every file
// that must be accepted is, and the must-reject files we accept are exactly those that the reader's
// leniency explains, each with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "foundation/framework_exceptions.h"
#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"
#include "testing/oracle.h"

using namespace bigcommerce;

namespace {

// The reader's leniencies.
// Only the first value of a text is read; whatever follows it is not examined.
const char *const kFirstValueOnly = "first value only";
// Commas between elements and members are skipped where they stand and not required between them.
const char *const kCommasNotChecked = "commas not checked";
// A number is the text of every token up to a blank, a comma, "]" or "}": signs, points, exponents
// and anything glued to them are kept as the number's text.
const char *const kNumberTokens = "number is its tokens";
// A bare word (letters, digits, "_", "$" and bytes of 128 or more) is read as a string.
const char *const kBareWord = "bare word is a string";
// A member name is taken from whatever token stands there, numbers and bare words included.
const char *const kAnyTokenName = "any token is a name";
// true, false and null are recognised without regard to letter case.
const char *const kKeywordCase = "keywords ignore case";
// Unknown or incomplete escapes keep their backslash, lone surrogates become U+FFFD, and raw control
// bytes and bytes that are not UTF-8 are kept inside strings.
const char *const kLenientStrings = "lenient strings";

const std::map<std::string, const char *> kAcceptedRejectFiles = {
    {"n_array_1_true_without_comma.json", kCommasNotChecked},
    {"n_array_a_invalid_utf8.json", kBareWord},
    {"n_array_comma_after_close.json", kFirstValueOnly},
    {"n_array_comma_and_number.json", kCommasNotChecked},
    {"n_array_double_comma.json", kCommasNotChecked},
    {"n_array_double_extra_comma.json", kCommasNotChecked},
    {"n_array_extra_close.json", kFirstValueOnly},
    {"n_array_extra_comma.json", kCommasNotChecked},
    {"n_array_inner_array_no_comma.json", kNumberTokens},
    {"n_array_invalid_utf8.json", kBareWord},
    {"n_array_items_separated_by_semicolon.json", kNumberTokens},
    {"n_array_just_comma.json", kCommasNotChecked},
    {"n_array_just_minus.json", kNumberTokens},
    {"n_array_missing_value.json", kCommasNotChecked},
    {"n_array_number_and_comma.json", kCommasNotChecked},
    {"n_array_number_and_several_commas.json", kCommasNotChecked},
    {"n_incomplete_false.json", kBareWord},
    {"n_incomplete_null.json", kBareWord},
    {"n_incomplete_true.json", kBareWord},
    {"n_number_++.json", kNumberTokens},
    {"n_number_+1.json", kNumberTokens},
    {"n_number_+Inf.json", kNumberTokens},
    {"n_number_-01.json", kNumberTokens},
    {"n_number_-1.0..json", kNumberTokens},
    {"n_number_-2..json", kNumberTokens},
    {"n_number_-NaN.json", kNumberTokens},
    {"n_number_0.1.2.json", kNumberTokens},
    {"n_number_0.3e+.json", kNumberTokens},
    {"n_number_0.3e.json", kNumberTokens},
    {"n_number_0.e1.json", kNumberTokens},
    {"n_number_0_capital_E+.json", kNumberTokens},
    {"n_number_0_capital_E.json", kNumberTokens},
    {"n_number_0e+.json", kNumberTokens},
    {"n_number_0e.json", kNumberTokens},
    {"n_number_1.0e+.json", kNumberTokens},
    {"n_number_1.0e-.json", kNumberTokens},
    {"n_number_1.0e.json", kNumberTokens},
    {"n_number_1_000.json", kCommasNotChecked},
    {"n_number_1eE2.json", kNumberTokens},
    {"n_number_2.e+3.json", kNumberTokens},
    {"n_number_2.e-3.json", kNumberTokens},
    {"n_number_2.e3.json", kNumberTokens},
    {"n_number_9.e+.json", kNumberTokens},
    {"n_number_Inf.json", kBareWord},
    {"n_number_NaN.json", kBareWord},
    {"n_number_U+FF11_fullwidth_digit_one.json", kBareWord},
    {"n_number_expression.json", kNumberTokens},
    {"n_number_hex_1_digit.json", kNumberTokens},
    {"n_number_hex_2_digits.json", kNumberTokens},
    {"n_number_infinity.json", kBareWord},
    {"n_number_invalid+-.json", kNumberTokens},
    {"n_number_invalid-negative-real.json", kNumberTokens},
    {"n_number_invalid-utf-8-in-bigger-int.json", kNumberTokens},
    {"n_number_invalid-utf-8-in-exponent.json", kNumberTokens},
    {"n_number_invalid-utf-8-in-int.json", kNumberTokens},
    {"n_number_minus_infinity.json", kNumberTokens},
    {"n_number_minus_sign_with_trailing_garbage.json", kNumberTokens},
    {"n_number_minus_space_1.json", kNumberTokens},
    {"n_number_neg_int_starting_with_zero.json", kNumberTokens},
    {"n_number_neg_real_without_int_part.json", kNumberTokens},
    {"n_number_neg_with_garbage_at_end.json", kNumberTokens},
    {"n_number_real_garbage_after_e.json", kNumberTokens},
    {"n_number_real_with_invalid_utf8_after_e.json", kNumberTokens},
    {"n_number_real_without_fractional_part.json", kNumberTokens},
    {"n_number_with_alpha.json", kNumberTokens},
    {"n_number_with_alpha_char.json", kNumberTokens},
    {"n_number_with_leading_zero.json", kNumberTokens},
    {"n_object_bad_value.json", kBareWord},
    {"n_object_lone_continuation_byte_in_key_and_trailing_comma.json", kCommasNotChecked},
    {"n_object_non_string_key.json", kAnyTokenName},
    {"n_object_several_trailing_commas.json", kCommasNotChecked},
    {"n_object_trailing_comma.json", kCommasNotChecked},
    {"n_object_trailing_comment.json", kFirstValueOnly},
    {"n_object_trailing_comment_open.json", kFirstValueOnly},
    {"n_object_trailing_comment_slash_open.json", kFirstValueOnly},
    {"n_object_trailing_comment_slash_open_incomplete.json", kFirstValueOnly},
    {"n_object_two_commas_in_a_row.json", kCommasNotChecked},
    {"n_object_unquoted_key.json", kAnyTokenName},
    {"n_object_with_trailing_garbage.json", kFirstValueOnly},
    {"n_string_1_surrogate_then_escape_u.json", kLenientStrings},
    {"n_string_1_surrogate_then_escape_u1.json", kLenientStrings},
    {"n_string_1_surrogate_then_escape_u1x.json", kLenientStrings},
    {"n_string_accentuated_char_no_quotes.json", kBareWord},
    {"n_string_backslash_00.json", kLenientStrings},
    {"n_string_escape_x.json", kLenientStrings},
    {"n_string_escaped_ctrl_char_tab.json", kLenientStrings},
    {"n_string_escaped_emoji.json", kLenientStrings},
    {"n_string_incomplete_escaped_character.json", kLenientStrings},
    {"n_string_incomplete_surrogate.json", kLenientStrings},
    {"n_string_incomplete_surrogate_escape_invalid.json", kLenientStrings},
    {"n_string_invalid-utf-8-in-escape.json", kLenientStrings},
    {"n_string_invalid_backslash_esc.json", kLenientStrings},
    {"n_string_invalid_unicode_escape.json", kLenientStrings},
    {"n_string_invalid_utf8_after_escape.json", kLenientStrings},
    {"n_string_single_string_no_double_quotes.json", kBareWord},
    {"n_string_unescaped_ctrl_char.json", kLenientStrings},
    {"n_string_unescaped_newline.json", kLenientStrings},
    {"n_string_unescaped_tab.json", kLenientStrings},
    {"n_string_unicode_CapitalU.json", kLenientStrings},
    {"n_string_with_trailing_garbage.json", kFirstValueOnly},
    {"n_structure_U+2060_word_joined.json", kBareWord},
    {"n_structure_UTF8_BOM_no_data.json", kBareWord},
    {"n_structure_array_trailing_garbage.json", kFirstValueOnly},
    {"n_structure_array_with_extra_array_close.json", kFirstValueOnly},
    {"n_structure_ascii-unicode-identifier.json", kBareWord},
    {"n_structure_capitalized_True.json", kKeywordCase},
    {"n_structure_close_unopened_array.json", kFirstValueOnly},
    {"n_structure_double_array.json", kFirstValueOnly},
    {"n_structure_incomplete_UTF8_BOM.json", kBareWord},
    {"n_structure_lone-invalid-utf-8.json", kBareWord},
    {"n_structure_number_with_trailing_garbage.json", kNumberTokens},
    {"n_structure_object_followed_by_closing_object.json", kFirstValueOnly},
    {"n_structure_object_with_trailing_garbage.json", kFirstValueOnly},
    {"n_structure_single_eacute.json", kBareWord},
    {"n_structure_trailing_#.json", kFirstValueOnly},
    {"n_structure_unicode-identifier.json", kBareWord},
    {"n_structure_whitespace_U+2060_word_joiner.json", kBareWord},
};

// True when a value came out; a failure must be an exception of the system's hierarchy.
bool Accepts(const std::string &text, std::string &error) {
  try {
    TJSONDeserializer d;
    return d.FromText(text) != nullptr;
  } catch (const Exception &e) {
    error = e.Message;
    return false;
  }
}

std::filesystem::path SuiteDir() {
  return std::filesystem::path(BC_SOURCE_DIR) / "tests/data/jsontestsuite/test_parsing";
}

} // namespace

TEST(JSONTestSuite, AcceptsValidRejectsInvalidSaveDocumentedLeniency) {
  ASSERT_TRUE(std::filesystem::is_directory(SuiteDir())) << SuiteDir();
  int files = 0;
  std::set<std::string> acceptedRejects;
  for (auto &entry : std::filesystem::directory_iterator(SuiteDir())) {
    std::string name = entry.path().filename().string();
    std::string error;
    bool ok = Accepts(bigcommerce::testing::ReadFileBytes(entry.path()), error);
    ++files;
    if (name[0] == 'y')
      EXPECT_TRUE(ok) << name << ": " << error;
    if (name[0] == 'n' && ok)
      acceptedRejects.insert(name);
  }
  EXPECT_EQ(files, 318);
  for (const auto &name : acceptedRejects)
    EXPECT_TRUE(kAcceptedRejectFiles.count(name)) << name << " accepted without a documented leniency";
  for (const auto &[name, reason] : kAcceptedRejectFiles)
    EXPECT_TRUE(acceptedRejects.count(name)) << name << " (" << reason << ") is now rejected";
}

namespace {

std::string HexOf(const std::string &s) {
  static const char d[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// Names of the texts (one "name hex" per line) that Python's json refuses as strict JSON: UTF-8 only,
// no NaN or Infinity, nothing after the value.
std::string StrictJsonRefusals(const std::string &lines) {
  char path[] = "/tmp/bc_json_strict_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << lines;
  std::string out = bigcommerce::testing::RunPython(R"(
import json, sys
def no_constants(name):
    raise ValueError('constant ' + name)
for line in open(sys.argv[1]).read().split('\n'):
    if not line:
        continue
    name, hexed = line.rsplit(' ', 1)
    try:
        json.loads(bytes.fromhex(hexed).decode('utf-8'), parse_constant=no_constants)
    except Exception as e:
        print(name, type(e).__name__, e)
)",
                                                    path);
  std::filesystem::remove(path);
  return out;
}

} // namespace

// Whatever the lenient reader accepts, in either string form, the writer turns into strict JSON.
TEST(JSONTestSuite, WhatIsAcceptedIsWrittenAsStrictJson) {
  ASSERT_TRUE(std::filesystem::is_directory(SuiteDir())) << SuiteDir();
  std::map<std::string, std::string> texts;
  for (auto &entry : std::filesystem::directory_iterator(SuiteDir()))
    texts[entry.path().filename().string()] = bigcommerce::testing::ReadFileBytes(entry.path());
  // Numbers and texts the reader keeps as they came.
  const char *const extra[] = {"[3[4]",
                               "[NaN, -Infinity, Infinity, -NaN]",
                               "[+1, 01, 1., -, 1e, .5, 2.e3]",
                               "[1x, 0x1F, --2]",
                               "[\"\xff\xfe\", \"a\xc3\"]",
                               "{\"\xed\xa0\x80\":\"\xf4\x90\x80\x80\"}",
                               "[1e400, -1e400, 1e-400, 123456789012345678901234567890]"};
  int n = 0;
  for (const char *t : extra)
    texts["extra" + std::to_string(n++)] = t;
  std::string lines;
  int written = 0;
  for (const auto &[name, text] : texts)
    for (bool wide : {false, true}) {
      std::string out;
      try {
        TJSONDeserializer d;
        TCRJSONValuePtr v = d.FromText(text, 0, wide);
        if (!v)
          continue;
        TJSONSerializer s;
        out = s.ToText(v.get());
      } catch (const Exception &) {
        continue;
      }
      lines += name + (wide ? "/wide " : " ") + HexOf(out) + "\n";
      ++written;
    }
  EXPECT_GT(written, 400);
  EXPECT_EQ(StrictJsonRefusals(lines), "");
}

// Doubles that are not finite (as BSON carries them) are written as null.
TEST(JSONTextWriter, NonFiniteDoublesAreNull) {
  // {"a": inf, "b": -inf, "c": nan, "d": 1.5} as BSON doubles
  std::string doc;
  auto add = [&](char name, uint64_t bits) {
    doc += '\x01';
    doc += name;
    doc += '\0';
    for (int k = 0; k < 8; ++k)
      doc += static_cast<char>((bits >> (8 * k)) & 0xFF);
  };
  add('a', 0x7FF0000000000000ULL);
  add('b', 0xFFF0000000000000ULL);
  add('c', 0x7FF8000000000000ULL);
  add('d', 0x3FF8000000000000ULL);
  uint32_t size = static_cast<uint32_t>(doc.size() + 5);
  std::string bson(reinterpret_cast<const char *>(&size), 4);
  bson += doc;
  bson += '\0';
  TMemoryStream m;
  m.WriteBuffer(bson.data(), static_cast<int64_t>(bson.size()));
  m.SetPosition(0);
  TJSONDeserializer d;
  TCRJSONValuePtr v = d.FromBinaryStream(&m);
  TJSONSerializer s;
  EXPECT_EQ(s.ToText(v.get()), R"({"a":null,"b":null,"c":null,"d":1.5})");
}

// A parse error says where in the text it was found: the reader's offset when it failed (what it had
// consumed).
TEST(JSONDeserializer, ErrorsNameTheirByteOffset) {
  struct Case {
    const char *text;
    int64_t offset;
  } cases[] = {{"[1,2}", 5}, {"{\"a\" 1}", 4}, {"   {\"a\":", 8}};
  for (const auto &c : cases) {
    TJSONDeserializer d;
    try {
      d.FromText(c.text);
      ADD_FAILURE() << c.text;
    } catch (const JSONException &) {
      EXPECT_EQ(d.ErrorOffset, c.offset) << c.text;
    }
  }
}
