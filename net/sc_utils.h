// Small helpers of the secure-networking library: delimited-text splitting, lock wrappers, Unix time,
// character-set names, text and path helpers, temporary files, and the compressor that stands in for
// deflate.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/encoding.h"
#include "rtl/dynarray.h"
#include "rtl/interfaces.h"
#include "rtl/lists.h"
#include "rtl/threads.h"

namespace bigcommerce {

// Clears list and adds the pieces of text between delimiters; with trim, tab, LF, CR and space go from
// both ends of each piece; empty pieces are dropped. An absent list raises seInvalidInputArgs.
void ParseDelimitedText(TStrings *list, const std::string &text, const std::string &delimiter, bool trim);

inline void LockSection(TCriticalSection &section) {
  section.Enter();
}
inline void UnlockSection(TCriticalSection &section) {
  section.Leave();
}

std::string GetHomeDirectory();
int32_t GetLastErrorCode();
// Seconds since 1970-01-01 00:00:00 UTC, 64-bit (the library's clock, which tests can set).
int64_t GetUnixTime();

// The encoding of an IANA character-set name or alias (case-insensitive); UTF-8 for an empty or
// unknown name.
Encoding *GetEncodingByCharsetName(const std::string &name);
// The code page of such a name; 0 when unknown.
uint32_t CharsetNameToCodePageIana(const std::string &name);

std::string RemoveSpaces(const std::string &text);
// Base64 with "-" and "_" for "+" and "/", without the trailing "=".
std::u16string Base64UrlEncode(const TBytes &data);
bool IsAsciiLetter(char ch);
std::string EnsureAngleBrackets(const std::string &text);
std::string UnquoteString(const std::string &text);
// 1-based positions; 0 when none.
size_t PosOfAnyChar(const std::string &chars, const std::string &text, size_t start);
size_t PosOfNotChar(const std::string &chars, const std::string &text, size_t start);
// Every byte outside the RFC 3986 unreserved characters as "%" and two upper-case hex digits.
std::string PercentEncode(const std::string &text);
// Creates a new empty file "Quellon<random>.tmp" in directory (the temporary folder when empty)
// atomically, readable and writable by the owner only, and returns its name.
std::string GetLibraryTempFileName(const std::string &directory);

// Compression is never in force: the two succeeding operations produce nothing and the others refuse.
class IScCompression : public virtual IInterface {
public:
  virtual void Compress(const TBytes &input, int32_t inCount, TBytes &output, int32_t &outCount) = 0;
  virtual bool Decompress(const TBytes &input, int32_t inCount, TBytes &output, int32_t &outCount) = 0;
  virtual void CompressStream(const TBytes &input, TBytes &output) = 0;
  virtual void DecompressStream(const TBytes &input, TBytes &output) = 0;
};

class TScZCompression : public TInterfacedObject, public IScCompression {
public:
  void Compress(const TBytes &, int32_t, TBytes &, int32_t &outCount) override { outCount = 0; }
  bool Decompress(const TBytes &, int32_t, TBytes &, int32_t &outCount) override {
    outCount = 0;
    return true;
  }
  void CompressStream(const TBytes &, TBytes &) override;
  void DecompressStream(const TBytes &, TBytes &) override;
};

} // namespace bigcommerce
