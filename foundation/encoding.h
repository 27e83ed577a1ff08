// Text encodings: conversions between native text (UTF-8 in std::string), UTF-16 text and byte arrays
// in a character encoding, with shared instances and a lookup by Windows-style code page number.
// Character positions in strings are 1-based, byte positions in arrays 0-based.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "rtl/dynarray.h"
#include "rtl/exceptions.h"

namespace bigcommerce {

class CodePageConverter;

class Encoding {
public:
  virtual ~Encoding() = default;

  virtual TBytes GetAnsiBytes(const std::string &s) = 0;
  virtual int32_t GetAnsiBytesRange(const std::string &s, int32_t charIndex, int32_t charCount, TBytes &bytes,
                                    int32_t byteIndex) = 0;
  virtual TBytes GetWideBytes(const std::u16string &w) = 0;
  virtual int32_t GetWideBytesRange(const std::u16string &w, int32_t charIndex, int32_t charCount,
                                    TBytes &bytes, int32_t byteIndex) = 0;
  virtual std::string GetAnsiString(const TBytes &bytes) = 0;
  virtual std::string GetAnsiStringRange(const TBytes &bytes, int32_t index, int32_t count) = 0;
  virtual std::u16string GetWideString(const TBytes &bytes) = 0;
  virtual std::u16string GetWideStringRange(const TBytes &bytes, int32_t index, int32_t count) = 0;
  virtual int32_t GetMaxByteCount(int32_t charCount) { return charCount; }
  virtual int32_t GetMaxCharCount(int32_t byteCount) { return byteCount; }

  // The overloaded names callers use for native and UTF-16 text.
  TBytes GetBytes(const std::string &s) { return GetAnsiBytes(s); }
  TBytes GetBytes(const std::u16string &w) { return GetWideBytes(w); }
  TBytes GetBytes(const char *s) { return GetAnsiBytes(s); }
  TBytes GetBytes(const char16_t *w) { return GetWideBytes(w); }
  int32_t GetBytes(const std::string &s, int32_t charIndex, int32_t charCount, TBytes &bytes,
                   int32_t byteIndex) {
    return GetAnsiBytesRange(s, charIndex, charCount, bytes, byteIndex);
  }
  int32_t GetBytes(const std::u16string &w, int32_t charIndex, int32_t charCount, TBytes &bytes,
                   int32_t byteIndex) {
    return GetWideBytesRange(w, charIndex, charCount, bytes, byteIndex);
  }
  std::string GetString(const TBytes &bytes) { return GetAnsiString(bytes); }
  std::string GetStringRange(const TBytes &bytes, int32_t index, int32_t count) {
    return GetAnsiStringRange(bytes, index, count);
  }

  // True when every character takes one byte.
  bool IsSingleByte = false;

  // Shared instances, owned by the module; never free them.
  static Encoding *GetDefault();
  static Encoding *GetASCII();
  static Encoding *GetANSI();
  static Encoding *GetUnicode();
  static Encoding *GetBigEndianUnicode();
  static Encoding *GetUTF8();
  // 1200, 1201, 20127 and 65001 give the shared instances, the default 8-bit code page the ANSI one;
  // any other page a cached CodePageEncoding, created on first request. Never null.
  static Encoding *GetEncoding(uint32_t codePage);
  static TBytes Convert(Encoding *src, Encoding *dst, const TBytes &bytes);
  static TBytes ConvertRange(Encoding *src, Encoding *dst, const TBytes &bytes, int32_t index, int32_t count);
};

// An encoding whose own conversions work on UTF-16 text: the native forms widen (or narrow) the text
// through UTF-8 around them.
class WideBasedEncoding : public Encoding {
public:
  TBytes GetAnsiBytes(const std::string &s) override;
  int32_t GetAnsiBytesRange(const std::string &s, int32_t charIndex, int32_t charCount, TBytes &bytes,
                            int32_t byteIndex) override;
  std::string GetAnsiString(const TBytes &bytes) override;
  std::string GetAnsiStringRange(const TBytes &bytes, int32_t index, int32_t count) override;
  std::u16string GetWideString(const TBytes &bytes) override;
};

// Conversions through a platform code-page converter.
class CodePageEncodingBase : public WideBasedEncoding {
public:
  // A true upper bound also for multi-byte pages (up to four bytes per UTF-16 unit).
  int32_t GetMaxByteCount(int32_t charCount) override { return IsSingleByte ? charCount : 4 * charCount; }
  TBytes GetWideBytes(const std::u16string &w) override;
  int32_t GetWideBytesRange(const std::u16string &w, int32_t charIndex, int32_t charCount, TBytes &bytes,
                            int32_t byteIndex) override;
  std::u16string GetWideStringRange(const TBytes &bytes, int32_t index, int32_t count) override;

protected:
  virtual CodePageConverter &Converter() = 0;
};

// The locale's ANSI code page.
class ANSIEncoding : public CodePageEncodingBase {
public:
  ANSIEncoding();

protected:
  CodePageConverter &Converter() override;
};

// Converts exactly as ANSIEncoding does (characters above 127 go through the locale's code page).
class ASCIIEncoding : public ANSIEncoding {
public:
  ASCIIEncoding() { IsSingleByte = true; }
};

// Raises ERangeError "Range check error" unless [index, index + count) lies within length.
void CheckEncodingRange(size_t length, int32_t index, int32_t count);

class CodePageEncoding : public CodePageEncodingBase {
public:
  explicit CodePageEncoding(uint32_t codePage);
  ~CodePageEncoding() override;
  uint32_t CodePage;

protected:
  CodePageConverter &Converter() override;

private:
  std::unique_ptr<CodePageConverter> converter_;
};

// UTF-16 little-endian: raw copies of code units.
class UnicodeEncoding : public WideBasedEncoding {
public:
  TBytes GetWideBytes(const std::u16string &w) override;
  int32_t GetWideBytesRange(const std::u16string &w, int32_t charIndex, int32_t charCount, TBytes &bytes,
                            int32_t byteIndex) override;
  std::u16string GetWideStringRange(const TBytes &bytes, int32_t index, int32_t count) override;
  int32_t GetMaxByteCount(int32_t charCount) override { return 2 * charCount; }
  int32_t GetMaxCharCount(int32_t byteCount) override {
    return static_cast<int32_t>(uint32_t(byteCount) >> 1);
  }
};

class BigEndianUnicodeEncoding : public UnicodeEncoding {
public:
  int32_t GetWideBytesRange(const std::u16string &w, int32_t charIndex, int32_t charCount, TBytes &bytes,
                            int32_t byteIndex) override;
  std::u16string GetWideStringRange(const TBytes &bytes, int32_t index, int32_t count) override;
};

class UTF8Encoding : public Encoding {
public:
  TBytes GetAnsiBytes(const std::string &s) override;
  // Copies charCount bytes of s from byte position charIndex (1-based).
  int32_t GetAnsiBytesRange(const std::string &s, int32_t charIndex, int32_t charCount, TBytes &bytes,
                            int32_t byteIndex) override;
  TBytes GetWideBytes(const std::u16string &w) override;
  // Raises "Invalid buffer length" when the UTF-8 form does not fit in bytes from byteIndex.
  int32_t GetWideBytesRange(const std::u16string &w, int32_t charIndex, int32_t charCount, TBytes &bytes,
                            int32_t byteIndex) override;
  std::string GetAnsiString(const TBytes &bytes) override;
  std::string GetAnsiStringRange(const TBytes &bytes, int32_t index, int32_t count) override;
  std::u16string GetWideString(const TBytes &bytes) override;
  std::u16string GetWideStringRange(const TBytes &bytes, int32_t index, int32_t count) override;
  int32_t GetMaxByteCount(int32_t charCount) override { return 3 * charCount; }
};

void EncodeUTF8(std::string &result, const std::u16string &w);
void DecodeUTF8(std::u16string &result, const std::string &s);

// The locale's ANSI code page by its identifier ("ru_RU" gives 1251, "zh_TW" 950, unknown 1252).
uint32_t LocaleAnsiCodePage(const std::string &localeIdentifier);
// The code page of the process's locale, settled on first use.
uint32_t GetLocaleAnsiCodePage();
// The converter of that code page, created on first use and kept.
CodePageConverter &GetAnsiCodePageEncoding();
// Native text read as bytes of the locale's ANSI code page, and back.
std::string AnsiCodePageToUTF8(const std::string &s);
std::string UTF8ToAnsiCodePage(const std::string &s);

// Creates the shared instances (a step of the library's ordered start-up, so the locale's code page is
// settled before other threads exist); later calls do nothing. FinalEncodings frees the cached
// code-page encodings at shut-down.
void InitEncodings();
void FinalEncodings();

} // namespace bigcommerce
