// The provider registry's default pairs: which converter serves each direction and which size
// functions a pair carries.
#include <gtest/gtest.h>

#include "conversion/adonet_type_map.h"
#include "conversion/converter_contract.h"
#include "conversion/converters_numeric.h"
#include "conversion/int_float_helpers.h"
#include "conversion/size_converters.h"

using namespace bigcommerce;
namespace DC = bigcommerce::TDataConverters;

namespace {

// Runs the type-map initializer and returns the manager it fills. Both tests come through here, so
// the initializer runs before each test.
TConverterManager &Registry() {
  AdoNetDataTypeMapInit();
  return *TAdoNetMapRules::ConverterManager();
}

// The converter a direction should have: the family's own, or the stand-in when the family has none.
TConvertProc Expected(uint16_t from, uint16_t to) {
  // When the family has no converter for a direction, this returns null, and the tests then expect
  // the registry to hold UnsupportedConversion.
  TConvertProc p = FindDataConverter(from, to);
  return p ? p : DC::UnsupportedConversion;
}

} // namespace

// Each registered pair holds a get proc for source to destination and a put proc for the reverse.
// (Int32,String) gets with Int32ToString and puts with the String-to-Int32 converter, and
// (String,Int32) holds the same two procs swapped.
TEST(DefaultPairs, ConvertersOfBothDirections) {
  TConverterManager &m = Registry();
  struct Case {
    uint16_t source, dest;
    TConvertProc get, put;
  } cases[] = {
      {dtInt32, dtString, DC::Int32ToString, Expected(dtString, dtInt32)},
      {dtString, dtInt32, Expected(dtString, dtInt32), DC::Int32ToString},
      {dtHeapBytes, dtInt32, Expected(dtHeapBytes, dtInt32), DC::Int32ToHeapBytes},
      {dtHeapBytes, dtInt8, Expected(dtHeapBytes, dtInt8), DC::Int8ToHeapBytes},
      {dtCurrency, dtBCD, DC::CurrencyToBCD, DC::BCDToDouble},
      {dtBCD, dtCurrency, DC::BCDToDouble, DC::DoubleToBCD},
      {dtDouble, dtCurrency, DC::DoubleToCurrency, DC::DoubleToCurrency},
      {dtCurrency, dtSingle, DC::DoubleToSingle, DC::SingleToDouble},
      {dtInt16, dtInt32, DC::Int16ToInt32, DC::Int32ToInt16},
      {dtBoolean, dtFmtBCD, DC::BooleanToFmtBCD, DC::FmtBCDToBoolean},
      {dtExtended, dtVariant, DC::ExtendedToVariant, Expected(dtVariant, dtExtended)},
  };
  for (const auto &c : cases) {
    // A missing pair fails the assertion and stops the test before its procs are read.
    TOnDemandConverter *e = m.FindOnDemandConverter(c.source, c.dest);
    ASSERT_NE(e, nullptr) << c.source << " " << c.dest;
    EXPECT_EQ(e->GetDataProc, c.get) << c.source << " " << c.dest;
    EXPECT_EQ(e->PutDataProc, c.put) << c.source << " " << c.dest;
  }
  // Reached only from the other side, or not at all.
  for (auto [s, d] : {std::pair{dtInt32, dtHeapBytes},
                      {dtInt32, dtBlob},
                      {dtDouble, dtMemo},
                      {dtDate, dtInt32},
                      {dtMemo, dtVariant},
                      {dtBoolean, dtBoolean}})
    EXPECT_EQ(m.FindOnDemandConverter(s, d), nullptr) << s << " " << d;
  // Registering a pair that already exists throws.
  EXPECT_THROW(m.AddOnDemandConverter(dtInt32, dtString, DC::Int32ToString, DC::Int32ToString), Exception);
}

// Pairs into decimal types carry size functions: BCD to FmtBCD uses SameSize for both length and
// scale, while Int32 to FmtBCD and Double to BCD use ZeroSize. Pairs into strings, and FmtBCD to
// Int64, carry none.
TEST(DefaultPairs, SizeFunctions) {
  TConverterManager &m = Registry();
  struct Case {
    uint16_t source, dest;
    TCalcSizeFunc length, scale;
  } cases[] = {
      {dtBCD, dtFmtBCD, TSizeConverters::SameSize, TSizeConverters::SameSize},
      {dtInt32, dtFmtBCD, TSizeConverters::ZeroSize, TSizeConverters::ZeroSize},
      {dtDouble, dtBCD, TSizeConverters::ZeroSize, TSizeConverters::ZeroSize},
      {dtInt32, dtString, nullptr, nullptr},
      {dtFmtBCD, dtInt64, nullptr, nullptr},
  };
  for (const auto &c : cases) {
    TOnDemandConverter *e = m.FindOnDemandConverter(c.source, c.dest);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->CalcLengthFunc, c.length) << c.source << " " << c.dest;
    EXPECT_EQ(e->CalcScaleFunc, c.scale) << c.source << " " << c.dest;
  }
}
