// TBigInteger: the library's arbitrary-precision signed integer, carrying every number of the public-key
// layer (RSA and DSA components, Diffie-Hellman groups, curve coordinates and scalars). Values are held
// as a sign and a magnitude of 64-bit limbs; the 32-bit limb view of the original interface (GetDigits,
// AsInt64, the digit count) is derived from it on demand. Arithmetic returns new values and never
// changes its operands; the in-place operations are named as such.
#pragma once
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "crypto/random_generator.h"
#include "crypto/sc_errors.h"
#include "rtl/classes.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

class TMontgomeryContext;
struct TPolynomialTerms;

class TBigInteger : public TPersistent {
  BC_CLASS(TBigInteger, TPersistent)

public:
  // The unset value: arithmetic treats it as zero, ToString gives "", and it equals no set value.
  TBigInteger() = default;
  TBigInteger(const TBigInteger &Source) : Mag(Source.Mag), Neg(Source.Neg), Unset(Source.Unset) {}
  TBigInteger(TBigInteger &&Source) noexcept;
  TBigInteger &operator=(const TBigInteger &Source);
  TBigInteger &operator=(TBigInteger &&Source) noexcept;
  ~TBigInteger() override; // wipes the limbs

  static TBigInteger CreateFromInt64(int64_t Value) { return CreateFromInt64Ex(Value, false); }
  static TBigInteger CreateFromInt64Ex(int64_t Value, bool AsUnsigned);
  static TBigInteger CreateFromString(const std::string &Text, int32_t Radix);
  static TBigInteger CreateFromBytes(const TBytes &Data);
  static TBigInteger CreateFromBytesRange(const TBytes &Data, int32_t Offset, int32_t Count);
  static TBigInteger CreateFromBytes(const uint8_t *Data, size_t Count); // unsigned big-endian
  // Limbs most significant first.
  static TBigInteger CreateFromLongWords(std::initializer_list<uint32_t> Limbs);
  static TBigInteger CreateFromLongWords(const uint32_t *Limbs, size_t Count);
  // Little-endian unsigned bytes.
  static TBigInteger CreateFromBytesLE(const uint8_t *Data, size_t Count);

  // --- reading ---
  std::string ToString() const { return Unset ? std::string() : ToStringRadix(10); }
  std::string ToStringRadix(int32_t Radix) const;
  TBytes GetBytes() const { return GetBytesOfLength(-1); }
  TBytes GetBytesOfLength(int32_t Length) const;
  TBytes GetBytesLE() const;
  // The 32-bit limbs of the two's-complement form, least significant first, DigitCount of them.
  TLongWordArr GetDigits() const;
  int32_t DigitCount() const;
  int64_t AsInt64() const;
  uint32_t AsLongWord() const;
  int32_t BitCount() const;
  int GetBit(uint32_t Index) const;
  bool IsNegative() const { return Neg; }
  bool IsZeroOrNegative() const { return Neg || Mag.empty(); }
  bool IsZero() const { return Mag.empty(); }
  bool IsUnset() const { return Unset; }
  bool IsOdd() const { return !Mag.empty() && (Mag[0] & 1); }
  bool IsOne() const { return !Neg && Mag.size() == 1 && Mag[0] == 1; }

  // --- comparisons ---
  bool Equals(const TBigInteger *Other) const { return Other && Equals(*Other); }
  bool Equals(const TBigInteger &Other) const;
  bool NotEquals(const TBigInteger &Other) const { return !Equals(Other); }
  bool GreaterThan(const TBigInteger &Other) const { return Compare(Other) > 0; }
  bool LessThan(const TBigInteger &Other) const { return Compare(Other) < 0; }
  bool GreaterOrEqual(const TBigInteger &Other) const { return Compare(Other) >= 0; }
  bool LessOrEqual(const TBigInteger &Other) const { return Compare(Other) <= 0; }
  // -1, 0 or 1 by value (an unset value counts as zero).
  int Compare(const TBigInteger &Other) const;
  TBigInteger Max(const TBigInteger &Other) const { return GreaterThan(Other) ? *this : Other; }
  TBigInteger Min(const TBigInteger &Other) const { return LessThan(Other) ? *this : Other; }

  // --- arithmetic ---
  TBigInteger Add(const TBigInteger &Other) const;
  TBigInteger Subtract(const TBigInteger &Other) const;
  TBigInteger Multiply(const TBigInteger &Other) const;
  // Quotient rounded toward zero; a zero divisor raises seInvalidInputArgs.
  TBigInteger Divide(const TBigInteger &Other) const;
  // Remainder in 0 .. |Other| - 1 whatever the signs; a zero divisor raises seInvalidInputArgs.
  TBigInteger Modulo(const TBigInteger &Other) const;
  TBigInteger AddInt(int64_t Other) const { return Add(CreateFromInt64(Other)); }
  TBigInteger SubtractInt(int64_t Other) const { return Subtract(CreateFromInt64(Other)); }
  TBigInteger MultiplyInt(int64_t Other) const { return Multiply(CreateFromInt64(Other)); }
  TBigInteger ModuloInt(int64_t Other) const { return Modulo(CreateFromInt64(Other)); }
  TBigInteger Negate() const;
  TBigInteger Abs() const;
  TBigInteger ShiftLeft(int32_t Bits) const;
  // Arithmetic shift: rounds toward minus infinity.
  TBigInteger ShiftRight(int32_t Bits) const;
  // Quotient and remainder of |A| by |B| (both non-negative results).
  static void DivideUnsigned(const TBigInteger &A, const TBigInteger &B, TBigInteger &Quotient,
                             TBigInteger &Remainder);

  // --- bitwise, on the magnitudes ---
  TBigInteger BitwiseOr(const TBigInteger &Other) const;
  TBigInteger BitwiseAnd(const TBigInteger &Other) const;
  TBigInteger BitwiseXor(const TBigInteger &Other) const;

  // --- in place (each drops a reduction context built for the old value) ---
  void Assign(const TBigInteger &Source) { *this = Source; }
  // Copies another TBigInteger; any other source raises the platform's assignment error.
  void Assign(const TPersistent *Source) override;
  void SetZero();
  void SetBit(uint32_t Index);
  void XorWith(const TBigInteger &Other);
  void ShiftRightOne();
  void Normalize() {} // values are always kept normalised

  // --- modular arithmetic and primes (modular.cpp) ---
  // Self^Exponent mod |Modulus|. With an odd modulus the exponentiation is a fixed-window Montgomery
  // ladder whose sequence of operations and memory accesses do not depend on the exponent's bits.
  TBigInteger ModPow(const TBigInteger &Exponent, const TBigInteger &Modulus) const;
  // Self^Exponent mod Modulus for a secret exponent: with an odd modulus the windows always cover
  // ExponentBits bits (the length of the modulus or group order the exponent lives below), so the
  // running time does not tell the exponent's length either. An even modulus goes through ModPow.
  TBigInteger ModPowSecret(const TBigInteger &Exponent, const TBigInteger &Modulus,
                           int32_t ExponentBits) const;
  void PrepareReduction() const;
  bool ReductionReady() const;
  void ClearReduction();
  TBigInteger Reduce(const TBigInteger &Modulus) const;
  TBigInteger ModMultiply(const TBigInteger &Other, const TBigInteger &Modulus) const;
  TBigInteger ModInverse(const TBigInteger &Modulus) const;
  TBigInteger Gcd(const TBigInteger &Other) const;
  void CreateRandom(int32_t Bits, IScRandom *Random);
  static TBigInteger GeneratePrime(int32_t Bits, int32_t Confidence, IScRandom *Random);
  bool IsProbablePrime(int32_t Confidence) const;
  bool MillerRabinTest(int32_t Confidence) const;
  // A uniform value in [1, Upper - 1] from the operating system's generator (rejection sampling).
  static TBigInteger RandomBelow(const TBigInteger &Upper);
  // The Montgomery context of this odd modulus, built once and kept (nullptr for an even modulus).
  std::shared_ptr<const TMontgomeryContext> GetMontgomery() const;

  // --- polynomials over GF(2) (gf2_poly.cpp) ---
  void PreparePolynomial() const;
  void GetPolynomialExponents(TIntArr &Result) const;
  TBigInteger F2mReduce(const TBigInteger &Poly) const;
  TBigInteger F2mMultiply(const TBigInteger &Other, const TBigInteger &Poly) const;
  TBigInteger F2mSquare(const TBigInteger &Poly) const;
  TBigInteger F2mInverse(const TBigInteger &Poly) const;
  TBigInteger F2mDivide(const TBigInteger &Other, const TBigInteger &Poly) const;
  static void CarrylessMul1x1(uint32_t &Hi, uint32_t &Lo, uint32_t A, uint32_t B);
  static void CarrylessMul2x2(uint32_t R[4], uint32_t A1, uint32_t A0, uint32_t B1, uint32_t B0);
  static uint32_t SpreadLow16(uint32_t W);
  static uint32_t SpreadHigh16(uint32_t W);
  static int WordBitLength(uint32_t W);

  // --- little-endian helpers ---
  static int32_t WriteBytesLE(const TBigInteger &Value, TBytes &Buffer, int32_t Offset);
  static void LittleEndianRangeToBigEndian(TBytes &Result, const TBytes &Data, int32_t Offset, int32_t Count);
  static void LittleEndianToBigEndian(TBytes &Result, const TBytes &Data);

  // Direct access to the magnitude limbs (least significant first, no top zero limb), for the
  // arithmetic units of this folder.
  const std::vector<uint64_t> &Magnitude() const { return Mag; }
  static TBigInteger FromLimbs(std::vector<uint64_t> Value, bool Negative = false);

private:
  void Trim();
  void Wipe();
  void Changed();
  std::vector<uint32_t> TwosComplement32(size_t Count) const;

  std::vector<uint64_t> Mag; // magnitude, least significant limb first, no top zero limb
  bool Neg = false;
  bool Unset = true;
  // Cached reduction context (an odd modulus's Montgomery values) or polynomial terms; built on
  // first use, read without a lock once published, never copied with the value.
  mutable std::shared_ptr<const TMontgomeryContext> Montgomery;
  mutable std::shared_ptr<const TPolynomialTerms> Polynomial;
  mutable std::atomic<bool> ReductionBuilt{false};
};

} // namespace bigcommerce
