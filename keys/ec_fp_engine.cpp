// Fixed-size prime-field curve arithmetic: one template instance per limb count.
#include "keys/ec_fp_engine.h"

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "keys/limbs.h"
#include "keys/modular.h"
#include "keys/montgomery_mul.h"
#include "rtl/memory.h"

namespace bigcommerce {

namespace {

using limbs::u128;

template <size_t N> class TFpEngine final : public TFpCurveEngine {
  using Fe = std::array<uint64_t, N>;
  struct Pt {
    Fe X, Y, Z;
  };
  static constexpr size_t PtLimbs = 3 * N;

public:
  TFpEngine(const TBigInteger &P, const TBigInteger &A, const TBigInteger &B, const TBigInteger &Gx,
            const TBigInteger &Gy) {
    Load(Prime, P);
    N0 = montgomery::NegInverse64(Prime[0]);
    limbs::Limbs r2(2 * N + 1, 0), rem;
    r2[2 * N] = 1;
    limbs::DivMod(r2, P.Magnitude(), nullptr, &rem);
    Load(R2, rem);
    Fe one{};
    one[0] = 1;
    Mul(One, one, R2);
    ACoef = ToFe(A.Modulo(P));
    B3 = ToFe(B.MultiplyInt(3).Modulo(P));
    PrimeBits = static_cast<size_t>(P.BitCount());
    Windows = (PrimeBits + 1 + 3) / 4; // covers orders one bit longer than the prime
    Base = {ToFe(Gx), ToFe(Gy), One};
    PMinus2 = P.SubtractInt(2).Magnitude();
  }

  bool Multiply(const TBigInteger &X, const TBigInteger &Y, const TBigInteger &Scalar, TBigInteger &RX,
                TBigInteger &RY) const override {
    Pt point{ToFe(X), ToFe(Y), One};
    return ToAffine(MultiplyProjective(point, Scalar), RX, RY);
  }

  bool MultiplyBase(const TBigInteger &Scalar, TBigInteger &RX, TBigInteger &RY) const override {
    return ToAffine(BaseProjective(Scalar), RX, RY);
  }

  bool MultiplyTwo(const TBigInteger &U1, const TBigInteger &U2, const TBigInteger &X, const TBigInteger &Y,
                   TBigInteger &RX, TBigInteger &RY) const override {
    Pt q{ToFe(X), ToFe(Y), One}, sum;
    Add(sum, BaseProjective(U1), MultiplyProjective(q, U2));
    return ToAffine(sum, RX, RY);
  }

private:
  // --- field -------------------------------------------------------------------------------------
  static void Load(Fe &Out, const limbs::Limbs &Value) {
    Out.fill(0);
    for (size_t i = 0; i < Value.size() && i < N; ++i)
      Out[i] = Value[i];
  }
  static void Load(Fe &Out, const TBigInteger &Value) { Load(Out, Value.Magnitude()); }

  Fe ToFe(const TBigInteger &Value) const {
    limbs::Limbs p(Prime.begin(), Prime.end()), v = Value.Magnitude();
    limbs::Trim(p);
    if (limbs::Compare(v, p) >= 0)
      limbs::DivMod(limbs::Limbs(v), p, nullptr, &v);
    Fe raw, out;
    Load(raw, v);
    Mul(out, raw, R2);
    SecureZero(raw.data(), sizeof(raw));
    SecureZero(v.data(), v.size() * sizeof(uint64_t));
    return out;
  }

  TBigInteger FromFe(const Fe &Value) const {
    Fe one{}, out;
    one[0] = 1;
    Mul(out, Value, one);
    return TBigInteger::FromLimbs(std::vector<uint64_t>(out.begin(), out.end()));
  }

  void Mul(Fe &R, const Fe &A, const Fe &B) const {
    montgomery::MulFixed<N>(R.data(), A.data(), B.data(), Prime.data(), N0);
  }

  void Sqr(Fe &R, const Fe &A) const { montgomery::SqrFixed<N>(R.data(), A.data(), Prime.data(), N0); }

  void AddF(Fe &R, const Fe &A, const Fe &B) const {
    uint64_t s[N], d[N];
    montgomery::AddModCore(montgomery::FixedSize<N>(), R.data(), A.data(), B.data(), Prime.data(), s, d);
  }

  void SubF(Fe &R, const Fe &A, const Fe &B) const {
    montgomery::SubModCore(montgomery::FixedSize<N>(), R.data(), A.data(), B.data(), Prime.data());
  }

  // Value^(p - 2); the exponent is public, the value's bits never steer anything.
  Fe Invert(const Fe &Value) const {
    Fe r = One;
    for (size_t i = limbs::BitLength(PMinus2); i-- > 0;) {
      Sqr(r, r);
      if ((PMinus2[i / 64] >> (i % 64)) & 1)
        Mul(r, r, Value);
    }
    return r;
  }

  static bool IsZero(const Fe &V) {
    uint64_t acc = 0;
    for (uint64_t x : V)
      acc |= x;
    return acc == 0;
  }

  // --- points: complete projective formulas for y^2 = x^3 + a x + b ----------------------------------
  void Add(Pt &R, const Pt &P1, const Pt &P2) const {
    Fe t0, t1, t2, t3, t4, t5, x3, y3, z3;
    Mul(t0, P1.X, P2.X);
    Mul(t1, P1.Y, P2.Y);
    Mul(t2, P1.Z, P2.Z);
    AddF(t3, P1.X, P1.Y);
    AddF(t4, P2.X, P2.Y);
    Mul(t3, t3, t4);
    AddF(t4, t0, t1);
    SubF(t3, t3, t4);
    AddF(t4, P1.X, P1.Z);
    AddF(t5, P2.X, P2.Z);
    Mul(t4, t4, t5);
    AddF(t5, t0, t2);
    SubF(t4, t4, t5);
    AddF(t5, P1.Y, P1.Z);
    AddF(x3, P2.Y, P2.Z);
    Mul(t5, t5, x3);
    AddF(x3, t1, t2);
    SubF(t5, t5, x3);
    Mul(z3, ACoef, t4);
    Mul(x3, B3, t2);
    AddF(z3, x3, z3);
    SubF(x3, t1, z3);
    AddF(z3, t1, z3);
    Mul(y3, x3, z3);
    AddF(t1, t0, t0);
    AddF(t1, t1, t0);
    Mul(t2, ACoef, t2);
    Mul(t4, B3, t4);
    AddF(t1, t1, t2);
    SubF(t2, t0, t2);
    Mul(t2, ACoef, t2);
    AddF(t4, t4, t2);
    Mul(t0, t1, t4);
    AddF(y3, y3, t0);
    Mul(t0, t5, t4);
    Mul(x3, t3, x3);
    SubF(x3, x3, t0);
    Mul(t0, t3, t1);
    Mul(z3, t5, z3);
    AddF(z3, z3, t0);
    R.X = x3;
    R.Y = y3;
    R.Z = z3;
  }

  void Double(Pt &R, const Pt &P) const {
    Fe t0, t1, t2, t3, x3, y3, z3;
    Sqr(t0, P.X);
    Sqr(t1, P.Y);
    Sqr(t2, P.Z);
    Mul(t3, P.X, P.Y);
    AddF(t3, t3, t3);
    Mul(z3, P.X, P.Z);
    AddF(z3, z3, z3);
    Mul(x3, ACoef, z3);
    Mul(y3, B3, t2);
    AddF(y3, x3, y3);
    SubF(x3, t1, y3);
    AddF(y3, t1, y3);
    Mul(y3, x3, y3);
    Mul(x3, t3, x3);
    Mul(z3, B3, z3);
    Mul(t2, ACoef, t2);
    SubF(t3, t0, t2);
    Mul(t3, ACoef, t3);
    AddF(t3, t3, z3);
    AddF(z3, t0, t0);
    AddF(t0, z3, t0);
    AddF(t0, t0, t2);
    Mul(t0, t0, t3);
    AddF(y3, y3, t0);
    Mul(t2, P.Y, P.Z);
    AddF(t2, t2, t2);
    Mul(t0, t2, t3);
    SubF(x3, x3, t0);
    Mul(z3, t2, t1);
    AddF(z3, z3, z3);
    AddF(z3, z3, z3);
    R.X = x3;
    R.Y = y3;
    R.Z = z3;
  }

  Pt Infinity() const { return Pt{Fe{}, One, Fe{}}; }

  // Keeps the entry of Table[0 .. 15] whose index is Digit, reading all of them.
  static void Select(Pt &Out, const Pt *Table, uint64_t Digit) {
    Out = Table[0];
    for (uint64_t e = 1; e < 16; ++e) {
      const uint64_t equal = ((e ^ Digit) - 1) >> 63;
      montgomery::Select(Out.X.data(), Table[e].X.data(), Out.X.data(), N, equal);
      montgomery::Select(Out.Y.data(), Table[e].Y.data(), Out.Y.data(), N, equal);
      montgomery::Select(Out.Z.data(), Table[e].Z.data(), Out.Z.data(), N, equal);
    }
  }

  static uint64_t Digit(const std::vector<uint64_t> &K, size_t Window) {
    const size_t bit = Window * 4;
    return bit / 64 < K.size() ? (K[bit / 64] >> (bit % 64)) & 15 : 0;
  }

  size_t WindowsFor(const TBigInteger &Scalar) const {
    return std::max(Windows, (static_cast<size_t>(Scalar.BitCount()) + 3) / 4);
  }

  Pt MultiplyProjective(const Pt &Point, const TBigInteger &Scalar) const {
    Pt table[16];
    table[0] = Infinity();
    table[1] = Point;
    for (int i = 2; i < 16; ++i)
      Add(table[i], table[i - 1], Point);
    const std::vector<uint64_t> &k = Scalar.Magnitude();
    Pt acc = Infinity(), chosen;
    for (size_t w = WindowsFor(Scalar); w-- > 0;) {
      for (int i = 0; i < 4; ++i)
        Double(acc, acc);
      Select(chosen, table, Digit(k, w));
      Add(acc, acc, chosen);
    }
    SecureZero(table, sizeof(table));
    SecureZero(&chosen, sizeof(chosen));
    return acc;
  }

  // Window w of the comb holds j·16^w·G for j = 0 .. 15, affine (Z = 1) except the point at infinity.
  void BuildComb() const {
    Comb.resize(Windows * 16);
    Pt step = Base;
    for (size_t w = 0; w < Windows; ++w) {
      Pt *row = &Comb[w * 16];
      row[0] = Infinity();
      row[1] = step;
      for (int j = 2; j < 16; ++j)
        Add(row[j], row[j - 1], step);
      Add(step, row[15], step);
      for (int j = 1; j < 16; ++j)
        Normalize(row[j]);
      Normalize(step);
    }
  }

  void Normalize(Pt &P) const {
    if (IsZero(P.Z))
      return;
    Fe zi = Invert(P.Z);
    Mul(P.X, P.X, zi);
    Mul(P.Y, P.Y, zi);
    P.Z = One;
  }

  Pt BaseProjective(const TBigInteger &Scalar) const {
    if (WindowsFor(Scalar) > Windows)
      return MultiplyProjective(Base, Scalar);
    std::call_once(CombOnce, [this] { BuildComb(); });
    const std::vector<uint64_t> &k = Scalar.Magnitude();
    Pt acc = Infinity(), chosen;
    for (size_t w = 0; w < Windows; ++w) {
      Select(chosen, &Comb[w * 16], Digit(k, w));
      Add(acc, acc, chosen);
    }
    return acc;
  }

  bool ToAffine(const Pt &P, TBigInteger &RX, TBigInteger &RY) const {
    if (IsZero(P.Z))
      return false;
    Fe zi = Invert(P.Z), x, y;
    Mul(x, P.X, zi);
    Mul(y, P.Y, zi);
    RX = FromFe(x);
    RY = FromFe(y);
    return true;
  }

  Fe Prime{}, R2{}, One{}, ACoef{}, B3{};
  uint64_t N0 = 0;
  size_t PrimeBits = 0, Windows = 0;
  Pt Base{};
  std::vector<uint64_t> PMinus2;
  mutable std::once_flag CombOnce;
  mutable std::vector<Pt> Comb;
};

template <size_t N>
std::shared_ptr<const TFpCurveEngine> Make(const TBigInteger &P, const TBigInteger &A, const TBigInteger &B,
                                           const TBigInteger &Gx, const TBigInteger &Gy) {
  return std::make_shared<const TFpEngine<N>>(P, A, B, Gx, Gy);
}

} // namespace

std::shared_ptr<const TFpCurveEngine> TFpCurveEngine::Get(const TBigInteger &P, const TBigInteger &A,
                                                          const TBigInteger &B, const TBigInteger &Gx,
                                                          const TBigInteger &Gy) {
  if (!P.IsOdd() || P.IsNegative() || P.BitCount() < 3)
    throw EScError(seWrongEllipticCurvesParameters);
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<const TFpCurveEngine>> engines;
  const std::string key = P.ToStringRadix(16) + ':' + A.ToStringRadix(16) + ':' + B.ToStringRadix(16) + ':' +
                          Gx.ToStringRadix(16) + ':' + Gy.ToStringRadix(16);
  std::lock_guard<std::mutex> guard(lock);
  auto &slot = engines[key];
  if (!slot) {
    switch (P.Magnitude().size()) {
    case 1:
      slot = Make<1>(P, A, B, Gx, Gy);
      break;
    case 2:
      slot = Make<2>(P, A, B, Gx, Gy);
      break;
    case 3:
      slot = Make<3>(P, A, B, Gx, Gy);
      break;
    case 4:
      slot = Make<4>(P, A, B, Gx, Gy);
      break;
    case 5:
      slot = Make<5>(P, A, B, Gx, Gy);
      break;
    case 6:
      slot = Make<6>(P, A, B, Gx, Gy);
      break;
    case 7:
      slot = Make<7>(P, A, B, Gx, Gy);
      break;
    case 8:
      slot = Make<8>(P, A, B, Gx, Gy);
      break;
    case 9:
      slot = Make<9>(P, A, B, Gx, Gy);
      break;
    default:
      engines.erase(key);
      throw EScError(seWrongEllipticCurvesParameters);
    }
  }
  return slot;
}

} // namespace bigcommerce
