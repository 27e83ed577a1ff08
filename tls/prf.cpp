// P_hash, the TLS 1.0-1.2 pseudo-random functions and the HKDF-Expand stream.
#include "tls/prf.h"

#include <cstring>

#include "rtl/memory.h"

namespace bigcommerce {

// Only the current block is wiped here; each subclass destructor wipes its own seed or chaining
// state.
TDeriveBytesStream::~TDeriveBytesStream() {
  SecureZero(Block);
}

// Bytes come from the current block at Position, and NextBlock runs only when more are needed.
// With 32-byte blocks, Position 20 and Count 40: 12 bytes are copied, a new block is fetched, 28
// bytes are taken and Position ends at 28. An exact fit leaves Position at the block end, so the
// next call fetches first.
TBytes TDeriveBytesStream::GetBytes(int Count) {
  if (Count < 0)
    throw EScError(seInvalidInputArgs);
  TBytes result(static_cast<size_t>(Count));
  int i = 0;
  while (i < Count) {
    int avail = static_cast<int>(Block.Length()) - Position;
    if (i + avail >= Count) {
      std::memcpy(result.data() + i, Block.data() + Position, static_cast<size_t>(Count - i));
      Position += Count - i;
      break;
    }
    if (avail > 0)
      std::memcpy(result.data() + i, Block.data() + Position, static_cast<size_t>(avail));
    i += avail;
    SecureZero(Block);
    Block = NextBlock();
    Position = 0;
  }
  return result;
}

TExpansionDeriveBytes::TExpansionDeriveBytes(THashAlgorithmClass HashClass, const TBytes &Secret,
                                             const TBytes &ASeed) {
  // The first chaining value, the HMAC of the seed, and the first output block are computed here,
  // so GetBytes always finds a block ready.
  if (!HashClass || ASeed.empty())
    throw EScError(seInvalidInputArgs);
  Hmac = std::make_unique<THMAC>(HashClass, Secret);
  Seed = ASeed;
  HashSize = Hmac->GetHashSize();
  A = Hmac->ComputeHash(Seed);
  Block = NextBlock();
  Position = 0;
}

TExpansionDeriveBytes::~TExpansionDeriveBytes() {
  SecureZero(Seed);
  SecureZero(A);
}

// Each block is the HMAC of A followed by the seed; A then advances to the HMAC of itself, and the
// old A and the HMAC state are wiped.
TBytes TExpansionDeriveBytes::NextBlock() {
  Hmac->TransformBlock(A, 0, HashSize);
  Hmac->TransformFinalBlock(Seed, 0, static_cast<int>(Seed.Length()));
  TBytes block = Hmac->HashValue.Copy();
  SecureZero(Hmac->HashValue);
  Hmac->Initialize();
  TBytes next = Hmac->ComputeHash(A);
  SecureZero(A);
  A = next.Copy();
  SecureZero(Hmac->HashValue);
  return block;
}

// The result is the label followed by the seed; an empty seed is allowed and leaves the label
// alone.
TBytes TPseudoRandomDeriveBytes::LabelAndSeed(const TBytes &Label, const TBytes &Seed) {
  if (Label.empty())
    throw EScError(seInvalidInputArgs);
  TBytes result(Label.Length() + Seed.Length());
  std::memcpy(result.data(), Label.data(), Label.Length());
  if (!Seed.empty())
    std::memcpy(result.data() + Label.Length(), Seed.data(), Seed.Length());
  return result;
}

TPseudoRandomDeriveBytes1::TPseudoRandomDeriveBytes1(const TBytes &Secret, const TBytes &Label,
                                                     const TBytes &Seed, TScHashAlgorithm Hash) {
  HashAlgorithm = Hash;
  TBytes labelAndSeed = LabelAndSeed(Label, Seed);
  size_t length = Secret.Length();
  // Rounding the half up makes an odd-length secret share its middle byte. A length of 5 gives
  // half 3, so s1 is bytes 0 to 2 and s2 is bytes 2 to 4. A length of 0 gives two empty keys.
  size_t half = (length + 1) / 2;
  TBytes s1 = half ? TBytes(Secret.data(), half) : TBytes();
  TBytes s2 = half ? TBytes(Secret.data() + (length - half), half) : TBytes();
  Md5Stream = std::make_unique<TExpansionDeriveBytes>(THash_MD5::ClassInfo(), s1, labelAndSeed);
  Sha1Stream = std::make_unique<TExpansionDeriveBytes>(THash_SHA1::ClassInfo(), s2, labelAndSeed.Copy());
  SecureZero(s1);
  SecureZero(s2);
}

// Both streams hand out Count bytes, so the XOR covers equal lengths; the SHA-1 part is wiped once
// it is folded in.
TBytes TPseudoRandomDeriveBytes1::GetBytes(int Count) {
  TBytes a = Md5Stream->GetBytes(Count);
  TBytes b = Sha1Stream->GetBytes(Count);
  for (size_t i = 0; i < a.Length(); ++i)
    a[i] ^= b[i];
  SecureZero(b);
  return a;
}

TPseudoRandomDeriveBytes12::TPseudoRandomDeriveBytes12(const TBytes &Secret, const TBytes &Label,
                                                       const TBytes &Seed, TScHashAlgorithm Hash) {
  HashAlgorithm = Hash;
  THashAlgorithmClass cls = Hash == haSHA2_384 ? THash_SHA2_384::ClassInfo() : THash_SHA2_256::ClassInfo();
  Stream = std::make_unique<TExpansionDeriveBytes>(cls, Secret, LabelAndSeed(Label, Seed));
}

THMACDeriveKeyBytes::THMACDeriveKeyBytes(THashAlgorithmClass HashClass, const TBytes &PseudoRandomKey,
                                         const TBytes &Info) {
  if (!HashClass || PseudoRandomKey.empty())
    throw EScError(seInvalidInputArgs);
  Hmac = std::make_unique<THMAC>(HashClass, PseudoRandomKey);
  HashSize = Hmac->GetHashSize();
  // The extra zero byte holds the counter, which NextBlock increments before use, so the first
  // block is computed with counter 1.
  InfoAndCounter = TBytes(Info.Length() + 1);
  if (!Info.empty())
    std::memcpy(InfoAndCounter.data(), Info.data(), Info.Length());
  Block = NextBlock();
  Position = 0;
}

THMACDeriveKeyBytes::~THMACDeriveKeyBytes() {
  SecureZero(InfoAndCounter);
  SecureZero(Previous);
}

TBytes THMACDeriveKeyBytes::NextBlock() {
  uint8_t &counter = InfoAndCounter[InfoAndCounter.Length() - 1];
  counter = static_cast<uint8_t>(counter + 1);
  // Previous is empty only for the first block, which then covers just the info and the counter;
  // each later block begins with the block before it.
  if (!Previous.empty())
    Hmac->TransformBlock(Previous, 0, static_cast<int>(Previous.Length()));
  Hmac->TransformFinalBlock(InfoAndCounter, 0, static_cast<int>(InfoAndCounter.Length()));
  TBytes block = Hmac->HashValue.Copy();
  SecureZero(Hmac->HashValue);
  Hmac->Initialize();
  SecureZero(Previous);
  Previous = block.Copy();
  return block;
}

} // namespace bigcommerce
