// Variant arrays, comparison and arithmetic.
#include <cmath>
#include <cstring>

#include "rtl/strings.h"
#include "rtl/variant.h"

namespace bigcommerce {

namespace {

// Bytes per element for the types that Lock() hands out as raw storage; 0 sends every other type
// (strings, varVariant, interfaces, custom kinds) to a vector of Variant elements. Booleans take 2
// bytes because Put stores them as a 16-bit -1 or 0.
size_t FixedElementSize(TVarType t) {
  switch (t) {
  case varShortInt:
  case varByte:
    return 1;
  case varSmallint:
  case varWord:
  case varBoolean:
    return 2;
  case varInteger:
  case varLongWord:
  case varSingle:
    return 4;
  case varDouble:
  case varDate:
  case varCurrency:
  case varInt64:
  case varUInt64:
    return 8;
  default:
    return 0;  // stored as Variant elements
  }
}

// Raised for a wrong number of indices, an index outside its dimension, a negative element count
// and a resize of an array that is not one-dimensional.
[[noreturn]] void BadIndex() { throw EVariantBadIndexError("Variant or safe array index out of bounds"); }
[[noreturn]] void ArrayLocked() { throw EVariantArrayLockedError("Variant or safe array is locked"); }

enum class NumClass { Int, Currency, Date, Float };

bool IsStrType(TVarType t) { return t == varString || t == varOleStr || t == varUString; }

// Picks the arithmetic path of an operand. Strings count as Float, so a string mixed with a number
// is converted through AsExtended. Every type not listed, including Empty, Boolean, Int64 and
// UInt64, counts as Int.
NumClass ClassOf(TVarType t) {
  switch (t) {
  case varSingle:
  case varDouble:
  case varString:
  case varOleStr:
  case varUString:
    return NumClass::Float;
  case varCurrency:
    return NumClass::Currency;
  case varDate:
    return NumClass::Date;
  default:
    return NumClass::Int;
  }
}

// Integer results are narrowed back to a 32-bit Integer only when both operands are of these
// types. Empty is included, so Empty + Integer stays an Integer, while Int64 or UInt64 on either
// side keeps the result 64-bit.
bool IsSmallInt(TVarType t) {
  return t == varSmallint || t == varInteger || t == varShortInt || t == varByte || t == varWord ||
         t == varBoolean || t == varEmpty;
}

// 128 bits hold both the signed and the unsigned 64-bit range, so UInt64 18446744073709551615
// compares greater than Int64 -1 instead of wrapping to -1.
__int128 WideInt(const Variant &v) {
  return v.VType() == varUInt64 ? static_cast<__int128>(v.AsUInt64()) : static_cast<__int128>(v.AsInt64());
}

// A NaN on either side gives vrNotEqual, so both operator== and operator< are false for it.
TVariantRelationship Relate(long double a, long double b) {
  if (std::isnan(a) || std::isnan(b)) return vrNotEqual;
  return a < b ? vrLessThan : (a > b ? vrGreaterThan : vrEqual);
}

// The left operand's custom kind takes priority; the right one's is used only when the left is
// standard.
const TCustomVariantType *CustomOf(const Variant &a, const Variant &b) {
  if (a.IsCustom()) return FindCustomVariantType(a.VType());
  if (b.IsCustom()) return FindCustomVariantType(b.VType());
  return nullptr;
}

} // namespace

// --- arrays ---------------------------------------------------------------------------------------
TVarArray::TVarArray(TVarType elementType, std::vector<TVarArrayBound> bounds)
    : elementType_(elementType), bounds_(std::move(bounds)) {
  // Product of the element counts. Two dimensions of 3 and 4 give 12; a dimension with 0 elements
  // gives 0, and no dimensions gives 0.
  count_ = bounds_.empty() ? 0 : 1;
  for (auto &b : bounds_) {
    if (b.ElementCount < 0) BadIndex();
    count_ *= static_cast<size_t>(b.ElementCount);
  }
  elemSize_ = FixedElementSize(elementType);
  // Fixed-size elements start as zero bytes, Variant elements as Empty.
  if (elemSize_) raw_.assign(count_ * elemSize_, 0);
  else items_.resize(count_);
}

void *TVarArray::Data() { return elemSize_ ? static_cast<void *>(raw_.data()) : static_cast<void *>(items_.data()); }
// Locks nest: each Lock needs its own Unlock before Redim is allowed. Get and Put do not look at
// the count.
void *TVarArray::Lock() {
  ++locks_;
  return Data();
}
// Extra unlocks are ignored, so the count never goes below zero.
void TVarArray::Unlock() {
  if (locks_ > 0) --locks_;
}

// Row-major offset with the last index varying fastest. For dimensions (count 3, low 1) and (count
// 4, low 0), indices {2, 3} give relative 1 and 3, so 0*3+1 = 1, then 1*4+3 = 7. The subtraction
// is done in 64 bits so extreme indices cannot wrap.
size_t TVarArray::Offset(std::initializer_list<int32_t> indices) const {
  if (indices.size() != bounds_.size()) BadIndex();
  size_t off = 0, i = 0;
  for (int32_t idx : indices) {
    const auto &b = bounds_[i++];
    int64_t rel = int64_t(idx) - b.LowBound;
    if (rel < 0 || rel >= b.ElementCount) BadIndex();
    off = off * static_cast<size_t>(b.ElementCount) + static_cast<size_t>(rel);
  }
  return off;
}

// Variant elements are returned as copies; fixed elements are decoded from their bytes with
// memcpy, which avoids unaligned reads.
Variant TVarArray::Get(std::initializer_list<int32_t> indices) const {
  size_t off = Offset(indices);
  if (!elemSize_) return items_[off];
  const uint8_t *p = raw_.data() + off * elemSize_;
  auto read = [p](auto x) {
    std::memcpy(&x, p, sizeof x);
    return x;
  };
  switch (elementType_) {
  case varShortInt:
    return Variant(read(int8_t()));
  case varByte:
    return Variant(read(uint8_t()));
  case varSmallint:
    return Variant(read(int16_t()));
  case varWord:
    return Variant(read(uint16_t()));
  case varBoolean:
    // Put writes true as -1, but any nonzero value reads back as true.
    return Variant(read(int16_t()) != 0);
  case varInteger:
    return Variant(read(int32_t()));
  case varLongWord:
    return Variant(read(uint32_t()));
  case varSingle:
    return Variant(read(float()));
  case varDouble:
    return Variant(read(double()));
  case varDate:
    return Variant::FromDate(read(double()));
  case varCurrency:
    return Variant(Currency::FromRaw(read(int64_t())));
  case varInt64:
    return Variant(read(int64_t()));
  default:
    // Only varUInt64 reaches this branch, since every other 8-byte type has its own case.
    return Variant(read(uint64_t()));
  }
}

void TVarArray::Put(std::initializer_list<int32_t> indices, const Variant &value) {
  size_t off = Offset(indices);
  if (!elemSize_) {
    // varVariant arrays keep the dereferenced value, so an element never points at storage owned
    // elsewhere. Other Variant-stored types are converted with AsType before the assignment, so a
    // failed conversion leaves the element unchanged.
    items_[off] = elementType_ == varVariant ? value.Deref() : value.AsType(elementType_);
    return;
  }
  uint8_t *p = raw_.data() + off * elemSize_;
  auto put = [p](auto x) { std::memcpy(p, &x, sizeof x); };
  switch (elementType_) {
  case varShortInt:
  case varByte:
  case varSmallint:
  case varWord:
  case varInteger:
  case varLongWord: {
    // AsInteger gives a 32-bit value that is sign-extended and then cut to the element's size
    // without a range check. For example, 300 put into a byte array stores 44, and -1 into a word
    // array stores 0xFFFF.
    int64_t x = value.AsInteger();
    std::memcpy(p, &x, elemSize_);  // little-endian: the low bytes
    break;
  }
  case varBoolean:
    put(int16_t(value.AsBoolean() ? -1 : 0));
    break;
  case varSingle:
    put(static_cast<float>(value.AsDouble()));
    break;
  case varDouble:
    put(value.AsDouble());
    break;
  case varDate:
    put(value.AsDateTime());
    break;
  case varCurrency:
    // Stores the currency's raw scaled integer; Get rebuilds it with Currency::FromRaw.
    put(value.AsCurrency().Value);
    break;
  case varInt64:
    put(value.AsInt64());
    break;
  default:
    put(value.AsUInt64());
    break;
  }
}

// A locked array is refused because resizing may move the storage that Lock returned. The low
// bound is kept. Growing adds zeroed or Empty elements and shrinking drops the last ones. With low
// bound 1, highBound 0 gives an empty array and -1 raises.
void TVarArray::Redim(int32_t highBound) {
  if (locks_) ArrayLocked();
  if (bounds_.size() != 1) BadIndex();  // only one-dimensional arrays change size
  int64_t n = int64_t(highBound) - bounds_[0].LowBound + 1;
  if (n < 0) BadIndex();
  bounds_[0].ElementCount = static_cast<int32_t>(n);
  count_ = static_cast<size_t>(n);
  if (elemSize_) raw_.resize(count_ * elemSize_, 0);
  else items_.resize(count_);
}

// Bounds come in low, high pairs, so {1,5, 0,2} gives dimensions (count 5, low 1) and (count 3,
// low 0). A high bound of low-1 makes an empty dimension. The type word is the element type with
// varArray added.
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType) {
  if (bounds.size() == 0 || bounds.size() % 2) BadIndex();
  std::vector<TVarArrayBound> b;
  for (auto it = bounds.begin(); it != bounds.end(); it += 2) {
    int64_t n = int64_t(it[1]) - it[0] + 1;
    if (n < 0) BadIndex();
    b.push_back(TVarArrayBound{static_cast<int32_t>(n), it[0]});
  }
  Variant v;
  v.array_ = std::make_unique<TVarArray>(elementType, std::move(b));
  v.vtype_ = varArray | elementType;
  return v;
}

// Zero-based varVariant array. An empty list gives bounds {0,-1}, which is an empty array. Put
// dereferences each value it stores.
Variant VarArrayOf(std::initializer_list<Variant> values) {
  Variant v = VarArrayCreate({0, static_cast<int32_t>(values.size()) - 1}, varVariant);
  int32_t i = 0;
  for (const auto &x : values) v.VArray()->Put({i++}, x);
  return v;
}

namespace {
// A value that is not an array raises EVariantInvalidArgError, not the index error.
TVarArray &ArrayOf(const Variant &v) {
  TVarArray *a = v.VArray();
  if (!a) throw EVariantInvalidArgError("Invalid argument");
  return *a;
}
} // namespace

bool VarIsArray(const Variant &v) { return v.VArray() != nullptr; }
int VarArrayDimCount(const Variant &v) { return v.VArray() ? v.VArray()->DimCount() : 0; }
int32_t VarArrayLowBound(const Variant &v, int dim) {
  auto &a = ArrayOf(v);
  if (dim < 1 || dim > a.DimCount()) BadIndex();
  return a.Bound(dim - 1).LowBound;
}
int32_t VarArrayHighBound(const Variant &v, int dim) {
  auto &a = ArrayOf(v);
  if (dim < 1 || dim > a.DimCount()) BadIndex();
  // High bound = low + count - 1, so low 1 with 5 elements gives 5, and an empty dimension gives
  // low-1.
  return a.Bound(dim - 1).LowBound + a.Bound(dim - 1).ElementCount - 1;
}
void *VarArrayLock(const Variant &v) { return ArrayOf(v).Lock(); }
void VarArrayUnlock(const Variant &v) { ArrayOf(v).Unlock(); }
Variant VarArrayGet(const Variant &v, std::initializer_list<int32_t> indices) { return ArrayOf(v).Get(indices); }
void VarArrayPut(Variant &v, std::initializer_list<int32_t> indices, const Variant &value) {
  ArrayOf(v).Put(indices, value);
}

void VarArrayRedim(Variant &v, int32_t highBound) { ArrayOf(v).Redim(highBound); }

// With n = 0 the bounds are {0,-1}, and the copy is skipped, so data is not read.
Variant BytesToVariant(const uint8_t *data, size_t n) {
  Variant v = VarArrayCreate({0, static_cast<int32_t>(n) - 1}, varByte);
  if (n) std::memcpy(v.VArray()->Data(), data, n);
  return v;
}
// Only one-dimensional byte arrays are accepted; anything else raises a cast error naming the
// source type and varArray|varByte.
std::vector<uint8_t> VariantToBytes(const Variant &v) {
  TVarArray *a = v.VArray();
  if (!a || a->ElementType() != varByte || a->DimCount() != 1) VarCastError(v.VType(), varArray | varByte);
  auto *p = static_cast<const uint8_t *>(a->Data());
  return std::vector<uint8_t>(p, p + a->ElementCount());
}

// --- comparison -----------------------------------------------------------------------------------
TVariantRelationship VarCompareValue(const Variant &left, const Variant &right) {
  // Operands are dereferenced first, and a custom kind on either side decides the result before
  // any standard rule is applied.
  Variant a = left.Deref(), b = right.Deref();
  if (auto *k = CustomOf(a, b)) return k->Compare(a, b);
  TVarType ta = a.VType(), tb = b.VType();
  if (ta == varNull || tb == varNull) {  // Null sorts before every value and equals only Null
    if (ta == tb) return vrEqual;
    return ta == varNull ? vrLessThan : vrGreaterThan;
  }
  // The string comparison is used when each side is a string or Empty, but not when both are
  // Empty, so Empty compares as an empty string against "". A string against a number falls
  // through to the final numeric comparison.
  if ((IsStrType(ta) || ta == varEmpty) && (IsStrType(tb) || tb == varEmpty) && !(ta == varEmpty && tb == varEmpty)) {
    // If either side is a wide string, both are compared as UTF-16; only two varString values use
    // CompareStr on UTF-8.
    if (ta == varOleStr || ta == varUString || tb == varOleStr || tb == varUString) {
      int c = CompareOrdinal(a.AsUString(), b.AsUString());
      return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
    }
    int c = CompareStr(a.AsString(), b.AsString());
    return c < 0 ? vrLessThan : (c > 0 ? vrGreaterThan : vrEqual);
  }
  // Any by-reference value that Deref left in place, arrays and interfaces cannot be ordered, so
  // they raise here.
  if (a.IsArray() || b.IsArray() || (a.IsByRef() && !a.IsArray()) || (b.IsByRef() && !b.IsArray()) ||
      ta == varUnknown || tb == varUnknown)
    VarInvalidOp();
  // Two Int-class values, including Boolean, Empty and the 64-bit kinds, are compared exactly in
  // 128 bits rather than through floating point.
  if (ClassOf(ta) == NumClass::Int && ClassOf(tb) == NumClass::Int) {
    __int128 x = WideInt(a), y = WideInt(b);
    return x < y ? vrLessThan : (x > y ? vrGreaterThan : vrEqual);
  }
  // Two currencies compare their scaled integers; a currency mixed with another type uses the
  // extended comparison below.
  if (ta == varCurrency && tb == varCurrency) {
    int64_t x = a.AsCurrency().Value, y = b.AsCurrency().Value;
    return x < y ? vrLessThan : (x > y ? vrGreaterThan : vrEqual);
  }
  return Relate(a.AsExtended(), b.AsExtended());
}

// Turns the variant errors that VarCompareValue raises (arrays, interfaces, failed conversions)
// into false, and vrNotEqual also gives false. operator== lets those errors propagate.
bool VarSameValue(const Variant &a, const Variant &b) {
  try {
    return VarCompareValue(a, b) == vrEqual;
  } catch (const EVariantError &) {
    return false;
  }
}
bool operator==(const Variant &a, const Variant &b) { return VarCompareValue(a, b) == vrEqual; }
bool operator<(const Variant &a, const Variant &b) { return VarCompareValue(a, b) == vrLessThan; }

// --- arithmetic -----------------------------------------------------------------------------------
Variant VarBinaryOp(const Variant &left, const Variant &right, TVarOp op) {
  Variant a = left.Deref(), b = right.Deref();
  if (auto *k = CustomOf(a, b)) return k->BinaryOp(a, b, op);
  TVarType ta = a.VType(), tb = b.VType();
  // Null wins over every other check, so Null + 1 and Null + an array both give Null.
  if (ta == varNull || tb == varNull) return Variant::Null();
  if (a.IsArray() || b.IsArray() || a.IsByRef() || b.IsByRef() || ta == varUnknown || tb == varUnknown ||
      ta == varDispatch || tb == varDispatch)
    VarInvalidOp();
  // Only string + string concatenates. When both sides are varString the result stays UTF-8;
  // otherwise it is UTF-16. String with a number goes the numeric way, because strings count as
  // Float.
  if (op == TVarOp::Add && IsStrType(ta) && IsStrType(tb)) {
    if (ta == varString && tb == varString) return Variant(a.AsString() + b.AsString());
    return Variant(a.AsUString() + b.AsUString());
  }
  // Both operands are converted to Int64 first. C++ division truncates toward zero, so -7 div 2 is
  // -3 and -7 mod 2 is -1. The result is narrowed to a 32-bit Integer under the same small-type
  // rule as the other integer operations.
  if (op == TVarOp::IntDivide || op == TVarOp::Modulus) {
    int64_t x = a.AsInt64(), y = b.AsInt64();
    if (y == 0) throw EDivByZero("Division by zero");
    if (x == INT64_MIN && y == -1)  // the quotient does not fit: it widens to a double
      return op == TVarOp::Modulus ? Variant(int64_t(0)) : Variant(9223372036854775808.0);
    int64_t r = op == TVarOp::IntDivide ? x / y : x % y;
    if (IsSmallInt(ta) && IsSmallInt(tb) && r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
    return Variant(r);
  }
  NumClass ca = ClassOf(ta), cb = ClassOf(tb);
  // Divide always works in long double. So does any operation with a Float-class operand (single,
  // double or string), and the result is a double.
  if (op == TVarOp::Divide || ca == NumClass::Float || cb == NumClass::Float) {
    long double x = a.AsExtended(), y = b.AsExtended(), r = 0;
    switch (op) {
    case TVarOp::Add:
      r = x + y;
      break;
    case TVarOp::Subtract:
      r = x - y;
      break;
    case TVarOp::Multiply:
      r = x * y;
      break;
    default:
      r = x / y;  // x/0 gives an infinity or NaN: floating-point exceptions are masked
      break;
    }
    // Currency divided by an Int-class or Date-class value stays Currency: Currency 10 / Integer 4
    // gives Currency 2.5. Currency / Currency and Integer / Currency give a double.
    if (op == TVarOp::Divide && ca == NumClass::Currency && cb != NumClass::Currency && cb != NumClass::Float)
      return Variant(FloatToCurr(r));
    return Variant(static_cast<double>(r));
  }
  // Currency with an Int-class or Date-class operand. A non-currency operand is turned into
  // currency units with AsInt64 * 10000, so Currency 1.5 (15000) + Integer 2 (20000) = 35000,
  // which is 3.5. The 128-bit sum is range-checked before it is narrowed.
  if (ca == NumClass::Currency || cb == NumClass::Currency) {
    __int128 x = ca == NumClass::Currency ? a.AsCurrency().Value : __int128(a.AsInt64()) * 10000;
    __int128 y = cb == NumClass::Currency ? b.AsCurrency().Value : __int128(b.AsInt64()) * 10000;
    __int128 r;
    switch (op) {
    case TVarOp::Add:
      r = x + y;
      break;
    case TVarOp::Subtract:
      r = x - y;
      break;
    default: {
      // x*y/10000 is the product in raw units, and the second /10000 turns it into a currency
      // amount for FloatToCurr: 15000*20000/10000 = 30000, giving 3.0. This path skips the
      // overflow check below.
      long double p = static_cast<long double>(x) * static_cast<long double>(y) / 10000.0L;
      return Variant(FloatToCurr(p / 10000.0L));
    }
    }
    if (r > INT64_MAX || r < INT64_MIN) throw EVariantOverflowError("Arithmetic overflow");
    return Variant(Currency::FromRaw(static_cast<int64_t>(r)));
  }
  // Date with an Int-class value, or two dates. Add and Subtract give a Date, so Date 45000.5 + 1
  // gives Date 45001.5, while Multiply gives a plain double.
  if (ca == NumClass::Date || cb == NumClass::Date) {
    long double x = a.AsExtended(), y = b.AsExtended();
    long double r = op == TVarOp::Add ? x + y : op == TVarOp::Subtract ? x - y : x * y;
    if (op == TVarOp::Multiply) return Variant(static_cast<double>(r));
    return Variant::FromDate(static_cast<double>(r));
  }
  // Integer path in 128 bits, so a 64-bit overflow is visible before the result type is picked.
  __int128 x = WideInt(a), y = WideInt(b), r;
  switch (op) {
  case TVarOp::Add:
    r = x + y;
    break;
  case TVarOp::Subtract:
    r = x - y;
    break;
  default:
    r = x * y;
    break;
  }
  // The result is the narrowest fit. Integer 2147483647 + 1 becomes Int64 2147483648. A value
  // above INT64_MAX stays UInt64 only if an operand was UInt64; Int64 INT64_MAX + 1 becomes a
  // double.
  if (IsSmallInt(ta) && IsSmallInt(tb) && r >= INT32_MIN && r <= INT32_MAX) return Variant(static_cast<int32_t>(r));
  if (r >= INT64_MIN && r <= INT64_MAX) return Variant(static_cast<int64_t>(r));
  if (r >= 0 && r <= __int128(UINT64_MAX) && (ta == varUInt64 || tb == varUInt64))
    return Variant(static_cast<uint64_t>(r));
  return Variant(static_cast<double>(r));  // beyond 64 bits the result widens to a double
}

Variant operator+(const Variant &a, const Variant &b) { return VarBinaryOp(a, b, TVarOp::Add); }
Variant operator-(const Variant &a, const Variant &b) { return VarBinaryOp(a, b, TVarOp::Subtract); }
Variant operator*(const Variant &a, const Variant &b) { return VarBinaryOp(a, b, TVarOp::Multiply); }
Variant operator/(const Variant &a, const Variant &b) { return VarBinaryOp(a, b, TVarOp::Divide); }

} // namespace bigcommerce
