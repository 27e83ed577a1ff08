// Variant storage, the custom-kind registry and the conversions between kinds.
#include "rtl/variant.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// Guards Registry(); every registry lookup and change takes this lock.
std::mutex &RegistryLock() {
  static std::mutex m;
  return m;
}
// Slot i holds the kind whose type code is varFirstCustom + i. A destroyed kind leaves nullptr,
// and the next new kind reuses that slot.
std::vector<TCustomVariantType *> &Registry() {
  static std::vector<TCustomVariantType *> kinds;
  return kinds;
}

// Byte, Word and LongWord count here because their constructors store them in v_.i. UInt64 is kept
// in v_.u and is handled separately.
bool IsSignedIntKind(TVarType t) {
  switch (t) {
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
    return true;
  default:
    return false;
  }
}

int64_t RoundChecked(long double v, TVarType from, TVarType to) {
  if (std::isnan(v)) VarCastError(from, to);
  long double r = std::nearbyint(v);
  if (r < -9223372036854775808.0L || r >= 9223372036854775808.0L)
    throw EVariantOverflowError("Arithmetic overflow converting variant of type (" + VarTypeAsText(from) +
                                ") into type (" + VarTypeAsText(to) + ")");
  return static_cast<int64_t>(r);
}

// Integer text as the platform's variant conversion reads it: an integer, else a float rounded.
bool TextToInt64(const std::string &s, int64_t &out, TVarType from, TVarType to) {
  // Integer text is tried on the trimmed string and wins first. Otherwise the untrimmed text is
  // parsed as a float and rounded, so "2.5" gives 2.
  if (TryStrToInt64(Trim(s), out)) return true;
  long double f;
  if (!TryStrToFloat(s, f, DefaultFormatSettings())) return false;
  out = RoundChecked(f, from, to);
  return true;
}

} // namespace

[[noreturn]] void VarCastError(TVarType from, TVarType to) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(from) + ") into type (" +
                              VarTypeAsText(to) + ")");
}
[[noreturn]] void VarInvalidCast() { throw EVariantTypeCastError("Invalid variant type cast"); }
[[noreturn]] void VarInvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }

// --- custom kinds ---------------------------------------------------------------------------------
TCustomVariantType::TCustomVariantType(std::string name) : name_(std::move(name)) {
  std::lock_guard<std::mutex> g(RegistryLock());
  auto &r = Registry();
  // This takes the first empty slot; for example, with slots [A, nullptr, C] a new kind gets slot
  // 1 and code varFirstCustom + 1.
  size_t slot = 0;
  while (slot < r.size() && r[slot]) ++slot;
  if (slot == r.size()) r.push_back(nullptr);
  r[slot] = this;
  varType_ = static_cast<TVarType>(varFirstCustom + slot);
}
TCustomVariantType::~TCustomVariantType() {
  std::lock_guard<std::mutex> g(RegistryLock());
  auto &r = Registry();
  size_t slot = varType_ - varFirstCustom;
  // The slot is cleared only if it still points to this object, so a slot already reused is left
  // alone.
  if (slot < r.size() && r[slot] == this) r[slot] = nullptr;
}
// The base kind supports nothing; every default here throws, so a kind must override what it
// supports.
Variant TCustomVariantType::CastTo(const Variant &, TVarType) const { VarInvalidCast(); }
Variant TCustomVariantType::CastFrom(const Variant &) const { VarInvalidCast(); }
TVariantRelationship TCustomVariantType::Compare(const Variant &, const Variant &) const { VarInvalidOp(); }
Variant TCustomVariantType::BinaryOp(const Variant &, const Variant &, TVarOp) const { VarInvalidOp(); }

TCustomVariantType *FindCustomVariantType(TVarType varType) {
  std::lock_guard<std::mutex> g(RegistryLock());
  auto &r = Registry();
  // Codes below the custom range or past the table give nullptr, and so does a freed slot.
  if (varType < varFirstCustom || size_t(varType - varFirstCustom) >= r.size()) return nullptr;
  return r[varType - varFirstCustom];
}
TCustomVariantType *FindCustomVariantType(const std::string &name) {
  std::lock_guard<std::mutex> g(RegistryLock());
  // Returns the first match in slot order; empty slots are skipped.
  for (auto *k : Registry())
    if (k && SameText(k->Name(), name)) return k;
  return nullptr;
}

// --- storage --------------------------------------------------------------------------------------
Variant::Variant(const Variant &o) { CopyFrom(o); }
// The source is left as varEmpty with its owned payloads moved out; v_ is copied as raw bits.
Variant::Variant(Variant &&o) noexcept
    : vtype_(std::exchange(o.vtype_, varEmpty)), v_(o.v_), s_(std::move(o.s_)), w_(std::move(o.w_)),
      array_(std::move(o.array_)), custom_(std::move(o.custom_)), intf_(std::move(o.intf_)) {}
Variant &Variant::operator=(const Variant &o) {
  if (this != &o) {
    // Copying first and then moving means a copy that throws, such as a failing Clone, leaves
    // *this unchanged.
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}
Variant &Variant::operator=(Variant &&o) noexcept {
  if (this != &o) {
    vtype_ = std::exchange(o.vtype_, varEmpty);
    v_ = o.v_;
    s_ = std::move(o.s_);
    w_ = std::move(o.w_);
    array_ = std::move(o.array_);
    custom_ = std::move(o.custom_);
    intf_ = std::move(o.intf_);
  }
  return *this;
}
Variant::~Variant() = default;

// Only the constructor calls this, on an empty object. Arrays and custom data get their own
// copies, while the interface pointer and strings are copied as values.
void Variant::CopyFrom(const Variant &o) {
  vtype_ = o.vtype_;
  v_ = o.v_;
  s_ = o.s_;
  w_ = o.w_;
  intf_ = o.intf_;
  if (o.array_) array_ = std::make_unique<TVarArray>(*o.array_);  // arrays are copied, not shared
  if (o.custom_) custom_ = o.custom_->Clone();
}

// Assigning a fresh empty Variant releases every payload and resets the type to varEmpty.
void Variant::Clear() { *this = Variant(); }

Variant::Variant(bool v) : vtype_(varBoolean) { v_.b = v; }
Variant::Variant(int8_t v) : vtype_(varShortInt) { v_.i = v; }
Variant::Variant(uint8_t v) : vtype_(varByte) { v_.i = v; }
Variant::Variant(int16_t v) : vtype_(varSmallint) { v_.i = v; }
Variant::Variant(uint16_t v) : vtype_(varWord) { v_.i = v; }
Variant::Variant(int32_t v) : vtype_(varInteger) { v_.i = v; }
Variant::Variant(uint32_t v) : vtype_(varLongWord) { v_.i = v; }
Variant::Variant(int64_t v) : vtype_(varInt64) { v_.i = v; }
Variant::Variant(uint64_t v) : vtype_(varUInt64) { v_.u = v; }
Variant::Variant(float v) : vtype_(varSingle) { v_.f = v; }
Variant::Variant(double v) : vtype_(varDouble) { v_.d = v; }
// Currency keeps its raw scaled integer; the conversions divide by 10000, so raw 12345 reads as
// 1.2345.
Variant::Variant(Currency v) : vtype_(varCurrency) { v_.i = v.Value; }
// A null pointer becomes an empty string rather than undefined behaviour.
Variant::Variant(const char *s) : vtype_(varString), s_(s ? s : "") {}
Variant::Variant(const std::string &s) : vtype_(varString), s_(s) {}
Variant::Variant(const char16_t *s) : vtype_(varUString), w_(s ? s : u"") {}
Variant::Variant(const std::u16string &s) : vtype_(varUString), w_(s) {}
Variant::Variant(const TInterfacePtr<IInterface> &intf) : vtype_(varUnknown), intf_(intf) {}

Variant Variant::Null() {
  Variant v;
  v.vtype_ = varNull;
  return v;
}
Variant Variant::FromDate(TDateTime d) {
  // The value is stored through the constructor overload for TDateTime and then retagged; every
  // conversion reads a varDate from v_.d.
  Variant v(d);
  v.vtype_ = varDate;
  return v;
}
Variant Variant::FromOleStr(const std::u16string &s) {
  Variant v(s);
  v.vtype_ = varOleStr;
  return v;
}
// Narrowing is a plain cast with no range check; for example, 300 with varByte gives 44. Codes not
// listed, varInt64 included, give an Int64.
Variant Variant::FromInt(int64_t value, TVarType varType) {
  switch (varType) {
  case varShortInt:
    return Variant(static_cast<int8_t>(value));
  case varByte:
    return Variant(static_cast<uint8_t>(value));
  case varSmallint:
    return Variant(static_cast<int16_t>(value));
  case varWord:
    return Variant(static_cast<uint16_t>(value));
  case varInteger:
    return Variant(static_cast<int32_t>(value));
  case varLongWord:
    return Variant(static_cast<uint32_t>(value));
  case varUInt64:
    return Variant(static_cast<uint64_t>(value));
  default:
    return Variant(value);
  }
}
// Stores the pointer without owning it, so the pointee must outlive every use of this variant.
Variant Variant::ByRef(TVarType varType, void *p) {
  Variant v;
  v.vtype_ = varType | varByRef;
  v.v_.p = p;
  return v;
}
Variant Variant::Custom(const TCustomVariantType &kind, std::unique_ptr<TCustomVariantData> data) {
  Variant v;
  v.vtype_ = kind.VarType();
  v.custom_ = std::move(data);
  return v;
}

// By-reference variants never count as custom, even when their base code is in the custom range.
bool Variant::IsCustom() const { return (vtype_ & varTypeMask) >= varFirstCustom && !(vtype_ & varByRef); }
TInterfacePtr<IInterface> Variant::VUnknown() const { return intf_; }
TVarArray *Variant::VArray() const {
  if (array_) return array_.get();
  // A by-reference array variant follows its pointer to the Variant that holds the array.
  if ((vtype_ & (varArray | varByRef)) == (varArray | varByRef) && v_.p)
    return static_cast<const Variant *>(v_.p)->VArray();
  return nullptr;
}

Variant Variant::Deref() const {
  // Non-references, null references and array references come back unchanged, so callers can
  // recognise a result that is still by-reference.
  if (!(vtype_ & varByRef) || !v_.p || (vtype_ & varArray)) return *this;
  void *p = v_.p;
  switch (vtype_ & varTypeMask) {
  case varVariant:
    // A reference to a Variant is followed until it reaches a value.
    return static_cast<const Variant *>(p)->Deref();
  case varSmallint:
    return Variant(*static_cast<int16_t *>(p));
  case varInteger:
    return Variant(*static_cast<int32_t *>(p));
  case varSingle:
    return Variant(*static_cast<float *>(p));
  case varDouble:
    return Variant(*static_cast<double *>(p));
  case varCurrency:
    // The pointee holds the raw scaled currency value, not a float.
    return Variant(Currency::FromRaw(*static_cast<int64_t *>(p)));
  case varDate:
    return FromDate(*static_cast<double *>(p));
  case varOleStr:
    return FromOleStr(*static_cast<std::u16string *>(p));
  case varUString:
    return Variant(*static_cast<std::u16string *>(p));
  case varString:
    return Variant(*static_cast<std::string *>(p));
  case varBoolean:
    return Variant(*static_cast<int16_t *>(p) != 0);  // a 16-bit boolean: 0 or -1
  case varShortInt:
    return Variant(*static_cast<int8_t *>(p));
  case varByte:
    return Variant(*static_cast<uint8_t *>(p));
  case varWord:
    return Variant(*static_cast<uint16_t *>(p));
  case varLongWord:
    return Variant(*static_cast<uint32_t *>(p));
  case varInt64:
    return Variant(*static_cast<int64_t *>(p));
  case varUInt64:
    return Variant(*static_cast<uint64_t *>(p));
  default:
    return *this;  // object and interface references stay as they are
  }
}

// --- conversions ----------------------------------------------------------------------------------
int64_t Variant::AsInt64() const {
  if (vtype_ & varByRef) {
    Variant d = Deref();
    // Deref returns some references unchanged (null pointer, arrays, objects); these are rejected
    // here instead of recursing forever.
    if (d.vtype_ & varByRef) VarCastError(vtype_, varInt64);
    return d.AsInt64();
  }
  // A custom kind converts itself to Int64 first; the result then goes through this same
  // conversion.
  if (IsCustom()) return FindCustomVariantType(vtype_)->CastTo(*this, varInt64).AsInt64();
  if (IsSignedIntKind(vtype_)) return v_.i;
  switch (vtype_) {
  case varEmpty:
    return 0;
  case varBoolean:
    // True converts to -1, not 1.
    return v_.b ? -1 : 0;
  case varUInt64:
    // Values above INT64_MAX cannot be represented, so they overflow instead of wrapping.
    if (v_.u > uint64_t(INT64_MAX))
      throw EVariantOverflowError("Arithmetic overflow converting variant of type (UInt64) into type (Int64)");
    return static_cast<int64_t>(v_.u);
  case varSingle:
    return RoundChecked(v_.f, vtype_, varInt64);
  case varDouble:
  case varDate:
    return RoundChecked(v_.d, vtype_, varInt64);
  case varCurrency:
    // The raw value is scaled down and then rounded, so raw 25000 (2.5) gives 2 under the default
    // rounding mode.
    return RoundChecked(static_cast<long double>(v_.i) / 10000.0L, vtype_, varInt64);
  case varString:
  case varOleStr:
  case varUString: {
    int64_t r;
    // UTF-16 text is converted to UTF-8 so that one parser handles every string kind.
    if (!TextToInt64(vtype_ == varString ? s_ : Utf16ToUtf8(w_), r, vtype_, varInt64)) VarCastError(vtype_, varInt64);
    return r;
  }
  default:
    VarCastError(vtype_, varInt64);
  }
}

int32_t Variant::AsInteger() const {
  TVarType t = Deref().vtype_;
  // Float kinds are rounded through AsInt64 and then range-checked, so 3e9 raises an overflow
  // instead of wrapping.
  if (t == varSingle || t == varDouble || t == varDate || t == varCurrency) {
    int64_t r = AsInt64();
    if (r < INT32_MIN || r > INT32_MAX)
      throw EVariantOverflowError("Arithmetic overflow converting variant of type (" + VarTypeAsText(t) +
                                  ") into type (Integer)");
    return static_cast<int32_t>(r);
  }
  // UInt64 keeps only its low 32 bits with no overflow check; for example, 2^32 + 5 gives 5.
  if (t == varUInt64) return static_cast<int32_t>(Deref().v_.u);
  return static_cast<int32_t>(AsInt64());  // 64-bit values are cut to their low 32 bits
}

uint64_t Variant::AsUInt64() const {
  Variant d = Deref();
  if (d.vtype_ == varUInt64) return d.v_.u;
  if (d.vtype_ == varString || d.vtype_ == varOleStr || d.vtype_ == varUString) {
    uint64_t u;
    // Unsigned text is tried first so that values above INT64_MAX parse. Other text, such as
    // negative or decimal numbers, falls through to AsInt64.
    if (TryStrToUInt64(Trim(d.AsString()), u)) return u;
  }
  if (d.vtype_ == varDouble || d.vtype_ == varSingle || d.vtype_ == varDate) {
    long double v = d.vtype_ == varSingle ? d.v_.f : d.v_.d;
    // Only values in [2^63, 2^64) are handled here, since AsInt64 would overflow on them. Smaller
    // values take the AsInt64 path with its rounding.
    if (v >= 9223372036854775808.0L && v < 18446744073709551616.0L) return static_cast<uint64_t>(std::nearbyint(v));
  }
  // A negative value wraps modulo 2^64; for example, -1 gives 18446744073709551615.
  return static_cast<uint64_t>(d.AsInt64());  // negative values wrap
}

long double Variant::AsExtended() const {
  if (vtype_ & varByRef) {
    Variant d = Deref();
    if (d.vtype_ & varByRef) VarCastError(vtype_, varDouble);
    return d.AsExtended();
  }
  if (IsCustom()) return FindCustomVariantType(vtype_)->CastTo(*this, varDouble).AsExtended();
  if (IsSignedIntKind(vtype_)) return static_cast<long double>(v_.i);
  switch (vtype_) {
  case varEmpty:
    return 0;
  case varBoolean:
    return v_.b ? -1 : 0;
  case varUInt64:
    return static_cast<long double>(v_.u);
  case varSingle:
    return v_.f;
  case varDouble:
  case varDate:
    return v_.d;
  case varCurrency:
    return static_cast<long double>(v_.i) / 10000.0L;
  case varString:
  case varOleStr:
  case varUString: {
    long double r;
    // Unlike TextToInt64, this parses the text untrimmed, with the default format settings.
    if (!TryStrToFloat(vtype_ == varString ? s_ : Utf16ToUtf8(w_), r, DefaultFormatSettings()))
      VarCastError(vtype_, varDouble);
    return r;
  }
  default:
    VarCastError(vtype_, varDouble);
  }
}

double Variant::AsDouble() const {
  Variant d = Deref();
  if (d.vtype_ == varString || d.vtype_ == varOleStr || d.vtype_ == varUString) {
    double r;
    // Parses straight into a double rather than narrowing a long double from AsExtended.
    if (!TryStrToFloat(d.AsString(), r, DefaultFormatSettings())) VarCastError(d.vtype_, varDouble);
    return r;
  }
  return static_cast<double>(d.AsExtended());
}

Currency Variant::AsCurrency() const {
  Variant d = Deref();
  // Currency is returned from its raw value, so it never passes through a float.
  if (d.vtype_ == varCurrency) return Currency::FromRaw(d.v_.i);
  if (d.vtype_ == varString || d.vtype_ == varOleStr || d.vtype_ == varUString) {
    Currency c;
    if (!TryStrToCurr(d.AsString(), c)) VarCastError(d.vtype_, varCurrency);
    return c;
  }
  Currency c;
  // Every other kind goes through long double; a value that TryFloatToCurr cannot hold is reported
  // as an overflow.
  if (!TryFloatToCurr(d.AsExtended(), c))
    throw EVariantOverflowError("Arithmetic overflow converting variant of type (" + VarTypeAsText(d.vtype_) +
                                ") into type (Currency)");
  return c;
}

bool Variant::AsBoolean() const {
  Variant d = Deref();
  if (d.vtype_ == varBoolean) return d.v_.b;
  if (d.vtype_ == varString || d.vtype_ == varOleStr || d.vtype_ == varUString) {
    bool b;
    if (!TryStrToBool(d.AsString(), b)) VarCastError(d.vtype_, varBoolean);
    return b;
  }
  // Null is rejected, while Empty reaches AsExtended as 0 and so gives false.
  if (d.vtype_ == varNull) VarCastError(varNull, varBoolean);
  // Any nonzero number is true; for example, 0.1 and -1 both give true.
  return d.AsExtended() != 0;
}

TDateTime Variant::AsDateTime() const {
  Variant d = Deref();
  if (d.vtype_ == varString || d.vtype_ == varOleStr || d.vtype_ == varUString) {
    TDateTime dt;
    std::string s = d.AsString();
    // Date text is tried first; plain numeric text such as "1.5" is then taken as the raw date
    // value.
    if (TryStrToDateTime(s, dt, DefaultFormatSettings())) return dt;
    double f;
    if (TryStrToFloat(s, f, DefaultFormatSettings())) return f;
    VarCastError(d.vtype_, varDate);
  }
  // Custom kinds are asked for a date; every other kind is read as a number.
  if (d.IsCustom()) return FindCustomVariantType(d.vtype_)->CastTo(d, varDate).AsDateTime();
  return static_cast<double>(d.AsExtended());
}

std::string Variant::AsString() const {
  if (vtype_ & varByRef) {
    Variant d = Deref();
    if (d.vtype_ & varByRef) VarCastError(vtype_, varString);
    return d.AsString();
  }
  if (IsCustom()) return FindCustomVariantType(vtype_)->CastTo(*this, varString).AsString();
  if (IsSignedIntKind(vtype_)) return IntToStr(v_.i);
  switch (vtype_) {
  case varEmpty:
    return "";
  case varBoolean:
    return BoolToStr(v_.b, true);
  case varUInt64:
    return UIntToStr(v_.u);
  case varSingle:
    // A single is printed with 7 significant digits and the default decimal separator.
    return FloatToStrG(v_.f, 7, DefaultFormatSettings().DecimalSeparator);
  case varDouble:
    return FloatToStr(v_.d);
  case varCurrency:
    return CurrToStr(Currency::FromRaw(v_.i));
  case varDate:
    return DateTimeToStr(v_.d);
  case varString:
    return s_;
  case varOleStr:
  case varUString:
    return Utf16ToUtf8(w_);
  default:
    VarCastError(vtype_, varString);
  }
}

std::u16string Variant::AsUString() const {
  Variant d = Deref();
  // UTF-16 kinds are returned as stored, with no round trip through UTF-8.
  if (d.vtype_ == varOleStr || d.vtype_ == varUString) return d.w_;
  return Utf8ToUtf16(d.AsString());
}

TBcd Variant::AsBcd() const {
  Variant d = Deref();
  switch (d.vtype_) {
  case varSmallint:
  case varInteger:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInt64:
    return IntegerToBcd(d.v_.i);
  case varUInt64:
    // UInt64 goes through its decimal text, so values above INT64_MAX keep every digit.
    return StrToBcd(UIntToStr(d.v_.u), TFormatSettings::Create());
  case varSingle:
  case varDouble:
  case varCurrency:
    return DoubleToBcd(d.AsDouble());
  case varString:
  case varOleStr:
  case varUString:
    return StrToBcd(d.AsString());
  default:
    // A custom kind is converted through its string form.
    if (d.IsCustom()) return StrToBcd(d.AsString());
    VarCastError(d.vtype_, varDecimal);
  }
}

Variant Variant::AsType(TVarType varType) const {
  Variant d = Deref();
  // When the type already matches, the dereferenced copy is returned unconverted.
  if (d.vtype_ == varType) return d;
  // A custom target kind's CastFrom takes precedence. Next, a custom source converts itself,
  // except to Empty or Null, which are built directly.
  if (TCustomVariantType *kind = FindCustomVariantType(varType)) return kind->CastFrom(d);
  if (d.IsCustom() && varType != varEmpty && varType != varNull)
    return FindCustomVariantType(d.vtype_)->CastTo(d, varType);
  switch (varType) {
  case varEmpty:
    return Variant();
  case varNull:
    return Null();
  case varSmallint:
  case varShortInt:
  case varByte:
  case varWord:
  case varLongWord:
  case varInteger:
    // Small integer targets pass through AsInteger and are then narrowed by FromInt, so 70000 to
    // varSmallint gives 4464.
    return FromInt(d.AsInteger(), varType);
  case varInt64:
    return Variant(d.AsInt64());
  case varUInt64:
    return Variant(d.AsUInt64());
  case varSingle:
    // A single is produced by narrowing the double result.
    return Variant(static_cast<float>(d.AsDouble()));
  case varDouble:
    return Variant(d.AsDouble());
  case varCurrency:
    return Variant(d.AsCurrency());
  case varDate:
    return FromDate(d.AsDateTime());
  case varBoolean:
    return Variant(d.AsBoolean());
  case varString:
    return Variant(d.AsString());
  case varOleStr:
    return FromOleStr(d.AsUString());
  case varUString:
    return Variant(d.AsUString());
  default:
    VarCastError(d.vtype_, varType);
  }
}

std::string VarTypeAsText(TVarType varType) {
  // The table is indexed by base type code. Codes past its end fall through to the named string
  // kinds, then to registered custom kinds, then to a hex code.
  static const char *names[] = {"Empty",   "Null",     "Smallint", "Integer", "Single",  "Double",
                                "Currency", "Date",    "OleStr",   "Dispatch", "Error",  "Boolean",
                                "Variant", "Unknown",  "Decimal",  "$0F",      "ShortInt", "Byte",
                                "Word",    "LongWord", "Int64",    "UInt64"};
  std::string prefix;
  // When both flags are set the prefix is "Array ByRef ".
  if (varType & varArray) prefix += "Array ";
  if (varType & varByRef) prefix += "ByRef ";
  TVarType base = varType & varTypeMask;
  if (base < std::size(names)) return prefix + names[base];
  if (base == varString) return prefix + "String";
  if (base == varUString) return prefix + "UnicodeString";
  if (base == varAny) return prefix + "Any";
  if (TCustomVariantType *k = FindCustomVariantType(base)) return prefix + k->Name();
  // A code with no name and no registered kind is shown as "$" followed by hex digits.
  return prefix + "$" + IntToHex(base, 4);
}

bool VarIsStr(const Variant &v) {
  TVarType t = v.Deref().VType();
  return t == varString || t == varOleStr || t == varUString;
}
bool VarIsOrdinal(const Variant &v) {
  TVarType t = v.Deref().VType();
  // Boolean counts as ordinal.
  return IsSignedIntKind(t) || t == varUInt64 || t == varBoolean;
}
bool VarIsFloat(const Variant &v) {
  TVarType t = v.Deref().VType();
  // Currency and date count as float here.
  return t == varSingle || t == varDouble || t == varCurrency || t == varDate;
}
bool VarIsNumeric(const Variant &v) {
  TVarType t = v.Deref().VType();
  // Unlike VarIsFloat, this leaves out varDate, while booleans count as numeric.
  return (IsSignedIntKind(t) || t == varUInt64 || t == varBoolean) || t == varSingle || t == varDouble ||
         t == varCurrency;
}
bool VarIsEmptyOrNull(const Variant &v) { return v.IsEmpty() || v.IsNull(); }
// Null gives an empty string, whereas AsString on Null raises a cast error.
std::string VarToStr(const Variant &v) { return v.Deref().IsNull() ? std::string() : v.AsString(); }
std::u16string VarToWideStr(const Variant &v) { return v.Deref().IsNull() ? std::u16string() : v.AsUString(); }
// There is no Null case, so a Null raises the cast error from AsExtended.
TDateTime VarToDateTime(const Variant &v) { return v.AsDateTime(); }

} // namespace bigcommerce
