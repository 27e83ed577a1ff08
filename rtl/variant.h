// Variant: a tagged value with the platform's type words, conversions, comparison and arithmetic,
// variant arrays, by-reference forms and a registry of custom kinds that other components add.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "rtl/bcd.h"
#include "rtl/datetime.h"
#include "rtl/exceptions.h"
#include "rtl/interfaces.h"

namespace bigcommerce {

BC_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
BC_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError)
BC_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)
BC_DECLARE_EXCEPTION(EVariantArrayLockedError, EVariantError)
BC_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)
BC_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError)

using TVarType = uint16_t;
enum : TVarType {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,
  varDecimal = 0x000E,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varUInt64 = 0x0015,
  varFirstCustom = 0x010F,
  varString = 0x0100,
  varAny = 0x0101,
  varUString = 0x0102,
  varTypeMask = 0x0FFF,
  varArray = 0x2000,
  varByRef = 0x4000,
};

// Safe-array status codes reported by array access.
constexpr uint32_t VAR_BADINDEX = 0x8002000B;
constexpr uint32_t VAR_ARRAYISLOCKED = 0x8002000D;

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };
enum class TVarOp { Add, Subtract, Multiply, Divide, IntDivide, Modulus, CompareEq };

class Variant;
class TVarArray;

// Payload of a custom kind; the kind's type object knows how to interpret it.
class TCustomVariantData {
public:
  virtual ~TCustomVariantData() = default;
  virtual std::unique_ptr<TCustomVariantData> Clone() const = 0;
};

// A custom kind. Construction registers the kind under the next free type word (from 0x010F);
// destruction unregisters it. Components create their kinds in the ordered start-up.
class TCustomVariantType {
public:
  explicit TCustomVariantType(std::string name);
  virtual ~TCustomVariantType();
  TCustomVariantType(const TCustomVariantType &) = delete;
  TCustomVariantType &operator=(const TCustomVariantType &) = delete;

  TVarType VarType() const { return varType_; }
  const std::string &Name() const { return name_; }
  // Converts a value of this kind to a standard type; the default raises "Invalid variant type cast".
  virtual Variant CastTo(const Variant &source, TVarType varType) const;
  // Converts a standard value into this kind; the default raises "Invalid variant type cast".
  virtual Variant CastFrom(const Variant &source) const;
  // Compares two values where at least one is of this kind; the default raises.
  virtual TVariantRelationship Compare(const Variant &left, const Variant &right) const;
  // Arithmetic; the default raises "Invalid variant operation".
  virtual Variant BinaryOp(const Variant &left, const Variant &right, TVarOp op) const;

private:
  std::string name_;
  TVarType varType_;
};

TCustomVariantType *FindCustomVariantType(TVarType varType);
TCustomVariantType *FindCustomVariantType(const std::string &name);

class Variant {
public:
  Variant() = default;
  Variant(const Variant &o);
  Variant(Variant &&o) noexcept;
  Variant &operator=(const Variant &o);
  Variant &operator=(Variant &&o) noexcept;
  ~Variant();

  Variant(bool v);
  Variant(int8_t v);
  Variant(uint8_t v);
  Variant(int16_t v);
  Variant(uint16_t v);
  Variant(int32_t v);
  Variant(uint32_t v);
  Variant(int64_t v);
  Variant(uint64_t v);
  Variant(long long v) : Variant(static_cast<int64_t>(v)) {}
  Variant(unsigned long long v) : Variant(static_cast<uint64_t>(v)) {}
  Variant(float v);
  Variant(double v);
  Variant(Currency v);
  Variant(const char *s);           // varString (UTF-8)
  Variant(const std::string &s);    // varString (UTF-8)
  Variant(const char16_t *s);       // varUString
  Variant(const std::u16string &s); // varUString
  Variant(const TInterfacePtr<IInterface> &intf);  // varUnknown

  static Variant Null();
  static Variant FromDate(TDateTime d);
  static Variant FromOleStr(const std::u16string &s);
  static Variant FromInt(int64_t v, TVarType varType);  // a sized integer kind
  // A by-reference value: `varType` includes varByRef; p points at storage owned elsewhere
  // (an object pointer for exactly varByRef, a Variant for varByRef|varVariant).
  static Variant ByRef(TVarType varType, void *p);
  static Variant Custom(const TCustomVariantType &kind, std::unique_ptr<TCustomVariantData> data);

  TVarType VType() const { return vtype_; }
  bool IsEmpty() const { return vtype_ == varEmpty; }
  bool IsNull() const { return vtype_ == varNull; }
  bool IsArray() const { return (vtype_ & varArray) != 0; }
  bool IsByRef() const { return (vtype_ & varByRef) != 0; }
  bool IsCustom() const;
  void Clear();

  // The value behind a by-reference variant of a standard type (itself when not by reference).
  Variant Deref() const;

  // Conversions. Failures raise EVariantTypeCastError, overflows EVariantOverflowError.
  int32_t AsInteger() const;   // floats round half to even; 64-bit values are cut to 32 bits
  int64_t AsInt64() const;
  uint64_t AsUInt64() const;   // wraps
  double AsDouble() const;
  long double AsExtended() const;
  Currency AsCurrency() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;      // UTF-8
  std::u16string AsUString() const;  // UTF-16
  TBcd AsBcd() const;
  // Converts to the given standard type (or custom kind) like the platform's VarAsType.
  Variant AsType(TVarType varType) const;

  // Raw access for kinds that carry pointers or payloads.
  void *VPointer() const { return vtype_ & varByRef ? v_.p : nullptr; }
  TInterfacePtr<IInterface> VUnknown() const;
  const TCustomVariantData *VCustom() const { return custom_.get(); }
  TCustomVariantData *VCustom() { return custom_.get(); }
  TVarArray *VArray() const;

private:
  friend Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType);
  friend class TVarArray;
  void CopyFrom(const Variant &o);

  TVarType vtype_ = varEmpty;
  union {
    int64_t i;
    uint64_t u;
    double d;
    float f;
    bool b;
    void *p;
  } v_{};
  std::string s_;
  std::u16string w_;
  std::unique_ptr<TVarArray> array_;
  std::unique_ptr<TCustomVariantData> custom_;
  TInterfacePtr<IInterface> intf_;
};

// Variant array: element type, bounds per dimension and the elements. Byte-sized and other fixed
// elements are stored contiguously so Lock() gives their raw data.
struct TVarArrayBound {
  int32_t ElementCount;
  int32_t LowBound;
};

class TVarArray {
public:
  TVarArray(TVarType elementType, std::vector<TVarArrayBound> bounds);
  // A copy has the same elements and is not locked.
  TVarArray(const TVarArray &o)
      : elementType_(o.elementType_), bounds_(o.bounds_), count_(o.count_), elemSize_(o.elemSize_), raw_(o.raw_),
        items_(o.items_) {}
  TVarArray &operator=(const TVarArray &) = delete;
  TVarType ElementType() const { return elementType_; }
  int DimCount() const { return static_cast<int>(bounds_.size()); }
  const TVarArrayBound &Bound(int dim) const { return bounds_.at(static_cast<size_t>(dim)); }
  size_t ElementCount() const { return count_; }
  size_t ElementSize() const { return elemSize_; }
  // Raw element storage (fixed-size element types) or the Variant elements (varVariant and strings).
  void *Data();
  void *Lock();
  void Unlock();
  Variant Get(std::initializer_list<int32_t> indices) const;
  void Put(std::initializer_list<int32_t> indices, const Variant &value);
  // Changes the element count of a one-dimensional array, keeping the elements (raises when locked).
  void Redim(int32_t highBound);

private:
  size_t Offset(std::initializer_list<int32_t> indices) const;
  TVarType elementType_;
  std::vector<TVarArrayBound> bounds_;
  size_t count_ = 0, elemSize_ = 0;
  std::vector<uint8_t> raw_;
  std::vector<Variant> items_;
  int locks_ = 0;
};

// bounds: low, high pairs per dimension.
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType);
Variant VarArrayOf(std::initializer_list<Variant> values);
bool VarIsArray(const Variant &v);
int VarArrayDimCount(const Variant &v);
int32_t VarArrayLowBound(const Variant &v, int dim);   // dim from 1
int32_t VarArrayHighBound(const Variant &v, int dim);  // dim from 1
void *VarArrayLock(const Variant &v);
void VarArrayUnlock(const Variant &v);
Variant VarArrayGet(const Variant &v, std::initializer_list<int32_t> indices);
void VarArrayPut(Variant &v, std::initializer_list<int32_t> indices, const Variant &value);
// Changes the high bound of a one-dimensional array, keeping its elements.
void VarArrayRedim(Variant &v, int32_t highBound);
// A byte array variant (varArray|varByte) holding the bytes, and back.
Variant BytesToVariant(const uint8_t *data, size_t n);
std::vector<uint8_t> VariantToBytes(const Variant &v);

// Type names as the platform writes them in messages ("Integer", "OleStr", "Array Byte").
std::string VarTypeAsText(TVarType varType);
bool VarIsNumeric(const Variant &v);
bool VarIsStr(const Variant &v);
bool VarIsOrdinal(const Variant &v);
bool VarIsFloat(const Variant &v);
bool VarIsEmptyOrNull(const Variant &v);
// VarToStr gives "" for Null; AsString raises.
std::string VarToStr(const Variant &v);
std::u16string VarToWideStr(const Variant &v);
TDateTime VarToDateTime(const Variant &v);

TVariantRelationship VarCompareValue(const Variant &a, const Variant &b);
bool VarSameValue(const Variant &a, const Variant &b);
Variant VarBinaryOp(const Variant &a, const Variant &b, TVarOp op);
Variant operator+(const Variant &a, const Variant &b);
Variant operator-(const Variant &a, const Variant &b);
Variant operator*(const Variant &a, const Variant &b);
Variant operator/(const Variant &a, const Variant &b);
bool operator==(const Variant &a, const Variant &b);
bool operator<(const Variant &a, const Variant &b);

[[noreturn]] void VarCastError(TVarType from, TVarType to);
[[noreturn]] void VarInvalidCast();  // "Invalid variant type cast"
[[noreturn]] void VarInvalidOp();    // "Invalid variant operation"

} // namespace bigcommerce
