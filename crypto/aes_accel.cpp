// AES-NI block functions, and the counter and CBC modes with many blocks in flight: eight 128-bit
// blocks with AES-NI, sixteen (four 512-bit registers) with VAES.
#include "crypto/aes_accel.h"

#include <cstring>
#include <immintrin.h>

#include "crypto/cpu_features.h"

// GCC 12 reports the deliberately undefined upper lanes inside its own 512-bit intrinsics.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"

namespace bigcommerce {

// Functions marked with this attribute are compiled with the AES and SSE4.1 instructions enabled,
// so only these functions use them and the rest of the program keeps its base instruction set.
#define BC_AESNI __attribute__((target("aes,sse4.1")))
// Adds AVX-512F/BW/VL and VAES for the 512-bit paths, where one instruction runs a round on four
// 128-bit blocks; these paths are entered only after CpuHasVaes() returns true.
#define BC_VAES __attribute__((target("aes,sse4.1,avx512f,avx512bw,avx512vl,vaes")))

namespace {

// An unaligned load, so blocks of Data and the key bytes need no 16-byte alignment.
BC_AESNI inline __m128i Load(const uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
// An unaligned store, the counterpart of Load.
BC_AESNI inline void Store(uint8_t *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// N blocks through all rounds at once, so that the instructions of independent blocks overlap.
template <int Rounds, int N> BC_AESNI inline void EncryptN(__m128i (&x)[N], const __m128i *k) {
#pragma GCC unroll 16
  // The first step XORs round key 0 into every block before any round runs.
  for (int b = 0; b < N; ++b)
    x[b] = _mm_xor_si128(x[b], k[0]);
#pragma GCC unroll 16
  // Loops run round by round across all blocks, not block by block, so the N aesenc instructions
  // of one round are independent and can be in flight together.
  for (int r = 1; r < Rounds; ++r)
#pragma GCC unroll 16
    for (int b = 0; b < N; ++b)
      x[b] = _mm_aesenc_si128(x[b], k[r]);
#pragma GCC unroll 16
  // The last round uses aesenclast, which skips MixColumns, with key Rounds; k therefore needs
  // Rounds + 1 entries.
  for (int b = 0; b < N; ++b)
    x[b] = _mm_aesenclast_si128(x[b], k[Rounds]);
}

// aesdec needs the round keys of the equivalent inverse cipher, so k must come from DecKeys as
// aes_accel.h describes, not from the encryption keys.
template <int Rounds, int N> BC_AESNI inline void DecryptN(__m128i (&x)[N], const __m128i *k) {
#pragma GCC unroll 16
  for (int b = 0; b < N; ++b)
    x[b] = _mm_xor_si128(x[b], k[0]);
#pragma GCC unroll 16
  for (int r = 1; r < Rounds; ++r)
#pragma GCC unroll 16
    for (int b = 0; b < N; ++b)
      x[b] = _mm_aesdec_si128(x[b], k[r]);
#pragma GCC unroll 16
  for (int b = 0; b < N; ++b)
    x[b] = _mm_aesdeclast_si128(x[b], k[Rounds]);
}

// Copies Rounds + 1 keys of 16 bytes into k. Callers pass arrays of 15 entries, which is enough
// for the largest case of 14 rounds.
BC_AESNI inline void LoadKeys(__m128i *k, const uint8_t *Keys, int Rounds) {
#pragma GCC unroll 16
  for (int r = 0; r <= Rounds; ++r)
    k[r] = Load(Keys + 16 * r);
}

// The counter block with the native 32-bit counter value ctr + Add in its last word, byte-swapped.
BC_AESNI inline __m128i CounterBlock(__m128i Base, uint32_t Ctr) {
  // The GCM counter sits big-endian in bytes 12..15, but lane 3 of the register is stored
  // little-endian, so the value is byte-swapped first; Ctr = 1 ends up as bytes 00 00 00 01.
  return _mm_insert_epi32(Base, static_cast<int>(__builtin_bswap32(Ctr)), 3);
}

// Sixteen blocks per step on 512-bit registers; leaves fewer than 256 bytes.
template <int Rounds>
BC_VAES void VaesCtr(uint8_t *&DataRef, size_t &CountRef, uint32_t &Ctr, __m128i Base, const __m128i *k) {
  uint8_t *Data = DataRef; // locals, so that the compiler keeps them in registers
  size_t Count = CountRef;
  // Fifteen slots hold the keys of up to 14 rounds.
  __m512i rk[15];
#pragma GCC unroll 16
  // Each round key is copied into all four 128-bit lanes, so one 512-bit aesenc applies the same
  // key to four blocks.
  for (int r = 0; r <= Rounds; ++r)
    rk[r] = _mm512_broadcast_i32x4(k[r]);
  // Byte-swap of the last word of each block; the other bytes come from the base block.
  const __m512i swap =
      _mm512_broadcast_i32x4(_mm_set_epi8(12, 13, 14, 15, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  // The base block with its last word zeroed, so OR-ing in the swapped counter replaces only bytes
  // 12..15.
  const __m512i base = _mm512_broadcast_i32x4(_mm_insert_epi32(Base, 0, 3));
  // Each register holds four consecutive counters, so every lane moves on by four after a register
  // is built.
  const __m512i four = _mm512_broadcast_i32x4(_mm_set_epi32(4, 0, 0, 0));
  // The lanes start at Ctr+1 through Ctr+4, matching the ++ctr before use in the scalar loops; for
  // example Ctr = 5 gives 6, 7, 8, 9, and the next register gives 10..13.
  __m512i ctr = _mm512_add_epi32(_mm512_broadcast_i32x4(_mm_set_epi32(static_cast<int>(Ctr), 0, 0, 0)),
                                 _mm512_set_epi32(4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0));
  // Adding 16 to Ctr per 256-byte step keeps the scalar counter equal to the last counter used, so
  // the 128-byte and single-block loops continue without a gap. Both paths wrap modulo 2^32.
  for (; Count >= 256; Count -= 256, Data += 256, Ctr += 16) {
    __m512i x[4];
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
      // Moves the counter bytes into big-endian order, merges them with bytes 0..11 of the base
      // and applies the round-0 whitening in one expression.
      x[j] = _mm512_xor_si512(_mm512_or_si512(_mm512_shuffle_epi8(ctr, swap), base), rk[0]);
      ctr = _mm512_add_epi32(ctr, four);
    }
#pragma GCC unroll 16
    // Runs the middle rounds across all four registers, so sixteen independent blocks are in
    // flight.
    for (int r = 1; r < Rounds; ++r)
#pragma GCC unroll 16
      for (int j = 0; j < 4; ++j)
        x[j] = _mm512_aesenc_epi128(x[j], rk[r]);
#pragma GCC unroll 16
    // The keystream is XORed into the data in place. CTR needs only encryption, so the same code
    // both encrypts and decrypts.
    for (int j = 0; j < 4; ++j) {
      x[j] = _mm512_aesenclast_epi128(x[j], rk[Rounds]);
      _mm512_storeu_si512(Data + 64 * j, _mm512_xor_si512(_mm512_loadu_si512(Data + 64 * j), x[j]));
    }
  }
  // Hands the advanced pointer and the remaining count (under 256) back to the caller, whose
  // narrower loops finish the rest.
  DataRef = Data;
  CountRef = Count;
}

// Sixteen CBC decryptions per step; each block is XORed with the ciphertext before it.
template <int Rounds>
BC_VAES void VaesCbcDecrypt(uint8_t *&DataRef, size_t &BlocksRef, __m128i &Chain, const __m128i *k) {
  uint8_t *Data = DataRef;
  size_t Blocks = BlocksRef;
  __m512i rk[15];
#pragma GCC unroll 16
  for (int r = 0; r <= Rounds; ++r)
    rk[r] = _mm512_broadcast_i32x4(k[r]);
  // Qword indexes 0-7 select from c[j] and 8-15 from prev. Lane 0 of the result becomes lane 0 of
  // prev, and lanes 1-3 become c[j]'s blocks 0-2, which is each block's CBC predecessor.
  const __m512i shiftIdx = _mm512_set_epi64(5, 4, 3, 2, 1, 0, 9, 8); // previous block per lane
  // Each step covers 16 blocks, which is 256 bytes.
  for (; Blocks >= 16; Blocks -= 16, Data += 256) {
    __m512i c[4], x[4];
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
      // All four ciphertext registers are loaded before any store, and the loaded values are kept
      // in c, because the in-place stores overwrite Data while the XOR still needs the original
      // ciphertext.
      c[j] = _mm512_loadu_si512(Data + 64 * j);
      x[j] = _mm512_xor_si512(c[j], rk[0]);
    }
#pragma GCC unroll 16
    for (int r = 1; r < Rounds; ++r)
#pragma GCC unroll 16
      for (int j = 0; j < 4; ++j)
        x[j] = _mm512_aesdec_epi128(x[j], rk[r]);
    // Puts the chain block in lane 0, the only lane that shiftIdx reads from prev.
    __m512i prev = _mm512_zextsi128_si512(Chain);
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
      // Lanes: the last block of the previous register (or the chain), then this register's first three.
      __m512i p = _mm512_permutex2var_epi64(c[j], shiftIdx, prev);
      x[j] = _mm512_aesdeclast_epi128(x[j], rk[Rounds]);
      _mm512_storeu_si512(Data + 64 * j, _mm512_xor_si512(x[j], p));
      // Copies c[j]'s last block (lane 3) into every lane, so lane 0 supplies the predecessor of
      // the next register's first block.
      prev = _mm512_shuffle_i64x2(c[j], c[j], 0xFF);
    }
    // The last ciphertext block of the step becomes the chain for the next step and for the
    // caller's remaining loops.
    Chain = _mm512_extracti32x4_epi32(c[3], 3);
  }
  // Writes back where decryption stopped; fewer than 16 blocks remain for the 8-block and
  // single-block loops.
  DataRef = Data;
  BlocksRef = Blocks;
}

} // namespace

// Encrypts one block in place and reads each round key from memory as it is used; Keys must hold
// Rounds + 1 keys of 16 bytes.
BC_AESNI void AesNiEncryptBlock(uint8_t *Block, const uint8_t *Keys, int Rounds) {
  __m128i x = _mm_xor_si128(Load(Block), Load(Keys));
#pragma GCC unroll 16
  for (int r = 1; r < Rounds; ++r)
    x = _mm_aesenc_si128(x, Load(Keys + 16 * r));
  Store(Block, _mm_aesenclast_si128(x, Load(Keys + 16 * Rounds)));
}

// Same as the encryption shape, but uses aesdec, which needs the equivalent inverse cipher's keys.
BC_AESNI void AesNiDecryptBlock(uint8_t *Block, const uint8_t *Keys, int Rounds) {
  __m128i x = _mm_xor_si128(Load(Block), Load(Keys));
#pragma GCC unroll 16
  for (int r = 1; r < Rounds; ++r)
    x = _mm_aesdec_si128(x, Load(Keys + 16 * r));
  Store(Block, _mm_aesdeclast_si128(x, Load(Keys + 16 * Rounds)));
}

// The counter is incremented before each block, so the first block uses Counter + 1. On return
// Counter holds the last value used, so the next call continues the stream. Example: a counter
// ending 00 00 00 01 with Count = 40 uses counters 2, 3 and 4 (the last block for 8 bytes) and
// leaves 00 00 00 04.
template <int Rounds>
BC_AESNI void AesNiGcmKeystreamT(uint8_t *Data, size_t Count, uint8_t *Counter, const uint8_t *Keys) {
  __m128i k[15];
  LoadKeys(k, Keys, Rounds);
  // Reads bytes 12..15 as a big-endian 32-bit value.
  uint32_t ctr = (uint32_t(Counter[12]) << 24) | (uint32_t(Counter[13]) << 16) |
                 (uint32_t(Counter[14]) << 8) | Counter[15];
  // Bytes 0..11 of every counter block come from this base; CounterBlock replaces only its last
  // word.
  const __m128i base = Load(Counter);
  // The VAES path runs only when at least one full 256-byte step exists and the processor supports
  // it.
  if (Count >= 256 && CpuHasVaes())
    VaesCtr<Rounds>(Data, Count, ctr, base, k);
  // Eight blocks (128 bytes) per step, each taking the next counter.
  for (; Count >= 128; Count -= 128, Data += 128) {
    __m128i x[8];
#pragma GCC unroll 16
    for (int b = 0; b < 8; ++b)
      x[b] = CounterBlock(base, ++ctr);
    EncryptN<Rounds>(x, k);
#pragma GCC unroll 16
    for (int b = 0; b < 8; ++b)
      Store(Data + 16 * b, _mm_xor_si128(Load(Data + 16 * b), x[b]));
  }
  for (; Count > 0;) { // the last blocks, up to seven and a partial one, one at a time
    __m128i x[1] = {CounterBlock(base, ++ctr)};
    EncryptN<Rounds>(x, k);
    // Full blocks among the last ones are XORed straight in memory.
    if (Count >= 16) {
      Store(Data, _mm_xor_si128(Load(Data), x[0]));
      Data += 16;
      Count -= 16;
      continue;
    }
    // A partial block is copied to the stack so that only Count bytes of Data are read and
    // written, never the bytes past its end.
    alignas(16) uint8_t block[16];
    _mm_store_si128(reinterpret_cast<__m128i *>(block), x[0]);
    for (size_t i = 0; i < Count; ++i)
      Data[i] ^= block[i];
    // Clears the unused keystream from the stack buffer before the buffer goes out of scope.
    std::memset(block, 0, sizeof block);
    // Ends the loop after the partial block, since it is always the last block.
    Count = 0;
  }
  // Stores the final counter back big-endian, in the same format it was read.
  Counter[12] = static_cast<uint8_t>(ctr >> 24);
  Counter[13] = static_cast<uint8_t>(ctr >> 16);
  Counter[14] = static_cast<uint8_t>(ctr >> 8);
  Counter[15] = static_cast<uint8_t>(ctr);
}

// Each block waits for the one before; the round keys stay in registers across the whole run.
template <int Rounds>
BC_AESNI void AesNiCbcEncryptT(uint8_t *Data, size_t Blocks, uint8_t *Chain, const uint8_t *Keys) {
  // CBC encryption cannot run blocks in parallel, because each block's input needs the ciphertext
  // of the block before it.
  __m128i k[15];
  LoadKeys(k, Keys, Rounds);
  // Chain holds the IV or the last ciphertext block of the previous call.
  __m128i c = Load(Chain);
  for (; Blocks; --Blocks, Data += 16) {
    // XORs the plaintext with the previous ciphertext, then encrypts the result.
    __m128i x[1] = {_mm_xor_si128(Load(Data), c)};
    EncryptN<Rounds>(x, k);
    c = x[0];
    Store(Data, c);
  }
  // Saves the last ciphertext block so the next call continues the chain; with Blocks = 0, Chain
  // is written back unchanged.
  Store(Chain, c);
}

// Unlike encryption, CBC decryption can run many blocks at once, because every input is ciphertext
// that is already known.
template <int Rounds>
BC_AESNI void AesNiCbcDecryptT(uint8_t *Data, size_t Blocks, uint8_t *Chain, const uint8_t *DecKeys) {
  __m128i k[15];
  LoadKeys(k, DecKeys, Rounds);
  __m128i prev = Load(Chain);
  if (Blocks >= 16 && CpuHasVaes())
    VaesCbcDecrypt<Rounds>(Data, Blocks, prev, k);
  // Eight blocks per step; their ciphertext is kept in c before the in-place stores overwrite it.
  for (; Blocks >= 8; Blocks -= 8, Data += 128) {
    __m128i c[8], x[8];
#pragma GCC unroll 16
    for (int b = 0; b < 8; ++b)
      x[b] = c[b] = Load(Data + 16 * b);
    DecryptN<Rounds>(x, k);
#pragma GCC unroll 16
    for (int b = 0; b < 8; ++b) {
      // Each plaintext is the decrypted block XOR the ciphertext before it; prev then moves on to
      // this block's ciphertext.
      Store(Data + 16 * b, _mm_xor_si128(x[b], prev));
      prev = c[b];
    }
  }
  // The last fewer than eight blocks are decrypted one at a time.
  for (; Blocks; --Blocks, Data += 16) {
    __m128i c = Load(Data), x[1] = {c};
    DecryptN<Rounds>(x, k);
    Store(Data, _mm_xor_si128(x[0], prev));
    prev = c;
  }
  // Chain receives the last ciphertext block processed, ready for a following call.
  Store(Chain, prev);
}

// Rounds 10 and 12 choose their instances; any other value runs the 14-round instance.
void AesNiGcmKeystream(uint8_t *Data, size_t Count, uint8_t *Counter, const uint8_t *Keys, int Rounds) {
  if (Rounds == 10)
    AesNiGcmKeystreamT<10>(Data, Count, Counter, Keys);
  else if (Rounds == 12)
    AesNiGcmKeystreamT<12>(Data, Count, Counter, Keys);
  else
    AesNiGcmKeystreamT<14>(Data, Count, Counter, Keys);
}

// Same dispatch as AesNiGcmKeystream: 10 and 12 select their instances, and any other value runs
// 14 rounds.
void AesNiCbcEncrypt(uint8_t *Data, size_t Blocks, uint8_t *Chain, const uint8_t *Keys, int Rounds) {
  if (Rounds == 10)
    AesNiCbcEncryptT<10>(Data, Blocks, Chain, Keys);
  else if (Rounds == 12)
    AesNiCbcEncryptT<12>(Data, Blocks, Chain, Keys);
  else
    AesNiCbcEncryptT<14>(Data, Blocks, Chain, Keys);
}

// Same dispatch as the other entry points; DecKeys must be the inverse-cipher schedule.
void AesNiCbcDecrypt(uint8_t *Data, size_t Blocks, uint8_t *Chain, const uint8_t *DecKeys, int Rounds) {
  if (Rounds == 10)
    AesNiCbcDecryptT<10>(Data, Blocks, Chain, DecKeys);
  else if (Rounds == 12)
    AesNiCbcDecryptT<12>(Data, Blocks, Chain, DecKeys);
  else
    AesNiCbcDecryptT<14>(Data, Blocks, Chain, DecKeys);
}

} // namespace bigcommerce
