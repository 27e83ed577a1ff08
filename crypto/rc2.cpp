// RC2 (RFC 2268) with the effective key length kept from the first key set on the object.
#include <cstring>

#include "crypto/block_ciphers.h"
#include "crypto/cipher_tables.h"

namespace bigcommerce {

// The constructor passes the shared Params to the base class.
TCipher_RC2::TCipher_RC2() : TSymmetricAlgorithm(Params) {}

void TCipher_RC2::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  // T is both the number of key bytes copied and the distance back that the expansion loop reads.
  const int T = static_cast<int>(Key.Length());
  CheckKeySize(T);
  // Only the first key sets the effective length, from its own size: a 16-byte key gives 128 bits,
  // and a later key of another size still keeps 128.
  if (EffectiveKeyBits == 0)
    EffectiveKeyBits = 8 * T;
  uint8_t *L = KeySchedule.data();
  std::memcpy(L, Key.data(), T);
  // Fills bytes T to 127: each one is the table entry for the sum of the byte before it and the
  // byte T places back, taken modulo 256.
  for (int i = T; i < 128; ++i)
    L[i] = RC2PiTable[(L[i - 1] + L[i - T]) & 255];
  // T8 is the number of bytes that the effective bits span, and TM keeps only the valid bits of
  // the last of them: for 63 bits T8 = 8 and TM = 255 % 128 = 127, and for 128 bits T8 = 16 and TM
  // = 255.
  const int T1 = EffectiveKeyBits, T8 = (T1 + 7) / 8;
  const uint8_t TM = static_cast<uint8_t>(255 % (1 << (8 + T1 - 8 * T8)));
  L[128 - T8] = RC2PiTable[L[128 - T8] & TM];
  // Runs backward so that each byte depends on the already rewritten byte after it and on the one
  // T8 places further on.
  for (int i = 127 - T8; i >= 0; --i)
    L[i] = RC2PiTable[L[i + 1] ^ L[i + T8]];
  InitIV(AIV);
}

namespace {
inline uint16_t Rol16(uint16_t v, int s) {
  return static_cast<uint16_t>((v << s) | (v >> (16 - s)));
}
inline uint16_t Ror16(uint16_t v, int s) {
  return static_cast<uint16_t>((v >> s) | (v << (16 - s)));
}
// Rotation counts for words 0 to 3 within each mixing step.
const int MixShift[4] = {1, 2, 3, 5};
// Five mixing rounds, a mashing round, six mixing, a mashing round, five mixing.
template <class Mix, class Mash> void RunRounds(Mix &&mix, Mash &&mash) {
  for (int r = 0; r < 16; ++r) {
    mix();
    // Sixteen mixing rounds of four words use all 64 key words once. The mash positions read the
    // same backward, so decryption reuses this schedule.
    if (r == 4 || r == 10)
      mash();
  }
}
// Little-endian 16-bit word i of a byte range.
inline uint16_t Word16(const uint8_t *p, int i) {
  return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
}
inline void PutWord16(uint16_t v, uint8_t *p, int i) {
  p[2 * i] = static_cast<uint8_t>(v);
  p[2 * i + 1] = static_cast<uint8_t>(v >> 8);
}
} // namespace

void TCipher_RC2::EncryptBlock(uint8_t *Data, int WordOffset, int) {
  // WordOffset counts 32-bit words, so the 8-byte block starts 4 * WordOffset bytes into Data; the
  // third argument is unused.
  uint8_t *p = Data + 4 * WordOffset;
  const uint8_t *L = KeySchedule.data();
  auto K = [L](int i) { return Word16(L, i); };
  uint16_t R[4];
  for (int i = 0; i < 4; ++i)
    R[i] = Word16(p, i);
  int j = 0;
  auto mix = [&]() {
    for (int i = 0; i < 4; ++i) {
      // a, b and c are the three words before R[i] in cyclic order. a picks bits of b where a is
      // set and bits of c elsewhere, and the two picks never share a bit, so their sum equals
      // their union.
      uint16_t a = R[(i + 3) & 3], b = R[(i + 2) & 3], c = R[(i + 1) & 3];
      R[i] = Rol16(static_cast<uint16_t>(R[i] + K(j++) + (a & b) + (~a & c)), MixShift[i]);
    }
  };
  auto mash = [&]() {
    for (int i = 0; i < 4; ++i)
      R[i] = static_cast<uint16_t>(R[i] + K(R[(i + 3) & 3] & 63));
  };
  RunRounds(mix, mash);
  for (int i = 0; i < 4; ++i)
    PutWord16(R[i], p, i);
}

void TCipher_RC2::DecryptBlock(uint8_t *Data, int WordOffset, int) {
  uint8_t *p = Data + 4 * WordOffset;
  const uint8_t *L = KeySchedule.data();
  auto K = [L](int i) { return Word16(L, i); };
  uint16_t R[4];
  for (int i = 0; i < 4; ++i)
    R[i] = Word16(p, i);
  // Key words are consumed from 63 down, the reverse of encryption's order.
  int j = 63;
  auto rmix = [&]() {
    for (int i = 3; i >= 0; --i) {
      // Words go from 3 down to 0, so each sees its neighbours as they were when mix updated it.
      uint16_t a = R[(i + 3) & 3], b = R[(i + 2) & 3], c = R[(i + 1) & 3];
      R[i] = static_cast<uint16_t>(Ror16(R[i], MixShift[i]) - K(j--) - (a & b) - (~a & c));
    }
  };
  auto rmash = [&]() {
    for (int i = 3; i >= 0; --i)
      R[i] = static_cast<uint16_t>(R[i] - K(R[(i + 3) & 3] & 63));
  };
  RunRounds(rmix, rmash);
  for (int i = 0; i < 4; ++i)
    PutWord16(R[i], p, i);
}

} // namespace bigcommerce
