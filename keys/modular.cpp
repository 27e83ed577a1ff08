// Modular arithmetic and primes for TBigInteger: the cached Montgomery context, ModPow, Reduce,
// ModMultiply, ModInverse, Gcd, random values of an exact bit length and probable primes.
#include "keys/modular.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "crypto/os_random.h"
#include "keys/limbs.h"
#include "keys/montgomery_ifma.h"
#include "keys/montgomery_mul.h"
#include "rtl/memory.h"

namespace bigcommerce {

using limbs::u128;

// --- Montgomery context --------------------------------------------------------------------------

TMontgomeryContext::TMontgomeryContext(const Limbs &Modulus) : N(Modulus) {
  N0Inv = montgomery::NegInverse64(N[0]);
  const size_t n = N.size();
  Limbs r2(2 * n + 1, 0);
  r2[2 * n] = 1;
  limbs::DivMod(r2, N, nullptr, &R2);
  R2.resize(n, 0);
  Limbs r1(n + 1, 0);
  r1[n] = 1;
  limbs::DivMod(r1, N, nullptr, &OneMont);
  OneMont.resize(n, 0);
  if (n == 16 || n == 32) {
    // R^2 of the 52-bit products: R = 2^1040 on 20 limbs, 2^2080 on 40.
    const size_t bit = n == 16 ? 2080 : 4160;
    Limbs rr(bit / 64 + 2, 0);
    rr[bit / 64] = uint64_t(1) << (bit % 64);
    limbs::DivMod(rr, N, nullptr, &IfmaRR);
    IfmaRR.resize(n, 0);
  }
  LayOutInverseChain();
}

namespace {
using MulFunction = void (*)(uint64_t *, const uint64_t *, const uint64_t *, const uint64_t *, uint64_t);

using SqrFunction = void (*)(uint64_t *, const uint64_t *, const uint64_t *, uint64_t);

// Sizes of the curve fields and of common RSA and Diffie-Hellman moduli get an unrolled product;
// the dedicated portable square only pays from about 12 limbs on, and at four limbs.
SqrFunction FixedSqr(size_t n) {
  switch (n) {
  case 4:
    return &montgomery::Sqr4;
  case 12:
    return &montgomery::SqrFixed<12>;
  case 16:
    return &montgomery::SqrFixed<16>;
  case 24:
    return &montgomery::SqrFixed<24>;
  case 32:
    return &montgomery::SqrFixed<32>;
  case 48:
    return &montgomery::SqrFixed<48>;
  case 64:
    return &montgomery::SqrFixed<64>;
  default:
    return nullptr;
  }
}

MulFunction FixedMul(size_t n) {
  switch (n) {
  case 4:
    return &montgomery::Mul4;
  case 6:
    return &montgomery::MulFixed<6>;
  case 8:
    return &montgomery::MulFixed<8>;
  case 9:
    return &montgomery::MulFixed<9>;
  case 12:
    return &montgomery::MulFixed<12>;
  case 16:
    return &montgomery::MulFixed<16>;
  case 24:
    return &montgomery::MulFixed<24>;
  case 32:
    return &montgomery::MulFixed<32>;
  case 48:
    return &montgomery::MulFixed<48>;
  case 64:
    return &montgomery::MulFixed<64>;
  default:
    return nullptr;
  }
}

#if defined(__x86_64__)
// The mulx/adcx/adox forms, for the sizes of 256-bit curve orders (the accumulator in registers), of
// 384- and 521-bit curve orders, of 1024- to 4096-bit RSA primes and of 1024- to 2048-bit moduli.
template <size_t N> constexpr std::pair<MulFunction, SqrFunction> AdxPair() {
  return {&montgomery::adx::MulFixed<N>, &montgomery::adx::SqrFixed<N>};
}

std::pair<MulFunction, SqrFunction> AdxKernels(size_t n) {
  switch (n) {
  case 4:
    return {&montgomery::adx::Mul4, &montgomery::adx::Sqr4};
  case 6:
    return AdxPair<6>();
  case 8:
    return AdxPair<8>();
  case 9:
    return AdxPair<9>();
  case 12:
    return AdxPair<12>();
  case 16:
    return AdxPair<16>();
  case 24:
    return AdxPair<24>();
  case 32:
    return AdxPair<32>();
  default:
    return {nullptr, nullptr};
  }
}
#endif

// The product and square of an n-limb modulus; nullptr where only the any-size code serves.
std::pair<MulFunction, SqrFunction> Kernels(size_t n) {
#if defined(__x86_64__)
  if (limbs::MulxAdxEnabled()) {
    auto adx = AdxKernels(n);
    if (adx.first)
      return adx;
  }
#endif
  return {FixedMul(n), FixedSqr(n)};
}
// The product and square of one modulus for a whole exponentiation: the kernels are chosen once.
class TProducts {
public:
  TProducts(const uint64_t *Modulus, size_t Size, uint64_t N0Inv)
      : M(Modulus), n(Size), N0(N0Inv), Fixed(Kernels(Size)), Scratch(Fixed.first ? 0 : 3 * Size) {}
  void Mul(const uint64_t *A, const uint64_t *B, uint64_t *Out) const {
    if (Fixed.first)
      Fixed.first(Out, A, B, M, N0);
    else
      montgomery::MulCore(n, Out, A, B, M, N0, Scratch.data());
  }
  void Sqr(const uint64_t *A, uint64_t *Out) const {
    if (Fixed.second)
      Fixed.second(Out, A, M, N0);
    else if (!Fixed.first && n >= 12)
      montgomery::SqrCore(n, Out, A, M, N0, Scratch.data());
    else
      Mul(A, A, Out);
  }

private:
  const uint64_t *M;
  size_t n;
  uint64_t N0;
  std::pair<MulFunction, SqrFunction> Fixed;
  mutable std::vector<uint64_t> Scratch;
};
} // namespace

void TMontgomeryContext::Mul(const uint64_t *A, const uint64_t *B, uint64_t *Out) const {
  const size_t n = N.size();
  if (auto fixed = Kernels(n).first) {
    fixed(Out, A, B, N.data(), N0Inv);
    return;
  }
  std::vector<uint64_t> scratch(3 * n);
  montgomery::MulCore(n, Out, A, B, N.data(), N0Inv, scratch.data());
}

void TMontgomeryContext::Sqr(const uint64_t *A, uint64_t *Out) const {
  const size_t n = N.size();
  if (auto fixed = Kernels(n).second) {
    fixed(Out, A, N.data(), N0Inv);
    return;
  }
  if (n < 12) { // the dedicated square only pays from about 12 limbs on
    Mul(A, A, Out);
    return;
  }
  std::vector<uint64_t> scratch(3 * n);
  montgomery::SqrCore(n, Out, A, N.data(), N0Inv, scratch.data());
}

void TMontgomeryContext::AddMod(const uint64_t *A, const uint64_t *B, uint64_t *Out) const {
  const size_t n = N.size();
  std::vector<uint64_t> s(n), d(n);
  montgomery::AddModCore(n, Out, A, B, N.data(), s.data(), d.data());
}

void TMontgomeryContext::SubMod(const uint64_t *A, const uint64_t *B, uint64_t *Out) const {
  montgomery::SubModCore(N.size(), Out, A, B, N.data());
}

TMontgomeryContext::Limbs TMontgomeryContext::ToMont(const TBigInteger &X) const {
  Limbs x = X.Magnitude();
  if (limbs::Compare(x, N) >= 0)
    limbs::DivMod(Limbs(x), N, nullptr, &x);
  x.resize(N.size(), 0);
  Limbs out(N.size());
  Mul(x.data(), R2.data(), out.data());
  SecureZero(x.data(), x.size() * sizeof(uint64_t));
  return out;
}

TBigInteger TMontgomeryContext::FromMont(const Limbs &X) const {
  Limbs one(N.size(), 0), out(N.size());
  one[0] = 1;
  Mul(X.data(), one.data(), out.data());
  return TBigInteger::FromLimbs(std::move(out));
}

namespace {
thread_local uint64_t PowWindowsRun = 0;
} // namespace

uint64_t TMontgomeryContext::WindowsRun() {
  return PowWindowsRun;
}

TMontgomeryContext::Limbs TMontgomeryContext::PowFast(const Limbs &BaseMont, const Limbs &Exponent,
                                                      size_t ExpBits) const {
  if (N.size() != 16 || !ifma::Enabled())
    return Pow(BaseMont, Exponent, ExpBits);
  Limbs base = FromMontLimbs(BaseMont), out(16), outMont(16);
  PowWindowsRun +=
      ifma::ModPow16(N.data(), IfmaRR.data(), base.data(), Exponent.data(), Exponent.size(), ExpBits, out.data());
  Mul(out.data(), R2.data(), outMont.data());
  SecureZero(base.data(), base.size() * sizeof(uint64_t));
  SecureZero(out.data(), out.size() * sizeof(uint64_t));
  return outMont;
}

TMontgomeryContext::Limbs TMontgomeryContext::PowPublic(const Limbs &Base, const Limbs &Exponent) const {
  const size_t n = N.size(), bits = limbs::BitLength(Exponent);
  Limbs out(n);
  if (bits == 0) {
    out[0] = 1; // the modulus is above 1
    return out;
  }
  if (n == 32 && ifma::Enabled()) {
    ifma::PowPublic32(N.data(), IfmaRR.data(), Base.data(), Exponent.data(), bits, out.data());
    return out;
  }
  Limbs base(n), acc(n), tmp(n);
  Mul(Base.data(), R2.data(), base.data());
  acc = base;
  for (size_t bit = bits - 1; bit-- > 0;) {
    Sqr(acc.data(), tmp.data());
    if ((Exponent[bit / 64] >> (bit % 64)) & 1)
      Mul(tmp.data(), base.data(), acc.data());
    else
      acc.swap(tmp);
  }
  out = FromMontLimbs(acc);
  for (Limbs *secret : {&base, &acc, &tmp})
    SecureZero(secret->data(), secret->size() * sizeof(uint64_t));
  return out;
}

void TMontgomeryContext::PowFastPair(const TMontgomeryContext &A, const Limbs &BaseMontA, const Limbs &ExponentA,
                                     const TMontgomeryContext &B, const Limbs &BaseMontB, const Limbs &ExponentB,
                                     size_t ExpBits, Limbs &OutA, Limbs &OutB) {
  if (A.N.size() != 16 || B.N.size() != 16 || !ifma::Enabled()) {
    OutA = A.PowFast(BaseMontA, ExponentA, ExpBits);
    OutB = B.PowFast(BaseMontB, ExponentB, ExpBits);
    return;
  }
  Limbs baseA = A.FromMontLimbs(BaseMontA), baseB = B.FromMontLimbs(BaseMontB), outA(16), outB(16);
  PowWindowsRun += ifma::ModPow16Pair(A.N.data(), A.IfmaRR.data(), baseA.data(), ExponentA.data(), ExponentA.size(),
                                      B.N.data(), B.IfmaRR.data(), baseB.data(), ExponentB.data(), ExponentB.size(),
                                      ExpBits, outA.data(), outB.data());
  OutA.assign(16, 0);
  OutB.assign(16, 0);
  A.Mul(outA.data(), A.R2.data(), OutA.data());
  B.Mul(outB.data(), B.R2.data(), OutB.data());
  for (Limbs *secret : {&baseA, &baseB, &outA, &outB})
    SecureZero(secret->data(), secret->size() * sizeof(uint64_t));
}

TMontgomeryContext::Limbs TMontgomeryContext::ToMontFixed(const uint64_t *X, size_t Count) const {
  const size_t n = N.size();
  if (n < 2)
    throw EScError(seInvalidInputArgs);
  // Horner's rule over chunks of n limbs with radix R: a chunk c < R enters as Mul(c, R^2) = c R
  // mod N (the product's bound holds for a first factor below R and a second below N), and the
  // accumulator moves up one radix by the same product. The steps depend on Count only.
  Limbs piece(n), acc(n), tmp(n);
  const size_t chunks = std::max<size_t>(1, (Count + n - 1) / n);
  for (size_t c = chunks; c-- > 0;) {
    std::fill(piece.begin(), piece.end(), 0);
    for (size_t i = 0; i < n && c * n + i < Count; ++i)
      piece[i] = X[c * n + i];
    if (c + 1 == chunks) {
      Mul(piece.data(), R2.data(), acc.data());
      continue;
    }
    Mul(piece.data(), R2.data(), tmp.data());
    Mul(acc.data(), R2.data(), piece.data());
    AddMod(piece.data(), tmp.data(), acc.data());
  }
  SecureZero(piece.data(), n * sizeof(uint64_t));
  SecureZero(tmp.data(), n * sizeof(uint64_t));
  return acc;
}

TMontgomeryContext::Limbs TMontgomeryContext::FromMontLimbs(const Limbs &X) const {
  Limbs one(N.size(), 0), out(N.size());
  one[0] = 1;
  Mul(X.data(), one.data(), out.data());
  return out;
}

TMontgomeryContext::Limbs TMontgomeryContext::Pow(const Limbs &BaseMont, const Limbs &Exponent,
                                                  size_t ExpBits) const {
  const size_t n = N.size();
  const TProducts products(N.data(), n, N0Inv);
  const auto mul = [&](const uint64_t *A, const uint64_t *B, uint64_t *Out) { products.Mul(A, B, Out); };
  const auto sqr = [&](const uint64_t *A, uint64_t *Out) { products.Sqr(A, Out); };
  // Fixed windows of 5 bits for long exponents (fewer products), 4 bits for short ones (a smaller
  // table); the width depends on the exponent's length only.
  const int W = ExpBits > 320 ? 5 : 4;
  const size_t entries = size_t(1) << W;
  std::vector<uint64_t> table(entries * n);
  std::copy(OneMont.begin(), OneMont.end(), table.begin());
  std::copy(BaseMont.begin(), BaseMont.end(), table.begin() + n);
  for (size_t i = 2; i < entries; ++i) {
    if (i % 2 == 0)
      sqr(&table[(i / 2) * n], &table[i * n]);
    else
      mul(&table[(i - 1) * n], BaseMont.data(), &table[i * n]);
  }
  Limbs acc = OneMont, sel(n), tmp(n);
  size_t windows = (ExpBits + W - 1) / W;
  PowWindowsRun += windows;
  for (size_t w = windows; w-- > 0;) {
    for (int k = 0; k < W; ++k) {
      sqr(acc.data(), tmp.data());
      acc.swap(tmp);
    }
    size_t bit = w * W;
    uint64_t digit = 0;
    for (int k = 0; k < W; ++k) {
      size_t b = bit + k;
      uint64_t v = b / 64 < Exponent.size() ? (Exponent[b / 64] >> (b % 64)) & 1 : 0;
      digit |= v << k;
    }
    // Read every table entry and keep the one whose index matches (a limb at a time, so the sum
    // stays in a register).
    uint64_t masks[32];
    for (uint64_t e = 0; e < entries; ++e)
      masks[e] = 0 - (((e ^ digit) - 1) >> 63); // all ones when e == digit
    for (size_t i = 0; i < n; ++i) {
      uint64_t limb = 0;
      for (uint64_t e = 0; e < entries; ++e)
        limb |= table[e * n + i] & masks[e];
      sel[i] = limb;
    }
    mul(acc.data(), sel.data(), tmp.data());
    acc.swap(tmp);
  }
  SecureZero(table.data(), table.size() * sizeof(uint64_t));
  SecureZero(sel.data(), n * sizeof(uint64_t));
  return acc;
}

void TMontgomeryContext::LayOutInverseChain() {
  Limbs e = N; // N - 2 (N is odd and above 1)
  uint64_t borrow = 2;
  for (size_t i = 0; i < e.size() && borrow; ++i) {
    const uint64_t old = e[i];
    e[i] -= borrow;
    borrow = old < borrow;
  }
  limbs::Trim(e); // N = 2^(64k) + 1 loses its top limb
  const size_t bits = limbs::BitLength(e);
  if (bits == 0)
    return; // N = 3 would need X^1 only; not a curve order
  auto bit = [&](size_t i) { return (e[i / 64] >> (i % 64)) & 1; };
  // The window of at most W bits whose top bit is bit I (a one) and whose lowest is a one: a step of
  // the squarings pending plus the window's length, then the product by its odd digit; I moves to
  // the window's lowest bit.
  auto window = [&](size_t &I, int W, uint32_t &Pending, std::vector<TChainStep> &Steps) {
    size_t j = I + 1 >= static_cast<size_t>(W) ? I + 1 - W : 0;
    while (!bit(j))
      ++j;
    uint32_t digit = 0;
    for (size_t b = I + 1; b-- > j;)
      digit = digit << 1 | static_cast<uint32_t>(bit(b));
    Steps.push_back({Pending + static_cast<uint32_t>(I - j + 1), digit});
    Pending = 0;
    I = j;
  };
  // The width with the fewest products (table plus windows) for this exponent.
  size_t best = SIZE_MAX;
  for (int w = 1; w <= 6; ++w) {
    std::vector<TChainStep> steps;
    uint32_t pending = 0;
    for (size_t i = bits; i-- > 0;) {
      if (!bit(i)) {
        ++pending;
        continue;
      }
      window(i, w, pending, steps);
    }
    if (pending)
      steps.push_back({pending, 0});
    const size_t cost = steps.size() + (w > 1 ? (size_t(1) << (w - 1)) : 0);
    if (cost < best) {
      best = cost;
      InverseChain = std::move(steps);
      InverseWidth = w;
    }
  }
  // Curve orders and many primes begin with a long run of ones (P-256's order with 32, secp256k1's
  // with 127). Then X^(2^8 - 1), X^(2^16 - 1), X^(2^32 - 1) are made from X^15 by doubling the run,
  // which squares through the exponent's top bits as the windows would have, with one product per
  // doubling; the chain starts from the longest and takes each later run of ones at least 8 long in
  // one product instead of a window every few bits.
  const int w = InverseWidth;
  if (w < 4)
    return;
  size_t top = 0;
  while (top < bits && bit(bits - 1 - top))
    ++top;
  int runs = 0;
  while (runs < 3 && (size_t(8) << runs) <= top)
    ++runs;
  if (runs == 0)
    return;
  const uint32_t runBase = uint32_t(1) << w;
  const size_t lead = size_t(8) << (runs - 1);
  std::vector<TChainStep> steps{{0, runBase + static_cast<uint32_t>(runs - 1)}};
  uint32_t pending = 0;
  for (size_t i = bits - lead; i-- > 0;) {
    if (!bit(i)) {
      ++pending;
      continue;
    }
    int r = runs - 1;
    for (; r >= 0; --r) {
      const size_t len = size_t(8) << r;
      bool ones = i + 1 >= len;
      for (size_t b = i + 1 - (ones ? len : 0); ones && b <= i; ++b)
        ones = bit(b) != 0;
      if (ones)
        break;
    }
    if (r >= 0) {
      const size_t len = size_t(8) << r;
      steps.push_back({pending + static_cast<uint32_t>(len), runBase + static_cast<uint32_t>(r)});
      pending = 0;
      i = i + 1 - len;
      continue;
    }
    window(i, w, pending, steps);
  }
  if (pending)
    steps.push_back({pending, 0});
  if (steps.size() + (size_t(1) << (w - 1)) + static_cast<size_t>(runs) < best) {
    InverseChain = std::move(steps);
    InverseRuns = runs;
  }
}

TMontgomeryContext::Limbs TMontgomeryContext::InvertPrime(const Limbs &XMont) const {
  const size_t n = N.size();
  if (InverseChain.empty())
    return XMont; // N = 3: every value is its own inverse
  const TProducts products(N.data(), n, N0Inv);
  // X, X^3, X^5, ... X^(2^InverseWidth - 1).
  const size_t entries = size_t(1) << (InverseWidth - 1);
  std::vector<uint64_t> table(entries * n), square(n);
  Limbs tmp(n);
  std::copy(XMont.begin(), XMont.end(), table.begin());
  if (entries > 1)
    products.Sqr(XMont.data(), square.data());
  for (size_t i = 1; i < entries; ++i)
    products.Mul(&table[(i - 1) * n], square.data(), &table[i * n]);
  // The runs X^(2^8 - 1), X^(2^16 - 1), X^(2^32 - 1) after the odd powers, each from the one before
  // (X^15 for the first): squared as often as the run is long, times itself.
  const uint32_t runBase = uint32_t(1) << InverseWidth;
  table.resize((entries + static_cast<size_t>(InverseRuns)) * n);
  for (int r = 0; r < InverseRuns; ++r) {
    const uint64_t *from = r == 0 ? &table[7 * n] : &table[(entries + r - 1) * n];
    uint64_t *to = &table[(entries + r) * n];
    std::copy(from, from + n, tmp.data());
    for (size_t k = 0; k < (size_t(4) << r); ++k) {
      products.Sqr(tmp.data(), square.data());
      tmp.swap(square);
    }
    products.Mul(tmp.data(), from, to);
  }
  auto entry = [&](uint32_t Digit) {
    return &table[(Digit >= runBase ? entries + (Digit - runBase) : Digit / 2) * n];
  };
  Limbs acc(entry(InverseChain[0].Digit), entry(InverseChain[0].Digit) + n);
  for (size_t s = 1; s < InverseChain.size(); ++s) {
    for (uint32_t k = 0; k < InverseChain[s].Squares; ++k) {
      products.Sqr(acc.data(), tmp.data());
      acc.swap(tmp);
    }
    if (InverseChain[s].Digit) {
      products.Mul(acc.data(), entry(InverseChain[s].Digit), tmp.data());
      acc.swap(tmp);
    }
  }
  SecureZero(table.data(), table.size() * sizeof(uint64_t));
  SecureZero(square.data(), n * sizeof(uint64_t));
  SecureZero(tmp.data(), n * sizeof(uint64_t));
  return acc;
}

// --- reduction context ---------------------------------------------------------------------------

std::shared_ptr<const TMontgomeryContext> TBigInteger::GetMontgomery() const {
  auto ctx = std::atomic_load_explicit(&Montgomery, std::memory_order_acquire);
  if (ctx || !IsOdd() || IsOne())
    return ctx;
  ctx = std::make_shared<const TMontgomeryContext>(Mag);
  std::atomic_store_explicit(&Montgomery, ctx, std::memory_order_release);
  return ctx;
}

void TBigInteger::PrepareReduction() const {
  if (ReductionBuilt.load(std::memory_order_acquire))
    return;
  if (Mag.empty())
    throw EScError(seInvalidInputArgs);
  GetMontgomery();
  ReductionBuilt.store(true, std::memory_order_release);
}

bool TBigInteger::ReductionReady() const {
  return ReductionBuilt.load(std::memory_order_acquire);
}

void TBigInteger::ClearReduction() {
  std::atomic_store(&Montgomery, std::shared_ptr<const TMontgomeryContext>());
  std::atomic_store(&Polynomial, std::shared_ptr<const TPolynomialTerms>());
  ReductionBuilt.store(false);
}

TBigInteger TBigInteger::Reduce(const TBigInteger &Modulus) const {
  if (!Modulus.ReductionReady())
    throw EScError(seInvalidInputArgs);
  return Modulo(Modulus);
}

TBigInteger TBigInteger::ModMultiply(const TBigInteger &Other, const TBigInteger &Modulus) const {
  if (!Modulus.ReductionReady())
    throw EScError(seInvalidInputArgs);
  return Multiply(Other).Modulo(Modulus);
}

TBigInteger TBigInteger::ModPow(const TBigInteger &Exponent, const TBigInteger &Modulus) const {
  if (IsNegative() || Exponent.IsNegative())
    throw EScError(seNotPositiveExponents);
  if (Modulus.IsZero())
    throw EScError(seInvalidInputArgs);
  const TBigInteger *m = &Modulus;
  TBigInteger negated;
  if (Modulus.IsNegative()) {
    negated = Modulus.Abs();
    m = &negated;
  } else {
    Modulus.PrepareReduction();
  }
  if (m->IsOne())
    return FromLimbs({});
  if (auto ctx = m->GetMontgomery()) {
    auto base = ctx->ToMont(*this);
    auto r = ctx->PowFast(base, Exponent.Mag, limbs::BitLength(Exponent.Mag));
    TBigInteger result = ctx->FromMont(r);
    SecureZero(base.data(), base.size() * sizeof(uint64_t));
    SecureZero(r.data(), r.size() * sizeof(uint64_t));
    return result;
  }
  // An even modulus (no Montgomery form): left-to-right binary method with long division.
  TBigInteger x = Modulo(*m), result = FromLimbs({1});
  for (size_t i = limbs::BitLength(Exponent.Mag); i-- > 0;) {
    result = result.Multiply(result).Modulo(*m);
    if ((Exponent.Mag[i / 64] >> (i % 64)) & 1)
      result = result.Multiply(x).Modulo(*m);
  }
  return result;
}

TBigInteger TBigInteger::ModPowSecret(const TBigInteger &Exponent, const TBigInteger &Modulus,
                                      int32_t ExponentBits) const {
  const auto ctx = Modulus.IsNegative() ? nullptr : Modulus.GetMontgomery();
  if (!ctx || IsNegative() || Exponent.IsNegative())
    return ModPow(Exponent, Modulus);
  Modulus.PrepareReduction();
  const size_t bits =
      std::max<size_t>(static_cast<size_t>(std::max(ExponentBits, 1)), limbs::BitLength(Exponent.Mag));
  auto base = ctx->Size() >= 2 ? ctx->ToMontFixed(Mag.data(), Mag.size()) : ctx->ToMont(*this);
  auto r = ctx->PowFast(base, Exponent.Mag, bits);
  TBigInteger result = ctx->FromMont(r);
  SecureZero(base.data(), base.size() * sizeof(uint64_t));
  SecureZero(r.data(), r.size() * sizeof(uint64_t));
  return result;
}

TBigInteger TBigInteger::ModInverse(const TBigInteger &Modulus) const {
  if (Modulus.IsZero())
    throw EScError(seInvalidInputArgs);
  TBigInteger m = Modulus.Abs();
  TBigInteger a = Modulo(m), b = m;
  TBigInteger x0 = FromLimbs({1}), x1 = FromLimbs({});
  // Invariant: a = x0 * Self (mod m), b = x1 * Self (mod m).
  while (!b.IsZero()) {
    TBigInteger q, r;
    DivideUnsigned(a, b, q, r);
    TBigInteger x2 = x0.Subtract(q.Multiply(x1));
    a = std::move(b);
    b = std::move(r);
    x0 = std::move(x1);
    x1 = std::move(x2);
  }
  if (!a.IsOne())
    throw EScError(seValueHasNoInverse);
  return x0.Modulo(m);
}

TBigInteger TBigInteger::Gcd(const TBigInteger &Other) const {
  TBigInteger x = Abs(), y = Other.Abs();
  while (!y.IsZero()) {
    TBigInteger r = x.Modulo(y);
    x = std::move(y);
    y = std::move(r);
  }
  return x;
}

// --- random values and primes --------------------------------------------------------------------

namespace {
[[noreturn]] void RaiseInternal() {
  throw Exception(ScErrorMessage(seInternalError));
}

IScRandom *BigIntegerRandomGenerator() {
  static TInterfacePtr<IScRandom> generator(new TScRandomLFSR());
  return generator.get();
}

const int SmallPrimes[] = {
    2,    3,    5,    7,    11,   13,   17,   19,   23,   29,   31,   37,   41,   43,   47,   53,   59,
    61,   67,   71,   73,   79,   83,   89,   97,   101,  103,  107,  109,  113,  127,  131,  137,  139,
    149,  151,  157,  163,  167,  173,  179,  181,  191,  193,  197,  199,  211,  223,  227,  229,  233,
    239,  241,  251,  257,  263,  269,  271,  277,  281,  283,  293,  307,  311,  313,  317,  331,  337,
    347,  349,  353,  359,  367,  373,  379,  383,  389,  397,  401,  409,  419,  421,  431,  433,  439,
    443,  449,  457,  461,  463,  467,  479,  487,  491,  499,  503,  509,  521,  523,  541,  547,  557,
    563,  569,  571,  577,  587,  593,  599,  601,  607,  613,  617,  619,  631,  641,  643,  647,  653,
    659,  661,  673,  677,  683,  691,  701,  709,  719,  727,  733,  739,  743,  751,  757,  761,  769,
    773,  787,  797,  809,  811,  821,  823,  827,  829,  839,  853,  857,  859,  863,  877,  881,  883,
    887,  907,  911,  919,  929,  937,  941,  947,  953,  967,  971,  977,  983,  991,  997,  1009, 1013,
    1019, 1021, 1031, 1033, 1039, 1049, 1051, 1061, 1063, 1069, 1087, 1091, 1093, 1097, 1103, 1109, 1117,
    1123, 1129, 1151, 1153, 1163, 1171, 1181, 1187, 1193, 1201, 1213, 1217, 1223, 1229, 1231, 1237, 1249,
    1259, 1277, 1279, 1283, 1289, 1291, 1297, 1301, 1303, 1307, 1319, 1321, 1327, 1361, 1367, 1373, 1381,
    1399, 1409, 1423, 1427, 1429, 1433, 1439, 1447, 1451, 1453, 1459, 1471, 1481, 1483, 1487, 1489, 1493,
    1499, 1511, 1523, 1531, 1543, 1549, 1553, 1559, 1567, 1571, 1579, 1583, 1597, 1601, 1607, 1609, 1613,
    1619, 1621, 1627, 1637, 1657, 1663, 1667, 1669, 1693, 1697, 1699, 1709, 1721, 1723, 1733, 1741, 1747,
    1753, 1759, 1777, 1783, 1787, 1789, 1801, 1811, 1823, 1831, 1847, 1861, 1867, 1871, 1873, 1877, 1879,
    1889, 1901, 1907, 1913, 1931, 1933, 1949, 1951, 1973, 1979, 1987, 1993, 1997, 1999};
} // namespace

void TBigInteger::CreateRandom(int32_t Bits, IScRandom *Random) {
  if (!Random)
    RaiseInternal();
  if (Bits < 1)
    throw EScError(seInvalidInputArgs);
  ClearReduction();
  const int32_t words = (Bits + 31) / 32;
  std::vector<uint32_t> w(static_cast<size_t>(words));
  Random->Random(w.data(), words * 4);
  uint32_t &top = w.back();
  const int32_t r = Bits % 32;
  if (r == 0)
    top |= 0xC0000000u;
  else {
    top |= 1u << (r - 1);
    top &= 0xFFFFFFFFu >> (32 - r);
  }
  limbs::Limbs mag((w.size() + 1) / 2);
  for (size_t i = 0; i < w.size(); ++i)
    mag[i / 2] |= static_cast<uint64_t>(w[i]) << (32 * (i % 2));
  SecureZero(w.data(), w.size() * 4);
  Wipe();
  Mag = std::move(mag);
  Neg = false;
  Trim();
}

TBigInteger TBigInteger::GeneratePrime(int32_t Bits, int32_t Confidence, IScRandom *Random) {
  TBigInteger p;
  do {
    p.CreateRandom(Bits, Random);
    p.SetBit(0);
  } while (!p.IsProbablePrime(Confidence));
  return p;
}

bool TBigInteger::IsProbablePrime(int32_t Confidence) const {
  TBigInteger n = Abs();
  for (int prime : SmallPrimes) {
    if (limbs::Compare({static_cast<uint64_t>(prime)}, n.Mag) >= 0)
      break;
    limbs::Limbs tmp = n.Mag;
    if (limbs::DivSmall(tmp, static_cast<uint64_t>(prime)) == 0)
      return false;
  }
  return n.MillerRabinTest(Confidence);
}

bool TBigInteger::MillerRabinTest(int32_t Confidence) const {
  IScRandom *rng = BigIntegerRandomGenerator();
  if (!rng)
    RaiseInternal();
  TBigInteger n = Abs();
  if (n.Mag.size() <= 1) {
    uint64_t v = n.Mag.empty() ? 0 : n.Mag[0];
    if (v < 2)
      return false;
    if (v < 4)
      return true;
  }
  if (!n.IsOdd())
    return false;
  TBigInteger nm1 = n.SubtractInt(1);
  int s = 0;
  while (!nm1.GetBit(static_cast<uint32_t>(s)))
    ++s;
  TBigInteger t = nm1.ShiftRight(s);
  const int32_t bits = n.BitCount();
  for (int32_t round = 0; round < Confidence; ++round) {
    int32_t len = 0;
    while (len < 2) {
      uint32_t v;
      rng->Random(&v, 4);
      len = static_cast<int32_t>((v & 0x7FFFFFFF) % static_cast<uint32_t>(bits + 1));
    }
    // The base is taken modulo N and kept inside [2, N - 2]: a base that is a multiple of a prime N
    // would otherwise make the gcd test below call that prime composite.
    TBigInteger a;
    do {
      a.CreateRandom(len, rng);
      a = a.Modulo(n);
    } while (a.BitCount() < 2 || a.Equals(nm1));
    TBigInteger g = a.Gcd(n);
    if (g.BitCount() <= 32 && !g.IsOne())
      return false;
    TBigInteger y = a.ModPow(t, n);
    if (y.IsOne())
      continue;
    bool passed = false;
    for (int j = 0; j < s; ++j) {
      if (y.Equals(nm1)) {
        passed = true;
        break;
      }
      y = y.Multiply(y).Modulo(n);
    }
    if (!passed)
      return false;
  }
  return true;
}

TBigInteger TBigInteger::RandomBelow(const TBigInteger &Upper) {
  const size_t bits = limbs::BitLength(Upper.Mag);
  if (bits < 2)
    throw EScError(seInvalidInputArgs);
  limbs::Limbs k((bits + 63) / 64);
  for (;;) {
    OSRandomBytes(k.data(), k.size() * 8);
    if (bits % 64)
      k.back() &= (uint64_t(1) << (bits % 64)) - 1;
    limbs::Limbs t = k;
    limbs::Trim(t);
    if (!t.empty() && limbs::Compare(t, Upper.Mag) < 0) {
      SecureZero(k.data(), k.size() * 8);
      return FromLimbs(std::move(t));
    }
  }
}

} // namespace bigcommerce
