// The Montgomery product R = A·B / 2^(64n) mod M (coarsely integrated operand scanning) for inputs
// below M, with a branch-free final subtraction. The fixed-size form lets the compiler unroll it for
// the curve fields and common RSA and Diffie-Hellman sizes; the other form takes any size.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace bigcommerce::montgomery {

using u128 = unsigned __int128;

// Out := Flag ? A : B over Count limbs (Flag is 0 or 1), without a branch.
inline void Select(uint64_t *Out, const uint64_t *A, const uint64_t *B, size_t Count, uint64_t Flag) {
  const uint64_t mask = 0 - Flag;
  for (size_t i = 0; i < Count; ++i)
    Out[i] = (A[i] & mask) | (B[i] & ~mask);
}

// Size is size_t, or std::integral_constant for a size known when compiling (then the loops unroll).
template <size_t N> using FixedSize = std::integral_constant<size_t, N>;

// R := r + Carry·2^(64n) reduced once by M (the value is below 2M): M is subtracted unless that
// borrows while there is no carry. d holds n limbs of scratch space.
template <class Size>
[[gnu::always_inline]] inline void FinalSubtract(Size n, uint64_t *R, const uint64_t *r, uint64_t Carry,
                                                 const uint64_t *M, uint64_t *d) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    u128 x = static_cast<u128>(r[i]) - M[i] - borrow;
    d[i] = static_cast<uint64_t>(x);
    borrow = static_cast<uint64_t>(x >> 64) & 1;
  }
  Select(R, r, d, n, borrow & (Carry ^ 1));
}

// A three-word column accumulator: products are added to a 128-bit sum whose carries count in a
// third word.
struct TAccumulator {
  u128 Sum = 0;
  uint64_t Top = 0;
  void Mac(uint64_t X, uint64_t Y) { Top += __builtin_add_overflow(Sum, static_cast<u128>(X) * Y, &Sum); }
  void AddWide(u128 Value, uint64_t High) { Top += High + __builtin_add_overflow(Sum, Value, &Sum); }
  uint64_t Low() const { return static_cast<uint64_t>(Sum); }
  // Moves to the next column.
  void Shift() {
    Sum = (Sum >> 64) | (static_cast<u128>(Top) << 64);
    Top = 0;
  }
};

// Product scanning with the reduction interleaved (the "finely integrated" order): every column sums
// its products in a three-word accumulator, which keeps the carry chains short. Scratch holds 3n limbs.
template <class Size>
[[gnu::always_inline]] inline void MulCore(Size n, uint64_t *R, const uint64_t *A, const uint64_t *B,
                                           const uint64_t *M, uint64_t N0, uint64_t *Scratch) {
  uint64_t *q = Scratch, *r = Scratch + n, *d = Scratch + 2 * n;
  TAccumulator a;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < i; ++j) {
      a.Mac(A[j], B[i - j]);
      a.Mac(q[j], M[i - j]);
    }
    a.Mac(A[i], B[0]);
    q[i] = a.Low() * N0;
    a.Mac(q[i], M[0]); // clears the low word
    a.Shift();
  }
  for (size_t i = n; i < 2 * n; ++i) {
    for (size_t j = i - n + 1; j < n; ++j) {
      a.Mac(A[j], B[i - j]);
      a.Mac(q[j], M[i - j]);
    }
    r[i - n] = a.Low();
    a.Shift();
  }
  FinalSubtract(n, R, r, a.Low(), M, d);
}

// The Montgomery square: each cross product a[j]·a[i-j] is formed once and doubled.
template <class Size>
[[gnu::always_inline]] inline void SqrCore(Size n, uint64_t *R, const uint64_t *A, const uint64_t *M,
                                           uint64_t N0, uint64_t *Scratch) {
  uint64_t *q = Scratch, *r = Scratch + n, *d = Scratch + 2 * n;
  TAccumulator a;
  const auto crossTerms = [&](size_t i, size_t jmin) {
    u128 cross = 0;
    uint64_t cross2 = 0;
    for (size_t j = jmin; j < i - j; ++j)
      cross2 += __builtin_add_overflow(cross, static_cast<u128>(A[j]) * A[i - j], &cross);
    cross2 = (cross2 << 1) | static_cast<uint64_t>(cross >> 127);
    cross <<= 1;
    a.AddWide(cross, cross2);
    if (!(i & 1))
      a.Mac(A[i / 2], A[i / 2]);
  };
  for (size_t i = 0; i < n; ++i) {
    crossTerms(i, 0);
    for (size_t j = 0; j < i; ++j)
      a.Mac(q[j], M[i - j]);
    q[i] = a.Low() * N0;
    a.Mac(q[i], M[0]);
    a.Shift();
  }
  for (size_t i = n; i < 2 * n; ++i) {
    crossTerms(i, i - n + 1);
    for (size_t j = i - n + 1; j < n; ++j)
      a.Mac(q[j], M[i - j]);
    r[i - n] = a.Low();
    a.Shift();
  }
  FinalSubtract(n, R, r, a.Low(), M, d);
}

template <size_t N> inline void SqrFixed(uint64_t *R, const uint64_t *A, const uint64_t *M, uint64_t N0) {
  uint64_t scratch[3 * N];
  SqrCore(FixedSize<N>(), R, A, M, N0, scratch);
}

template <size_t N>
[[gnu::always_inline]] inline void MulFixed(uint64_t *R, const uint64_t *A, const uint64_t *B,
                                            const uint64_t *M, uint64_t N0) {
  uint64_t scratch[3 * N];
  MulCore(FixedSize<N>(), R, A, B, M, N0, scratch);
}

// T[0 .. 8) := A^2 for four limbs: the six cross products once, doubled, plus the four squares.
[[gnu::always_inline]] inline void SquareProduct4(uint64_t *T, const uint64_t *A) {
  u128 c = static_cast<u128>(A[0]) * A[1];
  T[1] = static_cast<uint64_t>(c);
  c = static_cast<u128>(A[0]) * A[2] + static_cast<uint64_t>(c >> 64);
  T[2] = static_cast<uint64_t>(c);
  c = static_cast<u128>(A[0]) * A[3] + static_cast<uint64_t>(c >> 64);
  T[3] = static_cast<uint64_t>(c);
  T[4] = static_cast<uint64_t>(c >> 64);
  c = static_cast<u128>(A[1]) * A[2] + T[3];
  T[3] = static_cast<uint64_t>(c);
  c = static_cast<u128>(A[1]) * A[3] + T[4] + static_cast<uint64_t>(c >> 64);
  T[4] = static_cast<uint64_t>(c);
  T[5] = static_cast<uint64_t>(c >> 64);
  c = static_cast<u128>(A[2]) * A[3] + T[5];
  T[5] = static_cast<uint64_t>(c);
  T[6] = static_cast<uint64_t>(c >> 64);
  T[7] = T[6] >> 63;
  T[6] = (T[6] << 1) | (T[5] >> 63);
  T[5] = (T[5] << 1) | (T[4] >> 63);
  T[4] = (T[4] << 1) | (T[3] >> 63);
  T[3] = (T[3] << 1) | (T[2] >> 63);
  T[2] = (T[2] << 1) | (T[1] >> 63);
  T[1] <<= 1;
  uint64_t carry = 0;
  for (size_t i = 0; i < 4; ++i) {
    const u128 sq = static_cast<u128>(A[i]) * A[i];
    u128 s = static_cast<u128>(i ? T[2 * i] : 0) + static_cast<uint64_t>(sq) + carry;
    T[2 * i] = static_cast<uint64_t>(s);
    s = static_cast<u128>(T[2 * i + 1]) + static_cast<uint64_t>(sq >> 64) + static_cast<uint64_t>(s >> 64);
    T[2 * i + 1] = static_cast<uint64_t>(s);
    carry = static_cast<uint64_t>(s >> 64);
  }
}

// The four-limb product (curve orders of 256 bits) in operand scanning with the accumulator held in
// registers: each row adds A[i]·B, then one multiple of M that clears the lowest limb.
inline void Mul4(uint64_t *R, const uint64_t *A, const uint64_t *B, const uint64_t *M, uint64_t N0) {
  uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t a = A[i];
    u128 c = static_cast<u128>(a) * B[0] + t0;
    t0 = static_cast<uint64_t>(c);
    c = static_cast<u128>(a) * B[1] + t1 + static_cast<uint64_t>(c >> 64);
    t1 = static_cast<uint64_t>(c);
    c = static_cast<u128>(a) * B[2] + t2 + static_cast<uint64_t>(c >> 64);
    t2 = static_cast<uint64_t>(c);
    c = static_cast<u128>(a) * B[3] + t3 + static_cast<uint64_t>(c >> 64);
    t3 = static_cast<uint64_t>(c);
    c = static_cast<u128>(t4) + static_cast<uint64_t>(c >> 64);
    t4 = static_cast<uint64_t>(c);
    const uint64_t t5 = static_cast<uint64_t>(c >> 64);
    const uint64_t q = t0 * N0;
    c = static_cast<u128>(q) * M[0] + t0; // the low limb becomes zero
    c = static_cast<u128>(q) * M[1] + t1 + static_cast<uint64_t>(c >> 64);
    t0 = static_cast<uint64_t>(c);
    c = static_cast<u128>(q) * M[2] + t2 + static_cast<uint64_t>(c >> 64);
    t1 = static_cast<uint64_t>(c);
    c = static_cast<u128>(q) * M[3] + t3 + static_cast<uint64_t>(c >> 64);
    t2 = static_cast<uint64_t>(c);
    c = static_cast<u128>(t4) + static_cast<uint64_t>(c >> 64);
    t3 = static_cast<uint64_t>(c);
    t4 = t5 + static_cast<uint64_t>(c >> 64);
  }
  const uint64_t r[4] = {t0, t1, t2, t3};
  uint64_t d[4];
  FinalSubtract(FixedSize<4>(), R, r, t4, M, d);
}

// The four-limb square: the product by SquareProduct4, then four reduction rows.
inline void Sqr4(uint64_t *R, const uint64_t *A, const uint64_t *M, uint64_t N0) {
  uint64_t t[8];
  SquareProduct4(t, A);
  uint64_t extra = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t q = t[i] * N0;
    uint64_t carry = 0;
    for (size_t j = 0; j < 4; ++j) {
      const u128 c = static_cast<u128>(q) * M[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint64_t>(c);
      carry = static_cast<uint64_t>(c >> 64);
    }
    const u128 c = static_cast<u128>(t[i + 4]) + carry + extra;
    t[i + 4] = static_cast<uint64_t>(c);
    extra = static_cast<uint64_t>(c >> 64);
  }
  uint64_t d[4];
  FinalSubtract(FixedSize<4>(), R, t + 4, extra, M, d);
}

#if defined(__x86_64__)
// --- BMI2 and ADX: separated operand scanning with two carry chains ----------------------------------
// Only run where the processor has both extensions (limbs::MulxAdxEnabled). Every row is one
// assembler block, unrolled by the assembler (.rept), so no flag has to survive between statements.
namespace adx {

// T[0 .. Len) += A·B[0 .. Len); returns the limb that carries out. The low halves of the products go
// through the adcx chain, the high halves through the adox chain.
#define BC_ADX_STEP(HI, PREV)                                                                                \
  "mulxq 8*.Lbcmm_k(%[b]), %[lo], %[" HI "]\n\t"                                                             \
  "adcxq 8*.Lbcmm_k(%[t]), %[lo]\n\t"                                                                        \
  "adoxq %[" PREV "], %[lo]\n\t"                                                                             \
  "movq %[lo], 8*.Lbcmm_k(%[t])\n\t"                                                                         \
  ".set .Lbcmm_k, .Lbcmm_k+1\n\t"

template <size_t Len>
[[gnu::always_inline]] inline uint64_t MulAddRow(uint64_t *T, const uint64_t *B, uint64_t A) {
  uint64_t lo, h0, h1;
  if constexpr (Len == 0) {
    return 0;
  } else if constexpr (Len % 2 == 0) {
    // Two steps per repetition, the high halves alternating between two registers.
    asm volatile("xorl %k[h1], %k[h1]\n\t"
                 ".set .Lbcmm_k, 0\n\t"
                 ".rept %c[pairs]\n\t" BC_ADX_STEP("h0", "h1")
                     BC_ADX_STEP("h1", "h0") ".endr\n\t"
                                             "movl $0, %k[lo]\n\t"
                                             "adcxq %[lo], %[h1]\n\t"
                                             "adoxq %[lo], %[h1]"
                 : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
                 : [b] "r"(B), [t] "r"(T), "d"(A), [pairs] "i"(Len / 2)
                 : "cc", "memory");
    return h1;
  } else {
    asm volatile("xorl %k[h1], %k[h1]\n\t"
                 ".set .Lbcmm_k, 0\n\t"
                 ".rept %c[pairs]\n\t" BC_ADX_STEP("h0", "h1")
                     BC_ADX_STEP("h1", "h0") ".endr\n\t" BC_ADX_STEP("h0", "h1") "movl $0, %k[lo]\n\t"
                                                                                 "adcxq %[lo], %[h0]\n\t"
                                                                                 "adoxq %[lo], %[h0]"
                 : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
                 : [b] "r"(B), [t] "r"(T), "d"(A), [pairs] "i"(Len / 2)
                 : "cc", "memory");
    return h0;
  }
}

// A reduction row: T[0 .. Len) += Q·M for an even Len, returning the carry limb; NextQ receives the
// next row's multiple T[1]·N0, taken from a register as soon as that limb is final, so the next row
// need not wait for the limb to come back from memory.
template <size_t Len>
[[gnu::always_inline]] inline uint64_t ReduceRow(uint64_t *T, const uint64_t *M, uint64_t Q, uint64_t N0,
                                                 uint64_t &NextQ) {
  static_assert(Len >= 2 && Len % 2 == 0);
  uint64_t lo, h0, h1, next;
  asm volatile("xorl %k[h1], %k[h1]\n\t"
               ".set .Lbcmm_k, 0\n\t" BC_ADX_STEP("h0", "h1")
                   BC_ADX_STEP("h1", "h0") "movq %[lo], %[next]\n\t"
                                           ".rept %c[pairs]\n\t" BC_ADX_STEP("h0", "h1")
                                               BC_ADX_STEP("h1", "h0") ".endr\n\t"
                                                                       "movl $0, %k[lo]\n\t"
                                                                       "adcxq %[lo], %[h1]\n\t"
                                                                       "adoxq %[lo], %[h1]\n\t"
                                                                       "imulq %[n0], %[next]"
               : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), [next] "=&r"(next)
               : [b] "r"(M), [t] "r"(T), "d"(Q), [n0] "r"(N0), [pairs] "i"(Len / 2 - 1)
               : "cc", "memory");
  NextQ = next;
  return h1;
}

#define BC_ADX_MUL_STEP(HI, PREV)                                                                            \
  "mulxq 8*.Lbcmm_k(%[b]), %[lo], %[" HI "]\n\t"                                                             \
  "adcxq %[" PREV "], %[lo]\n\t"                                                                             \
  "movq %[lo], 8*.Lbcmm_k(%[t])\n\t"                                                                         \
  ".set .Lbcmm_k, .Lbcmm_k+1\n\t"

// T[0 .. Len) := A·B[0 .. Len) (nothing read from T), returning the top limb.
template <size_t Len>
[[gnu::always_inline]] inline uint64_t MulRow(uint64_t *T, const uint64_t *B, uint64_t A) {
  uint64_t lo, h0, h1;
  if constexpr (Len % 2 == 0) {
    asm volatile("xorl %k[h1], %k[h1]\n\t"
                 ".set .Lbcmm_k, 0\n\t"
                 ".rept %c[pairs]\n\t" BC_ADX_MUL_STEP("h0", "h1")
                     BC_ADX_MUL_STEP("h1", "h0") ".endr\n\t"
                                                 "movl $0, %k[lo]\n\t"
                                                 "adcxq %[lo], %[h1]"
                 : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
                 : [b] "r"(B), [t] "r"(T), "d"(A), [pairs] "i"(Len / 2)
                 : "cc", "memory");
    return h1;
  } else {
    asm volatile("xorl %k[h1], %k[h1]\n\t"
                 ".set .Lbcmm_k, 0\n\t"
                 ".rept %c[pairs]\n\t" BC_ADX_MUL_STEP("h0", "h1")
                     BC_ADX_MUL_STEP("h1", "h0") ".endr\n\t" BC_ADX_MUL_STEP("h0", "h1") "movl $0, %k[lo]\n\t"
                                                                                         "adcxq %[lo], %[h0]"
                 : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
                 : [b] "r"(B), [t] "r"(T), "d"(A), [pairs] "i"(Len / 2)
                 : "cc", "memory");
    return h0;
  }
}
#undef BC_ADX_MUL_STEP
#undef BC_ADX_STEP

// T[0 .. 2N) := 2·T + the squares A[i]^2 at limb 2i (the value must fit).
template <size_t N> [[gnu::always_inline]] inline void DoubleAddSquares(uint64_t *T, const uint64_t *A) {
  uint64_t lo, hi, x;
  asm volatile("xorl %k[x], %k[x]\n\t"
               ".set .Lbcmm_k, 0\n\t"
               ".rept %c[n]\n\t"
               "movq 8*.Lbcmm_k(%[a]), %%rdx\n\t"
               "mulxq %%rdx, %[lo], %[hi]\n\t"
               "movq 16*.Lbcmm_k(%[t]), %[x]\n\t"
               "adcxq %[x], %[x]\n\t"
               "adoxq %[lo], %[x]\n\t"
               "movq %[x], 16*.Lbcmm_k(%[t])\n\t"
               "movq 16*.Lbcmm_k+8(%[t]), %[x]\n\t"
               "adcxq %[x], %[x]\n\t"
               "adoxq %[hi], %[x]\n\t"
               "movq %[x], 16*.Lbcmm_k+8(%[t])\n\t"
               ".set .Lbcmm_k, .Lbcmm_k+1\n\t"
               ".endr"
               : [lo] "=&r"(lo), [hi] "=&r"(hi), [x] "=&r"(x)
               : [a] "r"(A), [t] "r"(T), [n] "i"(N)
               : "rdx", "cc", "memory");
}

// Montgomery reduction of T[0 .. 2N) in place, then the final subtraction into R.
template <size_t N>
[[gnu::always_inline]] inline void Reduce(uint64_t *R, uint64_t *T, const uint64_t *M, uint64_t N0) {
  uint64_t extra = 0, q = T[0] * N0;
#pragma GCC unroll 1
  for (size_t i = 0; i < N; ++i) {
    uint64_t c;
    if constexpr (N % 2 == 0) {
      c = ReduceRow<N>(T + i, M, q, N0, q);
    } else {
      c = MulAddRow<N>(T + i, M, q);
      q = T[i + 1] * N0;
    }
    const u128 s = static_cast<u128>(T[i + N]) + c + extra;
    T[i + N] = static_cast<uint64_t>(s);
    extra = static_cast<uint64_t>(s >> 64);
  }
  FinalSubtract(FixedSize<N>(), R, T + N, extra, M, T);
}

template <size_t N>
inline void MulFixed(uint64_t *R, const uint64_t *A, const uint64_t *B, const uint64_t *M, uint64_t N0) {
  uint64_t t[2 * N];
  t[N] = MulRow<N>(t, B, A[0]);
#pragma GCC unroll 1
  for (size_t i = 1; i < N; ++i)
    t[i + N] = MulAddRow<N>(t + i, B, A[i]);
  Reduce<N>(R, t, M, N0);
}

template <size_t N, size_t... I>
[[gnu::always_inline]] inline void CrossRows(uint64_t *T, const uint64_t *A, std::index_sequence<I...>) {
  ((T[I + 1 + N] = MulAddRow<N - 2 - I>(T + 2 * I + 3, A + I + 2, A[I + 1])), ...);
}

// The square: each cross product A[i]·A[j] (i < j) once, doubled, plus the squares on the diagonal.
template <size_t N> inline void SqrFixed(uint64_t *R, const uint64_t *A, const uint64_t *M, uint64_t N0) {
  uint64_t t[2 * N];
  t[0] = 0;
  t[2 * N - 1] = 0;
  t[N] = MulRow<N - 1>(t + 1, A + 1, A[0]); // the first row of cross products writes T[1 .. N]
  CrossRows<N>(t, A, std::make_index_sequence<N - 2>());
  DoubleAddSquares<N>(t, A);
  Reduce<N>(R, t, M, N0);
}

// The four-limb Montgomery product of any odd modulus (curve orders) with the whole accumulator in
// registers: each row adds A·B[i] in two carry chains (adcx for the low halves, adox for the high),
// then the multiple q = t0·N0 of M that clears the low limb; one conditional subtraction at the end.
inline void Mul4(uint64_t *R, const uint64_t *A, const uint64_t *B, const uint64_t *M, uint64_t N0) {
  uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, c5, lo, hi;
  asm("xorl %k[c5], %k[c5]\n\t"
      "movq 0(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c0]\n\t"
      "adoxq %[hi], %[c1]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c1]\n\t"
      "adoxq %[hi], %[c2]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c2]\n\t"
      "adoxq %[hi], %[c3]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c3]\n\t"
      "adoxq %[hi], %[c4]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[c4]\n\t"
      "adoxq %[lo], %[c5]\n\t"
      "adcxq %[lo], %[c5]\n\t"
      "movq %[c0], %%rdx\n\t"
      "imulq %[n0], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c0]\n\t"
      "adoxq %[hi], %[c1]\n\t"
      "mulxq 8(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c1]\n\t"
      "adoxq %[hi], %[c2]\n\t"
      "mulxq 16(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c2]\n\t"
      "adoxq %[hi], %[c3]\n\t"
      "mulxq 24(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c3]\n\t"
      "adoxq %[hi], %[c4]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[c4]\n\t"
      "adoxq %[lo], %[c5]\n\t"
      "adcxq %[lo], %[c5]\n\t"
      "xorl %k[c0], %k[c0]\n\t"
      "movq 8(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c1]\n\t"
      "adoxq %[hi], %[c2]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c2]\n\t"
      "adoxq %[hi], %[c3]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c3]\n\t"
      "adoxq %[hi], %[c4]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c4]\n\t"
      "adoxq %[hi], %[c5]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[c5]\n\t"
      "adoxq %[lo], %[c0]\n\t"
      "adcxq %[lo], %[c0]\n\t"
      "movq %[c1], %%rdx\n\t"
      "imulq %[n0], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c1]\n\t"
      "adoxq %[hi], %[c2]\n\t"
      "mulxq 8(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c2]\n\t"
      "adoxq %[hi], %[c3]\n\t"
      "mulxq 16(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c3]\n\t"
      "adoxq %[hi], %[c4]\n\t"
      "mulxq 24(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c4]\n\t"
      "adoxq %[hi], %[c5]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[c5]\n\t"
      "adoxq %[lo], %[c0]\n\t"
      "adcxq %[lo], %[c0]\n\t"
      "xorl %k[c1], %k[c1]\n\t"
      "movq 16(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c2]\n\t"
      "adoxq %[hi], %[c3]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c3]\n\t"
      "adoxq %[hi], %[c4]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c4]\n\t"
      "adoxq %[hi], %[c5]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c5]\n\t"
      "adoxq %[hi], %[c0]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[c0]\n\t"
      "adoxq %[lo], %[c1]\n\t"
      "adcxq %[lo], %[c1]\n\t"
      "movq %[c2], %%rdx\n\t"
      "imulq %[n0], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c2]\n\t"
      "adoxq %[hi], %[c3]\n\t"
      "mulxq 8(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c3]\n\t"
      "adoxq %[hi], %[c4]\n\t"
      "mulxq 16(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c4]\n\t"
      "adoxq %[hi], %[c5]\n\t"
      "mulxq 24(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c5]\n\t"
      "adoxq %[hi], %[c0]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[c0]\n\t"
      "adoxq %[lo], %[c1]\n\t"
      "adcxq %[lo], %[c1]\n\t"
      "xorl %k[c2], %k[c2]\n\t"
      "movq 24(%[b]), %%rdx\n\t"
      "mulxq 0(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c3]\n\t"
      "adoxq %[hi], %[c4]\n\t"
      "mulxq 8(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c4]\n\t"
      "adoxq %[hi], %[c5]\n\t"
      "mulxq 16(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c5]\n\t"
      "adoxq %[hi], %[c0]\n\t"
      "mulxq 24(%[a]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c0]\n\t"
      "adoxq %[hi], %[c1]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[c1]\n\t"
      "adoxq %[lo], %[c2]\n\t"
      "adcxq %[lo], %[c2]\n\t"
      "movq %[c3], %%rdx\n\t"
      "imulq %[n0], %%rdx\n\t"
      "xorl %k[lo], %k[lo]\n\t"
      "mulxq 0(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c3]\n\t"
      "adoxq %[hi], %[c4]\n\t"
      "mulxq 8(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c4]\n\t"
      "adoxq %[hi], %[c5]\n\t"
      "mulxq 16(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c5]\n\t"
      "adoxq %[hi], %[c0]\n\t"
      "mulxq 24(%[m]), %[lo], %[hi]\n\t"
      "adcxq %[lo], %[c0]\n\t"
      "adoxq %[hi], %[c1]\n\t"
      "movl $0, %k[lo]\n\t"
      "adcxq %[lo], %[c1]\n\t"
      "adoxq %[lo], %[c2]\n\t"
      "adcxq %[lo], %[c2]\n\t"
      "movq %[c4], %[lo]\n\t"
      "movq %[c5], %[hi]\n\t"
      "movq %[c0], %%rdx\n\t"
      "movq %[c1], %[c3]\n\t"
      "subq 0(%[m]), %[lo]\n\t"
      "sbbq 8(%[m]), %[hi]\n\t"
      "sbbq 16(%[m]), %%rdx\n\t"
      "sbbq 24(%[m]), %[c3]\n\t"
      "sbbq $0, %[c2]\n\t"
      "cmovncq %[lo], %[c4]\n\t"
      "cmovncq %[hi], %[c5]\n\t"
      "cmovncq %%rdx, %[c0]\n\t"
      "cmovncq %[c3], %[c1]"
      : [c0] "+&r"(c0), [c1] "+&r"(c1), [c2] "+&r"(c2), [c3] "+&r"(c3), [c4] "+&r"(c4), [c5] "=&r"(c5),
        [lo] "=&r"(lo), [hi] "=&r"(hi)
      : [a] "r"(A), [b] "r"(B), [m] "r"(M), [n0] "m"(N0), "m"(*(const uint64_t(*)[4])A),
        "m"(*(const uint64_t(*)[4])B), "m"(*(const uint64_t(*)[4])M)
      : "rdx", "cc");
  R[0] = c4;
  R[1] = c5;
  R[2] = c0;
  R[3] = c1;
}

// The square of four limbs at %[a] into t0..t7 (operands t0..t7, lo, hi, a; rdx): the six cross
// products once, doubled, plus the squares on the diagonal. Shared by the squares of this file and the
// P-256 field's.
#define BC_ADX_SQUARE4_PRODUCT       \
  "movq 0(%[a]), %%rdx\n\t"          \
  "mulxq 8(%[a]), %[t1], %[t2]\n\t"  \
  "mulxq 16(%[a]), %[lo], %[t3]\n\t" \
  "addq %[lo], %[t2]\n\t"            \
  "mulxq 24(%[a]), %[lo], %[t4]\n\t" \
  "adcq %[lo], %[t3]\n\t"            \
  "adcq $0, %[t4]\n\t"               \
  "xorl %k[t5], %k[t5]\n\t"          \
  "movq 8(%[a]), %%rdx\n\t"          \
  "mulxq 16(%[a]), %[lo], %[hi]\n\t" \
  "adcxq %[lo], %[t3]\n\t"           \
  "adoxq %[hi], %[t4]\n\t"           \
  "mulxq 24(%[a]), %[lo], %[hi]\n\t" \
  "adcxq %[lo], %[t4]\n\t"           \
  "adoxq %[hi], %[t5]\n\t"           \
  "movl $0, %k[lo]\n\t"              \
  "adcxq %[lo], %[t5]\n\t"           \
  "movq 16(%[a]), %%rdx\n\t"         \
  "mulxq 24(%[a]), %[lo], %[t6]\n\t" \
  "addq %[lo], %[t5]\n\t"            \
  "adcq $0, %[t6]\n\t"               \
  "xorl %k[t7], %k[t7]\n\t"          \
  "addq %[t1], %[t1]\n\t"            \
  "adcq %[t2], %[t2]\n\t"            \
  "adcq %[t3], %[t3]\n\t"            \
  "adcq %[t4], %[t4]\n\t"            \
  "adcq %[t5], %[t5]\n\t"            \
  "adcq %[t6], %[t6]\n\t"            \
  "adcq %[t7], %[t7]\n\t"            \
  "movq 0(%[a]), %%rdx\n\t"          \
  "mulxq %%rdx, %[t0], %[hi]\n\t"    \
  "addq %[hi], %[t1]\n\t"            \
  "movq 8(%[a]), %%rdx\n\t"          \
  "mulxq %%rdx, %[lo], %[hi]\n\t"    \
  "adcq %[lo], %[t2]\n\t"            \
  "adcq %[hi], %[t3]\n\t"            \
  "movq 16(%[a]), %%rdx\n\t"         \
  "mulxq %%rdx, %[lo], %[hi]\n\t"    \
  "adcq %[lo], %[t4]\n\t"            \
  "adcq %[hi], %[t5]\n\t"            \
  "movq 24(%[a]), %%rdx\n\t"         \
  "mulxq %%rdx, %[lo], %[hi]\n\t"    \
  "adcq %[lo], %[t6]\n\t"            \
  "adcq %[hi], %[t7]\n\t"

// The four-limb square (the scalar inversions modulo curve orders are almost all squares): the six
// cross products once, doubled, plus the diagonal give T = H·2^256 + L in registers. L alone is
// reduced in four rows (q = low limb·N0, add q·M, drop the zero limb), which leaves at most M, and
// H < M is added, so one conditional subtraction ends it (A < M).
inline void Sqr4(uint64_t *R, const uint64_t *A, const uint64_t *M, uint64_t N0) {
  uint64_t t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
  // The pointer's register is free after the products and carries a limb of the reduction.
  uint64_t a = reinterpret_cast<uintptr_t>(A);
  asm(BC_ADX_SQUARE4_PRODUCT
// One reduction row: V0..V3 += q·M for q = V0·N0, the new top limb in TOP (V0 becomes zero and is
// the next row's TOP). The low halves go through the adcx chain, the high halves through adox.
#define BC_SQR4_ROW(V0, V1, V2, V3, TOP)                                                                     \
  "movq %[" V0 "], %%rdx\n\t"                                                                                \
  "imulq %[n0], %%rdx\n\t"                                                                                   \
  "xorl %k[" TOP "], %k[" TOP "]\n\t"                                                                        \
  "mulxq 0(%[m]), %[lo], %[hi]\n\t"                                                                          \
  "adcxq %[lo], %[" V0 "]\n\t"                                                                               \
  "adoxq %[hi], %[" V1 "]\n\t"                                                                               \
  "mulxq 8(%[m]), %[lo], %[hi]\n\t"                                                                          \
  "adcxq %[lo], %[" V1 "]\n\t"                                                                               \
  "adoxq %[hi], %[" V2 "]\n\t"                                                                               \
  "mulxq 16(%[m]), %[lo], %[hi]\n\t"                                                                         \
  "adcxq %[lo], %[" V2 "]\n\t"                                                                               \
  "adoxq %[hi], %[" V3 "]\n\t"                                                                               \
  "mulxq 24(%[m]), %[lo], %[hi]\n\t"                                                                         \
  "adcxq %[lo], %[" V3 "]\n\t"                                                                               \
  "adoxq %[hi], %[" TOP "]\n\t"                                                                              \
  "adcxq %[" V0 "], %[" TOP "]\n\t"
      // clang-format off
      BC_SQR4_ROW("t0", "t1", "t2", "t3", "a")
      BC_SQR4_ROW("t1", "t2", "t3", "a", "t0")
      BC_SQR4_ROW("t2", "t3", "a", "t0", "t1")
      BC_SQR4_ROW("t3", "a", "t0", "t1", "t2")
      // clang-format on
#undef BC_SQR4_ROW
      // The reduced L is a, t0, t1, t2 (t3 is zero); add H = t4..t7, the carry in t3.
      "addq %[t4], %[a]\n\t"
      "adcq %[t5], %[t0]\n\t"
      "adcq %[t6], %[t1]\n\t"
      "adcq %[t7], %[t2]\n\t"
      "adcq $0, %[t3]\n\t"
      "movq %[a], %[t4]\n\t"
      "movq %[t0], %[t5]\n\t"
      "movq %[t1], %[t6]\n\t"
      "movq %[t2], %[t7]\n\t"
      "subq 0(%[m]), %[t4]\n\t"
      "sbbq 8(%[m]), %[t5]\n\t"
      "sbbq 16(%[m]), %[t6]\n\t"
      "sbbq 24(%[m]), %[t7]\n\t"
      "sbbq $0, %[t3]\n\t"
      "cmovncq %[t4], %[a]\n\t"
      "cmovncq %[t5], %[t0]\n\t"
      "cmovncq %[t6], %[t1]\n\t"
      "cmovncq %[t7], %[t2]"
      : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
        [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [a] "+&r"(a)
      // The limbs of A and M are read through registers already taken: "memory" says so without
      // asking for two more (an unoptimised build with a frame pointer has none to spare).
      : [m] "r"(M), [n0] "m"(N0)
      : "rdx", "cc", "memory");
  R[0] = a;
  R[1] = t0;
  R[2] = t1;
  R[3] = t2;
}

} // namespace adx
#endif

// R := A + B mod M for A, B below M; s and d hold n limbs of scratch space.
template <class Size>
[[gnu::always_inline]] inline void AddModCore(Size n, uint64_t *R, const uint64_t *A, const uint64_t *B,
                                              const uint64_t *M, uint64_t *s, uint64_t *d) {
  uint64_t carry = 0, borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    u128 x = static_cast<u128>(A[i]) + B[i] + carry;
    s[i] = static_cast<uint64_t>(x);
    carry = static_cast<uint64_t>(x >> 64);
  }
  for (size_t i = 0; i < n; ++i) {
    u128 x = static_cast<u128>(s[i]) - M[i] - borrow;
    d[i] = static_cast<uint64_t>(x);
    borrow = static_cast<uint64_t>(x >> 64) & 1;
  }
  // Keep the sum when subtracting borrowed and the addition did not carry.
  Select(R, s, d, n, borrow & (carry ^ 1));
}

// R := A - B mod M for A, B below M (R may be A or B).
template <class Size>
[[gnu::always_inline]] inline void SubModCore(Size n, uint64_t *R, const uint64_t *A, const uint64_t *B,
                                              const uint64_t *M) {
  uint64_t borrow = 0, carry = 0;
  for (size_t i = 0; i < n; ++i) {
    u128 x = static_cast<u128>(A[i]) - B[i] - borrow;
    R[i] = static_cast<uint64_t>(x);
    borrow = static_cast<uint64_t>(x >> 64) & 1;
  }
  const uint64_t mask = 0 - borrow;
  for (size_t i = 0; i < n; ++i) {
    u128 x = static_cast<u128>(R[i]) + (M[i] & mask) + carry;
    R[i] = static_cast<uint64_t>(x);
    carry = static_cast<uint64_t>(x >> 64);
  }
}

// -M^-1 mod 2^64 for an odd M0 (Newton's iteration).
constexpr uint64_t NegInverse64(uint64_t M0) {
  uint64_t inv = 1;
  for (int i = 0; i < 7; ++i)
    inv *= 2 - M0 * inv;
  return 0 - inv;
}

} // namespace bigcommerce::montgomery
