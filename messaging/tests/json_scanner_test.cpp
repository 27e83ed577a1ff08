// The text reader's scanner against the system's lexer configured for JSON: on hand-picked and on
// random texts both must give the same lexem codes, texts, offsets, undo behaviour and errors.
#include <gtest/gtest.h>

#include <random>

#include "messaging/json_reader.h"
#include "messaging/json_scanner.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {

// Walks both lexers over `text`, switching blank omission and undoing at the same, seeded points.
void ExpectSameLexems(const std::string &text, uint32_t seed) {
  SCOPED_TRACE(::testing::Message() << "text: " << ::testing::PrintToString(text));
  TJSONParser parser(text);
  parser.KeepQuotes = true;
  parser.DecimalSeparator = '.';
  TJSONScanner scanner(text);
  std::mt19937 rng(seed);
  for (int step = 0; step < 10000; ++step) {
    bool blanks = rng() % 4 == 0;
    parser.IgnoreBlanks = !blanks;
    scanner.IgnoreBlanks = !blanks;
    std::string expectedError, actualError;
    int expected = 0, actual = 0;
    try {
      expected = parser.InternalGetNext();
    } catch (const Exception &e) {
      expectedError = e.Message;
    }
    try {
      actual = scanner.Next();
    } catch (const Exception &e) {
      actualError = e.Message;
    }
    ASSERT_EQ(actualError, expectedError) << "step " << step;
    if (!expectedError.empty())
      return;
    ASSERT_EQ(actual, expected) << "step " << step;
    ASSERT_EQ(scanner.Position(), parser.CurrPos()) << "step " << step;
    if (expected == lxEnd)
      return;
    ASSERT_EQ(std::string(scanner.Lexem()), parser.CurrLexem()) << "step " << step;
    if (rng() % 5 == 0) {
      parser.RestorePosition();
      scanner.Undo();
      ASSERT_EQ(scanner.Position(), parser.CurrPos()) << "step " << step;
    }
  }
}

TEST(JSONScanner, SameLexemsAsTheSystemLexer) {
  const char *cases[] = {
      "",
      "   \r\n\t ",
      "{\"a\": [1, 2.5, -3, +4, 1e5, 1E+5, 1.e2, 007, .5]}",
      "\"a\\\"b\" \"a\\\\\" b\" \"a\\\\\\\"b\"",
      "'x' 'it\\'s' \"unclosed",
      "'unclosed \\\" still",
      "\"ends with backslash\\",
      "// line comment\r\n/* block */ /*/ x */ /* open",
      "/ /x a/b 1//c\n2/*d*/3",
      "true FALSE Null and AnD not Or orx nota _x $x x$y caf\xC3\xA9 \xE4\xB8\xAD",
      "{}|~\x7F!#$%&()*,-.:;<=>?@[\\]^`",
      "1.5.6 1..2 12.a 3.",
      "\"\xFF\xFE\" \xF0\x9F\x98\x80",
      "a\x01",
      "1 \x1F",
      std::string("x\0y", 3).c_str(),
  };
  uint32_t seed = 1;
  for (const char *c : cases)
    ExpectSameLexems(c, seed++);
  ExpectSameLexems(std::string("[1,\0]", 5), 7);
}

TEST(JSONScanner, SameLexemsOnRandomTexts) {
  // Texts drawn from the characters each rule of the lexer turns on, so every branch meets its edges.
  const std::string alphabet = "{}[]:,\"'\\/*-+.eE0123456789 \t\r\naAnNdDoOrRtTuU$_#|~\x7F\xC3\xA9";
  std::mt19937 rng(20);
  for (int i = 0; i < 3000; ++i) {
    std::string text(rng() % 40, ' ');
    for (char &c : text)
      c = alphabet[rng() % alphabet.size()];
    if (rng() % 50 == 0)
      text += static_cast<char>(rng() % 32);
    ExpectSameLexems(text, rng());
    if (HasFatalFailure())
      return;
  }
}

} // namespace
