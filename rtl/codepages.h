// Code pages: conversions between UTF-16 text and the bytes of a numbered code page through the C
// library's iconv (one converter per thread and page), the single-byte and lead-byte tests, the
// charset-name table, and the process default code page taken from the locale (UTF-8 = 65001 when the
// locale names none).
#pragma once
#include <cstdint>
#include <string>

namespace bigcommerce {

constexpr uint32_t CP_UTF8 = 65001;
constexpr uint32_t CP_UTF7 = 65000;
constexpr uint32_t CP_UTF16LE = 1200;
constexpr uint32_t CP_UTF16BE = 1201;
constexpr uint32_t CP_UTF32LE = 12000;
constexpr uint32_t CP_UTF32BE = 12001;
constexpr uint32_t CP_ASCII = 20127;
constexpr uint32_t CP_LATIN1 = 28591;

// The iconv name of a code page ("" when unknown).
std::string CodePageToCharsetName(uint32_t codePage);
// The code page of a charset name (case-insensitive; "UTF-8", "US-ASCII", "CP1252", "latin1", ...);
// 0 when unknown.
uint32_t CharsetNameToCodePage(const std::string &name);

// The process default code page: settled on first use from the environment's locale (see
// LocaleCodePage), or set explicitly.
uint32_t DefaultSystemCodePage();
void SetDefaultSystemCodePage(uint32_t codePage);
// The rule: when LC_ALL, LC_CTYPE and LANG are all unset or empty, UTF-8; otherwise the codeset of
// the environment's locale (empty = UTF-8; "cp1251" style names upper-cased) mapped to its number,
// with UTF-8 for a name not in the table. The process's own locale is not changed.
uint32_t LocaleCodePage();

class CodePageConverter {
public:
  explicit CodePageConverter(uint32_t codePage);
  uint32_t CodePage() const { return codePage_; }
  // True when the C library can convert this page.
  bool Valid() const { return valid_; }
  bool IsSingleByte() const { return singleByte_; }
  // The first byte of a two-byte character (never under UTF-8 or a single-byte page).
  bool IsLeadByte(uint8_t b) const { return leadBytes_[b]; }
  // UTF-16 to bytes: each code unit the page cannot hold becomes one '?'; a high surrogate at the very
  // end becomes '?' and ends the text. Without a converter units below 256 pass as bytes, others '?'.
  std::string FromUnicode(const std::u16string &text) const;
  // Bytes to UTF-16: each byte the page rejects becomes one '?'. Without a converter bytes pass
  // through as code units.
  std::u16string ToUnicode(const std::string &bytes) const;
  // Convenience over native (UTF-8) text.
  std::string FromUtf8(const std::string &utf8) const;
  std::string ToUtf8(const std::string &bytes) const;

private:
  uint32_t codePage_;
  std::string charset_;
  bool valid_ = false;
  bool singleByte_ = false;
  bool leadBytes_[256] = {};
};

} // namespace bigcommerce
