// Encodings that convert through a code-page converter: the locale's ANSI page and any other page.
#include <cstring>

#include "foundation/encoding.h"
#include "rtl/codepages.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Encoded bytes must fit where the caller asked them to go.
void CopyEncoded(const TBytes &encoded, TBytes &bytes, int32_t byteIndex) {
  // A negative index, or encoded bytes that would run past the end of bytes, raises before any
  // byte is written, so bytes is left as it was on failure.
  if (byteIndex < 0 || size_t(byteIndex) + encoded.Length() > bytes.Length())
    throw Exception("Invalid buffer length");
  // An empty encoding skips the copy, so its data pointer is never used.
  if (encoded.Length())
    std::memcpy(bytes.data() + byteIndex, encoded.data(), encoded.Length());
}

std::u16string Slice(const std::u16string &w, int32_t charIndex, int32_t charCount) {
  // charIndex is one-based, so 1 starts at w[0]. w.size() + 1 is still accepted and yields an
  // empty slice. substr clips a charCount that runs past the end: w = u"abc", charIndex 2,
  // charCount 5 gives u"bc".
  if (charIndex < 1 || size_t(charIndex - 1) > w.size())
    throw ERangeError("Range check error");
  return w.substr(size_t(charIndex - 1), size_t(charCount));
}

} // namespace

TBytes CodePageEncodingBase::GetWideBytes(const std::u16string &w) {
  // Empty text gives empty bytes without touching the converter.
  if (w.empty())
    return TBytes();
  return BytesOf(Converter().FromUnicode(w));
}

int32_t CodePageEncodingBase::GetWideBytesRange(const std::u16string &w, int32_t charIndex, int32_t charCount,
                                                TBytes &bytes, int32_t byteIndex) {
  // A zero or negative count writes nothing and returns 0, before charIndex or byteIndex are
  // checked.
  if (charCount < 1)
    return 0;
  // The slice is encoded as a whole and then copied, so the returned count is in encoded bytes. On
  // a multi-byte page it can differ from charCount.
  TBytes encoded = BytesOf(Converter().FromUnicode(Slice(w, charIndex, charCount)));
  CopyEncoded(encoded, bytes, byteIndex);
  return static_cast<int32_t>(encoded.Length());
}

std::u16string CodePageEncodingBase::GetWideStringRange(const TBytes &bytes, int32_t index, int32_t count) {
  if (count <= 0)
    return std::u16string();
  // The bounds are checked before the pointer arithmetic below reads from bytes.
  CheckEncodingRange(bytes.Length(), index, count);
  return Converter().ToUnicode(
      std::string(reinterpret_cast<const char *>(bytes.data()) + index, size_t(count)));
}

ANSIEncoding::ANSIEncoding() {
  // Mirrors the shared locale converter, which this constructor creates on first use.
  IsSingleByte = GetAnsiCodePageEncoding().IsSingleByte();
}

CodePageConverter &ANSIEncoding::Converter() {
  return GetAnsiCodePageEncoding();
}

CodePageEncoding::CodePageEncoding(uint32_t codePage)
    : CodePage(codePage), converter_(std::make_unique<CodePageConverter>(codePage)) {
  IsSingleByte = converter_->IsSingleByte();
}

CodePageEncoding::~CodePageEncoding() = default;

CodePageConverter &CodePageEncoding::Converter() {
  return *converter_;
}

CodePageConverter &GetAnsiCodePageEncoding() {
  // A function-local static, built once from the locale's page on the first call and shared by
  // every ANSIEncoding and by the two helpers below. C++ makes that first construction
  // thread-safe.
  static CodePageConverter converter(GetLocaleAnsiCodePage());
  return converter;
}

std::string AnsiCodePageToUTF8(const std::string &s) {
  if (s.empty())
    return std::string();
  // Goes through UTF-16: ANSI bytes become wide text, then the wide text becomes UTF-8.
  return Utf16ToUtf8(GetAnsiCodePageEncoding().ToUnicode(s));
}

std::string UTF8ToAnsiCodePage(const std::string &s) {
  if (s.empty())
    return std::string();
  return GetAnsiCodePageEncoding().FromUnicode(Utf8ToUtf16(s));
}

} // namespace bigcommerce
