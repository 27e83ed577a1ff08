// TBigInteger: construction, conversions, comparisons, arithmetic, shifts and bit operations.
#include "keys/big_integer.h"

#include <algorithm>
#include <cstring>

#include "keys/limbs.h"
#include "rtl/memory.h"

namespace bigcommerce {

using namespace limbs;

namespace {
// Marked noreturn, so in the digit parser the else branch that raises leaves digit assigned on
// every path that goes on.
[[noreturn]] void RaiseSc(TScErrorCode Code) {
  throw EScError(Code);
}
} // namespace

TBigInteger::TBigInteger(TBigInteger &&Source) noexcept
    : Mag(std::move(Source.Mag)), Neg(Source.Neg), Unset(Source.Unset) {
  // Clearing leaves the source empty whatever state the library leaves a moved-from vector in, so
  // the source reads as zero and its destructor's Wipe has nothing to zero.
  Source.Mag.clear();
}

TBigInteger &TBigInteger::operator=(const TBigInteger &Source) {
  // The self-check matters: without it, Wipe would zero the very limbs that are about to be
  // copied.
  if (this != &Source) {
    // Changed runs before the value changes so a reduction context cached for the old value is
    // dropped; Wipe then zeroes the old limbs before the vector is overwritten and its buffer
    // released.
    Changed();
    Wipe();
    Mag = Source.Mag;
    Neg = Source.Neg;
    Unset = Source.Unset;
  }
  return *this;
}

TBigInteger &TBigInteger::operator=(TBigInteger &&Source) noexcept {
  if (this != &Source) {
    Changed();
    Wipe();
    Mag = std::move(Source.Mag);
    // Cleared for the same reason as in the move constructor.
    Source.Mag.clear();
    Neg = Source.Neg;
    Unset = Source.Unset;
  }
  return *this;
}

TBigInteger::~TBigInteger() {
  Wipe();
}

void TBigInteger::Wipe() {
  // Zeroes the limbs but keeps their count; every caller replaces, clears or destroys Mag
  // afterwards.
  if (!Mag.empty())
    SecureZero(Mag.data(), Mag.size() * sizeof(uint64_t));
}

// A value that changes in place drops the reduction context or term list built for its old value.
void TBigInteger::Changed() {
  if (ReductionBuilt.load(std::memory_order_relaxed) || Montgomery || Polynomial)
    ClearReduction();
}

void TBigInteger::Trim() {
  // Keeps the invariants the other methods rely on: no zero top limb, zero is never negative, and
  // any value that passes through here counts as set.
  limbs::Trim(Mag);
  if (Mag.empty())
    Neg = false;
  Unset = false;
}

TBigInteger TBigInteger::FromLimbs(std::vector<uint64_t> Limbs, bool Negative) {
  // Every factory goes through here, so zero limbs at the top left by byte or word input are
  // dropped, and the result is set even when it is zero.
  TBigInteger r;
  r.Mag = std::move(Limbs);
  r.Neg = Negative;
  r.Trim();
  return r;
}

TBigInteger TBigInteger::CreateFromInt64Ex(int64_t Value, bool AsUnsigned) {
  // A negative value is stored as its magnitude: ~u + 1 is the two's-complement negation, so -5
  // gives 5 and INT64_MIN gives 2^63, which still fits the limb. With AsUnsigned the bit pattern
  // is kept, so -1 becomes 2^64 - 1.
  uint64_t u = static_cast<uint64_t>(Value);
  bool neg = !AsUnsigned && Value < 0;
  if (neg)
    u = ~u + 1;
  return FromLimbs({u}, neg);
}

TBigInteger TBigInteger::CreateFromString(const std::string &Text, int32_t Radix) {
  // Bytes up to 32 (space and control characters) are trimmed at both ends, then one minus sign is
  // taken and leading zeros are skipped. An empty or all-blank text gives a set zero, while "-" or
  // "-0" raise seNegativeUnderflow.
  size_t b = 0, e = Text.size();
  while (b < e && static_cast<unsigned char>(Text[b]) <= 32)
    ++b;
  while (e > b && static_cast<unsigned char>(Text[e - 1]) <= 32)
    --e;
  bool negative = b < e && Text[b] == '-';
  size_t start = b + (negative ? 1 : 0);
  while (start < e && Text[start] == '0')
    ++start;
  // Every character is checked first, so the error does not depend on where accumulation stops.
  Limbs acc;
  for (size_t i = start; i < e; ++i) {
    char c = Text[i];
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'Z')
      digit = c - 'A' + 10;
    else
      RaiseSc(seInvalidInputArgs);
    // A digit counts only below the radix, so "9" in radix 8 raises seInvalidInputArgs.
    if (digit >= Radix)
      RaiseSc(seInvalidInputArgs);
    // Horner step acc = acc * Radix + digit: for "1f" in radix 16 the letter is upper-cased, and
    // acc goes to 1 and then to 31.
    MulAddSmall(acc, static_cast<uint64_t>(Radix), static_cast<uint64_t>(digit));
    limbs::Trim(acc);
  }
  TBigInteger r = FromLimbs(std::move(acc));
  if (negative) {
    if (r.IsZero())
      RaiseSc(seNegativeUnderflow);
    r.Neg = true;
  }
  return r;
}

TBigInteger TBigInteger::CreateFromBytes(const uint8_t *Data, size_t Count) {
  Limbs mag((Count + 7) / 8);
  for (size_t i = 0; i < Count; ++i) {
    size_t pos = Count - 1 - i; // byte significance
    // For the bytes {0x01, 0x02}, 0x01 has significance 1 and lands at bit 8, and 0x02 lands at
    // bit 0, giving 0x0102; Count 0 gives zero.
    mag[pos / 8] |= static_cast<uint64_t>(Data[i]) << (8 * (pos % 8));
  }
  return FromLimbs(std::move(mag));
}

TBigInteger TBigInteger::CreateFromBytesLE(const uint8_t *Data, size_t Count) {
  // Byte i goes to bit 8 * (i % 8) of limb i / 8 with no reversal, so {0x02, 0x01} also gives
  // 0x0102.
  Limbs mag((Count + 7) / 8);
  for (size_t i = 0; i < Count; ++i)
    mag[i / 8] |= static_cast<uint64_t>(Data[i]) << (8 * (i % 8));
  return FromLimbs(std::move(mag));
}

TBigInteger TBigInteger::CreateFromBytes(const TBytes &Data) {
  return CreateFromBytes(Data.data(), Data.Length());
}

TBigInteger TBigInteger::CreateFromBytesRange(const TBytes &Data, int32_t Offset, int32_t Count) {
  // The sum is formed in 64 bits so that Offset + Count cannot overflow int32 before the
  // comparison.
  if (Offset < 0 || Count < 0 || static_cast<int64_t>(Offset) + Count > static_cast<int64_t>(Data.Length()))
    RaiseSc(seInvalidInputArgs);
  return CreateFromBytes(Data.data() + Offset, static_cast<size_t>(Count));
}

TBigInteger TBigInteger::CreateFromLongWords(const uint32_t *Limbs32, size_t Count) {
  // Two words go into each limb, most significant word first: {0x1, 0x2} gives 0x0000000100000002.
  Limbs mag((Count + 1) / 2);
  for (size_t i = 0; i < Count; ++i) {
    size_t pos = Count - 1 - i;
    mag[pos / 2] |= static_cast<uint64_t>(Limbs32[i]) << (32 * (pos % 2));
  }
  return FromLimbs(std::move(mag));
}

TBigInteger TBigInteger::CreateFromLongWords(std::initializer_list<uint32_t> Limbs32) {
  return CreateFromLongWords(Limbs32.begin(), Limbs32.size());
}

// --- reading -------------------------------------------------------------------------------------

std::string TBigInteger::ToStringRadix(int32_t Radix) const {
  if (Radix < 2 || Radix > 36)
    RaiseSc(seInvalidBigIntegerRadix);
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (Mag.empty())
    return "0";
  // Divide by the largest power of the radix that fits a limb, then split each chunk.
  uint64_t chunk = Radix;
  int perChunk = 1;
  while (chunk <= UINT64_MAX / static_cast<uint64_t>(Radix)) {
    chunk *= Radix;
    ++perChunk;
  }
  std::string out;
  Limbs a = Mag;
  while (!a.empty()) {
    uint64_t rem = DivSmall(a, chunk);
    // Lower chunks give all perChunk digits, zero-padded; only the last chunk, once a is empty,
    // stops when rem reaches zero, so no leading zeros appear. Digits come least significant
    // first, which is why the sign is pushed last and the string reversed.
    for (int i = 0; i < perChunk && (rem || !a.empty()); ++i) {
      out.push_back(digits[rem % Radix]);
      rem /= Radix;
    }
  }
  if (Neg)
    out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

TBytes TBigInteger::GetBytesOfLength(int32_t Length) const {
  // Length -1 asks for the fewest bytes; otherwise the big-endian bytes are right-aligned and
  // zero-padded. BitCount raises seNegativeUnderflow for a negative value. For 0x0102, bits is 9
  // and n is 2: Length 4 gives {0, 0, 1, 2}, and Length 1 raises seInvalidInputArgs.
  if (Length < 1 && Length != -1)
    RaiseSc(seInvalidInputArgs);
  int32_t bits = BitCount();
  // Zero gives one zero byte for -1, or Length zero bytes.
  if (bits == 0) {
    TBytes z(Length == -1 ? 1 : static_cast<size_t>(Length));
    return z;
  }
  int32_t n = (bits + 7) / 8;
  if (Length == -1)
    Length = n;
  if (Length < n)
    RaiseSc(seInvalidInputArgs);
  TBytes out(static_cast<size_t>(Length));
  for (int32_t i = 0; i < n; ++i)
    out[Length - 1 - i] = static_cast<uint8_t>(Mag[i / 8] >> (8 * (i % 8)));
  return out;
}

TBytes TBigInteger::GetBytesLE() const {
  // Zero gives a single zero byte, and a negative value raises through BitCount.
  int32_t bits = BitCount();
  if (bits == 0)
    return TBytes(1);
  int32_t n = (bits + 7) / 8;
  TBytes out(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(Mag[i / 8] >> (8 * (i % 8)));
  return out;
}

// The value's two's-complement 32-bit limbs, Count of them.
std::vector<uint32_t> TBigInteger::TwosComplement32(size_t Count) const {
  // Limbs past Count are cut off, and the negation runs over exactly Count words, dropping the
  // carry out of the top. For -1 with Count 3, {1, 0, 0} inverts to {FFFFFFFE, FFFFFFFF,
  // FFFFFFFF}, and adding one gives three words of FFFFFFFF.
  std::vector<uint32_t> w(Count, 0);
  for (size_t i = 0; i < Count && i / 2 < Mag.size(); ++i)
    w[i] = static_cast<uint32_t>(Mag[i / 2] >> (32 * (i % 2)));
  if (Neg) {
    uint64_t carry = 1;
    for (auto &x : w) {
      uint64_t t = static_cast<uint64_t>(static_cast<uint32_t>(~x)) + carry;
      x = static_cast<uint32_t>(t);
      carry = t >> 32;
    }
  }
  return w;
}

int32_t TBigInteger::DigitCount() const {
  if (Unset)
    return 0;
  // One word beyond the magnitude leaves room for a sign word. Trace for -1: w is three words of
  // FFFFFFFF, so c drops from 3 to 1. A set zero has words 1 and gives 1; an unset value gives 0.
  size_t words = Mag.size() * 2 + 1;
  std::vector<uint32_t> w = TwosComplement32(words);
  const uint32_t ext = Neg ? 0xFFFFFFFFu : 0;
  size_t c = words;
  // Least count whose higher limbs are all sign extension; a negative value keeps a non-zero top limb.
  while (c > 1 && w[c - 1] == ext && !(Neg && w[c - 2] == 0))
    --c;
  if (!Neg && c == 1 && words == 1)
    return 1;
  return static_cast<int32_t>(c);
}

TLongWordArr TBigInteger::GetDigits() const {
  int32_t c = DigitCount();
  std::vector<uint32_t> w = TwosComplement32(static_cast<size_t>(c));
  return TLongWordArr(std::move(w));
}

int64_t TBigInteger::AsInt64() const {
  // The result is the low 64 bits of the two's complement, so wider values lose their high bits;
  // -5 gives {FFFFFFFB, FFFFFFFF}, which reads back as -5. An unset value has DigitCount 0 and
  // gives 0.
  int32_t c = DigitCount();
  if (c == 0)
    return 0;
  // The two lowest limbs of the two's complement: a value of one limb comes with its sign extension.
  std::vector<uint32_t> w = TwosComplement32(2);
  return static_cast<int64_t>((static_cast<uint64_t>(w[1]) << 32) | w[0]);
}

uint32_t TBigInteger::AsLongWord() const {
  if (Unset)
    return 0;
  // The low 32 bits of the two's complement, so -1 gives 0xFFFFFFFF.
  return TwosComplement32(1)[0];
}

int32_t TBigInteger::BitCount() const {
  // Defined only for non-negative values; GetBytes, GetBytesLE and WriteBytesLE inherit this
  // seNegativeUnderflow.
  if (Neg)
    RaiseSc(seNegativeUnderflow);
  return static_cast<int32_t>(limbs::BitLength(Mag));
}

int TBigInteger::GetBit(uint32_t Index) const {
  // A non-negative value is read from the magnitude, and bits past its last limb read 0. A
  // negative value is read from its two's complement, and bits at or above 32 * DigitCount read 0.
  if (!Neg)
    return Index / 64 < Mag.size() ? static_cast<int>((Mag[Index / 64] >> (Index % 64)) & 1) : 0;
  int32_t c = DigitCount();
  if (Index / 32 >= static_cast<uint32_t>(c))
    return 0;
  return static_cast<int>((TwosComplement32(static_cast<size_t>(c))[Index / 32] >> (Index % 32)) & 1);
}

// --- comparisons ---------------------------------------------------------------------------------

bool TBigInteger::Equals(const TBigInteger &Other) const {
  // Unset takes part here, so an unset value is not equal to a set zero even though Compare gives
  // 0 for the pair.
  return Unset == Other.Unset && Neg == Other.Neg && Mag == Other.Mag;
}

int TBigInteger::Compare(const TBigInteger &Other) const {
  // Because Trim keeps zero non-negative, a differing sign alone decides the order; for equal
  // signs the magnitude order is reversed when both are negative.
  if (Neg != Other.Neg)
    return Neg ? -1 : 1;
  int c = limbs::Compare(Mag, Other.Mag);
  return Neg ? -c : c;
}

// --- arithmetic ----------------------------------------------------------------------------------

TBigInteger TBigInteger::Add(const TBigInteger &Other) const {
  // Equal signs add the magnitudes. Otherwise the smaller magnitude is taken from the larger and
  // the larger's sign is kept: 5 + (-7) gives 7 - 5 = 2 with Other's sign, that is -2.
  if (Neg == Other.Neg)
    return FromLimbs(limbs::Add(Mag, Other.Mag), Neg);
  int c = limbs::Compare(Mag, Other.Mag);
  if (c == 0)
    return FromLimbs({});
  if (c > 0)
    return FromLimbs(Sub(Mag, Other.Mag), Neg);
  return FromLimbs(Sub(Other.Mag, Mag), Other.Neg);
}

TBigInteger TBigInteger::Subtract(const TBigInteger &Other) const {
  return Add(Other.Negate());
}

TBigInteger TBigInteger::Multiply(const TBigInteger &Other) const {
  // The sign is the XOR of the two signs; a zero product ends non-negative through Trim.
  return FromLimbs(Mul(Mag, Other.Mag), Neg != Other.Neg);
}

void TBigInteger::DivideUnsigned(const TBigInteger &A, const TBigInteger &B, TBigInteger &Quotient,
                                 TBigInteger &Remainder) {
  // The signs of A and B are ignored. A zero divisor raises before DivMod runs, and the outputs
  // are replaced by assignment, which drops their caches.
  if (B.Mag.empty())
    RaiseSc(seInvalidInputArgs);
  Limbs q, r;
  DivMod(A.Mag, B.Mag, &q, &r);
  Quotient = FromLimbs(std::move(q));
  Remainder = FromLimbs(std::move(r));
}

TBigInteger TBigInteger::Divide(const TBigInteger &Other) const {
  if (Other.Mag.empty())
    RaiseSc(seInvalidInputArgs);
  Limbs q;
  DivMod(Mag, Other.Mag, &q, nullptr);
  // Magnitudes are divided and the sign applied afterwards, which truncates: -7 / 2 gives
  // magnitude 3 and so -3.
  return FromLimbs(std::move(q), Neg != Other.Neg);
}

TBigInteger TBigInteger::Modulo(const TBigInteger &Other) const {
  if (Other.Mag.empty())
    RaiseSc(seInvalidInputArgs);
  Limbs r;
  DivMod(Mag, Other.Mag, nullptr, &r);
  // The sign of Other is ignored: -7 mod 2 has r = 1, becoming 2 - 1 = 1, and 7 mod -2 is also 1.
  // An exact multiple leaves r empty, so the result is 0.
  if (Neg && !r.empty())
    r = Sub(Other.Mag, r);
  return FromLimbs(std::move(r));
}

TBigInteger TBigInteger::Negate() const {
  // The copy constructor carries only Mag, Neg and Unset, so no cached context comes along. Zero
  // stays non-negative, and clearing Unset makes the negation of an unset value a set zero.
  TBigInteger r = *this;
  r.Unset = false;
  if (!r.Mag.empty())
    r.Neg = !r.Neg;
  return r;
}

TBigInteger TBigInteger::Abs() const {
  TBigInteger r = *this;
  r.Unset = false;
  r.Neg = false;
  return r;
}

TBigInteger TBigInteger::ShiftLeft(int32_t Bits) const {
  // A non-positive count gives an unchanged copy rather than a right shift; FromLimbs makes the
  // copy set.
  if (Bits <= 0)
    return FromLimbs(Mag, Neg);
  return FromLimbs(limbs::ShiftLeft(Mag, static_cast<unsigned>(Bits)), Neg);
}

TBigInteger TBigInteger::ShiftRight(int32_t Bits) const {
  if (Bits <= 0)
    return FromLimbs(Mag, Neg);
  if (!Neg)
    return FromLimbs(limbs::ShiftRight(Mag, static_cast<unsigned>(Bits)));
  // floor(-m / 2^b) = -((m - 1) >> b) - 1
  Limbs m1 = Sub(Mag, {1});
  Limbs s = limbs::ShiftRight(m1, static_cast<unsigned>(Bits));
  return FromLimbs(limbs::Add(s, {1}), true);
}

// --- bitwise -------------------------------------------------------------------------------------

namespace {
template <class Op> Limbs Combine(const Limbs &a, const Limbs &b, Op op) {
  // The shorter operand is padded with zero limbs.
  Limbs r(std::max(a.size(), b.size()));
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = op(i < a.size() ? a[i] : 0, i < b.size() ? b[i] : 0);
  return r;
}
} // namespace

TBigInteger TBigInteger::BitwiseOr(const TBigInteger &Other) const {
  // Signs are dropped, so all three bitwise results are non-negative.
  return FromLimbs(Combine(Mag, Other.Mag, [](uint64_t x, uint64_t y) { return x | y; }));
}
TBigInteger TBigInteger::BitwiseAnd(const TBigInteger &Other) const {
  return FromLimbs(Combine(Mag, Other.Mag, [](uint64_t x, uint64_t y) { return x & y; }));
}
TBigInteger TBigInteger::BitwiseXor(const TBigInteger &Other) const {
  return FromLimbs(Combine(Mag, Other.Mag, [](uint64_t x, uint64_t y) { return x ^ y; }));
}

void TBigInteger::Assign(const TPersistent *Source) {
  // Any other kind of source goes to TPersistent::Assign.
  if (auto *src = dynamic_cast<const TBigInteger *>(Source)) {
    *this = *src;
    return;
  }
  TPersistent::Assign(Source);
}

void TBigInteger::SetZero() {
  // Leaves a set zero, not an unset value; the old limbs are wiped before the vector is cleared.
  Changed();
  Wipe();
  Mag.clear();
  Neg = false;
  Unset = false;
}

void TBigInteger::SetBit(uint32_t Index) {
  Changed();
  // Index 70 selects limb 1, bit 6. The bit set lies in or below the top limb, so no zero top limb
  // can appear; the sign is left as it is.
  if (Mag.size() <= Index / 64)
    Mag.resize(Index / 64 + 1, 0);
  Mag[Index / 64] |= uint64_t(1) << (Index % 64);
  Unset = false;
}

void TBigInteger::XorWith(const TBigInteger &Other) {
  Changed();
  if (Mag.size() < Other.Mag.size())
    Mag.resize(Other.Mag.size(), 0);
  for (size_t i = 0; i < Other.Mag.size(); ++i)
    Mag[i] ^= Other.Mag[i];
  // Top limbs can cancel to zero, so Trim removes them; the sign is kept unless the result is
  // zero.
  Trim();
}

void TBigInteger::ShiftRightOne() {
  Changed();
  // Each limb takes the low bit of the next limb into bit 63. This shifts the magnitude, so -5
  // becomes -2 (toward zero), unlike ShiftRight.
  for (size_t i = 0; i < Mag.size(); ++i)
    Mag[i] = (Mag[i] >> 1) | (i + 1 < Mag.size() ? Mag[i + 1] << 63 : 0);
  Trim();
}

// --- little-endian helpers -----------------------------------------------------------------------

int32_t TBigInteger::WriteBytesLE(const TBigInteger &Value, TBytes &Buffer, int32_t Offset) {
  // The value's fewest big-endian bytes are written reversed: zero writes one byte, and a negative
  // value raises. Room is checked before any byte is written, and the count written is returned.
  TBytes b = Value.GetBytes();
  if (Offset < 0 || static_cast<size_t>(Offset) + b.Length() > Buffer.Length())
    RaiseSc(seInvalidInputArgs);
  for (size_t i = 0; i < b.Length(); ++i)
    Buffer[Offset + i] = b[b.Length() - 1 - i];
  return static_cast<int32_t>(b.Length());
}

void TBigInteger::LittleEndianRangeToBigEndian(TBytes &Result, const TBytes &Data, int32_t Offset,
                                               int32_t Count) {
  // Zero bytes at the high end are dropped but one byte is kept: {0x02, 0x01, 0x00} gives {0x01,
  // 0x02}, {0x00, 0x00} gives {0x00}, and Count 0 gives an empty result.
  if (Offset < 0 || Count < 0 || static_cast<size_t>(Offset) + Count > Data.Length())
    RaiseSc(seInvalidInputArgs);
  while (Count > 1 && Data[Offset + Count - 1] == 0)
    --Count;
  Result = TBytes(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i)
    Result[i] = Data[Offset + Count - 1 - i];
}

void TBigInteger::LittleEndianToBigEndian(TBytes &Result, const TBytes &Data) {
  LittleEndianRangeToBigEndian(Result, Data, 0, static_cast<int32_t>(Data.Length()));
}

} // namespace bigcommerce
