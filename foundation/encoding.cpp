// The shared encodings, the code-page lookup and the UTF-16 and UTF-8 encodings.
#include "foundation/encoding.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/byte_conversion.h"
#include "rtl/codepages.h"
#include "rtl/startup.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// A single instance lives in Shared(). Members are built in declaration order and destroyed in
// reverse at process exit.
struct SharedEncodings {
  // Created in this order; the ANSI instance settles the locale's code page.
  ASCIIEncoding ascii;
  UnicodeEncoding unicode;
  BigEndianUnicodeEncoding bigEndianUnicode;
  UTF8Encoding utf8;
  ANSIEncoding ansi;
  std::mutex cacheLock;
  // Pages the system converts, by number (a finite set); every page it cannot convert shares one
  // byte-for-byte encoding, so asking for arbitrary page numbers never grows the cache.
  std::unordered_map<uint32_t, std::unique_ptr<CodePageEncoding>> cache;
  // Built for the first unconvertible page requested and returned for every later one, so its
  // CodePage holds that first page number.
  std::unique_ptr<CodePageEncoding> unconvertible;
};

SharedEncodings &Shared() {
  // A function-local static: built on first call, and C++ makes that first construction
  // thread-safe.
  static SharedEncodings shared;
  return shared;
}

// The code page of 8-bit strings: native text is always UTF-8, whatever the locale says.
constexpr uint32_t kDefaultCodePage = CP_UTF8;

// Native strings hold UTF-8, so narrowing and widening are just UTF-16 and UTF-8 conversions.
std::string NativeOf(const std::u16string &w) {
  return Utf16ToUtf8(w);
}
std::u16string WideOf(const std::string &s) {
  return Utf8ToUtf16(s);
}

} // namespace

void InitEncodings() {
  // The call exists only to force construction of the shared instances.
  Shared();
}

// Frees the cached code-page encodings; the shared instances live until the process ends.
void FinalEncodings() {
  SharedEncodings &s = Shared();
  // Takes the lock GetEncoding also takes while it inserts. Pointers it returned for cached or
  // unconvertible pages refer to freed objects once this runs.
  std::lock_guard<std::mutex> guard(s.cacheLock);
  s.cache.clear();
  s.unconvertible.reset();
}

// Registers InitEncodings and FinalEncodings as this unit's start-up and shut-down steps at order
// sbFoundation + 10.
BC_STARTUP(foundation_encodings, sbFoundation + 10, InitEncodings, FinalEncodings);

Encoding *Encoding::GetDefault() {
  // The same object GetUTF8 returns.
  return &Shared().utf8;
}
Encoding *Encoding::GetASCII() {
  return &Shared().ascii;
}
Encoding *Encoding::GetANSI() {
  return &Shared().ansi;
}
Encoding *Encoding::GetUnicode() {
  return &Shared().unicode;
}
Encoding *Encoding::GetBigEndianUnicode() {
  return &Shared().bigEndianUnicode;
}
Encoding *Encoding::GetUTF8() {
  return &Shared().utf8;
}

Encoding *Encoding::GetEncoding(uint32_t codePage) {
  // Fixed pages are answered without the lock; only the other pages touch the shared cache.
  switch (codePage) {
  case CP_UTF16LE:
    return GetUnicode();
  case CP_UTF16BE:
    return GetBigEndianUnicode();
  case CP_ASCII:
    return GetASCII();
  case CP_UTF8:
    return GetUTF8();
  default:
    break;
  }
  if (codePage == kDefaultCodePage)
    return GetANSI();
  SharedEncodings &s = Shared();
  std::lock_guard<std::mutex> guard(s.cacheLock);
  auto found = s.cache.find(codePage);
  if (found != s.cache.end())
    return found->second.get();
  // A temporary converter is built only to learn whether the system can convert this page.
  if (!CodePageConverter(codePage).Valid()) {
    if (!s.unconvertible)
      s.unconvertible = std::make_unique<CodePageEncoding>(codePage);
    return s.unconvertible.get();
  }
  // find missed under the same lock, so emplace inserts a new entry; its iterator leads to the
  // stored encoding.
  return s.cache.emplace(codePage, std::make_unique<CodePageEncoding>(codePage)).first->second.get();
}

void CheckEncodingRange(size_t length, int32_t index, int32_t count) {
  // The casts are safe because negatives are refused first. Example: length 5, index 3, count 3
  // gives 6 > 5 and raises.
  if (index < 0 || count < 0 || size_t(index) + size_t(count) > length)
    throw ERangeError("Range check error");
}

TBytes Encoding::Convert(Encoding *src, Encoding *dst, const TBytes &bytes) {
  return ConvertRange(src, dst, bytes, 0, static_cast<int32_t>(bytes.Length()));
}

TBytes Encoding::ConvertRange(Encoding *src, Encoding *dst, const TBytes &bytes, int32_t index,
                              int32_t count) {
  // Different encodings decode to UTF-16 through src, which applies its own range rules, then
  // encode through dst.
  if (src != dst)
    return dst->GetWideBytes(src->GetWideStringRange(bytes, index, count));
  // Same encoding: a plain copy of the range. A count of 0 or less returns empty before the range
  // is checked.
  if (count <= 0)
    return TBytes();
  CheckEncodingRange(bytes.Length(), index, count);
  return TBytes(bytes.data() + index, static_cast<size_t>(count));
}

// --- encodings working on UTF-16 text ------------------------------------------------------------------

TBytes WideBasedEncoding::GetAnsiBytes(const std::string &s) {
  return GetWideBytes(WideOf(s));
}

int32_t WideBasedEncoding::GetAnsiBytesRange(const std::string &s, int32_t charIndex, int32_t charCount,
                                             TBytes &bytes, int32_t byteIndex) {
  return GetWideBytesRange(WideOf(s), charIndex, charCount, bytes, byteIndex);
}

std::string WideBasedEncoding::GetAnsiString(const TBytes &bytes) {
  return NativeOf(GetWideString(bytes));
}

std::string WideBasedEncoding::GetAnsiStringRange(const TBytes &bytes, int32_t index, int32_t count) {
  return NativeOf(GetWideStringRange(bytes, index, count));
}

std::u16string WideBasedEncoding::GetWideString(const TBytes &bytes) {
  return GetWideStringRange(bytes, 0, static_cast<int32_t>(bytes.Length()));
}

// --- UTF-16 little-endian ------------------------------------------------------------------------------

TBytes UnicodeEncoding::GetWideBytes(const std::u16string &w) {
  TBytes result(w.size() * 2);
  // Passes charIndex 1 because character positions are 1-based. An empty w sends count 0 and
  // leaves result empty.
  GetWideBytesRange(w, 1, static_cast<int32_t>(w.size()), result, 0);
  return result;
}

int32_t UnicodeEncoding::GetWideBytesRange(const std::u16string &w, int32_t charIndex, int32_t charCount,
                                           TBytes &bytes, int32_t byteIndex) {
  if (charCount < 1)
    return 0;
  // charIndex - 1 turns the 1-based position into an offset: w = "abc", charIndex 2, charCount 2
  // copies units 1 and 2 as 4 bytes.
  CheckEncodingRange(w.size(), charIndex - 1, charCount);
  CheckEncodingRange(bytes.Length(), byteIndex, 2 * charCount);
  std::memcpy(bytes.data() + byteIndex, w.data() + (charIndex - 1), static_cast<size_t>(charCount) * 2);
  return 2 * charCount;
}

std::u16string UnicodeEncoding::GetWideStringRange(const TBytes &bytes, int32_t index, int32_t count) {
  // Fewer than two bytes hold no whole unit, so the result is empty and no range check runs.
  if (count < 2)
    return std::u16string();
  CheckEncodingRange(bytes.Length(), index, count);
  // count / 2 drops a trailing odd byte: count 5 gives 2 units from 4 bytes, though all 5 must lie
  // in range.
  std::u16string w(static_cast<size_t>(count / 2), u'\0');
  std::memcpy(w.data(), bytes.data() + index, w.size() * 2);
  return w;
}

int32_t BigEndianUnicodeEncoding::GetWideBytesRange(const std::u16string &w, int32_t charIndex,
                                                    int32_t charCount, TBytes &bytes, int32_t byteIndex) {
  // Reuses the little-endian copy and swaps it in place. The inherited GetWideBytes calls this
  // override virtually, so whole strings come out big-endian too.
  int32_t n = UnicodeEncoding::GetWideBytesRange(w, charIndex, charCount, bytes, byteIndex);
  if (n > 0)
    SwapByteOrder16(bytes.data() + byteIndex, n);
  return n;
}

std::u16string BigEndianUnicodeEncoding::GetWideStringRange(const TBytes &bytes, int32_t index,
                                                            int32_t count) {
  if (count < 2)
    return std::u16string();
  CheckEncodingRange(bytes.Length(), index, count);
  std::u16string w(static_cast<size_t>(count / 2), u'\0');
  // Swaps while copying, so the bytes array itself is left unchanged.
  CopySwapByteOrder16(bytes.data() + index, w.data(), static_cast<int32_t>(w.size() * 2));
  return w;
}

// --- UTF-8 -----------------------------------------------------------------------------------------------

TBytes UTF8Encoding::GetAnsiBytes(const std::string &s) {
  return BytesOf(s);
}

int32_t UTF8Encoding::GetAnsiBytesRange(const std::string &s, int32_t charIndex, int32_t charCount,
                                        TBytes &bytes, int32_t byteIndex) {
  if (charCount < 1)
    return 0;
  // Here character positions are byte positions in the UTF-8 string.
  CheckEncodingRange(s.size(), charIndex - 1, charCount);
  CheckEncodingRange(bytes.Length(), byteIndex, charCount);
  std::memcpy(bytes.data() + byteIndex, s.data() + (charIndex - 1), size_t(charCount));
  return charCount;
}

TBytes UTF8Encoding::GetWideBytes(const std::u16string &w) {
  return BytesOf(NativeOf(w));
}

int32_t UTF8Encoding::GetWideBytesRange(const std::u16string &w, int32_t charIndex, int32_t charCount,
                                        TBytes &bytes, int32_t byteIndex) {
  if (charCount < 1)
    return 0;
  CheckEncodingRange(w.size(), charIndex - 1, charCount);
  // Converts only the chosen units, so the byte count can differ from charCount: the two units of
  // "éa" give 3 bytes.
  std::string u = NativeOf(w.substr(size_t(charIndex - 1), size_t(charCount)));
  // The fit can only be tested after conversion, because the UTF-8 length is not known before.
  if (size_t(byteIndex) + u.size() > bytes.Length())
    throw Exception("Invalid buffer length");
  if (!u.empty())
    std::memcpy(bytes.data() + byteIndex, u.data(), u.size());
  return static_cast<int32_t>(u.size());
}

std::string UTF8Encoding::GetAnsiString(const TBytes &bytes) {
  return StringOf(bytes);
}

std::string UTF8Encoding::GetAnsiStringRange(const TBytes &bytes, int32_t index, int32_t count) {
  // A count of 0 or less returns empty before any range check.
  if (count <= 0)
    return std::string();
  CheckEncodingRange(bytes.Length(), index, count);
  return std::string(reinterpret_cast<const char *>(bytes.data()) + index, size_t(count));
}

std::u16string UTF8Encoding::GetWideString(const TBytes &bytes) {
  return WideOf(StringOf(bytes));
}

std::u16string UTF8Encoding::GetWideStringRange(const TBytes &bytes, int32_t index, int32_t count) {
  return WideOf(GetAnsiStringRange(bytes, index, count));
}

void EncodeUTF8(std::string &result, const std::u16string &w) {
  result = Utf16ToUtf8(w);
}
void DecodeUTF8(std::u16string &result, const std::string &s) {
  result = Utf8ToUtf16(s);
}

} // namespace bigcommerce
