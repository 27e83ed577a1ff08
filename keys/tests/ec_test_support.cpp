// Helpers of the curve tests.
#include "ec_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace bigcommerce::testing {

// When ReadFile fails, ADD_FAILURE records a non-fatal failure and a default JsonValue is
// returned, so the calling test keeps running and sees an empty value.
JsonValue LoadWycheproof(const std::string &Name) {
  std::string text;
  const std::string path = std::string(BC_SOURCE_DIR) + "/tests/data/wycheproof/" + Name;
  if (!ReadFile(path, text)) {
    ADD_FAILURE() << "missing vector file " << path;
    return JsonValue();
  }
  return ParseJson(text);
}

TTempDir::TTempDir() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array and not
  // a literal. Dir takes a copy before the array goes out of scope.
  char pattern[] = "/tmp/keys_test_XXXXXX";
  Dir = mkdtemp(pattern);
}

TTempDir::~TTempDir() {
  // The error_code overload keeps remove_all from throwing inside the destructor, and a failed
  // removal is ignored.
  std::error_code ec;
  std::filesystem::remove_all(Dir, ec);
}

void TTempDir::Write(const std::string &Name, const TBytes &Data) const {
  std::ofstream f(Path(Name), std::ios::binary);
  f.write(reinterpret_cast<const char *>(Data.data()), static_cast<std::streamsize>(Data.Length()));
}

TBytes TTempDir::Read(const std::string &Name) const {
  std::ifstream f(Path(Name), std::ios::binary);
  // The extra parentheses keep the declaration from parsing as a function. The iterators copy
  // every byte up to end of file, and a file that cannot be opened gives an empty vector.
  std::vector<uint8_t> v((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return TBytes(std::move(v));
}

namespace {
// Encodes a DER length as hex: the short form below 0x80, then 81 with one byte and 82 with two.
// So 200 gives "81c8" and 300 gives "82012c". Lengths above 0xFFFF are not covered.
std::string DerLength(size_t n) {
  char buf[8];
  if (n < 0x80) {
    snprintf(buf, sizeof buf, "%02zx", n);
    return buf;
  }
  if (n < 0x100) {
    snprintf(buf, sizeof buf, "81%02zx", n);
    return buf;
  }
  snprintf(buf, sizeof buf, "82%04zx", n);
  return buf;
}
std::string Tlv(const std::string &Tag, const std::string &BodyHex) {
  // BodyHex holds two hex digits per byte, so half its size is the content length; Tlv("02",
  // "00ff") gives "020200ff".
  return Tag + DerLength(BodyHex.size() / 2) + BodyHex;
}

// Reads one element; returns false past the end or on a form the helpers never write.
bool Next(const TBytes &D, size_t &Pos, uint8_t &Tag, size_t &Start, size_t &Length) {
  // Both a tag byte and the first length byte must be present.
  if (Pos + 2 > D.Length())
    return false;
  Tag = D[Pos];
  size_t len = D[Pos + 1], header = 2;
  if (len & 0x80) {
    size_t n = len & 0x7F;
    // Refuses the indefinite form (n == 0) and lengths of more than two bytes, which are forms
    // that DerLength never writes.
    if (n == 0 || n > 2 || Pos + 2 + n > D.Length())
      return false;
    len = 0;
    for (size_t i = 0; i < n; ++i)
      len = (len << 8) | D[Pos + 2 + i];
    header += n;
  }
  // The contents must end within D, so Start and Length always index valid bytes.
  if (Pos + header + len > D.Length())
    return false;
  Start = Pos + header;
  Length = len;
  // Moving Pos past the element lets successive calls walk sibling elements. To descend into a
  // constructed element, call again with Pos set to Start.
  Pos = Start + len;
  return true;
}
} // namespace

TBytes EcPublicKeyInfo(const std::string &CurveOidDerHex, const TBytes &Point) {
  std::string alg = Tlv("30", "06072a8648ce3d0201" + CurveOidDerHex);
  // The 00 before the point is the BIT STRING's unused-bits count.
  return Hex(Tlv("30", alg + Tlv("03", "00" + ToHex(Point))));
}

TBytes RawPublicKeyInfo(const std::string &AlgorithmOidDerHex, const TBytes &Key) {
  // The AlgorithmIdentifier holds the OID alone, with no parameters.
  return Hex(Tlv("30", Tlv("30", AlgorithmOidDerHex) + Tlv("03", "00" + ToHex(Key))));
}

TBytes EcPointFromPublicKeyInfo(const TBytes &Der, const std::string &CurveOidDerHex) {
  size_t pos = 0, start, length;
  uint8_t tag;
  // The outer SEQUENCE must use every byte of Der; trailing data rejects the input.
  if (!Next(Der, pos, tag, start, length) || tag != 0x30 || pos != Der.Length())
    return TBytes();
  size_t inner = start, end = start + length;
  size_t algStart, algLength, bitsStart, bitsLength;
  if (!Next(Der, inner, tag, algStart, algLength) || tag != 0x30)
    return TBytes();
  // The BIT STRING must be the last child. It must hold at least the unused-bits byte and one
  // point byte, and it must declare zero unused bits.
  if (!Next(Der, inner, tag, bitsStart, bitsLength) || tag != 0x03 || inner != end || bitsLength < 2 ||
      Der[bitsStart] != 0)
    return TBytes();
  const std::string expected = "06072a8648ce3d0201" + CurveOidDerHex;
  // The AlgorithmIdentifier contents are compared as hex text, so CurveOidDerHex must be given in
  // the lowercase that ToHex writes.
  if (ToHex(Der.data() + algStart, algLength) != expected)
    return TBytes();
  // Drops the unused-bits byte, leaving only the encoded point.
  return TBytes(Der.data() + bitsStart + 1, bitsLength - 1);
}

} // namespace bigcommerce::testing
