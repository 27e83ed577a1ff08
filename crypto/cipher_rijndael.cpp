// AES with four 256-entry lookup tables per direction, the equivalent inverse cipher for decryption,
// and GHASH by the 4-bit table method with its 16-entry reduction table.
#include "crypto/cipher_rijndael.h"

#include <cstring>

#include "crypto/aes_accel.h"
#include "crypto/cpu_features.h"
#include "rtl/format.h"

namespace bigcommerce {

namespace {

// The tables are built once from GF(2^8) arithmetic rather than stored. S and Si are the S-box and
// its inverse. Te and Td fold SubBytes or InvSubBytes together with the MixColumns or
// InvMixColumns column product, and each Te[k] or Td[k] is Te[0] or Td[0] rotated right by 8k
// bits.
struct AesTables {
  uint8_t S[256], Si[256];
  uint32_t Te[4][256], Td[4][256];
  AesTables() {
    uint8_t pow[256], log[256];
    uint8_t x = 1;
    // Walks the powers of the generator through all 255 non-zero field elements, so pow and log
    // are exact inverses there. log[0] is never written, which is why mul and the inverse below
    // test for zero first.
    for (int i = 0; i < 255; ++i) {
      pow[i] = x;
      log[x] = static_cast<uint8_t>(i);
      x = static_cast<uint8_t>(x ^ (x << 1) ^ ((x & 0x80) ? 0x1B : 0)); // multiply by 3
    }
    auto mul = [&](uint8_t a, uint8_t b) -> uint8_t { return (a && b) ? pow[(log[a] + log[b]) % 255] : 0; };
    for (int i = 0; i < 256; ++i) {
      // The inverse is pow[255 - log i]. For i = 1, log is 0 and the result is pow[0] = 1. Zero is
      // special-cased and maps to zero.
      uint8_t inv = i ? pow[(255 - log[i]) % 255] : 0;
      uint8_t s = inv;
      // The affine step XORs the inverse with its left rotations by 1 to 4 bits, then adds the
      // constant.
      for (int r = 1; r < 5; ++r)
        s ^= static_cast<uint8_t>((inv << r) | (inv >> (8 - r)));
      s ^= 0x63;
      S[i] = s;
      Si[s] = static_cast<uint8_t>(i);
    }
    for (int i = 0; i < 256; ++i) {
      uint8_t s = S[i], si = Si[i];
      // A byte s in row 0 contributes the MixColumns coefficients 2, 1, 1, 3 from the top byte
      // down. d holds the InvMixColumns coefficients 14, 9, 13, 11 times the inverse S-box output.
      uint32_t e = (uint32_t(mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | mul(s, 3);
      uint32_t d = (uint32_t(mul(si, 14)) << 24) | (uint32_t(mul(si, 9)) << 16) |
                   (uint32_t(mul(si, 13)) << 8) | mul(si, 11);
      for (int k = 0; k < 4; ++k) {
        Te[k][i] = k ? (e >> (8 * k)) | (e << (32 - 8 * k)) : e;
        Td[k][i] = k ? (d >> (8 * k)) | (d << (32 - 8 * k)) : d;
      }
    }
  }
};

// A function-local static, so the tables are built on first use, and C++ runs that initialization
// once even with concurrent callers.
const AesTables &T() {
  static const AesTables tables;
  return tables;
}

// Reduction values for the four bits shifted out of the 4-bit GHASH step (top 16 bits of the high word).
const uint64_t GHashReduce4[16] = {0x0000, 0x1C20, 0x3840, 0x2460, 0x7080, 0x6CA0, 0x48C0, 0x54E0,
                                   0xE100, 0xFD20, 0xD940, 0xC560, 0x9180, 0x8DA0, 0xA9C0, 0xB5E0};

// Round keys are held as bytes in the standard order (each word big-endian), the form the AES
// instructions load directly; the table code reads them as words.
inline uint32_t K(const uint8_t *rk, int i) {
  return GetUInt32BE(rk, 4 * i);
}

uint32_t SubWord(uint32_t w) {
  const uint8_t *S = T().S;
  return (uint32_t(S[w >> 24]) << 24) | (uint32_t(S[(w >> 16) & 255]) << 16) |
         (uint32_t(S[(w >> 8) & 255]) << 8) | S[w & 255];
}

} // namespace

// Touches the tables so their one-time construction happens here rather than inside the first
// block operation.
TCipher_Rijndael::TCipher_Rijndael() : TSymmetricAlgorithm(Params) {
  T();
}

void TCipher_Rijndael::ExpandKey(const TBytes &Key, const uint8_t *AIV) {
  CheckKeySize(static_cast<int>(Key.Length()));
  J0Derived = false;
  UseAesNi = CpuHasAesNi();
  // Key lengths 16, 24 and 32 give nk 4, 6 and 8. That means 10, 12 or 14 rounds and 44, 52 or 60
  // schedule words, the last of which exactly fills w[60].
  const int nk = static_cast<int>(Key.Length()) / 4;
  Rounds = nk + 6;
  const int total = 4 * (Rounds + 1);
  uint32_t w[60];
  for (int i = 0; i < nk; ++i)
    w[i] = GetUInt32BE(Key.data(), 4 * i);
  uint32_t rcon = 1;
  for (int i = nk; i < total; ++i) {
    uint32_t t = w[i - 1];
    if (i % nk == 0) {
      t = SubWord((t << 8) | (t >> 24)) ^ (rcon << 24);
      // Doubling in GF(2^8): rcon runs 1, 2, 4 up to 0x80, after which 0x100 XOR 0x11B gives 0x1B.
      rcon = (rcon << 1) ^ ((rcon & 0x80) ? 0x11B : 0);
    } else if (nk > 6 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  // Equivalent inverse cipher: round keys in reverse order, InvMixColumns on the inner rounds.
  const AesTables &t = T();
  uint8_t *ks = KeySchedule.data();
  // Encryption round keys start at byte 0, and the decryption set starts at DecKeyOffset. Both
  // sets therefore fit the 480-byte schedule even for 60 words each.
  for (int i = 0; i < total; ++i)
    PutUInt32BE(w[i], ks, 4 * i);
  for (int r = 0; r <= Rounds; ++r)
    for (int c = 0; c < 4; ++c) {
      uint32_t k = w[4 * (Rounds - r) + c];
      // Td already includes the inverse S-box, so feeding it S[byte] cancels that and leaves pure
      // InvMixColumns of the round key word. The first and last decryption keys are used unmixed.
      if (r > 0 && r < Rounds)
        k = t.Td[0][t.S[k >> 24]] ^ t.Td[1][t.S[(k >> 16) & 255]] ^ t.Td[2][t.S[(k >> 8) & 255]] ^
            t.Td[3][t.S[k & 255]];
      PutUInt32BE(k, ks, DecKeyOffset + 4 * (4 * r + c));
    }
  SecureZero(w, sizeof w);
  InitIV(AIV);
}

// The state is the 16 bytes at Data + 4*WordOffset. The trailing count argument is not read.
void TCipher_Rijndael::EncryptBlock(uint8_t *Data, int WordOffset, int) {
  uint8_t *p = Data + 4 * WordOffset;
  if (UseAesNi) {
    AesNiEncryptBlock(p, KeySchedule.data(), Rounds);
    return;
  }
  const AesTables &t = T();
  const uint8_t *rk = KeySchedule.data();
  uint32_t s0 = GetUInt32BE(p, 0) ^ K(rk, 0), s1 = GetUInt32BE(p, 4) ^ K(rk, 1),
           s2 = GetUInt32BE(p, 8) ^ K(rk, 2), s3 = GetUInt32BE(p, 12) ^ K(rk, 3);
  for (int r = 1; r < Rounds; ++r) {
    rk += 16;
    // Output column j takes row 0 from s_j, row 1 from s_j+1 and so on. ShiftRows is folded into
    // the indices, and the Te rotations place each byte's MixColumns contribution.
    uint32_t t0 = t.Te[0][s0 >> 24] ^ t.Te[1][(s1 >> 16) & 255] ^ t.Te[2][(s2 >> 8) & 255] ^
                  t.Te[3][s3 & 255] ^ K(rk, 0);
    uint32_t t1 = t.Te[0][s1 >> 24] ^ t.Te[1][(s2 >> 16) & 255] ^ t.Te[2][(s3 >> 8) & 255] ^
                  t.Te[3][s0 & 255] ^ K(rk, 1);
    uint32_t t2 = t.Te[0][s2 >> 24] ^ t.Te[1][(s3 >> 16) & 255] ^ t.Te[2][(s0 >> 8) & 255] ^
                  t.Te[3][s1 & 255] ^ K(rk, 2);
    uint32_t t3 = t.Te[0][s3 >> 24] ^ t.Te[1][(s0 >> 16) & 255] ^ t.Te[2][(s1 >> 8) & 255] ^
                  t.Te[3][s2 & 255] ^ K(rk, 3);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  // The last round has no MixColumns, so it uses the plain S-box with the same ShiftRows pattern.
  rk += 16;
  const uint8_t *S = t.S;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return ((uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 255]) << 16) |
            (uint32_t(S[(c >> 8) & 255]) << 8) | S[d & 255]) ^
           k;
  };
  PutUInt32BE(last(s0, s1, s2, s3, K(rk, 0)), p, 0);
  PutUInt32BE(last(s1, s2, s3, s0, K(rk, 1)), p, 4);
  PutUInt32BE(last(s2, s3, s0, s1, K(rk, 2)), p, 8);
  PutUInt32BE(last(s3, s0, s1, s2, K(rk, 3)), p, 12);
}

void TCipher_Rijndael::DecryptBlock(uint8_t *Data, int WordOffset, int) {
  uint8_t *p = Data + 4 * WordOffset;
  if (UseAesNi) {
    AesNiDecryptBlock(p, KeySchedule.data() + DecKeyOffset, Rounds);
    return;
  }
  const AesTables &t = T();
  const uint8_t *rk = KeySchedule.data() + DecKeyOffset;
  uint32_t s0 = GetUInt32BE(p, 0) ^ K(rk, 0), s1 = GetUInt32BE(p, 4) ^ K(rk, 1),
           s2 = GetUInt32BE(p, 8) ^ K(rk, 2), s3 = GetUInt32BE(p, 12) ^ K(rk, 3);
  for (int r = 1; r < Rounds; ++r) {
    rk += 16;
    // Inverse ShiftRows moves rows the other way, so the sources for output column 0 run s0, s3,
    // s2, s1.
    uint32_t t0 = t.Td[0][s0 >> 24] ^ t.Td[1][(s3 >> 16) & 255] ^ t.Td[2][(s2 >> 8) & 255] ^
                  t.Td[3][s1 & 255] ^ K(rk, 0);
    uint32_t t1 = t.Td[0][s1 >> 24] ^ t.Td[1][(s0 >> 16) & 255] ^ t.Td[2][(s3 >> 8) & 255] ^
                  t.Td[3][s2 & 255] ^ K(rk, 1);
    uint32_t t2 = t.Td[0][s2 >> 24] ^ t.Td[1][(s1 >> 16) & 255] ^ t.Td[2][(s0 >> 8) & 255] ^
                  t.Td[3][s3 & 255] ^ K(rk, 2);
    uint32_t t3 = t.Td[0][s3 >> 24] ^ t.Td[1][(s2 >> 16) & 255] ^ t.Td[2][(s1 >> 8) & 255] ^
                  t.Td[3][s0 & 255] ^ K(rk, 3);
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 16;
  const uint8_t *Si = t.Si;
  auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    return ((uint32_t(Si[a >> 24]) << 24) | (uint32_t(Si[(b >> 16) & 255]) << 16) |
            (uint32_t(Si[(c >> 8) & 255]) << 8) | Si[d & 255]) ^
           k;
  };
  PutUInt32BE(last(s0, s3, s2, s1, K(rk, 0)), p, 0);
  PutUInt32BE(last(s1, s0, s3, s2, K(rk, 1)), p, 4);
  PutUInt32BE(last(s2, s1, s0, s3, K(rk, 2)), p, 8);
  PutUInt32BE(last(s3, s2, s1, s0, K(rk, 3)), p, 12);
}

void TCipher_Rijndael::InitGCMHashKey() {
  CheckKeyIsSet();
  uint8_t h[16] = {};
  // H is the encryption of the zero block under the current schedule, hence the CheckKeyIsSet
  // above.
  EncryptBlock(h, 0, 0);
  uint64_t vh = GetUInt64BE(h, 0), vl = GetUInt64BE(h, 8);
  UseClmul = CpuHasPclmul();
  if (UseClmul)
    GHashClmulInit(GHashPowers, h);
  SecureZero(h, sizeof h);
  std::memset(GHashTable, 0, sizeof GHashTable);
  // Entry 8 is H (x^0); 4, 2 and 1 are H times x, x^2, x^3; the rest are XORs of those.
  for (int i = 8; i > 0; i >>= 1) {
    GHashTable[i][0] = vh;
    GHashTable[i][1] = vl;
    // In GCM's reflected bit order, multiplying by x is a right shift of the 128-bit value. A bit
    // falling off the low end folds the reduction constant back into the top byte.
    uint64_t carry = (0 - (vl & 1)) & 0xE100000000000000ULL;
    vl = (vh << 63) | (vl >> 1);
    vh = (vh >> 1) ^ carry;
  }
  // Builds the other entries by linearity. For example, entry 5 is entry 4 XOR entry 1, and entry
  // 15 is entry 8 XOR entry 7. Entry 0 stays zero from the memset.
  for (int i = 2; i < 16; i <<= 1)
    for (int j = 1; j < i; ++j) {
      GHashTable[i + j][0] = GHashTable[i][0] ^ GHashTable[j][0];
      GHashTable[i + j][1] = GHashTable[i][1] ^ GHashTable[j][1];
    }
  GHashAccumulator[0] = GHashAccumulator[1] = 0;
  GHashReady = true;
}

// One multiplication by H: nibbles from the last byte to the first, low nibble before high.
static inline void GHashMul(uint64_t &Hi, uint64_t &Lo, const uint64_t (*Table)[2]) {
  uint8_t x[16];
  PutUInt64BE(Hi, x, 0);
  PutUInt64BE(Lo, x, 8);
  uint64_t zh = 0, zl = 0;
  // Horner evaluation over 32 nibbles. Each step multiplies Z by x^4 (shift right four, folding
  // the four dropped bits back through GHashReduce4), then adds the table multiple of H for the
  // next nibble.
  for (int i = 15; i >= 0; --i) {
    for (int half = 0; half < 2; ++half) {
      unsigned n = half ? x[i] >> 4 : x[i] & 15;
      unsigned rem = zl & 15;
      zl = (zh << 60) | (zl >> 4);
      zh = (zh >> 4) ^ (GHashReduce4[rem] << 48);
      zh ^= Table[n][0];
      zl ^= Table[n][1];
    }
  }
  Hi = zh;
  Lo = zl;
}

void TCipher_Rijndael::GHashMultiply(uint8_t *Block) const {
  uint64_t hi = GetUInt64BE(Block, 0), lo = GetUInt64BE(Block, 8);
  GHashMul(hi, lo, GHashTable);
  PutUInt64BE(hi, Block, 0);
  PutUInt64BE(lo, Block, 8);
}

// Absorbs Count bytes in 16-byte pieces, a shorter last piece counting as zero-padded.
void TCipher_Rijndael::GHashUpdate(uint64_t &Hi, uint64_t &Lo, const uint8_t *Data, size_t Count) const {
  if (UseClmul) {
    uint8_t x[16];
    PutUInt64BE(Hi, x, 0);
    PutUInt64BE(Lo, x, 8);
    // Full blocks first, then the tail padded in a local block, matching what the table path below
    // does.
    GHashClmul(x, GHashPowers, Data, Count / 16);
    if (Count % 16) {
      uint8_t last[16] = {};
      std::memcpy(last, Data + Count / 16 * 16, Count % 16);
      GHashClmul(x, GHashPowers, last, 1);
    }
    Hi = GetUInt64BE(x, 0);
    Lo = GetUInt64BE(x, 8);
    return;
  }
  while (Count >= 16) {
    Hi ^= GetUInt64BE(Data, 0);
    Lo ^= GetUInt64BE(Data, 8);
    GHashMul(Hi, Lo, GHashTable);
    Data += 16;
    Count -= 16;
  }
  // Padding applies to each call's own tail. Across repeated calls on one message, only the last
  // call may pass a count that is not a multiple of 16.
  if (Count) {
    uint8_t last[16] = {};
    std::memcpy(last, Data, Count);
    Hi ^= GetUInt64BE(last, 0);
    Lo ^= GetUInt64BE(last, 8);
    GHashMul(Hi, Lo, GHashTable);
  }
}

void TCipher_Rijndael::SetIVRange(const uint8_t *Data, int Offset, int Count) {
  if (Mode != cmGCM) {
    // Non-GCM modes accept 1 to 16 bytes and leave storage to the base class.
    if (Count <= 0 || Count > 16)
      throw Exception("Invalid Initialization Vector");
    TSymmetricAlgorithm::SetIVRange(Data, Offset, Count);
    J0Derived = false;
    return;
  }
  // GCM takes an IV of any non-zero length: 96 bits directly, others through GHASH.
  if (Count <= 0)
    throw Exception("Invalid Initialization Vector");
  // A 12-byte IV is copied as is, and StartAEAD later writes counter value 1 into its last four
  // bytes.
  if (Count == 12) {
    std::memcpy(IV.data(), Data + Offset, 12);
    J0Derived = false;
  } else {
    CheckKeyIsSet();
    if (!GHashReady)
      InitGCMHashKey();
    // J0 is the GHASH of the IV padded to 16 bytes, followed by a block of 64 zero bits and the IV
    // length in bits. For example, a 20-byte IV absorbs two blocks and then a length field of 160.
    uint64_t hi = 0, lo = 0;
    GHashUpdate(hi, lo, Data + Offset, static_cast<size_t>(Count));
    uint8_t len[16] = {};
    PutUInt64BE(8 * static_cast<uint64_t>(Count), len, 8);
    GHashUpdate(hi, lo, len, 16);
    PutUInt64BE(hi, J0, 0);
    PutUInt64BE(lo, J0, 8);
    std::memcpy(IV.data(), J0, 16);
    J0Derived = true;
  }
  // Chain is set to the IV in both paths.
  Chain = IV;
}

// In GCM only the low 32 bits count and they wrap: a last word of 0xFFFFFFFF becomes 0, with bytes
// 0 to 11 unchanged.
void TCipher_Rijndael::IncrementCounter() {
  if (Mode != cmGCM) {
    TSymmetricAlgorithm::IncrementCounter();
    return;
  }
  // GCM counts in the last 32 bits of the counter block only (inc32).
  PutUInt32BE(GetUInt32BE(IV.data(), 12) + 1, IV.data(), 12);
}

void TCipher_Rijndael::GcmKeystream(uint8_t *Data, int Count) {
  // Non-positive counts and the no-AES-NI case use the base class implementation.
  if (!UseAesNi || Count <= 0) {
    TSymmetricAlgorithm::GcmKeystream(Data, Count);
    return;
  }
  AesNiGcmKeystream(Data, static_cast<size_t>(Count), IV.data(), KeySchedule.data(), Rounds);
}

void TCipher_Rijndael::CbcEncryptBlocks(uint8_t *Data, int Blocks) {
  if (!UseAesNi) {
    TSymmetricAlgorithm::CbcEncryptBlocks(Data, Blocks);
    return;
  }
  AesNiCbcEncrypt(Data, static_cast<size_t>(Blocks), Chain.data(), KeySchedule.data(), Rounds);
}

void TCipher_Rijndael::CbcDecryptBlocks(uint8_t *Data, int Blocks) {
  if (!UseAesNi) {
    TSymmetricAlgorithm::CbcDecryptBlocks(Data, Blocks);
    return;
  }
  AesNiCbcDecrypt(Data, static_cast<size_t>(Blocks), Chain.data(), KeySchedule.data() + DecKeyOffset, Rounds);
}

void TCipher_Rijndael::StartAEAD() {
  // InitGCMHashKey must have run, or there is no H to authenticate with.
  if (!GHashReady)
    throw Exception(Format("%s is not initialized. Set Key first", {ClassName()}));
  // The starting counter block is rebuilt for each message, so a second message starts from J0
  // again rather than from where the previous counter stopped.
  if (J0Derived)
    std::memcpy(IV.data(), J0, 16);
  else
    PutUInt32BE(1, IV.data(), 12);
  // The tag buffer holds E(K, J0), taken from the counter block before any payload increment.
  // FinishAEAD later XORs the GHASH result into it.
  std::memcpy(Tag.data(), IV.data(), 16);
  EncryptBlock(Tag.data(), 0, 0); // the tag mask
  GHashAccumulator[0] = GHashAccumulator[1] = 0;
  if (!AAD.empty())
    GHashUpdate(GHashAccumulator[0], GHashAccumulator[1], AAD.data(), AAD.Length());
}

void TCipher_Rijndael::UpdateAEAD(const uint8_t *Data, int Count) {
  if (Count > 0)
    GHashUpdate(GHashAccumulator[0], GHashAccumulator[1], Data, static_cast<size_t>(Count));
}

void TCipher_Rijndael::FinishAEAD(int Count) {
  // Both lengths in bits as full 64-bit values.
  uint8_t len[16];
  // For example, 20 bytes of AAD and 37 bytes of payload give 160 and 296 in the two halves of the
  // length block.
  PutUInt64BE(8 * static_cast<uint64_t>(AAD.Length()), len, 0);
  PutUInt64BE(8 * static_cast<uint64_t>(static_cast<uint32_t>(Count)), len, 8);
  GHashUpdate(GHashAccumulator[0], GHashAccumulator[1], len, 16);
  // The tag is E(K, J0) XOR the final GHASH value, combined in two 64-bit halves.
  PutUInt64BE(GetUInt64BE(Tag.data(), 0) ^ GHashAccumulator[0], Tag.data(), 0);
  PutUInt64BE(GetUInt64BE(Tag.data(), 8) ^ GHashAccumulator[1], Tag.data(), 8);
}

} // namespace bigcommerce
