// The element stores of vector values and the half-float conversions.
#include <bit>
#include <cmath>

#include "datamodel/vector.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

// --- half floats ------------------------------------------------------------------------------------------

float HalfToSingle(uint16_t pattern) {
  // The sign moves from bit 15 to bit 31, and the 5-bit exponent and 10-bit fraction are rebased
  // into the single's 8-bit exponent and 23-bit fraction.
  const uint32_t sign = uint32_t(pattern & 0x8000) << 16;
  int32_t exponent = (pattern >> 10) & 0x1F;
  uint32_t fraction = pattern & 0x3FF;
  uint32_t bits;
  // An all-ones exponent is infinity or NaN in both formats; the ten fraction bits move to the top
  // of the 23, so a nonzero fraction stays nonzero.
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000u | (fraction << 13);
  } else if (exponent == 0) {
    if (fraction == 0) {
      bits = sign;
    } else {
      // A subnormal half is a normal single: shift the fraction up to its hidden bit.
      exponent = 1;
      while (!(fraction & 0x400)) {
        fraction <<= 1;
        --exponent;
      }
      // 112 is the difference of the two biases (127 - 15). Pattern 0x0001 needs ten shifts,
      // leaving exponent -9 and biased exponent 103, so the result is 2^-24.
      bits = sign | uint32_t(exponent + 112) << 23 | (fraction & 0x3FF) << 13;
    }
  } else {
    bits = sign | uint32_t(exponent + 112) << 23 | fraction << 13;
  }
  return std::bit_cast<float>(bits);
}

// Rounds to nearest with ties away from zero; magnitudes beyond the half range become infinity and
// those below 2^-25 become zero.
uint16_t SingleToHalf(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  const int32_t biased = int32_t((bits >> 23) & 0xFF);
  uint32_t fraction = bits & 0x7FFFFF;
  if (biased == 0xFF)
    return uint16_t(sign | 0x7C00 | (fraction >> 13));
  if ((bits & 0x7FFFFFFF) == 0)
    return 0;
  int32_t e = biased - 127;
  // Exponents above 15 cannot be held by a half and give infinity.
  if (e >= 16)
    return uint16_t(sign | 0x7C00);
  if (e >= -14) {
    // Half a unit of the last kept place rounds ties away from zero; a carry raises the exponent.
    fraction += 0x1000;
    // Example: 65520.0f has e = 15 and fraction 0x7FF000; adding 0x1000 carries into bit 23, e
    // becomes 16 and the result is infinity.
    if (fraction & 0x800000) {
      fraction = 0;
      if (++e > 15)
        return uint16_t(sign | 0x7C00);
    }
    return uint16_t(sign | uint32_t(e + 15) << 10 | fraction >> 13);
  }
  // Exponents -25 to -15 give a subnormal half: with the hidden bit restored, the significand is
  // shifted so one unit is 2^-24, and the last bit shifted out rounds it. A result of 0x400 lands
  // in the exponent field as the smallest normal half.
  if (e >= -25) {
    const uint32_t significand = fraction | 0x800000;
    const int32_t shift = -1 - e;
    uint32_t half = significand >> shift;
    if ((significand >> (shift - 1)) & 1)
      ++half;
    return uint16_t(sign | half);
  }
  // Magnitudes below 2^-25 round to zero.
  return 0;
}

bool HalfGreater(uint16_t a, uint16_t b) {
  const uint16_t ma = a & 0x7FFF, mb = b & 0x7FFF;
  // Magnitudes above 0x7C00 are NaN patterns.
  if (ma > 0x7C00 || mb > 0x7C00)
    return false;
  if (ma == 0 && mb == 0)
    return false;
  const bool na = a & 0x8000, nb = b & 0x8000;
  if (!na && nb)
    return true;
  if (na && !nb)
    return false;
  // Two negatives order by reversed magnitude; two positives compare as raw patterns, which rise
  // with magnitude.
  return na ? ma < mb : a > b;
}

// --- the store --------------------------------------------------------------------------------------------

void TCRVectorValue::SetCount(int32_t count) {
  if (count == Count)
    return;
  Count = count;
  // A resize can move the buffer, so a pointer from GetItemPtr lasts only until the store next
  // grows.
  Data.resize(size_t(count) * size_t(ElementSize));
}

uint8_t *TCRVectorValue::GetItemPtr(int32_t index) {
  EnsureCount(index);
  return Data.data() + size_t(index) * size_t(ElementSize);
}

// Returns the count after any growth: index 4 on a three-element store grows it to five.
int32_t TCRVectorValue::EnsureCount(int32_t index) {
  if (index >= Count)
    SetCount(index + 1);
  return Count;
}

void TCRVectorValue::SetData(const void *buffer, int32_t size) {
  // The size is checked before the buffer, so a nil buffer with a size not divisible by the
  // element size still throws; a nil buffer otherwise empties the store. Size 6 with two-byte
  // elements gives three elements.
  if (size < 0 || size % ElementSize != 0)
    throw Exception("Invalid bytes number");
  if (!buffer) {
    SetCount(0);
    return;
  }
  SetCount(size / ElementSize);
  if (size > 0)
    std::memcpy(Data.data(), buffer, size_t(size));
}

void TCRVectorValue::CopyTo(TCRVectorValue &dest) {
  const uint8_t *first = GetItemPtr(0);
  // The bytes pass through a temporary copy, so dest may be this same store; DataSize is virtual,
  // so a bit store copies its ByteCount bytes.
  std::vector<uint8_t> bytes(first, first + DataSize());
  dest.SetData(bytes.data(), int32_t(bytes.size()));
}

// Counts decide first; with equal counts each index goes to the first store's CompareItem, which
// casts the second store to its own class, so both must be stores of the same class.
int TCRVectorValue::Compare(TCRVectorValue &a, TCRVectorValue &b) {
  if (a.Count != b.Count)
    return a.Count > b.Count ? 1 : -1;
  for (int32_t i = 0; i < a.Count; ++i)
    if (int r = a.CompareItem(b, i))
      return r;
  return 0;
}

namespace {
// Values whose difference is within the absolute tolerance are equal; because the tolerance is
// fixed, it matters only near zero, and 1000.0 and 1000.0001 still differ.
template <class T> int CompareWithTolerance(T a, T b, T tolerance) {
  const T diff = a - b;
  if (std::fabs(diff) > tolerance)
    return a < b ? -1 : 1;
  return 0;
}

// Uses the owner's Precision and format settings; a store without an owner formats with precision
// 0 and default settings.
std::string FloatText(double value, const TCRVector *owner) {
  static const TFormatSettings plain;
  return FloatToStrFixed(value, owner ? owner->Precision : 0, owner ? owner->GetFormatSettings() : plain);
}

// Surrounding spaces are trimmed, and the error quotes the trimmed text.
double TextFloat(const std::string &text, const TCRVector *owner) {
  static const TFormatSettings plain;
  const std::string s = Trim(text);
  double v = 0;
  if (!TryStrToFloat(s, v, owner ? owner->GetFormatSettings() : plain))
    throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

// The caller must pass a store of class T; the cast is not checked.
template <class T> T &Same(TCRVectorValue &other) {
  return static_cast<T &>(other);
}
} // namespace

std::string TCRHalfVectorValue::GetItemAsString(int32_t index) {
  return FloatText(HalfToSingle(GetItem(index)), Owner);
}
void TCRHalfVectorValue::SetItemAsString(int32_t index, const std::string &text) {
  SetItem(index, SingleToHalf(float(TextFloat(text, Owner))));
}
// A variant is taken as the raw bit pattern (its low 16 bits), not as a number, matching
// GetItemAsVariant; text, in contrast, is parsed as a number and converted.
void TCRHalfVectorValue::SetItemAsVariant(int32_t index, const Variant &value) {
  SetItem(index, uint16_t(value.AsInt64() & 0xFFFF));
}
// Exact comparison through HalfGreater, so a NaN on either side compares equal.
int TCRHalfVectorValue::CompareItem(TCRVectorValue &other, int32_t index) {
  const uint16_t a = GetItem(index), b = Same<TCRHalfVectorValue>(other).GetItem(index);
  return HalfGreater(a, b) ? 1 : HalfGreater(b, a) ? -1 : 0;
}

std::string TCRSingleVectorValue::GetItemAsString(int32_t index) {
  return FloatText(GetItem(index), Owner);
}
void TCRSingleVectorValue::SetItemAsString(int32_t index, const std::string &text) {
  SetItem(index, float(TextFloat(text, Owner)));
}
int TCRSingleVectorValue::CompareItem(TCRVectorValue &other, int32_t index) {
  return CompareWithTolerance<float>(GetItem(index), Same<TCRSingleVectorValue>(other).GetItem(index),
                                     1.19e-7f);
}

std::string TCRDoubleVectorValue::GetItemAsString(int32_t index) {
  return FloatText(GetItem(index), Owner);
}
void TCRDoubleVectorValue::SetItemAsString(int32_t index, const std::string &text) {
  SetItem(index, TextFloat(text, Owner));
}
int TCRDoubleVectorValue::CompareItem(TCRVectorValue &other, int32_t index) {
  return CompareWithTolerance<double>(GetItem(index), Same<TCRDoubleVectorValue>(other).GetItem(index),
                                      2.22e-16);
}

void TCRShortIntVectorValue::SetItemAsString(int32_t index, const std::string &text) {
  // Only the low byte of the integer is kept: "200" becomes 0xC8 and reads back as -56.
  SetItem(index, int8_t(StrToInt(text) & 0xFF));
}
int TCRShortIntVectorValue::CompareItem(TCRVectorValue &other, int32_t index) {
  const int8_t a = GetItem(index), b = Same<TCRShortIntVectorValue>(other).GetItem(index);
  return a < b ? -1 : a > b ? 1 : 0;
}

void TCRByteVectorValue::SetItemAsString(int32_t index, const std::string &text) {
  // Out-of-range text wraps: "300" stores 44.
  SetItem(index, uint8_t(StrToInt(text) & 0xFF));
}
int TCRByteVectorValue::CompareItem(TCRVectorValue &other, int32_t index) {
  const uint8_t a = GetItem(index), b = Same<TCRByteVectorValue>(other).GetItem(index);
  return a < b ? -1 : a > b ? 1 : 0;
}

// --- bits -------------------------------------------------------------------------------------------------

void TCRBitVectorValue::SetCount(int32_t count) {
  // Unlike the base store, there is no early return for an unchanged count; a count not divisible
  // by 8 throws before anything changes.
  if (count % 8 != 0)
    throw Exception("Dimension mismatch. The value must be a multiple of 8.");
  Count = count;
  ByteCount = count / 8;
  Data.resize(size_t(ByteCount));
}

// Example: index 13 on an eight-bit store grows it to 16 bits and returns the second byte.
uint8_t *TCRBitVectorValue::GetItemPtr(int32_t index) {
  // The byte that holds bit index; the store grows by whole bytes.
  if (index >= Count)
    SetCount((index / 8 + 1) * 8);
  return Data.data() + index / 8;
}

void TCRBitVectorValue::SetData(const void *buffer, int32_t size) {
  // Size counts bytes here, not elements: three bytes make a 24-bit vector, and nil or a
  // non-positive size empties it.
  if (!buffer || size <= 0) {
    SetCount(0);
    return;
  }
  SetCount(size * 8);
  std::memcpy(Data.data(), buffer, size_t(ByteCount));
}

bool TCRBitVectorValue::GetItem(int32_t index) {
  return (*GetItemPtr(index) >> (index % 8)) & 1;
}

void TCRBitVectorValue::SetItem(int32_t index, bool value) {
  // The byte is changed in place, so the other seven bits in it are kept.
  uint8_t &byte = *GetItemPtr(index);
  const uint8_t mask = uint8_t(1u << (index % 8));
  byte = value ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

void TCRBitVectorValue::GetAsArray(TByteVectorArray &arr) {
  arr.resize(size_t(Count));
  for (int32_t i = 0; i < Count; ++i)
    arr[size_t(i)] = GetItem(i) ? 1 : 0;
}

void TCRBitVectorValue::SetAsArray(const TByteVectorArray &arr) {
  // A size not divisible by 8 throws from SetCount; the bytes are zeroed because SetCount keeps
  // old bits, and then each nonzero entry sets its bit.
  SetCount(int32_t(arr.size()));
  std::fill(Data.begin(), Data.end(), 0);
  for (size_t i = 0; i < arr.size(); ++i)
    if (arr[i])
      SetItem(int32_t(i), true);
}

void TCRBitVectorValue::SetItemAsString(int32_t index, const std::string &text) {
  // Only text whose integer has a low byte of 1 sets the bit: "257" sets it and "2" clears it.
  SetItem(index, (StrToInt(text) & 0xFF) == 1);
}

void TCRBitVectorValue::Swap(int32_t i, int32_t j) {
  const bool a = GetItem(i), b = GetItem(j);
  SetItem(i, b);
  SetItem(j, a);
}

// The index is ignored: the whole stores are compared byte by byte from the first, so Compare
// settles at index 0, and within a byte the higher-numbered bits weigh more.
int TCRBitVectorValue::CompareItem(TCRVectorValue &other, int32_t) {
  auto &o = Same<TCRBitVectorValue>(other);
  const int32_t n = std::min(ByteCount, o.ByteCount);
  for (int32_t i = 0; i < n; ++i)
    if (Data[size_t(i)] != o.Data[size_t(i)])
      return Data[size_t(i)] < o.Data[size_t(i)] ? -1 : 1;
  return 0;
}

} // namespace bigcommerce
