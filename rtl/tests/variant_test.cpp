/*
 * Tests the Variant type. It checks the type word each constructor stores and conversions between
 * numbers, strings, booleans, dates and currency, with their error classes. It also checks
 * comparison and arithmetic across kinds, arrays with bounds and locks, by-reference values, and a
 * user-defined kind registered under its own type word. Tables list each input with its expected
 * type and converted values, so a new case is one more row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rtl/variant.h"

using namespace bigcommerce;

TEST(Variant, TypeWordsAndConversions) {
  struct Case {
    Variant v;
    TVarType type;
    int32_t asInt;
    int64_t asInt64;
    double asDouble;
    const char *asString;
    bool asBool;
  };
  // Conversions through text use the default format settings, so these are reset first to make the
  // date and decimal text below independent of earlier tests.
  DefaultFormatSettings() = TFormatSettings::Create();
  // Integer conversions round exact halves to even, so 2.5 gives 2 and 3.5 gives 4, and " 1.5"
  // parses to 2 by the same rule. AsInteger on the int64 keeps only its low 32 bits, so
  // 0x100000005 gives 5. Raw currency 25000 reads as 2.5, and true reads as -1.
  const Case cases[] = {
      {Variant(int16_t(-5)), varSmallint, -5, -5, -5, "-5", true},
      {Variant(uint8_t(200)), varByte, 200, 200, 200, "200", true},
      {Variant(int64_t(0x100000005LL)), varInt64, 5, 0x100000005LL, 4294967301.0, "4294967301", true},
      {Variant(2.5), varDouble, 2, 2, 2.5, "2.5", true},
      {Variant(3.5), varDouble, 4, 4, 3.5, "3.5", true},
      {Variant(-0.5f), varSingle, 0, 0, -0.5, "-0.5", true},
      {Variant(Currency::FromRaw(25000)), varCurrency, 2, 2, 2.5, "2.5", true},
      {Variant(true), varBoolean, -1, -1, -1, "True", true},
      {Variant("42"), varString, 42, 42, 42, "42", true},
      {Variant(" 1.5"), varString, 2, 2, 1.5, " 1.5", true},
      {Variant(u"0"), varUString, 0, 0, 0, "0", false},
      {Variant(), varEmpty, 0, 0, 0, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.asString);
    EXPECT_EQ(c.v.VType(), c.type);
    EXPECT_EQ(c.v.AsInteger(), c.asInt);
    EXPECT_EQ(c.v.AsInt64(), c.asInt64);
    EXPECT_EQ(c.v.AsDouble(), c.asDouble);
    EXPECT_EQ(c.v.AsString(), c.asString);
    EXPECT_EQ(c.v.AsBoolean(), c.asBool);
  }
  EXPECT_EQ(Variant(int64_t(-1)).AsUInt64(), UINT64_MAX);  // wraps
  EXPECT_EQ(Variant(UINT64_MAX).AsString(), "18446744073709551615");
  EXPECT_EQ(Variant("True").AsBoolean(), true);
  // Dates are written day/month/two-digit year under these settings, and the same form parses back
  // with a time added.
  EXPECT_EQ(Variant::FromDate(EncodeDate(2021, 3, 4)).AsString(), "4/3/21");
  EXPECT_EQ(Variant("4/3/21 10:00").AsDateTime(), EncodeDateTime(2021, 3, 4, 10, 0, 0, 0));
  // Currency keeps four decimal places, so one third becomes raw 3333.
  EXPECT_EQ(Variant(1.0 / 3).AsType(varCurrency).AsCurrency().Value, 3333);
  // A value out of range for a byte still casts to a byte-typed value without throwing.
  EXPECT_EQ(Variant(300).AsType(varByte).VType(), varByte);
  EXPECT_EQ(Variant::FromOleStr(u"x").VType(), varOleStr);
  EXPECT_EQ(BcdToStr(Variant("12.50").AsBcd()), "12.5");
}

TEST(Variant, ConversionErrors) {
  try {
    Variant("abc").AsInteger();
    FAIL();
  } catch (const EVariantTypeCastError &e) {
    // The message names Int64 as the target even though AsInteger was called.
    EXPECT_STREQ(e.what(), "Could not convert variant of type (String) into type (Int64)");
    EXPECT_TRUE(e.InheritsFrom("EVariantError"));
  }
  EXPECT_THROW(Variant::Null().AsInteger(), EVariantTypeCastError);
  EXPECT_THROW(Variant::Null().AsString(), EVariantTypeCastError);
  // VarToStr turns Null into an empty string, whereas AsString throws.
  EXPECT_EQ(VarToStr(Variant::Null()), "");
  // Values beyond the target range raise the overflow error, while NaN raises a cast error.
  EXPECT_THROW(Variant(1e300).AsInt64(), EVariantOverflowError);
  EXPECT_THROW(Variant(3e9).AsInteger(), EVariantOverflowError);
  EXPECT_THROW(Variant(std::nan("")).AsInt64(), EVariantTypeCastError);
  EXPECT_THROW(Variant("maybe").AsBoolean(), EVariantTypeCastError);
  EXPECT_THROW(Variant::FromDate(1).AsBcd(), EVariantTypeCastError);
}

TEST(Variant, CompareAcrossKinds) {
  struct Case {
    Variant a, b;
    TVariantRelationship r;
  };
  // Numbers compare by value across widths, so int64 -1 is less than UINT64_MAX. NaN gives
  // vrNotEqual, Null sorts below a number and equals Null, and true equals -1.
  const Case cases[] = {
      {Variant(1), Variant(1.0), vrEqual},
      {Variant(int64_t(-1)), Variant(UINT64_MAX), vrLessThan},
      {Variant(Currency::FromRaw(15000)), Variant(1.5), vrEqual},
      {Variant(Currency::FromRaw(15000)), Variant(2), vrLessThan},
      {Variant("10"), Variant(9), vrGreaterThan},  // numeric when one side is a number
      {Variant("10"), Variant("9"), vrLessThan},   // text when both are
      {Variant(u"b"), Variant("a"), vrGreaterThan},
      {Variant::Null(), Variant(0), vrLessThan},
      {Variant::Null(), Variant::Null(), vrEqual},
      {Variant(std::nan("")), Variant(1.0), vrNotEqual},
      {Variant(true), Variant(-1), vrEqual},
      {Variant::FromDate(2), Variant(2.5), vrLessThan},
  };
  // The row index is streamed so that a failure names the row.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(VarCompareValue(cases[i].a, cases[i].b), cases[i].r) << i;
  // Text that is not a number cannot be compared with a number.
  EXPECT_THROW(VarCompareValue(Variant("x"), Variant(1)), EVariantTypeCastError);
}

TEST(Variant, Arithmetic) {
  struct Case {
    Variant r;
    TVarType type;
    double value;
  };
  // Integer results widen instead of overflowing: INT32_MAX + 1 becomes varInt64 and INT64_MAX + 1
  // becomes varDouble. Currency times currency stays currency (1.5 × 2 = 3), a date plus a number
  // stays a date, and Modulus keeps the dividend's sign (-7 mod 2 = -1).
  const Case cases[] = {
      {Variant(2) + Variant(3), varInteger, 5},
      {Variant(INT32_MAX) + Variant(1), varInt64, 2147483648.0},
      {Variant(INT64_MAX) + Variant(1), varDouble, 9223372036854775808.0},
      {Variant(7) / Variant(2), varDouble, 3.5},
      {Variant(1) / Variant(0), varDouble, INFINITY},
      {Variant(2.5) * Variant(2), varDouble, 5},
      {Variant(Currency::FromRaw(15000)) * Variant(Currency::FromRaw(20000)), varCurrency, 3},
      {Variant(Currency::FromRaw(15000)) + Variant(1), varCurrency, 2.5},
      {Variant::FromDate(10) + Variant(1), varDate, 11},
      {Variant("1.5") + Variant(1), varDouble, 2.5},
      {VarBinaryOp(Variant(7), Variant(2), TVarOp::IntDivide), varInteger, 3},
      {VarBinaryOp(Variant(-7), Variant(2), TVarOp::Modulus), varInteger, -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].r.VType(), cases[i].type) << i;
    EXPECT_EQ(cases[i].r.AsDouble(), cases[i].value) << i;
  }
  // Dividing zero by zero gives NaN, just as 1 / 0 above gives infinity. Only integer division by
  // zero throws.
  EXPECT_TRUE(std::isnan((Variant(0.0) / Variant(0)).AsDouble()));
  EXPECT_EQ((Variant("ab") + Variant("cd")).AsString(), "abcd");
  // Mixing narrow and UTF-16 strings gives a UTF-16 result, and Null carries through arithmetic.
  EXPECT_EQ((Variant("ab") + Variant(u"cd")).VType(), varUString);
  EXPECT_TRUE((Variant::Null() + Variant(1)).IsNull());
  EXPECT_THROW(VarBinaryOp(Variant(1), Variant(0), TVarOp::IntDivide), EDivByZero);
}

TEST(Variant, ArraysCopyAndExposeTheirData) {
  const uint8_t bytes[] = {1, 2, 3};
  Variant a = BytesToVariant(bytes, 3);
  EXPECT_EQ(a.VType(), varArray | varByte);
  // The combined type word is also pinned to its numeric value.
  EXPECT_EQ(a.VType(), 0x2011);
  Variant b = a;  // a copy owns its own elements
  static_cast<uint8_t *>(VarArrayLock(b))[0] = 9;
  VarArrayUnlock(b);
  EXPECT_EQ(VariantToBytes(a), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(VariantToBytes(b), (std::vector<uint8_t>{9, 2, 3}));

  // Bounds come as low/high pairs per dimension, here 1..2 and -1..1, so the array holds 2 × 3 = 6
  // elements.
  Variant m = VarArrayCreate({1, 2, -1, 1}, varInteger);
  EXPECT_EQ(VarArrayDimCount(m), 2);
  EXPECT_EQ(VarArrayLowBound(m, 2), -1);
  EXPECT_EQ(VarArrayHighBound(m, 2), 1);
  VarArrayPut(m, {2, 0}, Variant(2.5));  // converted to the element type
  EXPECT_EQ(VarArrayGet(m, {2, 0}).AsInteger(), 2);
  EXPECT_EQ(m.VArray()->ElementCount(), 6u);
  try {
    // Index 3 is past the first dimension's high bound of 2.
    VarArrayGet(m, {3, 0});
    FAIL();
  } catch (const EVariantBadIndexError &e) {
    EXPECT_STREQ(e.what(), "Variant or safe array index out of bounds");
  }
  // While the array is locked its size cannot change. VarArrayRedim takes the new high bound, so 4
  // gives five elements with zeros appended.
  VarArrayLock(a);
  EXPECT_THROW(a.VArray()->Redim(5), EVariantArrayLockedError);
  VarArrayUnlock(a);
  VarArrayRedim(a, 4);
  EXPECT_EQ(VariantToBytes(a), (std::vector<uint8_t>{1, 2, 3, 0, 0}));

  // The three items get indices 0 to 2, as the high bound of 2 below shows.
  Variant list = VarArrayOf({Variant(1), Variant("x"), Variant::Null()});
  EXPECT_EQ(list.VType(), varArray | varVariant);
  EXPECT_EQ(VarArrayGet(list, {1}).AsString(), "x");
  EXPECT_TRUE(VarArrayGet(list, {2}).IsNull());
  // By reference: 0x600C reads the array held in a cell owned elsewhere.
  Variant ref = Variant::ByRef(varArray | varVariant, &list);
  EXPECT_EQ(ref.VType(), 0x600C);
  EXPECT_EQ(VarArrayHighBound(ref, 1), 2);
}

TEST(Variant, ByReferenceValues) {
  int32_t i = 7;
  // The variant holds &i rather than a copy, so it must not outlive i.
  Variant r = Variant::ByRef(varInteger, &i);
  i = 8;
  EXPECT_EQ(r.AsInteger(), 8);  // read through the reference
  Variant inner("text");
  EXPECT_EQ(Variant::ByRef(varVariant, &inner).AsString(), "text");
  int object = 0;
  Variant obj = Variant::ByRef(0, &object);  // exactly varByRef: an object pointer
  EXPECT_EQ(obj.VType(), varByRef);
  EXPECT_EQ(obj.VPointer(), &object);
  // The by-reference flag is combined with the base type word that is passed in.
  EXPECT_EQ(Variant::ByRef(varUnknown, &object).VType(), 0x400D);
  // A bare object pointer has no value to convert.
  EXPECT_THROW(obj.AsInteger(), EVariantTypeCastError);
}

namespace {
// Payload of the test kind. Clone is what lets a copied variant get its own PointData.
struct PointData : TCustomVariantData {
  explicit PointData(int v) : value(v) {}
  std::unique_ptr<TCustomVariantData> Clone() const override { return std::make_unique<PointData>(value); }
  int value;
};
// Constructing it registers the kind as "Point". CastTo formats only strings, as P followed by the
// value, and passes every other target to the base, whose error the test checks.
struct PointKind : TCustomVariantType {
  PointKind() : TCustomVariantType("Point") {}
  Variant CastTo(const Variant &v, TVarType t) const override {
    if (t == varString) return Variant("P" + std::to_string(static_cast<const PointData *>(v.VCustom())->value));
    return TCustomVariantType::CastTo(v, t);
  }
  // Orders two points by their stored values. Both operands must hold PointData, since they are
  // cast without a check.
  TVariantRelationship Compare(const Variant &a, const Variant &b) const override {
    int x = static_cast<const PointData *>(a.VCustom())->value, y = static_cast<const PointData *>(b.VCustom())->value;
    return x < y ? vrLessThan : x > y ? vrGreaterThan : vrEqual;
  }
};
} // namespace

TEST(Variant, CustomKindsRegistry) {
  PointKind kind;
  EXPECT_GE(kind.VarType(), varFirstCustom);
  EXPECT_EQ(FindCustomVariantType(kind.VarType()), &kind);
  // Lookup by name ignores case.
  EXPECT_EQ(FindCustomVariantType("point"), &kind);
  Variant p = Variant::Custom(kind, std::make_unique<PointData>(3));
  Variant q = p;  // deep copy through Clone
  static_cast<PointData *>(q.VCustom())->value = 4;
  EXPECT_EQ(p.AsString(), "P3");
  EXPECT_EQ(VarTypeAsText(p.VType()), "Point");
  EXPECT_EQ(VarCompareValue(p, q), vrLessThan);
  try {
    p.AsInteger();
    FAIL();
  } catch (const EVariantError &e) {
    // The base CastTo throws this generic message for targets the kind does not handle.
    EXPECT_STREQ(e.what(), "Invalid variant type cast");
  }
  // PointKind defines no arithmetic, so adding two points is an invalid operation.
  EXPECT_THROW(p + q, EVariantInvalidOpError);
  {
    PointKind second;  // the next free type word; released when it goes
    EXPECT_NE(second.VarType(), kind.VarType());
  }
  // Once second has been destroyed, nothing is registered at the word after kind's.
  EXPECT_EQ(FindCustomVariantType(TVarType(kind.VarType() + 1)), nullptr);
}
