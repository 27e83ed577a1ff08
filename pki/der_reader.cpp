// Element headers, object identifiers and the typed reading of contents octets.
#include "pki/der_reader.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/guid_hex.h"
#include "rtl/format_settings.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Indexed by TScASN1DataType, so the order must match the enumeration; the first four entries
// share one tag and CHOICE appears twice, so lookups by tag or keyword return the first match.
const TScASN1Keyword ASN1Keywords[ASN1DataTypeCount] = {
    {0x3F, "ANY"},          {0x3F, "ARRAY"},        {0x3F, "CHOICE"},     {0x3F, "CHOICE"},
    {0x01, "BOOL"},         {0x02, "INT"},          {0x03, "BIT"},        {0x04, "OCTSTR"},
    {0x05, "NULL"},         {0x06, "OID"},          {0x0A, "ENUM"},       {0x0C, "UTF8STR"},
    {0x12, "NUMERICSTR"},   {0x13, "PRINTABLESTR"}, {0x14, "TELETEXSTR"}, {0x15, "VIDEOTEXSTR"},
    {0x16, "IA5STR"},       {0x19, "GRAPHICSTR"},   {0x1A, "VISIBLESTR"}, {0x1B, "GENERALSTR"},
    {0x1C, "UNIVERSALSTR"}, {0x1E, "BMPSTR"},       {0x17, "UTCTIME"},    {0x18, "GENTIME"},
    {0x30, "SEQ"},          {0x31, "SET"}};

// A linear search for the first entry with this tag; for the tag shared by the first four entries,
// that is index 0.
bool TagToDataType(uint8_t Tag, TScASN1DataType &Type) {
  for (int i = 0; i < ASN1DataTypeCount; ++i)
    if (ASN1Keywords[i].Tag == Tag) {
      Type = static_cast<TScASN1DataType>(i);
      return true;
    }
  return false;
}

TScASN1DataType KeywordToDataType(const std::string &Keyword) {
  for (int i = 0; i < ASN1DataTypeCount; ++i)
    if (Keyword == ASN1Keywords[i].Keyword)
      return static_cast<TScASN1DataType>(i);
  // An unknown keyword is treated as malformed data, not as a lookup failure.
  throw EScError(seWrongDataFormat);
}

// ---- cursor ----

uint8_t TDerCursor::ReadByte() {
  if (pos_ >= data_.size())
    throw EScError(seWrongDataFormat);
  return data_[pos_++];
}

std::span<const uint8_t> TDerCursor::ReadBytes(size_t Count) {
  // Count is checked against what is left before the position moves, so a failed read moves
  // nothing.
  if (Count > Remaining())
    throw EScError(seWrongDataFormat);
  auto r = data_.subspan(pos_, Count);
  pos_ += Count;
  return r;
}

TDerHeader TDerCursor::ReadHeader() {
  size_t start = pos_;
  try {
    TDerHeader h;
    h.Tag = ReadByte();
    uint8_t first = ReadByte();
    // A first length octet below 0x80 is the length itself; 0x80 alone marks an indefinite length,
    // stored as -1; otherwise its low seven bits count the big-endian length octets that follow.
    if (first < 0x80) {
      h.Length = first;
    } else if (first == 0x80) {
      h.Length = -1;
    } else {
      int n = first & 0x7F;
      // At most eight length octets fit in 64 bits, and values from 2^63 up are refused so Length
      // stays a non-negative int64; 0x82 0x01 0x00 gives Length 256 and HeaderSize 4.
      if (n > 8)
        throw EScError(seWrongDataFormat);
      uint64_t len = 0;
      for (int i = 0; i < n; ++i)
        len = (len << 8) | ReadByte();
      if (len >= (uint64_t(1) << 63))
        throw EScError(seWrongDataFormat);
      h.Length = static_cast<int64_t>(len);
    }
    h.HeaderSize = static_cast<int>(pos_ - start);
    return h;
  } catch (...) {
    // Any failure puts the position back on the tag byte, so the cursor is left at the element
    // start.
    pos_ = start;
    throw;
  }
}

std::span<const uint8_t> TDerCursor::ReadElement(uint8_t &Tag) {
  size_t start = pos_;
  TDerHeader h = ReadHeader();
  // An indefinite length, or one longer than the data left, is refused and the cursor put back at
  // the element start.
  if (h.Length < 0 || static_cast<uint64_t>(h.Length) > Remaining()) {
    pos_ = start;
    throw EScError(seWrongDataFormat);
  }
  Tag = h.Tag;
  return ReadBytes(static_cast<size_t>(h.Length));
}

// Counts one tag byte and one length byte plus the long-form octets: 127 gives 2, 128 gives 3, 300
// gives 4.
int DerHeaderSize(int64_t Length) {
  if (Length < 0x80)
    return 2;
  int n = 0;
  for (uint64_t v = static_cast<uint64_t>(Length); v; v >>= 8)
    ++n;
  return 2 + n;
}

void AppendDerLength(std::string &Out, int64_t Length) {
  if (Length < 0x80) {
    Out += static_cast<char>(Length);
    return;
  }
  // The long-form octet count is DerHeaderSize less the tag and first length byte; 300 is written
  // as 0x82 0x01 0x2C.
  int n = DerHeaderSize(Length) - 2;
  Out += static_cast<char>(0x80 + n);
  for (int i = n - 1; i >= 0; --i)
    Out += static_cast<char>((static_cast<uint64_t>(Length) >> (8 * i)) & 0xFF);
}

// ---- object identifiers ----

namespace {

// An unsigned number of any size, little-endian 32-bit limbs, for OID arcs.
struct TArc {
  // DivMod and SubSmall trim zero top limbs, so zero is the empty vector that IsZero, Below and
  // Small test.
  std::vector<uint32_t> Limbs; // empty is zero

  // Multiplies by Mul and adds Add in one pass, with the carry seeded by Add; a carry left at the
  // end becomes a new top limb, so empty times 10 plus 7 gives one limb of 7.
  void MulAdd(uint32_t Mul, uint32_t Add) {
    uint64_t carry = Add;
    for (auto &l : Limbs) {
      uint64_t v = uint64_t(l) * Mul + carry;
      l = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry)
      Limbs.push_back(static_cast<uint32_t>(carry));
  }
  // Long division from the top limb down, returning the remainder.
  uint32_t DivMod(uint32_t Div) {
    uint64_t rem = 0;
    for (size_t i = Limbs.size(); i-- > 0;) {
      uint64_t v = (rem << 32) | Limbs[i];
      Limbs[i] = static_cast<uint32_t>(v / Div);
      rem = v % Div;
    }
    while (!Limbs.empty() && Limbs.back() == 0)
      Limbs.pop_back();
    return static_cast<uint32_t>(rem);
  }
  bool IsZero() const { return Limbs.empty(); }
  // Fits in 32 bits and is below Bound.
  bool Below(uint32_t Bound) const { return Limbs.empty() || (Limbs.size() == 1 && Limbs[0] < Bound); }
  uint32_t Small() const { return Limbs.empty() ? 0 : Limbs[0]; }
  // Subtracts with borrow from the lowest limb up; the callers subtract 40 or 80 only after Below
  // has shown the value is at least that large.
  void SubSmall(uint32_t V) {
    uint64_t borrow = V;
    for (auto &l : Limbs) {
      uint64_t cur = l;
      if (cur >= borrow) {
        l = static_cast<uint32_t>(cur - borrow);
        borrow = 0;
        break;
      }
      l = static_cast<uint32_t>((cur + (uint64_t(1) << 32)) - borrow);
      borrow = 1;
    }
    while (!Limbs.empty() && Limbs.back() == 0)
      Limbs.pop_back();
  }
  // Divides out nine decimal digits at a time, written least significant first and reversed at the
  // end; lower chunks are padded to nine digits and the top one stops at its last non-zero digit,
  // so 1000000005 gives "500000000", then "1", reversed to "1000000005".
  std::string ToDecimal() const {
    if (Limbs.empty())
      return "0";
    TArc t = *this;
    std::string s;
    while (!t.IsZero()) {
      uint32_t r = t.DivMod(1000000000u);
      for (int i = 0; i < 9; ++i) {
        s += static_cast<char>('0' + r % 10);
        r /= 10;
        if (t.IsZero() && r == 0)
          break;
      }
    }
    std::reverse(s.begin(), s.end());
    return s;
  }
};

// Arcs below 2^57 (every identifier met in practice) in 64-bit arithmetic; false when an arc is
// larger, for the general path to take over.
bool SmallArcsToText(std::span<const uint8_t> Contents, std::string &Text) {
  Text.clear();
  Text.reserve(Contents.size() * 3);
  uint64_t arc = 0;
  bool first = true, open = false;
  char digits[24];
  auto append = [&](uint64_t v) {
    char *e = digits + sizeof digits, *q = e;
    do {
      *--q = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v);
    Text.append(q, static_cast<size_t>(e - q));
  };
  for (uint8_t b : Contents) {
    // The test comes before the shift, so adding seven bits cannot carry the arc past 64 bits.
    if (arc >> 57)
      return false;
    // Seven bits per byte, with the high bit meaning more bytes follow: 0x86 0x48 gives 6*128+72 =
    // 840.
    arc = (arc << 7) | (b & 0x7F);
    open = true;
    if (b & 0x80)
      continue;
    if (first) {
      // The first subidentifier packs two arcs: below 40 reads as 0.x, below 80 as 1.(x-40),
      // anything else as 2.(x-80); 42 becomes "1.2" and 128 becomes "2.48".
      const uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      Text += static_cast<char>('0' + top);
      Text += '.';
      append(arc - 40 * top);
      first = false;
    } else {
      Text += '.';
      append(arc);
    }
    arc = 0;
    open = false;
  }
  // A last byte with its high bit set leaves an arc unfinished, which is malformed.
  if (open)
    throw EScError(seWrongDataFormat);
  return true;
}

} // namespace

std::string DerOidToText(std::span<const uint8_t> Contents) {
  std::string text;
  // When the 64-bit path gives up, the arbitrary-size path below parses the whole contents again;
  // its first arc assigns text, discarding the partial text the fast path left.
  if (SmallArcsToText(Contents, text))
    return text;
  TArc arc;
  bool first = true, open = false;
  for (uint8_t b : Contents) {
    arc.MulAdd(128, b & 0x7F);
    open = true;
    if (b & 0x80)
      continue;
    if (first) {
      if (arc.Below(40)) {
        text = "0." + arc.ToDecimal();
      } else if (arc.Below(80)) {
        arc.SubSmall(40);
        text = "1." + arc.ToDecimal();
      } else {
        arc.SubSmall(80);
        text = "2." + arc.ToDecimal();
      }
      first = false;
    } else {
      text += '.';
      text += arc.ToDecimal();
    }
    arc = TArc();
    open = false;
  }
  if (open)
    throw EScError(seWrongDataFormat);
  return text;
}

TBytes DerTextToOid(const std::string &Text) {
  // Only digits and dots are allowed; any other character, including a space or sign, fails
  // conversion.
  for (char c : Text)
    if (!(c == '.' || (c >= '0' && c <= '9')))
      throw EScError(seCannotConvert);
  // An empty text encodes to no bytes.
  if (Text.empty())
    return TBytes();
  std::vector<TArc> arcs(1);
  for (char c : Text) {
    // Each dot opens a new arc, so adjacent, leading or trailing dots produce zero arcs.
    if (c == '.')
      arcs.emplace_back();
    else
      arcs.back().MulAdd(10, static_cast<uint32_t>(c - '0'));
  }
  // A single arc gets a zero second arc, so "2" encodes like "2.0".
  if (arcs.size() < 2)
    arcs.emplace_back();
  // The first two arcs share one subidentifier; only this form reads back to the same text.
  if (!arcs[0].Below(3) || (arcs[0].Small() < 2 && !arcs[1].Below(40)))
    throw EScError(seCannotConvert);
  // The first two arcs merge as first*40 + second; "1.2.840" gives 42, written 0x2A, and then 840,
  // written 0x86 0x48.
  TArc firstSub = arcs[1];
  firstSub.MulAdd(1, arcs[0].Small() * 40);
  arcs.erase(arcs.begin());
  arcs[0] = firstSub;
  std::string out;
  for (auto &a : arcs) {
    std::string groups;
    TArc t = a;
    // Base-128 groups come out least significant first and are written reversed, with the high bit
    // on every byte but the last; a zero arc still produces one zero byte.
    do {
      groups += static_cast<char>(t.DivMod(128));
    } while (!t.IsZero());
    for (size_t i = groups.size(); i-- > 0;)
      out += static_cast<char>(groups[i] | (i ? 0x80 : 0));
  }
  return BytesOf(out);
}

// ---- typed reading ----

namespace {

// Bytes are joined by sep, with none before the first; a null sep joins them with nothing between.
std::string HexLower(const TBytes &b, const char *sep) {
  static const char *digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i && sep)
      s += sep;
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
  }
  return s;
}

std::string HexUpper(const uint8_t *p, size_t n) {
  static const char *digits = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::string Ucs4BEToUtf8(const TBytes &b) {
  std::u16string w;
  // Reads four big-endian bytes per code point and ignores a trailing remainder shorter than four;
  // values above the Unicode range become U+FFFD, and supplementary ones a surrogate pair, so
  // 0x1F600 gives 0xD83D 0xDE00.
  for (size_t i = 0; i + 4 <= b.size(); i += 4) {
    uint32_t cp = (uint32_t(b[i]) << 24) | (uint32_t(b[i + 1]) << 16) | (uint32_t(b[i + 2]) << 8) | b[i + 3];
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      w += static_cast<char16_t>(0xD800 + (cp >> 10));
      w += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else if (cp < 0x10000) {
      w += static_cast<char16_t>(cp);
    } else {
      w += u'\xFFFD';
    }
  }
  return Utf16ToUtf8(w);
}

// A time's digit; anything else makes the value malformed.
int Digit(uint8_t c) {
  // Used for every digit of a time, so a non-digit anywhere stops the conversion.
  if (c < '0' || c > '9')
    throw EScError(seWrongDataFormat);
  return static_cast<int>(c) - '0';
}

// Count bytes of Stream from Position into Out (EReadError when the stream ends first). A parsed
// structure's values are read from one stream, perhaps by several threads at once (a certificate
// shared by the connections of a server): a byte-array stream is read without moving its position,
// any other is positioned and read under one lock.
void ReadAt(TStream &Stream, int64_t Position, uint8_t *Out, int64_t Count) {
  if (auto *bytes = dynamic_cast<TBytesStream *>(&Stream)) {
    // A byte-array request is checked against the array size and raises the same EReadError as a
    // short read.
    if (Position < 0 || Count > bytes->Size() - Position)
      throw EReadError("Stream read error");
    std::memcpy(Out, bytes->Bytes().data() + Position, static_cast<size_t>(Count));
    return;
  }
  // One static mutex serves every stream that is not a byte array, so positioning and reading
  // happen as one step, but reads of different streams also wait for each other.
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  Stream.SetPosition(Position);
  Stream.ReadBuffer(Out, Count);
}

} // namespace

TBytes TScASN1Reader::GetContents(TStream *Stream, const TScLexemValue &V) {
  // Without a stream, the bytes are held in V.Value; with one, Length bytes are read from just
  // after the header, at Offset + HeaderLength.
  if (!Stream)
    return V.Value;
  // A zero length, or the -1 of an indefinite length, yields no bytes.
  if (V.Length <= 0)
    return TBytes();
  TBytes b(static_cast<size_t>(V.Length));
  ReadAt(*Stream, V.Offset + V.HeaderLength, b.data(), V.Length);
  return b;
}

void TScASN1Reader::GetAsBytes(TStream *Stream, const TScLexemValue &V, TBytes &Bytes) {
  TBytes c = GetContents(Stream, V);
  // A BIT STRING's first contents byte is dropped, so one holding only that byte gives empty
  // bytes.
  if (V.DataType == dtBit)
    Bytes = c.size() > 1 ? c.Copy(1, c.size() - 1) : TBytes();
  else
    Bytes = c;
}

std::string DisplayDateTimeText(TDateTime Value) {
  TFormatSettings fs = DefaultFormatSettings();
  std::string date;
  char quote = 0;
  const std::string &in = fs.ShortDateFormat;
  // Rewrites the short date format so each run of y or Y becomes "yyyy", while quoted literal
  // text, quotes included, is copied unchanged; "d/m/yy" becomes "d/m/yyyy".
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (quote) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == 'y' || c == 'Y') {
      while (i + 1 < in.size() && (in[i + 1] == 'y' || in[i + 1] == 'Y'))
        ++i;
      date += "yyyy";
      continue;
    }
    date += c;
  }
  fs.ShortDateFormat = date;
  return DateTimeToStr(Value, fs);
}

std::string TScASN1Reader::ContentsToString(TScASN1DataType Type, const TBytes &c) {
  switch (Type) {
  case dtBoolean:
    return (c.size() && c[0]) ? "True" : "False";
  case dtInteger:
  case dtEnumerated:
    // INTEGER and ENUMERATED give upper-case hex of the contents bytes, leading zero byte
    // included, which is the serial number text the header describes.
    return HexUpper(c.data(), c.size());
  case dtBit:
    // Drops the first byte, as GetAsBytes does.
    return c.size() > 1 ? HexUpper(c.data() + 1, c.size() - 1) : std::string();
  case dtNull:
    return std::string();
  case dtObjectIdentifier:
    return DerOidToText(std::span<const uint8_t>(c.data(), c.size()));
  case dtUniversalString:
    return Ucs4BEToUtf8(c);
  case dtBMPString: {
    std::u16string w;
    // Two big-endian bytes per UTF-16 unit; an odd final byte is ignored.
    for (size_t i = 0; i + 2 <= c.size(); i += 2)
      w += static_cast<char16_t>((c[i] << 8) | c[i + 1]);
    return Utf16ToUtf8(w);
  }
  case dtUTCTime:
  case dtGeneralizedTime:
    return DisplayDateTimeText(ContentsToDateTime(Type, c));
  default:
    // Other string types are taken byte for byte; anything else becomes lower-case hex separated
    // by spaces.
    if (IsStringType(Type))
      return StringOf(c);
    return HexLower(c, " ");
  }
}

void TScASN1Reader::GetAsString(TStream *Stream, const TScLexemValue &V, std::string &S) {
  S = ContentsToString(V.DataType, GetContents(Stream, V));
}

void TScASN1Reader::GetAsWideString(TStream *Stream, const TScLexemValue &V, std::u16string &W) {
  std::string s;
  GetAsString(Stream, V, s);
  W = Utf8ToUtf16(s);
}

bool TScASN1Reader::GetAsBoolean(TStream *Stream, const TScLexemValue &V) {
  if (V.DataType != dtBoolean)
    throw EScError(seCannotConvert);
  TBytes c = GetContents(Stream, V);
  return c.size() && c[0] != 0;
}

int64_t TScASN1Reader::GetAsInteger(TStream *Stream, const TScLexemValue &V) {
  // Length is checked before anything is read from the stream; the size check below covers the
  // bytes actually obtained.
  if ((V.DataType != dtInteger && V.DataType != dtEnumerated) || V.Length > 8)
    throw EScError(seCannotConvert);
  TBytes c = GetContents(Stream, V);
  if (c.size() > 8)
    throw EScError(seCannotConvert);
  uint64_t v = 0;
  // Bytes combine big-endian without sign extension, so contents 0xFF give 255 and 0x01 0x00 give
  // 256.
  for (uint8_t b : c)
    v = (v << 8) | b;
  return static_cast<int64_t>(v);
}

void TScASN1Reader::GetAsBigInteger(TStream *Stream, const TScLexemValue &V, TBytes &Bytes) {
  if (V.DataType != dtInteger)
    throw EScError(seCannotConvert);
  TBytes c = GetContents(Stream, V);
  size_t i = 0;
  // Leading zero bytes are stripped but one byte is kept: 00 80 gives 80, and a lone 00 stays 00.
  while (i + 1 < c.size() && c[i] == 0)
    ++i;
  Bytes = i ? c.Copy(i, c.size() - i) : c;
}

void TScASN1Reader::GetAsOID(TStream *Stream, const TScLexemValue &V, std::string &S) {
  if (V.DataType != dtObjectIdentifier)
    throw EScError(seCannotConvert);
  TBytes c = GetContents(Stream, V);
  S = DerOidToText(std::span<const uint8_t>(c.data(), c.size()));
}

TDateTime TScASN1Reader::ContentsToDateTime(TScASN1DataType Type, const TBytes &c) {
  // Empty contents give 0, the value the identifiers treat as no date.
  if (c.empty())
    return 0;
  int year, p;
  // Only YYMMDDhhmmssZ in exactly 13 bytes or YYYYMMDDhhmmssZ in exactly 15 is read; any other
  // length, or a type other than these two, fails conversion.
  if (Type == dtUTCTime && c.size() == 13) {
    year = Digit(c[0]) * 10 + Digit(c[1]);
    // Two-digit years below 50 fall in 2000-2049 and the rest in 1950-1999: "49" gives 2049 and
    // "50" gives 1950.
    year += year < 50 ? 2000 : 1900;
    p = 2;
  } else if (Type == dtGeneralizedTime && c.size() == 15) {
    year = Digit(c[0]) * 1000 + Digit(c[1]) * 100 + Digit(c[2]) * 10 + Digit(c[3]);
    p = 4;
  } else {
    throw EScError(seCannotConvert);
  }
  if (c[c.size() - 1] != 'Z')
    throw EScError(seWrongDataFormat);
  // Month, day, hour, minute and second follow the year as two-digit pairs; milliseconds are 0.
  auto two = [&](int at) { return Digit(c[at]) * 10 + Digit(c[at + 1]); };
  // A field out of its range (month 13, second 61, ...) is a malformed value of the document, not a
  // conversion failure of the caller.
  TDateTime result;
  if (!TryEncodeDateTime(year, two(p), two(p + 2), two(p + 4), two(p + 6), two(p + 8), 0, result))
    throw EScError(seWrongDataFormat);
  return result;
}

TDateTime TScASN1Reader::GetAsDateTime(TStream *Stream, const TScLexemValue &V) {
  // A zero length yields 0 without reading, in every case when a stream is given and, without one,
  // only when the held bytes are empty as well.
  if (V.Length == 0 && (Stream || V.Value.empty()))
    return 0;
  return ContentsToDateTime(V.DataType, GetContents(Stream, V));
}

} // namespace bigcommerce
