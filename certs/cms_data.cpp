// CMS message encodings: the Base64 writer and the readers of the three outer forms.
#include "certs/cms_data.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "certs/cms_ber.h"
#include "foundation/base64.h"
#include "pki/der_reader.h"
#include "rtl/strings.h"

namespace bigcommerce {

// Certificates read from a message are named with this text followed by their one-based position
// when added, e.g. the marker then "3" for the third.
const char *const CMSCertificateMarker = "{84A2AFA4-B460-41EB-8DC4-9E270B9AAF62}";

namespace {
const char *const PEMHeader = "-----BEGIN CMS-----\n";
const char *const PEMFooter = "-----END CMS-----\n";
constexpr int Base64BufferSize = 87424; // 1366 lines of 64 characters and LF
} // namespace

// ---- DER helpers ----

std::string DerTlv(uint8_t Tag, const std::string &Contents) {
  // Only single-octet tags are written; the length is encoded by AppendDerLength from the contents
  // size.
  std::string out(1, static_cast<char>(Tag));
  AppendDerLength(out, static_cast<int64_t>(Contents.size()));
  out += Contents;
  return out;
}

// An empty TBytes gives an empty string without touching its data pointer.
std::string AsDerString(const TBytes &B) {
  return B.empty() ? std::string() : std::string(reinterpret_cast<const char *>(B.data()), B.size());
}

TBytes AsBytes(const std::string &S) {
  return TBytes(reinterpret_cast<const uint8_t *>(S.data()), S.size());
}

std::string DerTlv(uint8_t Tag, const TBytes &Contents) {
  return DerTlv(Tag, AsDerString(Contents));
}

std::string DerOid(const std::string &Dotted) {
  return DerTlv(0x06, DerTextToOid(Dotted));
}

// Builds minimal two's-complement contents from the low byte up, stopping when the arithmetic
// shift leaves 0 with a clear top bit or -1 with a set one. For 128 the byte 0x80 leaves 0 but a
// set top bit, so 0x00 goes in front: 02 02 00 80; -1 stops at once: 02 01 FF; 0 gives 02 01 00.
std::string DerInt(int64_t V) {
  std::string c;
  bool more = true;
  uint64_t u = static_cast<uint64_t>(V);
  while (more) {
    c.insert(c.begin(), static_cast<char>(u & 0xFF));
    int64_t s = static_cast<int64_t>(u) >> 8;
    u = static_cast<uint64_t>(s);
    uint8_t top = static_cast<uint8_t>(c[0]);
    more = !((s == 0 && !(top & 0x80)) || (s == -1 && (top & 0x80)));
  }
  return DerTlv(0x02, c);
}

void TScDerHole::Wrap(uint8_t Tag) {
  // Length() is taken before Prefix changes, so the new header covers everything recorded so far,
  // which becomes the contents of one Tag element.
  std::string hdr(1, static_cast<char>(Tag));
  AppendDerLength(hdr, Length());
  Prefix.insert(0, hdr);
}

void TScDerHole::Append(const std::string &Der) {
  // Until a hole is reserved or Suffix has begun, encodings extend Prefix; afterwards they go to
  // Suffix, keeping Prefix, hole and Suffix in writing order.
  if (HoleLength == 0 && Suffix.empty())
    Prefix += Der;
  else
    Suffix += Der;
}

// ---- TScCMSData ----

TScCMSData::TScCMSData() : Base64Buffer(Base64BufferSize) {}

TScCMSData::~TScCMSData() {
  // Errors while removing certificates are swallowed so destruction never throws.
  try {
    ClearCertificates();
  } catch (...) {
  }
}

void TScCMSData::ClearCertificates() {
  // Removes from the last index down, so each GetItem(i) still names an item not yet removed.
  for (int i = Certificates.Count() - 1; i >= 0; --i)
    Certificates.Remove(Certificates.GetItem(i));
}

TScCertificate *TScCMSData::AddReadCertificate(const TBytes &Der) {
  auto cert = std::make_shared<TScCertificate>();
  cert->SetRawData(Der);
  // A message may carry thousands: each keeps its DER, and decodes its tree again when read.
  cert->ReleaseValueTree();
  // Count()+1 is taken before Add, so names run 1, 2, 3 in order of adding; the returned pointer
  // stays owned by the list.
  cert->SetItemName(CMSCertificateMarker + std::to_string(Certificates.Count() + 1));
  Certificates.Add(std::static_pointer_cast<TScStorageItem>(cert), false);
  return cert.get();
}

void TScCMSData::AddCertificateCopy(TScCertificate *Source) {
  const std::string serial = Source->GetSerialNumber();
  const TScDistinguishedName &issuer = Source->GetIssuerName();
  // A certificate with the same serial number and an equal issuer name is not added twice;
  // otherwise a new object is built from Source's DER, so the list never holds Source itself.
  for (int i = 0; i < Certificates.Count(); ++i) {
    TScCertificate *c = Certificates.GetCertificate(i);
    if (c->GetSerialNumber() == serial &&
        static_cast<const TScCertificate *>(c)->GetIssuerName().Equals(&issuer))
      return;
  }
  AddReadCertificate(Source->GetRawData());
}

TBytes TScCMSData::GetHeader() const {
  // Only PEM has framing; DER and S/MIME get an empty header and footer.
  return Encoding == cePEM ? AsBytes(PEMHeader) : TBytes();
}

TBytes TScCMSData::GetFooter() const {
  return Encoding == cePEM ? AsBytes(PEMFooter) : TBytes();
}

void TScCMSData::WriteHeader(TStream &Stream) const {
  if (Encoding == cePEM)
    Stream.WriteBuffer(PEMHeader, static_cast<int64_t>(strlen(PEMHeader)));
}

void TScCMSData::WriteFooter(TStream &Stream) const {
  if (Encoding == cePEM)
    Stream.WriteBuffer(PEMFooter, static_cast<int64_t>(strlen(PEMFooter)));
}

TBytes TScCMSData::EncodeBody(const TBytes &Data, int Offset, int Count) const {
  // The range test uses size_t so Offset plus Count cannot overflow int.
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + static_cast<size_t>(Count) > Data.size())
    throw EScError(seInvalidInputArgs);
  if (Encoding == ceDER)
    return TBytes(Data.data() + Offset, static_cast<size_t>(Count));
  TMemoryStream m;
  // A throwaway object with its own Base64 buffer does the encoding, so this const method leaves
  // this object's buffer alone; Final makes it write the last short line too.
  TScCMSData w;
  w.Encoding = Encoding;
  int rest = 0;
  w.WriteBody(Data.data() + Offset, Count, m, true, rest);
  return TBytes(static_cast<const uint8_t *>(m.Memory()), static_cast<size_t>(m.Size()));
}

void TScCMSData::WriteBody(const uint8_t *Data, int64_t Count, TStream &Stream, bool Final, int &Rest) {
  // Reset first, so DER output always reports no rest.
  Rest = 0;
  if (Encoding == ceDER) {
    if (Count > 0)
      Stream.WriteBuffer(Data, Count);
    return;
  }
  uint8_t *buf = Base64Buffer.data();
  int pos = 0;
  int32_t n = 0;
  // Whole lines of LineBytes input are encoded into the buffer, each followed by LF, and the
  // buffer is written out before another line could overrun it.
  while (Count >= LineBytes) {
    TBase64::EncodeBlock(Data, LineBytes, buf + pos, n);
    buf[pos + LineChars] = '\n';
    Data += LineBytes;
    Count -= LineBytes;
    pos += LineChars + 1;
    if (pos >= Base64BufferSize - (LineChars + 1)) {
      Stream.WriteBuffer(buf, pos);
      pos = 0;
    }
  }
  if (pos > 0)
    Stream.WriteBuffer(buf, pos);
  // Not final: fewer than LineBytes bytes remain unencoded and Rest tells the caller how many, so
  // it can hand them back with later data and every line but the last stays full.
  if (!Final) {
    Rest = static_cast<int>(Count);
    return;
  }
  // Final: the remaining bytes become one shorter line plus LF; nothing more is written when the
  // input ended on a line boundary.
  if (Count > 0) {
    TBase64::EncodeBlock(Data, static_cast<int32_t>(Count), buf, n);
    buf[n] = '\n';
    Stream.WriteBuffer(buf, n + 1);
  }
}

// ---- readers ----

namespace {

bool StartsWithText(const uint8_t *P, size_t N, const char *Text) {
  // False when the input is shorter than Text; otherwise the first strlen(Text) bytes are compared
  // with SameText.
  size_t l = strlen(Text);
  if (N < l)
    return false;
  return SameText(std::string(reinterpret_cast<const char *>(P), l), Text);
}

// The Base64 alphabet: 'A' is 0, 'a' 26, '0' 52, '+' 62, '/' 63; every other byte, '=' included,
// gives -1 for the caller to classify.
int Base64Value(uint8_t c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// Base64 text in any line layout (CR, LF, blanks and tabs skipped) up to a '-' (the PEM end line or
// a MIME boundary) or the end of the input; decoded bytes go to Dest in pieces.
class TBase64Reader {
public:
  explicit TBase64Reader(TStream &D) : Dest(D) { Out.reserve(OutSize); }

  // False once a '-' was met (Stop holds its index in the piece).
  bool Feed(const uint8_t *P, int N, int &Stop) {
    for (int i = 0; i < N; ++i) {
      uint8_t c = P[i];
      int v = Base64Value(c);
      if (v >= 0) {
        // After padding only more '=', whitespace or the stopping '-' may follow; another data
        // digit is an error.
        if (Ended)
          throw EScError(seWrongDataFormat);
        Quad[Q++] = static_cast<uint8_t>(v);
        if (Q == 4) {
          Emit(3);
          Q = 0;
        }
      } else if (c == '=') {
        // The first '=' closes the group: 2 digits yield 1 byte, 3 digits 2 bytes, fewer than 2
        // cannot form a byte; later '=' signs are ignored.
        if (!Ended) {
          if (Q < 2)
            throw EScError(seWrongDataFormat);
          Emit(Q - 1);
          Q = 0;
          Ended = true;
        }
      } else if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
        continue;
      } else if (c == '-') {
        // The '-' is not consumed; Stop gives its offset within this piece.
        Stop = i;
        return false;
      } else {
        throw EScError(seWrongDataFormat);
      }
    }
    return true;
  }

  void Finish() {
    // Unpadded input ending mid-group is accepted: 2 or 3 left-over digits give 1 or 2 bytes, a
    // lone digit is refused; buffered bytes reach Dest only here or on a full buffer.
    if (Q == 1)
      throw EScError(seWrongDataFormat);
    if (Q > 1)
      Emit(Q - 1);
    Q = 0;
    Flush();
  }

private:
  void Emit(int Count) {
    // Packs four 6-bit digits into three bytes and keeps the first Count, e.g. "TWFu" gives digits
    // 19, 22, 5, 46 and bytes 0x4D 0x61 0x6E.
    uint8_t b[3] = {static_cast<uint8_t>((Quad[0] << 2) | (Quad[1] >> 4)),
                    static_cast<uint8_t>((Quad[1] << 4) | (Quad[2] >> 2)),
                    static_cast<uint8_t>((Quad[2] << 6) | Quad[3])};
    Out.insert(Out.end(), b, b + Count);
    // Cleared so a short final group reads zeros rather than the previous group's digits.
    Quad[2] = Quad[3] = 0;
    if (Out.size() >= OutSize)
      Flush();
  }
  void Flush() {
    if (!Out.empty())
      Dest.WriteBuffer(Out.data(), static_cast<int64_t>(Out.size()));
    Out.clear();
  }

  static constexpr size_t OutSize = 49152;
  TStream &Dest;
  std::vector<uint8_t> Out;
  uint8_t Quad[4] = {0, 0, 0, 0};
  int Q = 0;
  bool Ended = false;
};

// The offset just after the empty line that ends the MIME header fields, searched from Start.
int64_t FindMimeBodyStart(TStream &S, int64_t Start) {
  S.SetPosition(Start);
  std::vector<uint8_t> buf(4096);
  int64_t pos = Start;
  // LF then LF, or LF CR LF, marks the empty line; a CR elsewhere leaves the state as it is. In
  // "A\r\n\r\nB" the second LF is at offset 4, so 5, the offset of B, is returned.
  int state = 0; // 1 after LF, 2 after LF CR
  const int64_t limit = Start + TScCMSData::MaxMimeHeader;
  for (;;) {
    int n = S.Read(buf.data(), static_cast<int32_t>(buf.size()));
    // Input ending before the empty line is a format error, as is a header longer than
    // MaxMimeHeader bytes.
    if (n <= 0)
      throw EScError(seWrongDataFormat);
    for (int i = 0; i < n; ++i, ++pos) {
      uint8_t c = buf[static_cast<size_t>(i)];
      if (c == '\n') {
        if (state >= 1)
          return pos + 1;
        state = 1;
      } else if (c == '\r' && state == 1) {
        state = 2;
      } else if (c != '\r') {
        state = 0;
      }
      if (pos >= limit)
        throw EScError(seWrongDataFormat);
    }
  }
}

} // namespace

void TScCMSData::DecodeStream(TStream *Source, TStream *Dest, TScCMSEncoding &Form) {
  // Source and Dest must differ, since decoded bytes go to Dest while Source is still being read.
  if (!Source || !Dest || Source == Dest)
    throw EScError(seInvalidInputArgs);
  const int64_t start = Source->Position();
  const int64_t size = Source->Size();
  if (size - start <= 40)
    throw EScError(seWrongDataFormat);
  uint8_t peek[64];
  int n = Source->Read(peek, static_cast<int32_t>(size - start < 64 ? size - start : 64));
  std::string label;
  int64_t body = 0;
  if (StartsWithText(peek, static_cast<size_t>(n), "-----BEGIN CMS-----"))
    label = "CMS";
  else if (StartsWithText(peek, static_cast<size_t>(n), "-----BEGIN PKCS7-----"))
    label = "PKCS7";
  if (!label.empty()) {
    // h is the begin line's length: 16 for the dashes and BEGIN plus the label, so 19 for CMS; the
    // byte at h must be a line break.
    size_t h = 16 + label.size();
    if (static_cast<size_t>(n) <= h || (peek[h] != '\r' && peek[h] != '\n'))
      throw EScError(seWrongDataFormat);
    Form = cePEM;
    // The body starts at that line break, which the reader skips as whitespace.
    body = start + static_cast<int64_t>(h);
  } else if (StartsWithText(peek, static_cast<size_t>(n), "MIME-Version")) {
    Form = ceSMIME;
    body = FindMimeBodyStart(*Source, start);
    if (body >= size)
      throw EScError(seWrongDataFormat);
  } else {
    // Anything else is taken as binary DER: Source is rewound and Dest gets nothing.
    Form = ceDER;
    Source->SetPosition(start);
    return;
  }
  Source->SetPosition(body);
  TBase64Reader reader(*Dest);
  std::vector<uint8_t> buf(65536);
  int64_t stopAt = -1;
  for (;;) {
    // at marks where each piece began, so a '-' at index stop lies at at+stop in Source.
    int64_t at = Source->Position();
    int r = Source->Read(buf.data(), static_cast<int32_t>(buf.size()));
    if (r <= 0)
      break;
    int stop = 0;
    if (!reader.Feed(buf.data(), r, stop)) {
      stopAt = at + stop;
      break;
    }
  }
  reader.Finish();
  // PEM must stop at a '-', where the end line must carry the begin line's label; S/MIME may end
  // at a boundary or at the end of input.
  if (Form == cePEM) {
    if (stopAt < 0)
      throw EScError(seWrongDataFormat);
    Source->SetPosition(stopAt);
    const std::string footer = "-----END " + label + "-----";
    uint8_t f[32];
    int fn = Source->Read(f, static_cast<int32_t>(footer.size()));
    if (fn != static_cast<int>(footer.size()) || !StartsWithText(f, static_cast<size_t>(fn), footer.c_str()))
      throw EScError(seWrongDataFormat);
  }
}

namespace {

size_t FindText(const std::string &S, const std::string &What, size_t From = 0) {
  // Case-insensitive search; From past the end is clamped, giving npos instead of an out-of-range
  // iterator.
  auto it = std::search(S.begin() + static_cast<std::ptrdiff_t>(std::min(From, S.size())), S.end(),
                        What.begin(), What.end(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                        });
  return it == S.end() ? std::string::npos : static_cast<size_t>(it - S.begin());
}

// The offset after the empty line that ends the header fields starting at From.
size_t HeaderEnd(const std::string &S, size_t From) {
  size_t a = S.find("\n\n", From), b = S.find("\n\r\n", From);
  if (a == std::string::npos && b == std::string::npos)
    return std::string::npos;
  // Whichever empty line, LF LF or LF CR LF, comes first decides; the result is the offset just
  // past it.
  if (b == std::string::npos || (a != std::string::npos && a < b))
    return a + 2;
  return b + 3;
}

} // namespace

bool TScCMSData::DecodeMultipartSigned(const TBytes &Data, TBytes &Signature, TBytes &Content) {
  // False only when the data is not a MIME message with multipart/signed in its header; past that
  // point malformed input raises.
  if (Data.size() < 12 || !StartsWithText(Data.data(), Data.size(), "MIME-Version"))
    return false;
  const std::string s(reinterpret_cast<const char *>(Data.data()), Data.size());
  const size_t hdrEnd = HeaderEnd(s, 0);
  if (hdrEnd == std::string::npos)
    return false;
  const std::string header = s.substr(0, hdrEnd);
  if (FindText(header, "multipart/signed") == std::string::npos)
    return false;
  size_t at = FindText(header, "boundary=");
  if (at == std::string::npos)
    throw EScError(seWrongDataFormat);
  at += 9;
  std::string boundary;
  // A quoted boundary runs to the closing quote, an unquoted one to the first ';', blank, tab or
  // line break.
  if (at < header.size() && header[at] == '"') {
    size_t end = header.find('"', at + 1);
    if (end == std::string::npos)
      throw EScError(seWrongDataFormat);
    boundary = header.substr(at + 1, end - at - 1);
  } else {
    size_t end = header.find_first_of("; \t\r\n", at);
    boundary = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
  if (boundary.empty() || boundary.size() > 200)
    throw EScError(seWrongDataFormat);
  const std::string delim = "--" + boundary;
  // The first part runs from the line after the first delimiter to the line break before the next.
  size_t first = s.find(delim, hdrEnd);
  if (first == std::string::npos)
    throw EScError(seWrongDataFormat);
  size_t start = s.find('\n', first);
  if (start == std::string::npos)
    throw EScError(seWrongDataFormat);
  ++start;
  size_t next = s.find("\n" + delim, start);
  if (next == std::string::npos)
    throw EScError(seWrongDataFormat);
  // A CR before the next delimiter's LF is dropped from Content too; Content keeps the first
  // part's own header fields.
  size_t end = next > start && s[next - 1] == '\r' ? next - 1 : next;
  Content = TBytes(Data.data() + start, end - start);
  // The signature part: its header fields, then Base64 up to the closing delimiter.
  size_t sigHeader = s.find('\n', next + 1);
  if (sigHeader == std::string::npos)
    throw EScError(seWrongDataFormat);
  size_t body = HeaderEnd(s, sigHeader + 1);
  if (body == std::string::npos)
    throw EScError(seWrongDataFormat);
  TMemoryStream der;
  TBase64Reader reader(der);
  int stop = 0;
  // The result is ignored: meeting the '-' of the closing delimiter is the normal end of the
  // Base64 text.
  reader.Feed(Data.data() + body, static_cast<int>(Data.size() - body), stop);
  reader.Finish();
  Signature = TBytes(static_cast<const uint8_t *>(der.Memory()), static_cast<size_t>(der.Size()));
  if (Signature.empty())
    throw EScError(seWrongDataFormat);
  return true;
}

TBytes TScCMSData::DecodeData(const TBytes &Data, TScCMSEncoding &Form) {
  if (Data.empty())
    throw EScError(seInvalidInputArgs);
  TBytesStream src(Data);
  TMemoryStream dst;
  DecodeStream(&src, &dst, Form);
  // DER input is returned as given; Dest stayed empty.
  if (Form == ceDER)
    return Data;
  return TBytes(static_cast<const uint8_t *>(dst.Memory()), static_cast<size_t>(dst.Size()));
}

void ParseCMSMessage(TScASN1Compiler &Compiler, TScASN1Description Desc, const TBytes &Data, TBytes &Converted,
                     const char *Expected, TScErrorCode Code) {
  // When the input was BER, the DER copy lands in the caller's Converted and that copy is what
  // gets parsed.
  const TBytes &in = TScCMSBerNormalizer::NormalizeBytes(Data, Converted) ? Converted : Data;
  if (!Compiler.ParseBytes(Desc, in)) {
    TBytesStream peek(in);
    // Always throws: a readable content type other than Expected gives Code, anything else
    // seWrongDataFormat.
    RefuseOtherType(peek, Expected, Code);
  }
}

void ParseCMSMessage(TScASN1Compiler &Compiler, TScASN1Description Desc, TStream &Stream,
                     std::unique_ptr<TStream> &Converted, const char *Expected, TScErrorCode Code) {
  TStream *src = TScCMSBerNormalizer::PrepareStream(Stream, Converted);
  // Kept so the content type can be peeked from the message start after a failed parse moved the
  // stream.
  const int64_t at = src->Position();
  if (!Compiler.ParseStream(Desc, src)) {
    src->SetPosition(at);
    RefuseOtherType(*src, Expected, Code);
  }
}

void RefuseOtherType(TStream &Source, const char *Expected, TScErrorCode Code) {
  std::string t = TScCMSBerNormalizer::PeekContentType(Source);
  // An empty type means the input does not start like a ContentInfo, a format error rather than a
  // wrong type.
  if (!t.empty() && t != Expected)
    throw EScError(Code);
  throw EScError(seWrongDataFormat);
}

TScCMSBodyWriter::TScCMSBodyWriter(TScCMSData &AData, TStream &AStream) : D(AData), S(AStream) {
  // Put never lets Buf grow past two chunks.
  Buf.reserve(2 * TScCMSData::ChunkBytes);
}

void TScCMSBodyWriter::Put(const uint8_t *P, size_t N) {
  while (N > 0) {
    size_t room = 2 * TScCMSData::ChunkBytes - Buf.size();
    size_t n = N < room ? N : room;
    Buf.insert(Buf.end(), P, P + n);
    P += n;
    N -= n;
    // Once a chunk has gathered it is encoded as non-final, so only whole Base64 lines go out.
    if (Buf.size() >= static_cast<size_t>(TScCMSData::ChunkBytes))
      Flush(false);
  }
}

void TScCMSBodyWriter::Flush(bool Final) {
  int rest = 0;
  D.WriteBody(Buf.data(), static_cast<int64_t>(Buf.size()), S, Final, rest);
  // The unencoded tail moves to the front and Buf shrinks to it, so those bytes head the next
  // encoding; 10 left-over bytes leave Buf holding just them.
  if (rest > 0)
    memmove(Buf.data(), Buf.data() + Buf.size() - static_cast<size_t>(rest), static_cast<size_t>(rest));
  Buf.resize(static_cast<size_t>(rest));
}

void WriteCMSMessage(TScCMSData &Data, TStream &Stream, const TScDerHole &Der, const TBytes &Content,
                     const TScStreamInfo *ContentStream) {
  Data.WriteHeader(Stream);
  TScCMSBodyWriter w(Data, Stream);
  w.Put(Der.Prefix);
  // Content comes from ContentStream when given, Count bytes from its Position in chunks, and
  // Content is then unused; otherwise Content fills the hole only when HoleLength is positive.
  if (ContentStream) {
    std::vector<uint8_t> buf(TScCMSData::ChunkBytes);
    ContentStream->Stream->SetPosition(ContentStream->Position);
    int64_t left = ContentStream->Count;
    while (left > 0) {
      int n = static_cast<int>(left < TScCMSData::ChunkBytes ? left : TScCMSData::ChunkBytes);
      ContentStream->Stream->ReadBuffer(buf.data(), n);
      left -= n;
      w.Put(buf.data(), static_cast<size_t>(n));
    }
  } else if (Der.HoleLength > 0) {
    w.Put(Content.data(), Content.size());
  }
  w.Put(Der.Suffix);
  w.Finish();
  Data.WriteFooter(Stream);
}

} // namespace bigcommerce
