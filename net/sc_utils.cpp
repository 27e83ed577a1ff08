// The library's small helpers.
#include "net/sc_utils.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "crypto/sc_errors.h"
#include "foundation/base64.h"
#include "rtl/codepages.h"
#include "rtl/datetime.h"
#include "rtl/strings.h"
#include "rtl/system.h"

namespace bigcommerce {

// Pieces are cut at each whole occurrence of delimiter, which may be several characters. With
// trim, " a, ,b," split at "," gives " a", " ", "b", "", trimmed to "a", "", "b", "", so the list
// holds "a" and "b".
void ParseDelimitedText(TStrings *list, const std::string &text, const std::string &delimiter, bool trim) {
  if (!list)
    throw EScError(seInvalidInputArgs);
  // Earlier entries go even when text yields no piece.
  list->Clear();
  auto add = [&](std::string piece) {
    if (trim) {
      size_t b = piece.find_first_not_of("\t\n\r ");
      size_t e = piece.find_last_not_of("\t\n\r ");
      // An all-whitespace piece has no other character, so b is npos and the piece becomes empty
      // instead of being cut with npos bounds.
      piece = b == std::string::npos ? std::string() : piece.substr(b, e - b + 1);
    }
    if (!piece.empty())
      list->Add(piece);
  };
  // Without a delimiter the whole text is one piece; an empty delimiter would be found at start
  // every time and the loop would never advance.
  if (delimiter.empty()) {
    add(text);
    return;
  }
  size_t start = 0;
  for (;;) {
    size_t p = text.find(delimiter, start);
    if (p == std::string::npos) {
      // The text after the last delimiter is the final piece; a trailing delimiter leaves it
      // empty, so it is dropped.
      add(text.substr(start));
      return;
    }
    add(text.substr(start, p - start));
    start = p + delimiter.size();
  }
}

std::string GetHomeDirectory() {
  return GetEnvironmentVariable("HOME");
}

int32_t GetLastErrorCode() {
  // errno as last set by a failed call in the calling thread; nothing here resets it.
  return errno;
}

int64_t GetUnixTime() {
  return GetUTCUnixTime();
}

namespace {
struct CharsetEntry {
  const char *Name;
  uint32_t CodePage;
};

// IANA character-set names and common aliases with their code page numbers.
const CharsetEntry kCharsets[] = {
    {"UTF-8", 65001},
    {"utf8", 65001},
    {"UTF-7", 65000},
    {"UTF-16", 1200},
    {"UTF-16LE", 1200},
    {"unicode", 1200},
    {"UTF-16BE", 1201},
    {"unicodeFFFE", 1201},
    {"UTF-32", 12000},
    {"UTF-32LE", 12000},
    {"UTF-32BE", 12001},
    {"US-ASCII", 20127},
    {"ASCII", 20127},
    {"us", 20127},
    {"ANSI_X3.4-1968", 20127},
    {"ANSI_X3.4-1986", 20127},
    {"ISO646-US", 20127},
    {"ISO_646.irv:1991", 20127},
    {"iso-ir-6", 20127},
    {"IBM367", 20127},
    {"cp367", 20127},
    {"csASCII", 20127},
    {"ISO-8859-1", 28591},
    {"ISO_8859-1", 28591},
    {"ISO_8859-1:1987", 28591},
    {"latin1", 28591},
    {"l1", 28591},
    {"CP819", 28591},
    {"IBM819", 28591},
    {"iso-ir-100", 28591},
    {"csISOLatin1", 28591},
    {"ISO-8859-2", 28592},
    {"latin2", 28592},
    {"l2", 28592},
    {"ISO-8859-3", 28593},
    {"latin3", 28593},
    {"ISO-8859-4", 28594},
    {"latin4", 28594},
    {"ISO-8859-5", 28595},
    {"cyrillic", 28595},
    {"ISO-8859-6", 28596},
    {"arabic", 28596},
    {"ISO-8859-7", 28597},
    {"greek", 28597},
    {"ISO-8859-8", 28598},
    {"hebrew", 28598},
    {"ISO-8859-8-I", 38598},
    {"ISO-8859-9", 28599},
    {"latin5", 28599},
    {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605},
    {"latin-9", 28605},
    {"windows-1250", 1250},
    {"windows-1251", 1251},
    {"windows-1252", 1252},
    {"windows-1253", 1253},
    {"windows-1254", 1254},
    {"windows-1255", 1255},
    {"windows-1256", 1256},
    {"windows-1257", 1257},
    {"windows-1258", 1258},
    {"windows-874", 874},
    {"TIS-620", 874},
    {"IBM437", 437},
    {"cp437", 437},
    {"IBM850", 850},
    {"cp850", 850},
    {"IBM852", 852},
    {"IBM866", 866},
    {"cp866", 866},
    {"KOI8-R", 20866},
    {"csKOI8R", 20866},
    {"KOI8-U", 21866},
    {"Shift_JIS", 932},
    {"sjis", 932},
    {"MS_Kanji", 932},
    {"csShiftJIS", 932},
    {"x-sjis", 932},
    {"EUC-JP", 51932},
    {"ISO-2022-JP", 50220},
    {"csISO2022JP", 50220},
    {"GB2312", 936},
    {"GBK", 936},
    {"CP936", 936},
    {"MS936", 936},
    {"csGB2312", 936},
    {"GB18030", 54936},
    {"Big5", 950},
    {"csBig5", 950},
    {"Big5-HKSCS", 950},
    {"KS_C_5601-1987", 949},
    {"korean", 949},
    {"ks_c_5601", 949},
    {"csKSC56011987", 949},
    {"EUC-KR", 51949},
    {"ISO-2022-KR", 50225},
    {"macintosh", 10000},
    {"x-mac-cyrillic", 10007},
    {"IBM037", 37},
    {"IBM500", 500},
    {"IBM1026", 1026},
};
} // namespace

// The table is searched first, case-insensitively, and the first matching entry wins; an unlisted
// nonempty name falls back to CharsetNameToCodePage, while an empty one gives 0.
uint32_t CharsetNameToCodePageIana(const std::string &name) {
  for (const auto &e : kCharsets)
    if (SameText(name, e.Name))
      return e.CodePage;
  return name.empty() ? 0 : CharsetNameToCodePage(name);
}

Encoding *GetEncodingByCharsetName(const std::string &name) {
  uint32_t cp = CharsetNameToCodePageIana(name);
  // Code page 0, as for an empty name, selects Encoding::GetDefault() instead of a page lookup.
  return cp == 0 ? Encoding::GetDefault() : Encoding::GetEncoding(cp);
}

std::string RemoveSpaces(const std::string &text) {
  std::string s;
  for (char c : text)
    if (c != ' ')
      s += c;
  return s;
}

std::u16string Base64UrlEncode(const TBytes &data) {
  // Standard Base64 is made first, then its two alphabet characters "+" and "/" are swapped for
  // the URL-safe ones.
  std::string s = StringOf(TBase64::Encode(data));
  for (char &c : s)
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  // At most two "=" are padding; one input byte encodes to four characters ending "==", cut to
  // two.
  for (int i = 0; i < 2 && !s.empty() && s.back() == '='; ++i)
    s.pop_back();
  // Every character is ASCII, so widening each byte gives the same text in UTF-16.
  return std::u16string(s.begin(), s.end());
}

bool IsAsciiLetter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

std::string EnsureAngleBrackets(const std::string &text) {
  // An empty text stays empty instead of becoming "<>"; otherwise only a missing bracket is added,
  // so "<a" becomes "<a>".
  if (text.empty())
    return text;
  std::string s = text;
  if (s.front() != '<')
    s = "<" + s;
  if (s.back() != '>')
    s += '>';
  return s;
}

std::string UnquoteString(const std::string &text) {
  if (text.empty() || text[0] != '"')
    return text;
  // Only the first two quotes count: "ab"cd gives ab, dropping what follows; without a closing
  // quote the rest after the opening one is returned.
  size_t close = text.find('"', 1);
  return close == std::string::npos ? text.substr(1) : text.substr(1, close - 1);
}

size_t PosOfAnyChar(const std::string &chars, const std::string &text, size_t start) {
  // start is 1-based, so 0 is refused with 0, the same answer as no match; for ",;" in "a;b" from
  // 1 the answer is 2.
  if (chars.empty() || start < 1)
    return 0;
  for (size_t i = start - 1; i < text.size(); ++i)
    if (chars.find(text[i]) != std::string::npos)
      return i + 1;
  return 0;
}

size_t PosOfNotChar(const std::string &chars, const std::string &text, size_t start) {
  // With empty chars every character qualifies, so the answer is start itself when start lies
  // within text.
  if (start < 1)
    return 0;
  for (size_t i = start - 1; i < text.size(); ++i)
    if (chars.find(text[i]) == std::string::npos)
      return i + 1;
  return 0;
}

std::string PercentEncode(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      s += static_cast<char>(c);
    } else {
      s += '%';
      // High nibble then low nibble: a space (32) becomes %20.
      s += hex[c >> 4];
      s += hex[c & 15];
    }
  }
  return s;
}

std::string GetLibraryTempFileName(const std::string &directory) {
  std::string dir = IncludeTrailingPathDelimiter(directory.empty() ? GetTempDir() : directory);
  std::string name = dir + "QuellonXXXXXX.tmp";
  // mkostemps replaces the six X with unique characters, keeps the last 4 characters ".tmp", and
  // creates the file exclusively; O_CLOEXEC keeps the descriptor out of child processes.
  int fd = mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0)
    throw EInOutError("Cannot create a temporary file in " + dir + ": " + SysErrorMessage(errno));
  // Only the name is returned, so the descriptor is closed; the empty file stays on disk for the
  // caller.
  close(fd);
  return name;
}

void TScZCompression::CompressStream(const TBytes &, TBytes &) {
  throw Exception("Operation is not implemented");
}

void TScZCompression::DecompressStream(const TBytes &, TBytes &) {
  throw Exception("Operation is not implemented");
}

} // namespace bigcommerce
