// The library utilities: Base32 (RFC 4648 vectors), masks, delimited text, collections,
// stream lines, temporary files, Unix time and character-set names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crypto/sc_errors.h"
#include "net/base32.h"
#include "net/sc_collections.h"
#include "net/sc_mask.h"
#include "net/sc_utils.h"
#include "net/stream_utils.h"
#include "rtl/datetime.h"
#include "rtl/system.h"
#include "testing/oracle.h"

using namespace bigcommerce;

// Each pair is checked in both directions, including empty input and '=' padding up to a multiple
// of 8 characters.
TEST(Base32, Rfc4648Vectors) {
  const char *vectors[][2] = {{"", ""},
                              {"f", "MY======"},
                              {"fo", "MZXQ===="},
                              {"foo", "MZXW6==="},
                              {"foob", "MZXW6YQ="},
                              {"fooba", "MZXW6YTB"},
                              {"foobar", "MZXW6YTBOI======"}};
  for (auto &v : vectors) {
    EXPECT_EQ(StringOf(TBase32::Encode(BytesOf(v[0]))), v[1]);
    EXPECT_EQ(StringOf(TBase32::Decode(BytesOf(v[1]))), v[0]);
  }
  // A character outside the alphabet yields an empty result rather than an exception.
  EXPECT_TRUE(TBase32::Decode(BytesOf("mzxw6ytb")).empty()) << "lower case is not in the alphabet";
  // Spaces and line breaks inside the input are skipped; with them removed, the text is the
  // "fooba" vector.
  EXPECT_EQ(StringOf(TBase32::Decode(BytesOf("MZ XW\n6YTB"))), "fooba");
}

// '*' matches any run, including none; '?' matches exactly one character; "[...]" is a set or
// range, negated by '!'. Letters compare without case. The dot after '*' is literal, so
// "example.com" lacks the part that "*." needs.
TEST(Masks, MatchWithoutRegardToCase) {
  struct Case {
    const char *text, *mask;
    bool match;
  } cases[] = {
      {"www.example.com", "*.example.com", true},
      {"WWW.EXAMPLE.COM", "*.example.com", true},
      {"example.com", "*.example.com", false},
      {"a.b.example.com", "*.example.com", true},
      {"abc", "a*?", true},
      {"abc", "a*", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"host7", "host[0-9]", true},
      {"hostx", "host[!0-9]", true},
      {"host7", "host[!0-9]", false},
      {"aXbXc", "*x*x*", true},
      {"mississippi", "m*iss*ppi", true},
      {"mississippi", "m*iss*ppx", false},
      {"", "*", true},
      {"", "", true},
      {"a", "", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
  // Positions count from 1. In "a[]" the empty set fails at the ']' in position 3. In "a[bc" the
  // missing ']' is reported at 5, one past the last character.
  const char *invalid[][2] = {{"a[]", "'a[]' is an invalid mask at (3)"},
                              {"a[bc", "'a[bc' is an invalid mask at (5)"},
                              {"[-a]", "'[-a]' is an invalid mask at (2)"}};
  for (auto &v : invalid) {
    try {
      TScMask m(v[0]);
      ADD_FAILURE() << v[0];
    } catch (const Exception &e) {
      EXPECT_EQ(e.Message, v[1]);
    }
  }
}

TEST(Utilities, ParseDelimitedTextTrimsAndDropsEmptyPieces) {
  TStringList list;
  // Splitting on ',' gives "", " one ", "", "\ttwo\r\n" and "". Trimming removes spaces, tabs and
  // CR LF, and the empty pieces are dropped, leaving two entries.
  ParseDelimitedText(&list, ", one ,,\ttwo\r\n,", ",", true);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), "one");
  EXPECT_EQ(list.Get(1), "two");
  // A null list is rejected with EScError.
  EXPECT_THROW(ParseDelimitedText(nullptr, "a", ",", true), EScError);
}

namespace {
// Gives each item a string form: the collection builds its text from GetAsString and splits text
// back through SetAsString.
class NameItem : public TScCollectionItem {
  BC_CLASS(NameItem, TScCollectionItem)
public:
  std::string Name;
  std::string GetAsString() const override { return Name; }
  void SetAsString(const std::string &s) override { Name = s; }
};

struct ChangeCounter {
  int changes = 0;
  void Changed(TObject *) { ++changes; }
};
} // namespace

TEST(Utilities, CollectionsHaveATextForm) {
  // NameItem's class info tells the collection which item class it holds.
  TScCollection c(NameItem::ClassInfo());
  ChangeCounter counter;
  c.OnChanged = TNotifyEvent::Of<&ChangeCounter::Changed>(&counter);
  EXPECT_EQ(c.GetAsString(), "");
  // " a , b,,c " yields three items, trimmed and without the empty piece; the text form joins them
  // with bare commas.
  c.SetAsString(" a , b,,c ");
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.GetAsString(), "a,b,c");
  int before = counter.changes;
  EXPECT_GT(before, 0);
  // Setting the text the collection already has must not raise OnChanged.
  c.SetAsString("a,b,c");
  EXPECT_EQ(counter.changes, before) << "the same text changes nothing";
}

TEST(Utilities, StreamLines) {
  TMemoryStream s;
  TStreamUtils::WriteLine(&s, "first");
  TStreamUtils::WriteLine(&s, "");
  // Built so that the long line's CR ends one internal read and its LF starts the next.
  std::string crSplit = std::string(16383, 'x') + "\r\nrest";
  s.WriteBuffer(crSplit.data(), static_cast<int64_t>(crSplit.size()));
  s.SetPosition(0);
  TStreamUtils u;
  std::string line;
  EXPECT_TRUE(u.ReadLine(&s, line, -1));
  EXPECT_EQ(line, "first");
  EXPECT_FALSE(u.ReadLine(&s, line, -1)) << "an empty line reads like the end";
  EXPECT_TRUE(u.ReadLine(&s, line, -1));
  EXPECT_EQ(line.size(), 16383u);
  EXPECT_FALSE(u.ReadLine(&s, line, -1)) << "the LF of a CR that ended a chunk is the next (empty) line";
  EXPECT_TRUE(u.ReadLine(&s, line, -1));
  EXPECT_EQ(line, "rest");
  EXPECT_FALSE(u.ReadLine(&s, line, -1));
}

TEST(Utilities, TempFilesAreCreatedPrivateAndUnpredictable) {
  // An empty directory argument still yields a created file, and two calls give different names.
  std::string a = GetLibraryTempFileName(""), b = GetLibraryTempFileName("");
  EXPECT_NE(a, b);
  EXPECT_EQ(ExtractFileName(a).rfind("Quellon", 0), 0u);
  EXPECT_EQ(ExtractFileExt(a), ".tmp");
  struct stat st {};
  ASSERT_EQ(lstat(a.c_str(), &st), 0) << "the file exists when its name is handed out";
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // Created readable and writable by the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  DeleteFile(a);
  DeleteFile(b);
  // A directory that does not exist makes the call throw.
  EXPECT_THROW(GetLibraryTempFileName("/nonexistent-dir-for-test"), Exception);
}

TEST(Utilities, UnixTimeIsUtcIn64Bits) {
  // The clock is in microseconds: 5 * 1000000 gives a Unix time of 5 seconds.
  SetClock([] { return int64_t(5) * 1000000; });
  EXPECT_EQ(GetUnixTime(), 5);
  SetClock([] { return int64_t(4102444800) * 1000000; }); // 2100-01-01, past 32 bits
  EXPECT_EQ(GetUnixTime(), 4102444800);
  // nullptr restores the real clock, which is then compared with Python's time to within 5
  // seconds.
  SetClock(nullptr);
  int64_t python = std::stoll(bigcommerce::testing::RunPython("import time; print(int(time.time()))"));
  EXPECT_NEAR(static_cast<double>(GetUnixTime()), static_cast<double>(python), 5);
}

TEST(Utilities, TextHelpers) {
  // Letters, digits and "-_.~" pass unchanged. A space becomes %20 and '/' becomes %2F, and é, two
  // UTF-8 bytes, becomes %C3%A9.
  EXPECT_EQ(PercentEncode("a b/~c-_.é"), "a%20b%2F~c-_.%C3%A9");
  // Base64url without padding: 0xFB 0xFF split into 111110, 111111 and 1111 plus two zero bits.
  // These are indices 62, 63 and 60, which give '-', '_' and '8'.
  EXPECT_EQ(Base64UrlEncode(TBytes{0xFB, 0xFF}), u"-_8");
  EXPECT_EQ(Base64UrlEncode(TBytes()), u"");
  EXPECT_EQ(EnsureAngleBrackets("id@host"), "<id@host>");
  EXPECT_EQ(EnsureAngleBrackets("<id>"), "<id>");
  EXPECT_EQ(EnsureAngleBrackets(""), "");
  // Only the text inside the first pair of quotes is kept; an unclosed quote keeps the rest;
  // unquoted text comes back as is.
  EXPECT_EQ(UnquoteString("\"ab\"cd"), "ab");
  EXPECT_EQ(UnquoteString("\"ab"), "ab");
  EXPECT_EQ(UnquoteString("ab"), "ab");
  // Positions count from 1 and 0 means none: ';' is character 3 of "ab;c,d". With an empty set,
  // PosOfNotChar returns the starting position.
  EXPECT_EQ(PosOfAnyChar(",;", "ab;c,d", 1), 3u);
  EXPECT_EQ(PosOfAnyChar("", "abc", 1), 0u);
  EXPECT_EQ(PosOfNotChar(" ", "  x", 1), 3u);
  EXPECT_EQ(PosOfNotChar("", "abc", 2), 2u);
  EXPECT_EQ(RemoveSpaces(" a b "), "ab");
  EXPECT_EQ(CharsetNameToCodePageIana("latin1"), 28591u);
  EXPECT_EQ(CharsetNameToCodePageIana("utf-16be"), 1201u);
  EXPECT_EQ(CharsetNameToCodePageIana("KS_C_5601-1987"), 949u);
  // An unknown or empty charset name falls back to the default encoding.
  EXPECT_EQ(GetEncodingByCharsetName("no-such-charset"), Encoding::GetDefault());
  EXPECT_EQ(GetEncodingByCharsetName(""), Encoding::GetDefault());
}

TEST(Utilities, CompressionIsNeverInForce) {
  TInterfacePtr<IScCompression> z(new TScZCompression);
  TBytes out;
  int32_t n = 5;
  // n starts at 5 so that a call leaving it untouched would show. Compress and Decompress both set
  // it to 0, and CompressStream throws.
  z->Compress(TBytes{1, 2}, 2, out, n);
  EXPECT_EQ(n, 0);
  n = 5;
  EXPECT_TRUE(z->Decompress(TBytes{1, 2}, 2, out, n));
  EXPECT_EQ(n, 0);
  EXPECT_THROW(z->CompressStream(TBytes{1}, out), Exception);
}
