// The signed certificate timestamp list: TLS framing read through a bounds-checked cursor.
#include "certs/sct_extension.h"

#include <span>

#include "crypto/cipher_factory.h"
#include "pki/der_reader.h"

namespace bigcommerce {

namespace {

// Reads big-endian fields from a span; every read past its end raises seWrongExtensionData.
class TSctCursor {
public:
  // Refuses a start past the end, so pos_ never exceeds data_.size() and the subtraction in Read
  // cannot wrap.
  TSctCursor(std::span<const uint8_t> Data, size_t Pos) : data_(Data), pos_(Pos) {
    if (pos_ > data_.size())
      throw EScError(seWrongExtensionData);
  }
  size_t Position() const { return pos_; }
  // Returns the next Count bytes as a view into the same buffer and moves past them. Comparing
  // Count with what remains, rather than pos_ + Count with the size, keeps a huge Count from
  // overflowing.
  std::span<const uint8_t> Read(size_t Count) {
    if (Count > data_.size() - pos_)
      throw EScError(seWrongExtensionData);
    auto s = data_.subspan(pos_, Count);
    pos_ += Count;
    return s;
  }
  // Folds bytes most significant first: 01 2C gives 300. Counts above 8 would shift earlier bytes
  // out of the result; callers use 1, 2 and 8.
  uint64_t ReadBE(size_t Count) {
    uint64_t v = 0;
    for (uint8_t b : Read(Count))
      v = (v << 8) | b;
    return v;
  }

private:
  std::span<const uint8_t> data_;
  size_t pos_;
};

// Maps the TLS hash code; any code outside 1..6 gives haNone.
TScHashAlgorithm TlsHash(uint8_t Code) {
  switch (Code) {
  case 1:
    return haMD5;
  case 2:
    return haSHA1;
  case 3:
    return haSHA2_224;
  case 4:
    return haSHA2_256;
  case 5:
    return haSHA2_384;
  case 6:
    return haSHA2_512;
  default:
    return haNone;
  }
}

// Codes 2 and 3 give DSA and EC; every other code, 1 included, gives RSA.
TScAsymmetricAlgorithm TlsSignature(uint8_t Code) {
  switch (Code) {
  case 2:
    return aaDSA;
  case 3:
    return aaEC;
  default:
    return aaRSA;
  }
}

} // namespace

void TScSignedCertificateTimestamp::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScSignedCertificateTimestamp>(Source, ClassName());
  Version = s.Version;
  LogID = s.LogID.Copy();
  Timestamp = s.Timestamp;
  HashAlgorithm = s.HashAlgorithm;
  SignatureAlgorithm = s.SignatureAlgorithm;
  Signature = s.Signature.Copy();
}

void TScSignedCertificateTimestamp::Parse(const TBytes &Data, size_t Offset) {
  TSctCursor c(std::span<const uint8_t>(Data.data(), Data.size()), Offset);
  const uint8_t version = static_cast<uint8_t>(c.ReadBE(1));
  Version = version;
  // Only version 0 is read further; for any other version, every field except Version keeps its
  // earlier value.
  if (version != 0)
    return;
  // 47 is the fixed part of a version 0 SCT: 1 + 32 + 8 + 2 + 1 + 1 + 2 bytes. The cursor still
  // checks each variable part.
  if (Data.size() - Offset < 47)
    throw EScError(seWrongExtensionData);
  auto id = c.Read(32);
  LogID = TBytes(id.data(), id.size());
  const int64_t ms = static_cast<int64_t>(c.ReadBE(8));
  // The milliseconds since the Unix epoch become days, 25569 moves them onto the TDateTime day
  // scale, and the offset makes them local.
  Timestamp = GetLocalTimeOffsetDays() + static_cast<double>(ms) / 86400000.0 + 25569.0;
  const size_t extLen = c.ReadBE(2);
  // The extensions are skipped, but their length is still bounds-checked.
  c.Read(extLen);
  HashAlgorithm = TlsHash(static_cast<uint8_t>(c.ReadBE(1)));
  SignatureAlgorithm = TlsSignature(static_cast<uint8_t>(c.ReadBE(1)));
  const size_t sigLen = c.ReadBE(2);
  if (sigLen == 0)
    throw EScError(seWrongExtensionData);
  auto sig = c.Read(sigLen);
  Signature = TBytes(sig.data(), sig.size());
}

std::string TScSignedCertificateTimestamp::GetText() const {
  return "v" + std::to_string(Version + 1) + "\r\n" + LowerHex(LogID) + "\r\n" +
         DisplayDateTimeText(Timestamp) + "\r\n" + CipherFactory::HashAlgorithmToName(HashAlgorithm) +
         "\r\n" + CipherFactory::AsymmetricAlgorithmToName(SignatureAlgorithm) + "\r\n" +
         LowerHex(Signature) + "\r\n";
}

std::string TScSignedCertificateTimestampList::GetText() const {
  std::string s;
  for (auto &t : *this)
    s += t->GetText() + "\r\n";
  return s;
}

void TScCertSignedCertificateTimestampListExtension::Decode(const TBytes &Data) {
  if (!Timestamps)
    Timestamps = std::make_unique<TScSignedCertificateTimestampList>();
  Timestamps->Clear();
  TScASN1Compiler c;
  ParseOrRaise(c, asn1_SIGNED_CERTIFICATE_TIMESTAMP_LIST_DESC, Data);
  const TBytes list = c.GetRoot()->AsBytes();
  const size_t len = list.size();
  if (len < 2)
    throw EScError(seWrongExtensionData);
  // The two-byte list length must cover exactly the rest: 00 30 needs 50 bytes in all.
  const size_t total = static_cast<size_t>(list[0]) << 8 | list[1];
  if (total < 2 || total + 2 != len)
    throw EScError(seWrongExtensionData);
  size_t p = 2;
  while (p + 1 < len) {
    // Each entry is a two-byte length and that many SCT bytes. An empty or overrunning entry fails
    // the whole extension; p then jumps to the next length.
    const size_t m = static_cast<size_t>(list[p]) << 8 | list[p + 1];
    const size_t start = p + 2;
    if (m == 0 || start + m > len)
      throw EScError(seWrongExtensionData);
    Timestamps->Add(std::make_unique<TScSignedCertificateTimestamp>())->Parse(list, start);
    p = start + m;
  }
}

} // namespace bigcommerce
