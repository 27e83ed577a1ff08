// Montgomery exponentiation on 52-bit limbs with AVX-512 IFMA; see montgomery_ifma.h.
//
// A number below 2^1040 is 20 limbs of 52 bits in three 8-lane registers (lanes 20..23 zero). The
// product runs word by word: for each limb a_i of A, T += a_i B (low halves), q = T_0 k0 mod 2^52,
// T += q N (low halves), T is shifted down one limb (T_0 is then a multiple of 2^52 whose carry goes
// to the next limb), and the high halves of both products are added at the shifted places. Lanes are
// left unnormalised inside the loop (each stays below 2^60) and normalised once at the end. Values
// are kept below 2N instead of N (almost Montgomery products: R = 2^1040 > 4N keeps every product
// below 2N), and only the final result is reduced to below N.
#include "keys/montgomery_ifma.h"

#include <immintrin.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "keys/montgomery_mul.h"
#include "rtl/memory.h"

namespace bigcommerce::ifma {

namespace {

constexpr uint64_t kMask52 = (uint64_t(1) << 52) - 1;

// A number of R registers of 8 lanes: 20 limbs of 52 bits in three registers (lanes 20..23 zero) for
// moduli of 1024 bits or less (R = 2^1040), 40 limbs in five for 2048 bits or less (R = 2^2080).
template <int Regs> struct alignas(64) TNumR {
  uint64_t v[8 * Regs];
};
template <int Regs> constexpr int LimbsOf = Regs == 3 ? 20 : 8 * Regs;
using TNum = TNumR<3>;

std::atomic<int> State{-1}; // -1 until asked, then 0 or 1

bool CpuHasIfma() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512ifma");
}

// Words limbs of 64 bits into the 52-bit limbs of a TNumR.
template <int Regs> void To52(const uint64_t *X, size_t Words, TNumR<Regs> &Out) {
  std::memset(Out.v, 0, sizeof(Out.v));
  for (int i = 0; i < LimbsOf<Regs>; ++i) {
    const size_t bit = 52 * static_cast<size_t>(i), limb = bit / 64, shift = bit % 64;
    uint64_t v = limb < Words ? X[limb] >> shift : 0;
    if (shift > 12 && limb + 1 < Words)
      v |= X[limb + 1] << (64 - shift);
    Out.v[i] = v & kMask52;
  }
}

// A normalised number below 2^(64 Words) back into Words limbs of 64 bits.
template <int Regs> void From52(const TNumR<Regs> &X, size_t Words, uint64_t *Out) {
  std::memset(Out, 0, Words * sizeof(uint64_t));
  for (int i = 0; i < LimbsOf<Regs>; ++i) {
    const size_t bit = 52 * static_cast<size_t>(i), limb = bit / 64, shift = bit % 64;
    if (limb < Words)
      Out[limb] |= X.v[i] << shift;
    if (shift > 12 && limb + 1 < Words)
      Out[limb + 1] |= X.v[i] >> (64 - shift);
  }
}

// Out := Out - N when Out >= N (Words limbs; masks only): an almost Montgomery result at most N, and
// N itself (a base that is a multiple of N) becomes 0.
void SubtractOnce(uint64_t *Out, const uint64_t *N, size_t Words) {
  uint64_t diff[32], borrow = 0;
  for (size_t i = 0; i < Words; ++i) {
    const unsigned __int128 d = static_cast<unsigned __int128>(Out[i]) - N[i] - borrow;
    diff[i] = static_cast<uint64_t>(d);
    borrow = static_cast<uint64_t>(d >> 64) & 1;
  }
  const uint64_t keep = 0 - borrow; // all ones when Out < N
  for (size_t i = 0; i < Words; ++i)
    Out[i] = (Out[i] & keep) | (diff[i] & ~keep);
  SecureZero(diff, sizeof(diff));
}

template <int Regs> struct TModulusR {
  TNumR<Regs> N;
  uint64_t K0; // -N^-1 mod 2^52
};
using TModulus = TModulusR<3>;

// Carries the unnormalised lanes (each below 2^63) into 52-bit limbs: two rounds of shifted carries,
// after which the carries are single bits, then the ripple through limbs of all ones resolved at once
// with an addition on the lane masks. No subtraction: values stay below 2N (R > 4N).
template <int Regs> __attribute__((target("avx512f"), always_inline)) inline void CarryVec(__m512i *r) {
  const __m512i mask = _mm512_set1_epi64(static_cast<long long>(kMask52)), zero = _mm512_setzero_si512();
  __m512i c[Regs];
  for (int k = 0; k < Regs; ++k) {
    c[k] = _mm512_maskz_srli_epi64(0xFF, r[k], 52);
    r[k] = _mm512_and_si512(r[k], mask);
  }
  for (int k = 0; k < Regs; ++k)
    r[k] = _mm512_add_epi64(r[k], _mm512_maskz_alignr_epi64(0xFF, c[k], k == 0 ? zero : c[k - 1], 7));
  // Incoming single-bit carries (G) and limbs that pass a carry on (P, all ones).
  uint64_t g = 0, p = 0;
  for (int k = 0; k < Regs; ++k) {
    c[k] = _mm512_maskz_srli_epi64(0xFF, r[k], 52);
    r[k] = _mm512_and_si512(r[k], mask);
    g |= uint64_t(_mm512_test_epi64_mask(c[k], c[k])) << (8 * k + 1);
    p |= uint64_t(_mm512_cmpeq_epi64_mask(r[k], mask)) << (8 * k);
  }
  const uint64_t inc = g | ((p + g) ^ p ^ g);
  const __m512i one = _mm512_set1_epi64(1);
  for (int k = 0; k < Regs; ++k)
    r[k] = _mm512_and_si512(_mm512_mask_add_epi64(r[k], static_cast<__mmask8>(inc >> (8 * k)), r[k], one), mask);
}

// A number in registers, and the steps the product applies to each register.
template <int Regs> struct TVec {
  __m512i r[Regs];
};
#define BC_IFMA_INLINE __attribute__((target("avx512f,avx512ifma"), always_inline)) inline

template <int Regs> BC_IFMA_INLINE TVec<Regs> Load(const TNumR<Regs> &X) {
  TVec<Regs> out;
  for (int k = 0; k < Regs; ++k)
    out.r[k] = _mm512_load_si512(X.v + 8 * k);
  return out;
}
// T += low (or high) 52 bits of X * Y, lane by lane.
template <int Regs> BC_IFMA_INLINE void MaddLo(TVec<Regs> &T, __m512i X, const TVec<Regs> &Y) {
  for (int k = 0; k < Regs; ++k)
    T.r[k] = _mm512_madd52lo_epu64(T.r[k], X, Y.r[k]);
}
template <int Regs> BC_IFMA_INLINE void MaddHi(TVec<Regs> &T, __m512i X, const TVec<Regs> &Y) {
  for (int k = 0; k < Regs; ++k)
    T.r[k] = _mm512_madd52hi_epu64(T.r[k], X, Y.r[k]);
}
// One lane down across the registers, zero in at the top.
template <int Regs> BC_IFMA_INLINE void ShiftDown(TVec<Regs> &T) {
  for (int k = 0; k + 1 < Regs; ++k)
    T.r[k] = _mm512_maskz_alignr_epi64(0xFF, T.r[k + 1], T.r[k], 1);
  T.r[Regs - 1] = _mm512_maskz_alignr_epi64(0xFF, _mm512_setzero_si512(), T.r[Regs - 1], 1);
}

// K independent products in one loop (K = 2: the two CRT halves of an RSA private operation), so the
// serial chain of quotient digits of one hides the latency of the other's.
template <int K, int Regs>
__attribute__((target("avx512f,avx512ifma"), always_inline)) inline void
MontMulK(TNumR<Regs> *const *Out, const TNumR<Regs> *const *A, const TNumR<Regs> *const *B,
         const TModulusR<Regs> *const *M) {
  TVec<Regs> b[K], n[K];
  uint64_t B0[K], B1[K], N0[K], N1[K], K0[K];
  // Two accumulators per product, one for a_i B and one for q N, each taking the low halves, moving
  // one limb down and taking the high halves at the places they then belong; the a_i B chain does not
  // wait for the quotient digit. Lanes 0 and 1 of their sum are followed in scalar registers, which
  // is all the quotient digit needs; the carry of the limb that leaves joins lane 0 there only.
  const __m512i zero = _mm512_setzero_si512();
  TVec<Regs> ta[K], tq[K];
  uint64_t s0[K], s1[K]; // lanes 0 and 1 of the sum at the start of the step
  for (int k = 0; k < K; ++k) {
    b[k] = Load(*B[k]);
    n[k] = Load(M[k]->N);
    B0[k] = B[k]->v[0], B1[k] = B[k]->v[1], N0[k] = M[k]->N.v[0], N1[k] = M[k]->N.v[1], K0[k] = M[k]->K0;
    for (int r = 0; r < Regs; ++r)
      ta[k].r[r] = zero, tq[k].r[r] = zero;
    s0[k] = 0, s1[k] = 0;
  }
  using u128 = unsigned __int128;
  for (int i = 0; i < LimbsOf<Regs>; ++i) {
#pragma GCC unroll 2
    for (int k = 0; k < K; ++k) {
      const uint64_t ai = A[k]->v[i];
      const __m512i a = _mm512_set1_epi64(static_cast<long long>(ai));
      const u128 ab0 = static_cast<u128>(ai) * B0[k], ab1 = static_cast<u128>(ai) * B1[k];
      MaddLo(ta[k], a, b[k]);
      const uint64_t l0 = s0[k] + (static_cast<uint64_t>(ab0) & kMask52);
      const uint64_t q = (l0 * K0[k]) & kMask52;
      const __m512i qv = _mm512_set1_epi64(static_cast<long long>(q));
      const u128 qn0 = static_cast<u128>(q) * N0[k], qn1 = static_cast<u128>(q) * N1[k];
      const uint64_t carry = (l0 + (static_cast<uint64_t>(qn0) & kMask52)) >> 52;
      ShiftDown(ta[k]);
      MaddHi(ta[k], a, b[k]);
      MaddLo(tq[k], qv, n[k]);
      ShiftDown(tq[k]);
      MaddHi(tq[k], qv, n[k]);
      // Lane 0 of the next step in scalar: the old lane 1 with this step's products.
      const uint64_t hiab0 = static_cast<uint64_t>(ab0 >> 52), hiqn0 = static_cast<uint64_t>(qn0 >> 52);
      s0[k] = s1[k] + (static_cast<uint64_t>(ab1) & kMask52) + (static_cast<uint64_t>(qn1) & kMask52) + carry +
              hiab0 + hiqn0;
      // Lane 1 of the next step: read from the vectors (it does not depend on the next digit).
      const __m512i sum = _mm512_add_epi64(ta[k].r[0], tq[k].r[0]);
      s1[k] = static_cast<uint64_t>(_mm_extract_epi64(_mm512_maskz_extracti32x4_epi32(0xF, sum, 0), 1));
    }
  }
  for (int k = 0; k < K; ++k) {
    __m512i r[Regs];
    for (int j = 0; j < Regs; ++j)
      r[j] = _mm512_add_epi64(ta[k].r[j], tq[k].r[j]);
    // Lane 0 was followed in scalar only (the carries of the limbs that left were never added to the
    // vectors): it is s0.
    r[0] = _mm512_mask_set1_epi64(r[0], 1, static_cast<long long>(s0[k]));
    CarryVec<Regs>(r);
    for (int j = 0; j < Regs; ++j)
      _mm512_store_si512(Out[k]->v + 8 * j, r[j]);
  }
}

template <int Regs>
__attribute__((target("avx512f,avx512ifma"))) void MontMul(TNumR<Regs> &Out, const TNumR<Regs> &A,
                                                           const TNumR<Regs> &B, const TModulusR<Regs> &M) {
  TNumR<Regs> *const out[1] = {&Out};
  const TNumR<Regs> *const a[1] = {&A}, *const b[1] = {&B};
  const TModulusR<Regs> *const m[1] = {&M};
  MontMulK<1, Regs>(out, a, b, m);
}

// Two products at once: Out1 = A1 B1 / R mod M1 and Out2 = A2 B2 / R mod M2.
__attribute__((target("avx512f,avx512ifma"))) void MontMul2(TNum &Out1, const TNum &A1, const TNum &B1,
                                                            const TModulus &M1, TNum &Out2, const TNum &A2,
                                                            const TNum &B2, const TModulus &M2) {
  TNum *const out[2] = {&Out1, &Out2};
  const TNum *const a[2] = {&A1, &A2}, *const b[2] = {&B1, &B2};
  const TModulus *const m[2] = {&M1, &M2};
  MontMulK<2, 3>(out, a, b, m);
}

// Keeps table entry Index of Entries (read whole, kept by masks).
__attribute__((target("avx512f"))) void Select(TNum &Out, const TNum *Table, size_t Entries, uint64_t Index) {
  const __m512i want = _mm512_set1_epi64(static_cast<long long>(Index));
  __m512i s0 = _mm512_setzero_si512(), s1 = s0, s2 = s0;
  for (size_t e = 0; e < Entries; ++e) {
    const __mmask8 m = _mm512_cmpeq_epi64_mask(_mm512_set1_epi64(static_cast<long long>(e)), want);
    s0 = _mm512_mask_mov_epi64(s0, m, _mm512_load_si512(Table[e].v));
    s1 = _mm512_mask_mov_epi64(s1, m, _mm512_load_si512(Table[e].v + 8));
    s2 = _mm512_mask_mov_epi64(s2, m, _mm512_load_si512(Table[e].v + 16));
  }
  _mm512_store_si512(Out.v, s0);
  _mm512_store_si512(Out.v + 8, s1);
  _mm512_store_si512(Out.v + 16, s2);
}

} // namespace

bool Enabled() {
  int state = State.load(std::memory_order_relaxed);
  if (state < 0) {
    int expected = -1;
    State.compare_exchange_strong(expected, CpuHasIfma() ? 1 : 0, std::memory_order_relaxed);
    state = State.load(std::memory_order_relaxed);
  }
  return state != 0;
}

void SetIfmaEnabled(bool Enable) {
  State.store(Enable && CpuHasIfma() ? 1 : 0, std::memory_order_relaxed);
}

namespace {

// The state of one exponentiation: modulus, R^2, the window table and the running value.
struct TPowJob {
  TModulus M;
  TNum R2, One, Base, Table[32], Acc, Sel, Tmp;
  const uint64_t *N, *Exponent;
  size_t ExponentLimbs;
};

void Prepare(TPowJob &J, const uint64_t *N, const uint64_t *RR, const uint64_t *Base, const uint64_t *Exponent,
             size_t ExponentLimbs) {
  J.N = N;
  J.Exponent = Exponent;
  J.ExponentLimbs = ExponentLimbs;
  To52(N, 16, J.M.N);
  J.M.K0 = montgomery::NegInverse64(N[0]) & kMask52;
  To52(RR, 16, J.R2);
  std::memset(J.One.v, 0, sizeof(J.One.v));
  J.One.v[0] = 1;
  To52(Base, 16, J.Base);
}

uint64_t Digit(const TPowJob &J, size_t Window, int W) {
  uint64_t digit = 0;
  for (int k = 0; k < W; ++k) {
    const size_t b = Window * W + k;
    const uint64_t v = b / 64 < J.ExponentLimbs ? (J.Exponent[b / 64] >> (b % 64)) & 1 : 0;
    digit |= v << k;
  }
  return digit;
}

void Finish(TPowJob &J, uint64_t *Out) {
  From52(J.Tmp, 16, Out);
  SubtractOnce(Out, J.N, 16);
}

// Runs K exponentiations of the same length side by side, every product of one next to the same
// product of the others.
template <int K> size_t RunPow(TPowJob *const *Jobs, size_t ExpBits) {
  auto mul = [&](TNum TPowJob::*Out, TNum TPowJob::*A, TNum TPowJob::*B) {
    if constexpr (K == 1)
      MontMul(Jobs[0]->*Out, Jobs[0]->*A, Jobs[0]->*B, Jobs[0]->M);
    else
      MontMul2(Jobs[0]->*Out, Jobs[0]->*A, Jobs[0]->*B, Jobs[0]->M, Jobs[1]->*Out, Jobs[1]->*A, Jobs[1]->*B,
               Jobs[1]->M);
  };
  auto mulTable = [&](size_t Out, size_t A, size_t B) {
    if constexpr (K == 1)
      MontMul(Jobs[0]->Table[Out], Jobs[0]->Table[A], Jobs[0]->Table[B], Jobs[0]->M);
    else
      MontMul2(Jobs[0]->Table[Out], Jobs[0]->Table[A], Jobs[0]->Table[B], Jobs[0]->M, Jobs[1]->Table[Out],
               Jobs[1]->Table[A], Jobs[1]->Table[B], Jobs[1]->M);
  };
  const int W = ExpBits > 320 ? 5 : 4;
  const size_t entries = size_t(1) << W;
  // Table[0] = R mod N, Table[1] = Base R mod N.
  mul(&TPowJob::Tmp, &TPowJob::One, &TPowJob::R2);
  for (int k = 0; k < K; ++k)
    Jobs[k]->Table[0] = Jobs[k]->Tmp;
  mul(&TPowJob::Tmp, &TPowJob::Base, &TPowJob::R2);
  for (int k = 0; k < K; ++k)
    Jobs[k]->Table[1] = Jobs[k]->Tmp;
  for (size_t i = 2; i < entries; ++i) {
    if (i % 2 == 0)
      mulTable(i, i / 2, i / 2);
    else
      mulTable(i, i - 1, 1);
  }
  for (int k = 0; k < K; ++k)
    Jobs[k]->Acc = Jobs[k]->Table[0];
  const size_t windows = (ExpBits + W - 1) / W;
  for (size_t w = windows; w-- > 0;) {
    for (int s = 0; s < W; ++s) {
      mul(&TPowJob::Tmp, &TPowJob::Acc, &TPowJob::Acc);
      for (int k = 0; k < K; ++k)
        Jobs[k]->Acc = Jobs[k]->Tmp;
    }
    for (int k = 0; k < K; ++k)
      Select(Jobs[k]->Sel, Jobs[k]->Table, entries, Digit(*Jobs[k], w, W));
    mul(&TPowJob::Tmp, &TPowJob::Acc, &TPowJob::Sel);
    for (int k = 0; k < K; ++k)
      Jobs[k]->Acc = Jobs[k]->Tmp;
  }
  mul(&TPowJob::Tmp, &TPowJob::Acc, &TPowJob::One); // out of Montgomery form: at most N
  return windows;
}

// Wipes a job's secrets when it goes.
struct TJobHolder {
  TPowJob Job;
  ~TJobHolder() { SecureZero(&Job, sizeof(Job)); }
};

} // namespace

size_t ModPow16(const uint64_t *N, const uint64_t *RR, const uint64_t *Base, const uint64_t *Exponent, size_t ExponentLimbs,
                size_t ExpBits, uint64_t *Out) {
  auto holder = std::make_unique<TJobHolder>();
  Prepare(holder->Job, N, RR, Base, Exponent, ExponentLimbs);
  TPowJob *jobs[1] = {&holder->Job};
  const size_t windows = RunPow<1>(jobs, ExpBits);
  Finish(holder->Job, Out);
  return windows;
}

size_t ModPow16Pair(const uint64_t *N1, const uint64_t *RR1, const uint64_t *Base1, const uint64_t *Exponent1, size_t ExponentLimbs1,
                    const uint64_t *N2, const uint64_t *RR2, const uint64_t *Base2, const uint64_t *Exponent2, size_t ExponentLimbs2,
                    size_t ExpBits, uint64_t *Out1, uint64_t *Out2) {
  auto holder1 = std::make_unique<TJobHolder>(), holder2 = std::make_unique<TJobHolder>();
  Prepare(holder1->Job, N1, RR1, Base1, Exponent1, ExponentLimbs1);
  Prepare(holder2->Job, N2, RR2, Base2, Exponent2, ExponentLimbs2);
  TPowJob *jobs[2] = {&holder1->Job, &holder2->Job};
  const size_t windows = RunPow<2>(jobs, ExpBits);
  Finish(holder1->Job, Out1);
  Finish(holder2->Job, Out2);
  return 2 * windows;
}

void PowPublic32(const uint64_t *N, const uint64_t *RR, const uint64_t *Base, const uint64_t *Exponent,
                 size_t ExponentBits, uint64_t *Out) {
  struct TState {
    TModulusR<5> M;
    TNumR<5> RR, One, Base, Acc, Tmp;
  } st;
  To52(N, 32, st.M.N);
  st.M.K0 = montgomery::NegInverse64(N[0]) & kMask52;
  To52(RR, 32, st.RR);
  To52(Base, 32, st.Tmp);
  std::memset(st.One.v, 0, sizeof(st.One.v));
  st.One.v[0] = 1;
  MontMul(st.Base, st.Tmp, st.RR, st.M); // Base R
  st.Acc = st.Base;
  for (size_t bit = ExponentBits - 1; bit-- > 0;) {
    MontMul(st.Tmp, st.Acc, st.Acc, st.M);
    if ((Exponent[bit / 64] >> (bit % 64)) & 1)
      MontMul(st.Acc, st.Tmp, st.Base, st.M);
    else
      st.Acc = st.Tmp;
  }
  MontMul(st.Tmp, st.Acc, st.One, st.M); // out of Montgomery form: at most N
  From52(st.Tmp, 32, Out);
  SubtractOnce(Out, N, 32);
  SecureZero(&st, sizeof(st));
}

} // namespace bigcommerce::ifma
