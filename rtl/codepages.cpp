// Code page conversions over glibc iconv, with per-thread converters.
#include "rtl/codepages.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <map>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// One row of the name table. A number can have several rows: CodePageToCharsetName returns the
// first row's name, and CharsetNameToCodePage accepts any of them. A name in two rows ("EUC-JP",
// "EUC-KR") maps to the number of its first row, so "EUC-JP" gives 51932.
struct PageName {
  uint32_t page;
  const char *name;
};
// The first name of a page is the one given to iconv; later entries are accepted aliases.
const PageName kPages[] = {
    {65001, "UTF-8"},       {65001, "UTF8"},        {65000, "UTF-7"},       {1200, "UTF-16LE"},
    {1200, "UTF-16"},       {1201, "UTF-16BE"},     {12000, "UTF-32LE"},    {12000, "UTF-32"},
    {12001, "UTF-32BE"},    {20127, "ASCII"},       {20127, "US-ASCII"},    {20127, "ANSI_X3.4-1968"},
    {28591, "ISO-8859-1"},  {28591, "LATIN1"},      {28591, "ISO8859-1"},   {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},  {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},  {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {28605, "LATIN-9"},     {874, "CP874"},         {932, "CP932"},
    {932, "SHIFT_JIS"},     {932, "SJIS"},          {936, "CP936"},         {936, "GBK"},
    {949, "CP949"},         {949, "EUC-KR"},        {950, "CP950"},         {950, "BIG5"},
    {1250, "CP1250"},       {1251, "CP1251"},       {1252, "CP1252"},       {1253, "CP1253"},
    {1254, "CP1254"},       {1255, "CP1255"},       {1256, "CP1256"},       {1257, "CP1257"},
    {1258, "CP1258"},       {1250, "WINDOWS-1250"}, {1251, "WINDOWS-1251"}, {1252, "WINDOWS-1252"},
    {1253, "WINDOWS-1253"}, {1254, "WINDOWS-1254"}, {1255, "WINDOWS-1255"}, {1256, "WINDOWS-1256"},
    {1257, "WINDOWS-1257"}, {1258, "WINDOWS-1258"}, {437, "CP437"},         {850, "CP850"},
    {866, "CP866"},         {20866, "KOI8-R"},      {21866, "KOI8-U"},      {10000, "MACINTOSH"},
    {51932, "EUC-JP"},      {20932, "EUC-JP"},      {50220, "ISO-2022-JP"}, {54936, "GB18030"},
    {20936, "GB2312"},      {51949, "EUC-KR"},      {1201, "UNICODEFFFE"},  {1200, "UNICODE"},
};

// For these pages the constructor returns before filling the lead-byte table, so IsLeadByte is
// false for every byte and IsSingleByte is false. Besides the UTF encodings this covers 50220 and
// 54936, listed in the table as ISO-2022-JP and GB18030.
bool IsMultiByteFamily(uint32_t cp) {
  return cp == CP_UTF8 || cp == CP_UTF7 || cp == CP_UTF16LE || cp == CP_UTF16BE || cp == CP_UTF32LE ||
         cp == CP_UTF32BE || cp == 50220 || cp == 54936;
}

// One iconv descriptor per (thread, charset, direction), closed when the thread ends.
class ThreadConverters {
public:
  // Runs when the owning thread exits and closes each descriptor it opened; failed opens are
  // stored as (iconv_t)-1 and skipped.
  ~ThreadConverters() {
    for (auto &e : map_)
      if (e.second != reinterpret_cast<iconv_t>(-1)) iconv_close(e.second);
  }
  // Looks up the "to|from" key (for example "UTF-16LE|CP1252") and opens the descriptor only on
  // its first request. A failed open is cached too, so iconv_open is tried once per thread and
  // pair. A cached descriptor is reset before it is returned, so a shift state left by an earlier
  // conversion does not carry into the next one.
  iconv_t Get(const std::string &to, const std::string &from) {
    auto key = to + "|" + from;
    auto it = map_.find(key);
    if (it == map_.end()) it = map_.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
    else iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
    return it->second;
  }

private:
  // Values may be the failed-open marker.
  std::map<std::string, iconv_t> map_;
};
// Each thread has its own cache, so descriptors, which carry conversion state, are not shared
// between threads. CodePageConverter holds no descriptor and fetches one on each call.
thread_local ThreadConverters tConverters;
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// 0 means not settled yet.
std::atomic<uint32_t> gDefaultCodePage{0};

} // namespace

// A linear scan that returns the first row for the number, so 1252 gives "CP1252", not
// "WINDOWS-1252".
std::string CodePageToCharsetName(uint32_t codePage) {
  for (const auto &p : kPages)
    if (p.page == codePage) return p.name;
  return "";
}

// Trims and upper-cases, then matches table names exactly: " latin1 " becomes "LATIN1" and gives
// 28591. Failing that, "CP<n>" is accepted only when n is itself in the table: "CP28591" gives
// 28591, and "CP99999" gives 0.
uint32_t CharsetNameToCodePage(const std::string &name) {
  std::string n = UpperCase(Trim(name));
  for (const auto &p : kPages)
    if (n == p.name) return p.page;
  // The size test keeps a bare "CP" from being parsed as an empty number.
  if (n.size() > 2 && n.compare(0, 2, "CP") == 0) {
    uint32_t v;
    if (TryStrToUInt(n.substr(2), v) && !CodePageToCharsetName(v).empty()) return v;
  }
  return 0;
}

uint32_t LocaleCodePage() {
  // A variable that is set but empty counts as unset.
  auto set = [](const char *var) {
    const char *v = std::getenv(var);
    return v && *v;
  };
  // When all three are unset, the answer is UTF-8 without consulting the C library's locale data.
  if (!set("LC_ALL") && !set("LC_CTYPE") && !set("LANG")) return CP_UTF8;
  // A private locale object: the same answer as setlocale(LC_ALL, "") without changing the process.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
  // If newlocale fails, the codeset stays empty and the result is UTF-8. The text is copied into
  // the std::string before freelocale, because the pointer from nl_langinfo_l belongs to loc.
  std::string codeset = loc ? nl_langinfo_l(CODESET, loc) : "";
  if (loc) freelocale(loc);
  if (codeset.empty()) return CP_UTF8;
  if (codeset.size() > 2 && (codeset[0] == 'c' || codeset[0] == 'C') && (codeset[1] == 'p' || codeset[1] == 'P') &&
      codeset[2] >= '0' && codeset[2] <= '9')
    codeset = "CP" + codeset.substr(2);
  // A table name maps to its number: a codeset such as "ANSI_X3.4-1968" gives 20127. Any codeset
  // not in the table falls back to UTF-8.
  uint32_t cp = CharsetNameToCodePage(codeset);
  return cp ? cp : CP_UTF8;
}

// Lazy, thread-safe settling. Several threads may compute the locale page at once, but only the
// first compare_exchange stores its value; the others take the stored value, so every caller gets
// the same answer. Storing 0 through SetDefaultSystemCodePage makes the next call settle it again.
uint32_t DefaultSystemCodePage() {
  uint32_t cp = gDefaultCodePage.load();
  if (cp == 0) {
    cp = LocaleCodePage();
    uint32_t expected = 0;
    if (!gDefaultCodePage.compare_exchange_strong(expected, cp)) cp = expected;
  }
  return cp;
}
void SetDefaultSystemCodePage(uint32_t codePage) { gDefaultCodePage = codePage; }

// UTF-8 is marked valid without opening a descriptor. A page missing from the table, or one iconv
// cannot open, is invalid and becomes a byte-per-unit pass-through.
CodePageConverter::CodePageConverter(uint32_t codePage) : codePage_(codePage), charset_(CodePageToCharsetName(codePage)) {
  if (codePage_ == CP_UTF8) {
    valid_ = true;
    return;
  }
  // This probe also caches the to-UTF-16LE descriptor for the current thread.
  if (!charset_.empty()) valid_ = tConverters.Get("UTF-16LE", charset_) != kNoConverter;
  if (!valid_) {
    singleByte_ = true;  // pass-through: one byte per unit
    return;
  }
  if (IsMultiByteFamily(codePage_)) return;
  // The double-byte pages keep their documented lead-byte ranges (the C library's tables for some
  // of them leave gaps); other pages are probed.
  struct Range {
    uint32_t page;
    uint8_t lo, hi;
  };
  // The loop does not stop at the first match because 932 has two ranges: 0x81–0x9F and 0xE0–0xFC,
  // which mark 31 + 29 = 60 lead bytes. A listed page keeps IsSingleByte false.
  static const Range kLeadRanges[] = {{932, 0x81, 0x9F}, {932, 0xE0, 0xFC}, {936, 0x81, 0xFE},
                                      {949, 0x81, 0xFE}, {950, 0x81, 0xFE}};
  bool known = false;
  for (const auto &r : kLeadRanges)
    if (r.page == codePage_) {
      known = true;
      for (int b = r.lo; b <= r.hi; ++b) leadBytes_[b] = true;
    }
  if (known) return;
  // A byte that iconv reports as an incomplete sequence starts a two-byte character.
  bool anyLead = false;
  // Each byte is converted on its own. Get resets the descriptor every time, so each probe starts
  // in the initial state. Only EINVAL (input ends mid-character) marks a lead byte; success or
  // EILSEQ does not. A page where no byte gives EINVAL ends up single-byte.
  for (int b = 0; b < 256; ++b) {
    iconv_t cd = tConverters.Get("UTF-16LE", charset_);
    char in[1] = {static_cast<char>(b)};
    char out[8];
    char *ip = in, *op = out;
    size_t il = 1, ol = sizeof out;
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) && errno == EINVAL) {
      leadBytes_[b] = true;
      anyLead = true;
    }
  }
  singleByte_ = !anyLead;
}

// The UTF-8 case pairs surrogates itself. A valid high+low pair becomes one four-byte sequence,
// and a lone surrogate becomes '?', so {0xDE00, 'A'} gives "?A".
std::string CodePageConverter::FromUnicode(const std::u16string &text) const {
  std::string out;
  if (codePage_ == CP_UTF8) {
    for (size_t i = 0; i < text.size(); ++i) {
      char16_t c = text[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        out += Utf16ToUtf8(text.substr(i, 2));
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        out += '?';
        if (c <= 0xDBFF && i + 1 == text.size()) break;
      } else {
        out += Utf16ToUtf8(std::u16string(1, c));
      }
    }
    return out;
  }
  // "//TRANSLIT" asks iconv to substitute approximations where the page lacks a character, instead
  // of failing on it.
  iconv_t cd = valid_ ? tConverters.Get(charset_ + "//TRANSLIT", "UTF-16LE") : kNoConverter;
  if (cd == kNoConverter) {
    for (char16_t c : text) out += c < 256 ? static_cast<char>(c) : '?';
    return out;
  }
  const char *base = reinterpret_cast<const char *>(text.data());
  size_t left = text.size() * 2;
  char *in = const_cast<char *>(base);
  // Output is collected in 4096-byte chunks. E2BIG only means the buffer is full: what was written
  // is kept and the loop continues. EILSEQ writes '?' and skips one two-byte unit, and EINVAL
  // stops the loop. A non-error return means all input was consumed.
  char buf[4096];
  while (left > 0) {
    char *op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &in, &left, &op, &ol);
    out.append(buf, static_cast<size_t>(op - buf));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    out += '?';
    if (errno == EINVAL) break;  // a high surrogate at the very end
    in += 2;                     // one rejected code unit
    left -= 2;
  }
  char *op = buf;
  size_t ol = sizeof buf;
  // A null input asks iconv to write the reset sequence that returns a stateful page, such as
  // ISO-2022-JP, to its initial state.
  iconv(cd, nullptr, nullptr, &op, &ol);  // the closing shift sequence of stateful pages
  out.append(buf, static_cast<size_t>(op - buf));
  return out;
}

// UTF-8 input also goes through iconv (with "UTF-8" as the source), so malformed UTF-8 bytes come
// back as '?'.
std::u16string CodePageConverter::ToUnicode(const std::string &bytes) const {
  std::u16string out;
  iconv_t cd = valid_ ? tConverters.Get("UTF-16LE", codePage_ == CP_UTF8 ? "UTF-8" : charset_) : kNoConverter;
  if (cd == kNoConverter) {
    for (char b : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(b));
    return out;
  }
  char *in = const_cast<char *>(bytes.data());
  size_t left = bytes.size();
  char buf[4096];
  // Rebuilds each code unit from its little-endian byte pair whatever the host order, so bytes
  // 0x41 0x00 give u'A'. The byte count is halved, so a leftover odd byte is ignored.
  auto flush = [&](char *op) {
    size_t n = static_cast<size_t>(op - buf) / 2;
    for (size_t k = 0; k < n; ++k)
      out += static_cast<char16_t>(static_cast<unsigned char>(buf[2 * k]) | (static_cast<unsigned char>(buf[2 * k + 1]) << 8));
  };
  while (left > 0) {
    char *op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &in, &left, &op, &ol);
    flush(op);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // A truncated character at the end, such as a lone 0x81 under page 932, gives one '?'. Then
    // left becomes 0 and the loop ends.
    out += u'?';  // one rejected (or incomplete) byte
    ++in;
    --left;
  }
  // Pages with combining marks (1255, 1258) hold the last character back until they know no mark
  // follows; the end of the input releases it.
  char *op = buf;
  size_t ol = sizeof buf;
  iconv(cd, nullptr, nullptr, &op, &ol);
  flush(op);
  return out;
}

// UTF-8 text is returned unchanged, without validation. ToUtf8 always goes through UTF-16, so even
// for UTF-8 each rejected byte comes back as '?'.
std::string CodePageConverter::FromUtf8(const std::string &utf8) const {
  return codePage_ == CP_UTF8 ? utf8 : FromUnicode(Utf8ToUtf16(utf8));
}
std::string CodePageConverter::ToUtf8(const std::string &bytes) const { return Utf16ToUtf8(ToUnicode(bytes)); }

} // namespace bigcommerce
