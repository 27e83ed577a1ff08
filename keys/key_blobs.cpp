// Reading CryptoAPI key blobs (PUBLICKEYBLOB / PRIVATEKEYBLOB for RSA and DSS), bare or in an
// unencrypted PVK file, into a key: a 16-byte header, then little-endian integers whose lengths follow
// from the key's bit length.
#include <cstdint>

#include "keys/key_internal.h"
#include "keys/sc_key.h"

namespace bigcommerce {

namespace {

constexpr uint8_t PUBLICKEYBLOB = 6;
constexpr uint8_t PRIVATEKEYBLOB = 7;
constexpr uint32_t CALG_RSA_SIGN = 0x00002400;
constexpr uint32_t CALG_RSA_KEYX = 0x0000A400;
constexpr uint32_t CALG_DSS_SIGN = 0x00002200;
constexpr uint32_t MagicRSA1 = 0x31415352, MagicRSA2 = 0x32415352;
constexpr uint32_t MagicDSS1 = 0x31535344, MagicDSS2 = 0x32535344;
// Larger keys than any CryptoAPI provider makes are refused before their lengths are used.
constexpr uint32_t MaxBlobBits = keyinternal::MaxModulusBits;

// A bounds-checked little-endian reader over the blob.
class TBlobReader {
public:
  explicit TBlobReader(const TBytes &Data) : D(Data) {}
  uint32_t UInt32(size_t Offset) const {
    Check(Offset, 4);
    return uint32_t(D[Offset]) | uint32_t(D[Offset + 1]) << 8 | uint32_t(D[Offset + 2]) << 16 |
           uint32_t(D[Offset + 3]) << 24;
  }
  // Count little-endian bytes as an unsigned integer.
  std::unique_ptr<TBigInteger> Integer(size_t Offset, size_t Count) const {
    Check(Offset, Count);
    return std::make_unique<TBigInteger>(TBigInteger::CreateFromBytesLE(D.data() + Offset, Count));
  }

private:
  void Check(size_t Offset, size_t Count) const {
    if (Offset > D.Length() || Count > D.Length() - Offset)
      throw EScError(seInvalidInputArgs);
  }
  const TBytes &D;
};

} // namespace

void TScKey::ImportCryptoAPIKeyBlob(const TBytes &Data) {
  SetReady(false);
  ReadCryptoAPIKeyBlob(Data);
}

void TScKey::ReadCryptoAPIKeyBlob(const TBytes &Input) {
  TBytes Data = Input;
  // A PVK file: a 24-byte header (magic, reserved, key type, encrypted flag, salt and key lengths),
  // the salt, then the blob. Encrypted ones (RC4 under a password hash) are not supported.
  if (Input.Length() >= 24 && Input[0] == 0x1E && Input[1] == 0xF1 && Input[2] == 0xB5 && Input[3] == 0xB0) {
    TBlobReader header(Input);
    if (header.UInt32(12) != 0)
      throw EScError(seCipherNotSupported);
    const uint64_t start = 24 + uint64_t(header.UInt32(16)), length = header.UInt32(20);
    if (start + length > Input.Length())
      throw EScError(seInvalidInputArgs);
    Data = Input.Copy(static_cast<size_t>(start), static_cast<size_t>(length));
  }
  if (Data.Length() < 16)
    RaiseBrokenKey();
  const uint8_t type = Data[0];
  if (type != PUBLICKEYBLOB && type != PRIVATEKEYBLOB)
    throw EScError(seWrongDataFormat);
  const bool isPrivate = type == PRIVATEKEYBLOB;
  TBlobReader r(Data);
  const uint32_t alg = r.UInt32(4), magic = r.UInt32(8), bits = r.UInt32(12);
  TScAsymmetricAlgorithm algorithm;
  if (alg == CALG_RSA_SIGN || alg == CALG_RSA_KEYX) {
    if (magic != (isPrivate ? MagicRSA2 : MagicRSA1))
      RaiseBrokenKey();
    algorithm = aaRSA;
  } else if (alg == CALG_DSS_SIGN) {
    if (magic != (isPrivate ? MagicDSS2 : MagicDSS1))
      RaiseBrokenKey();
    algorithm = aaDSA;
  } else {
    throw EScError(seWrongDataFormat);
  }
  if (bits < 16 || bits > MaxBlobBits)
    RaiseBrokenKey();
  FAlgorithm = algorithm;
  const size_t len8 = bits / 8, len16 = bits / 16;
  if (algorithm == aaRSA) {
    TScRSAData &d = FRSAData;
    d.PublicExponent = std::make_unique<TBigInteger>(TBigInteger::CreateFromInt64(r.UInt32(16)));
    d.PublicModulus = r.Integer(20, len8);
    keyinternal::CheckRSAPublicValues(d);
    if (isPrivate) {
      const size_t base = 20 + len8;
      d.P = r.Integer(base, len16);
      d.Q = r.Integer(base + len16, len16);
      d.InverseQ = r.Integer(base + 4 * len16, len16);
      d.D = r.Integer(base + 5 * len16, len8);
      CheckRSAPrivateParameters();
    } else {
      d.D.reset();
      d.P.reset();
      d.Q.reset();
      d.InverseQ.reset();
    }
  } else {
    TScDSAData &d = FDSAData;
    d.P = r.Integer(16, len8);
    d.Q = r.Integer(16 + len8, 20);
    d.G = r.Integer(36 + len8, len8);
    keyinternal::CheckDSADomain(d);
    if (isPrivate) {
      d.X = r.Integer(36 + 2 * len8, 20);
      CalcDSAPublicKey();
    } else {
      d.Y = r.Integer(36 + 2 * len8, len8);
      d.X.reset();
    }
  }
  SetLoaded(algorithm);
}

} // namespace bigcommerce
