// Stream mode of the lexer: a source read in 64 KB blocks gives the same lexems and positions as the
// same text read at once, also when lexems cross block boundaries and the text is UTF-16.
#include <gtest/gtest.h>

#include "dataaccess/lexer.h"
#include "foundation/encoding.h"
#include "rtl/streams.h"

using namespace bigcommerce;

namespace {

struct Lexem {
  int code;
  std::string text;
  int64_t pos, prev, line;
  bool operator==(const Lexem &o) const {
    return code == o.code && text == o.text && pos == o.pos && prev == o.prev && line == o.line;
  }
};

std::vector<Lexem> ReadAll(TParser &p) {
  std::vector<Lexem> out;
  std::string lexem;
  for (int code = p.GetNext(lexem); code != lxEnd; code = p.GetNext(lexem))
    out.push_back({code, lexem, p.CurrPos(), p.PrevPos(), p.CurrLine()});
  return out;
}

// Long enough for several blocks, with strings, comments and line ends crossing the boundaries.
std::string SampleText(const std::string &word) {
  std::string text;
  for (int i = 0; text.size() < 3 * 65536 + 100; ++i)
    text += word + std::to_string(i) + " = 'a\r\nb " + word + "' /* c\n */ 12.5;\n";
  return text;
}

class ExposedParser : public TParser {
public:
  using TParser::GetStoredChar;
  using TParser::TParser;
};

TEST(LexerStream, SameLexemsAsTextMode) {
  struct {
    const char *name;
    Encoding *encoding;
    std::string word;
  } cases[] = {{"utf8_default", nullptr, "name"},
               {"utf8_multibyte", nullptr, "caf\xc3\xa9"},
               {"utf16_multibyte", Encoding::GetUnicode(), "caf\xc3\xa9\xf0\x9f\x98\x80"}};
  for (auto &c : cases) {
    std::string text = SampleText(c.word);
    TParser whole(text);
    whole.QuoteLineCounting = true; // stream mode counts line ends inside quotes
    std::vector<Lexem> expected = ReadAll(whole);

    TMemoryStream stream;
    TBytes bytes = c.encoding ? c.encoding->GetBytes(text) : BytesOf(text);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.Length()));
    stream.SetPosition(0);
    ExposedParser streamed(&stream, -1, c.encoding);
    std::vector<Lexem> got = ReadAll(streamed);
    ASSERT_EQ(got.size(), expected.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_TRUE(got[i] == expected[i])
          << c.name << " lexem " << i << ": " << got[i].text << " at " << got[i].pos;
    EXPECT_THROW(streamed.GetStoredChar(1), Exception) << "the first block is dropped once passed";
  }
}

TEST(LexerStream, RestorePositionAcrossABlockBoundary) {
  std::string text(65530, ' ');
  text += "abcdefghijkl next";
  TMemoryStream stream;
  stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  stream.SetPosition(0);
  TParser p(&stream, -1, nullptr);
  std::string lexem;
  EXPECT_EQ(p.GetNext(lexem), lxIdent);
  EXPECT_EQ(lexem, "abcdefghijkl");
  p.RestorePosition();
  EXPECT_EQ(p.GetNext(lexem), lxIdent);
  EXPECT_EQ(lexem, "abcdefghijkl");
  EXPECT_EQ(p.GetNext(lexem), lxIdent);
  EXPECT_EQ(lexem, "next");
  EXPECT_EQ(p.CurrPos(), static_cast<int64_t>(text.size()));
}

} // namespace

namespace {

// Texts whose lexems end exactly at, or run past, the first block's end, with more text after them.
TEST(LexerStream, LexemsReachingPastTheFirstBlockMatchTextMode) {
  for (size_t run : {size_t(65535), size_t(65536), size_t(65537), size_t(65558), size_t(131080)}) {
    for (const char *tail : {" y", " 'q' z", "\n12.5 w"}) {
      SCOPED_TRACE(std::to_string(run) + tail);
      const std::string text = std::string(run, 'a') + tail;
      TParser whole(text);
      whole.QuoteLineCounting = true;
      const std::vector<Lexem> expected = ReadAll(whole);
      TMemoryStream stream;
      stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
      stream.SetPosition(0);
      TParser streamed(&stream, -1, nullptr);
      std::vector<Lexem> got;
      ASSERT_NO_THROW(got = ReadAll(streamed));
      ASSERT_EQ(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == expected[i]) << i << ": " << got[i].text.size() << " at " << got[i].pos;
    }
  }
}

} // namespace
