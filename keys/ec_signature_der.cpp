// The DER form of an ECDSA signature.
#include "keys/ec_signature_der.h"

#include <span>

namespace bigcommerce {

namespace {
// Short form is one byte below 0x80; long form is 0x80 | n followed by n big-endian bytes with no
// leading zero. For example, 200 gives 81 C8 and 300 gives 82 01 2C.
void PutLength(std::vector<uint8_t> &Out, size_t Length) {
  if (Length < 0x80) {
    Out.push_back(static_cast<uint8_t>(Length));
    return;
  }
  uint8_t bytes[8];
  int n = 0;
  // Bytes are collected least significant first, and the loop below emits them in reverse order.
  for (size_t v = Length; v; v >>= 8)
    bytes[n++] = static_cast<uint8_t>(v);
  Out.push_back(static_cast<uint8_t>(0x80 | n));
  while (n)
    Out.push_back(bytes[--n]);
}

void PutInteger(std::vector<uint8_t> &Out, const TBigInteger &Value) {
  TBytes mag = Value.GetBytes();
  // mag[0] is written first, so its top bit would be read back as the INTEGER's sign. A zero byte
  // keeps the value non-negative: magnitude 80 01 becomes 02 03 00 80 01.
  bool pad = mag[0] & 0x80;
  Out.push_back(0x02);
  PutLength(Out, mag.Length() + (pad ? 1 : 0));
  if (pad)
    Out.push_back(0);
  Out.insert(Out.end(), mag.begin(), mag.end());
}

// A bounds-checked reader of one DER element at a time.
class TDerCursor {
public:
  explicit TDerCursor(std::span<const uint8_t> Data) : Rest(Data) {}
  // Returns the body of the next element, which must carry Tag, and moves past it. Truncation, a
  // wrong tag or a non-minimal length throws.
  std::span<const uint8_t> Element(uint8_t Tag) {
    if (Rest.size() < 2 || Rest[0] != Tag)
      Fail();
    size_t length = Rest[1], header = 2;
    if (length & 0x80) {
      size_t n = length & 0x7F;
      // Long lengths may use at most four bytes, and a leading zero byte would be non-minimal.
      if (n == 0 || n > 4 || Rest.size() < 2 + n || Rest[2] == 0)
        Fail();
      length = 0;
      for (size_t i = 0; i < n; ++i)
        length = (length << 8) | Rest[2 + i];
      if (length < 0x80)
        Fail(); // the short form was required
      header += n;
    }
    // Both checks above ensure header ≤ Rest.size(), so this subtraction cannot wrap.
    if (Rest.size() - header < length)
      Fail();
    std::span<const uint8_t> body = Rest.subspan(header, length);
    Rest = Rest.subspan(header + length);
    return body;
  }
  bool AtEnd() const { return Rest.empty(); }
  [[noreturn]] static void Fail() { throw EScError(seWrongDataFormat); }

private:
  std::span<const uint8_t> Rest;
};

TBigInteger ReadInteger(TDerCursor &Cursor) {
  std::span<const uint8_t> body = Cursor.Element(0x02);
  // Non-empty, minimal, and non-negative.
  if (body.empty() || (body[0] & 0x80) || (body.size() > 1 && body[0] == 0 && !(body[1] & 0x80)))
    TDerCursor::Fail();
  return TBigInteger::CreateFromBytes(body.data(), body.size());
}
} // namespace

TBytes EncodeECSignatureDER(const TBigInteger &R, const TBigInteger &S) {
  std::vector<uint8_t> body;
  PutInteger(body, R);
  PutInteger(body, S);
  std::vector<uint8_t> out{0x30};
  PutLength(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return TBytes(std::move(out));
}

void DecodeECSignatureDER(const TBytes &Data, TBigInteger &R, TBigInteger &S) {
  TDerCursor outer(std::span<const uint8_t>(Data.data(), Data.Length()));
  // The whole input must be exactly one SEQUENCE. A second cursor reads its body.
  TDerCursor seq(outer.Element(0x30));
  if (!outer.AtEnd())
    TDerCursor::Fail();
  // R comes before S, and nothing may follow S inside the sequence.
  R = ReadInteger(seq);
  S = ReadInteger(seq);
  if (!seq.AtEnd())
    TDerCursor::Fail();
}

} // namespace bigcommerce
