// The registry's default on-demand pairs: which pairs exist, which converter serves each direction
// and how a mapped field's length and scale follow from the stored field's.
#include "conversion/converter_registration.h"

#include <initializer_list>
#include <vector>

#include "conversion/converter_contract.h"
#include "conversion/converter_manager.h"
#include "conversion/converters_binary.h"
#include "conversion/converters_datetime.h"
#include "conversion/converters_lob.h"
#include "conversion/converters_numeric.h"
#include "conversion/converters_text.h"
#include "conversion/converters_variant.h"
#include "conversion/size_converters.h"

namespace bigcommerce {

// Each converter unit fills the family table from its static initialiser. A program links a unit of
// the static library only when something names one of its symbols, so the registry names one member
// of every unit here.
extern const TConvertProc ConverterFamilyMembers[];
// A new converter unit needs one of its members named here, or its table never reaches the family
// and its pairs stay out of the registry.
const TConvertProc ConverterFamilyMembers[] = {TDataConverters::Int8ToInt16,  TDataConverters::DateToString,
                                               TDataConverters::StringToInt8, TDataConverters::BlobToInt8,
                                               TDataConverters::BytesToInt8,  TDataConverters::VariantToInt8};

namespace {

using TTypeList = std::vector<uint16_t>;

// Keeps order and duplicates; Join({{1,2},{2}}) gives {1,2,2}.
TTypeList Join(std::initializer_list<TTypeList> parts) {
  TTypeList r;
  for (const TTypeList &p : parts)
    r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Takes the list by value, so the caller's list is unchanged; std::erase drops every occurrence.
TTypeList Without(TTypeList list, uint16_t type) {
  std::erase(list, type);
  return list;
}

bool In(uint16_t type, std::initializer_list<uint16_t> types) {
  for (uint16_t t : types)
    if (t == type)
      return true;
  return false;
}

const TTypeList Integers = {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64};
const TTypeList Floats = {dtSingle, dtDouble, dtCurrency, dtExtended};
const TTypeList Decimals = {dtBCD, dtFmtBCD};
const TTypeList DatesAndTimes = {dtDate, dtTime, dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset};
const TTypeList Texts = {dtString, dtHeapString, dtWideString, dtHeapWideString};
// Binary destinations of numbers, dates and texts; unlike Binaries it omits dtHeapBytes.
const TTypeList TextsOut = {dtBytes, dtVarBytes, dtHeapVarBytes};
const TTypeList Binaries = {dtBytes, dtVarBytes, dtHeapBytes, dtHeapVarBytes};

bool IsText(uint16_t t) {
  return In(t, {dtString, dtHeapString, dtWideString, dtHeapWideString});
}
bool IsBinary(uint16_t t) {
  return In(t, {dtBytes, dtVarBytes, dtHeapBytes, dtHeapVarBytes});
}
bool IsLob(uint16_t t) {
  return In(t, {dtBlob, dtMemo, dtWideMemo});
}
bool IsDecimal(uint16_t t) {
  return t == dtBCD || t == dtFmtBCD;
}

// Destinations of each source type, in the registry's order.
std::vector<std::pair<uint16_t, TTypeList>> DefaultPairs() {
  // 8+4+2+4+3+1 = 22 destinations.
  const TTypeList numberDests = Join({Integers, Floats, Decimals, Texts, TextsOut, {dtVariant}});
  const TTypeList textDests = Join({{dtBoolean},
                                    Integers,
                                    Floats,
                                    Decimals,
                                    DatesAndTimes,
                                    Texts,
                                    {dtMemo, dtWideMemo},
                                    TextsOut,
                                    {dtVariant, dtGuid}});
  // textDests counts 31; first20 ends after the five date and time types (1+8+4+2+5), and first24
  // adds the four text types.
  const TTypeList first20(textDests.begin(), textDests.begin() + 20);
  const TTypeList first24(textDests.begin(), textDests.begin() + 24);
  const TTypeList tail8 = Join({Texts, TextsOut, {dtVariant}});
  const TTypeList tail7 = Join({Texts, TextsOut});

  std::vector<std::pair<uint16_t, TTypeList>> r;
  r.push_back({dtBoolean, numberDests});
  // Each integer or float source drops itself and gains dtBoolean in front: dtInt8 gets Boolean,
  // UInt8, Int16 and so on, 22 entries in all.
  for (uint16_t s : Join({Integers, Floats})) {
    TTypeList dests = Join({{dtBoolean}, Without(numberDests, s)});
    if (s == dtInt16) // this block lists Int32 before UInt16
      dests = Join({{dtBoolean, dtInt8, dtUInt8, dtInt32, dtUInt16, dtUInt32, dtInt64, dtUInt64},
                    Floats,
                    Decimals,
                    Texts,
                    TextsOut,
                    {dtVariant}});
    r.push_back({s, dests});
  }
  // Decimals are not filtered, so BCD→BCD and FmtBCD→FmtBCD pairs exist (23 destinations each).
  for (uint16_t s : Decimals)
    r.push_back({s, Join({{dtBoolean}, numberDests})});
  r.push_back({dtDate, Join({{dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset}, tail8})});
  r.push_back({dtTime, Join({{dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset}, tail8})});
  r.push_back({dtDateTime, Join({{dtDate, dtTime, dtSQLTimeStamp, dtSQLTimeStampOffset}, tail8})});
  // The two timestamp sources use tail7, so neither has a dtVariant destination.
  r.push_back({dtSQLTimeStamp, Join({{dtDate, dtTime, dtDateTime, dtSQLTimeStampOffset}, tail7})});
  r.push_back({dtSQLTimeStampOffset, Join({{dtDate, dtTime, dtDateTime, dtSQLTimeStamp}, tail7})});
  for (uint16_t s : {dtString, dtWideString, dtHeapString, dtHeapWideString})
    r.push_back({s, textDests});
  const TTypeList lobTexts = Texts;
  r.push_back({dtMemo, Join({first20, lobTexts, {dtWideMemo}, Binaries})});
  r.push_back({dtWideMemo, Join({first20, lobTexts, {dtMemo}, Binaries})});
  r.push_back({dtBlob, Join({first20, lobTexts, {dtMemo, dtWideMemo}, TextsOut, {dtVariant}})});
  // Each binary source lists all four binary types, itself included.
  for (uint16_t s : Binaries)
    r.push_back({s, Join({first24, Binaries, {dtVariant, dtBlob, dtGuid}})});
  r.push_back(
      {dtVariant,
       Join({{dtBoolean}, Integers, Floats, Decimals, {dtDate, dtTime, dtDateTime}, Texts, TextsOut})});
  r.push_back({dtGuid, Join({Texts, TextsOut})});
  return r;
}

// The converter from `from` to `to` as the registry uses it: the currency type is served by the
// double converters, the three large-object types share their blob converters, and 8-bit text goes
// into binary and 8-bit large objects through the blob converters.
TConvertProc DirectionConverter(uint16_t from, uint16_t to) {
  // Both directions between Double and Currency return the same converter, the one registered for
  // Double→Currency.
  if ((from == dtDouble && to == dtCurrency) || (from == dtCurrency && to == dtDouble))
    return FindDataConverter(dtDouble, dtCurrency);
  // Any two large-object types, the same type twice included, use the Blob→Blob converter.
  if (IsLob(from) && IsLob(to))
    return FindDataConverter(dtBlob, dtBlob);
  // Currency on either side now looks up the Double converter: Currency→Int32 becomes
  // Double→Int32.
  if (from == dtCurrency)
    from = dtDouble;
  if (to == dtCurrency)
    to = dtDouble;
  // Only the first matching rewrite applies: Memo→Bytes looks up Blob→Bytes, String→Memo looks up
  // String→Blob, and Blob→String looks up Memo→String.
  if (IsLob(from) && IsBinary(to))
    from = dtBlob;
  else if (IsBinary(from) && IsLob(to))
    to = dtBlob;
  else if (from == dtBlob && (to == dtString || to == dtHeapString))
    from = dtMemo;
  else if ((from == dtString || from == dtHeapString) && to == dtMemo)
    to = dtBlob;
  // May return null; the caller treats null as no converter in that direction.
  return FindDataConverter(from, to);
}

void SizeFunctions(uint16_t s, uint16_t d, TCalcSizeFunc &length, TCalcSizeFunc &scale) {
  // Pairs that reach no branch keep null length and scale functions.
  length = scale = nullptr;
  if (IsDecimal(s) && IsDecimal(d)) {
    length = scale = TSizeConverters::SameSize;
  } else if (IsDecimal(d)) {
    // Large objects and variants into a decimal keep null functions; other sources get ZeroSize
    // for both.
    if (!In(s, {dtMemo, dtWideMemo, dtBlob, dtVariant}))
      length = scale = TSizeConverters::ZeroSize;
  } else if (d == dtGuid) {
    length = TSizeConverters::GuidTextSize;
  } else if (s == dtGuid) {
    // Guid→HeapBytes is left with no length function.
    if (d != dtHeapBytes)
      length = TSizeConverters::GuidTextSize;
  } else if ((IsText(s) && IsText(d)) || (IsBinary(s) && IsBinary(d))) {
    length = TSizeConverters::SameSize;
  } else if (IsText(s) && IsBinary(d) && d != dtHeapBytes) {
    bool wide = s == dtWideString || s == dtHeapWideString;
    length = wide ? TSizeConverters::DoubleSize : TSizeConverters::SameSize;
  } else if (IsBinary(s) && IsText(d)) {
    bool wide = d == dtWideString || d == dtHeapWideString;
    length = wide ? TSizeConverters::HalfSize : TSizeConverters::SameSize;
  }
}

} // namespace

void RegisterDefaultOnDemandConverters(TConverterManager &manager) {
  for (const auto &[s, dests] : DefaultPairs()) {
    for (uint16_t d : dests) {
      // get serves s→d and put serves d→s, so each pair registers both directions at once.
      TConvertProc get = DirectionConverter(s, d);
      TConvertProc put = DirectionConverter(d, s);
      // Currency→BCD skips the Currency-to-Double rewrite and uses its own converter; the put side
      // still looks up BCD→Double.
      if (s == dtCurrency && d == dtBCD)
        get = FindDataConverter(dtCurrency, dtBCD);
      // A pair with no converter either way is never registered.
      if (!get && !put)
        continue;
      TCalcSizeFunc length, scale;
      SizeFunctions(s, d, length, scale);
      manager.AddOnDemandConverter(s, d, get ? get : TDataConverters::UnsupportedConversion,
                                   put ? put : TDataConverters::UnsupportedConversion, length, scale);
    }
  }
}

} // namespace bigcommerce
