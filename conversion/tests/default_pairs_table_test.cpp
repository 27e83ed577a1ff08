// The registry's 756 default pairs checked against the pair table written out here type by type,
// and each direction's converter against the family's converter for that direction with the
// documented substitutions spelled out by name, so a wrong registry entry cannot agree with itself.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "conversion/converter_contract.h"
#include "conversion/converter_manager.h"
#include "conversion/converter_registration.h"
#include "conversion/converters_binary.h"
#include "conversion/converters_lob.h"
#include "conversion/converters_numeric.h"
#include "conversion/converters_text.h"
#include "conversion/converters_variant.h"
#include "conversion/int_float_helpers.h"
#include "conversion/string_binary_helpers.h"

using namespace bigcommerce;
namespace DC = bigcommerce::TDataConverters;

namespace {

using TTypes = std::vector<uint16_t>;

// Destinations by source type, in registration order.
std::vector<std::pair<uint16_t, TTypes>> PairTable() {
  // booleanDests lists 22 types. The numeric sources reuse it without their own type, and dtBCD
  // and dtFmtBCD prepend dtBoolean to it.
  const TTypes booleanDests = {
      dtInt8,  dtUInt8,    dtInt16,        dtUInt16,     dtInt32,      dtUInt32,
      dtInt64, dtUInt64,   dtSingle,       dtDouble,     dtCurrency,   dtExtended,
      dtBCD,   dtFmtBCD,   dtString,       dtHeapString, dtWideString, dtHeapWideString,
      dtBytes, dtVarBytes, dtHeapVarBytes, dtVariant};
  // textDests lists 31 types. first20 ends at dtSQLTimeStampOffset, and first24 ends at
  // dtHeapWideString.
  const TTypes textDests = {dtBoolean,      dtInt8,       dtUInt8,        dtInt16,
                            dtUInt16,       dtInt32,      dtUInt32,       dtInt64,
                            dtUInt64,       dtSingle,     dtDouble,       dtCurrency,
                            dtExtended,     dtBCD,        dtFmtBCD,       dtDate,
                            dtTime,         dtDateTime,   dtSQLTimeStamp, dtSQLTimeStampOffset,
                            dtString,       dtHeapString, dtWideString,   dtHeapWideString,
                            dtMemo,         dtWideMemo,   dtBytes,        dtVarBytes,
                            dtHeapVarBytes, dtVariant,    dtGuid};
  const TTypes first20(textDests.begin(), textDests.begin() + 20);
  const TTypes first24(textDests.begin(), textDests.begin() + 24);
  auto join = [](std::initializer_list<TTypes> parts) {
    TTypes r;
    for (const TTypes &p : parts)
      r.insert(r.end(), p.begin(), p.end());
    return r;
  };
  std::vector<std::pair<uint16_t, TTypes>> table;
  table.push_back({dtBoolean, booleanDests});
  for (uint16_t s : {dtInt8, dtUInt8, dtInt16, dtUInt16, dtInt32, dtUInt32, dtInt64, dtUInt64, dtSingle,
                     dtDouble, dtCurrency, dtExtended}) {
    TTypes dests = {dtBoolean};
    for (uint16_t d : booleanDests)
      if (d != s)
        dests.push_back(d);
    // After dtInt16 itself is removed, indexes 3 and 4 hold dtUInt16 and dtInt32, and the swap
    // puts them in registration order.
    if (s == dtInt16) // dtInt32 before dtUInt16 in this block
      std::swap(dests[3], dests[4]);
    table.push_back({s, dests});
  }
  for (uint16_t s : {dtBCD, dtFmtBCD})
    table.push_back({s, join({{dtBoolean}, booleanDests})});
  const TTypes eight = {dtString, dtHeapString, dtWideString,   dtHeapWideString,
                        dtBytes,  dtVarBytes,   dtHeapVarBytes, dtVariant};
  // seven is eight without dtVariant. The timestamp types and dtGuid use it.
  const TTypes seven(eight.begin(), eight.end() - 1);
  table.push_back({dtDate, join({{dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset}, eight})});
  table.push_back({dtTime, join({{dtDateTime, dtSQLTimeStamp, dtSQLTimeStampOffset}, eight})});
  table.push_back({dtDateTime, join({{dtDate, dtTime, dtSQLTimeStamp, dtSQLTimeStampOffset}, eight})});
  table.push_back({dtSQLTimeStamp, join({{dtDate, dtTime, dtDateTime, dtSQLTimeStampOffset}, seven})});
  table.push_back({dtSQLTimeStampOffset, join({{dtDate, dtTime, dtDateTime, dtSQLTimeStamp}, seven})});
  for (uint16_t s : {dtString, dtWideString, dtHeapString, dtHeapWideString})
    table.push_back({s, textDests});
  const TTypes texts = {dtString, dtHeapString, dtWideString, dtHeapWideString};
  // binaries adds dtHeapBytes, which none of the non-binary sources list as a destination.
  const TTypes binaries = {dtBytes, dtVarBytes, dtHeapBytes, dtHeapVarBytes};
  table.push_back({dtMemo, join({first20, texts, {dtWideMemo}, binaries})});
  table.push_back({dtWideMemo, join({first20, texts, {dtMemo}, binaries})});
  table.push_back(
      {dtBlob, join({first20, texts, {dtMemo, dtWideMemo, dtBytes, dtVarBytes, dtHeapVarBytes, dtVariant}})});
  for (uint16_t s : binaries)
    table.push_back({s, join({first24, binaries, {dtVariant, dtBlob, dtGuid}})});
  table.push_back({dtVariant, {dtBoolean,    dtInt8,           dtUInt8,    dtInt16,    dtUInt16,
                               dtInt32,      dtUInt32,         dtInt64,    dtUInt64,   dtSingle,
                               dtDouble,     dtCurrency,       dtExtended, dtBCD,      dtFmtBCD,
                               dtDate,       dtTime,           dtDateTime, dtString,   dtHeapString,
                               dtWideString, dtHeapWideString, dtBytes,    dtVarBytes, dtHeapVarBytes}});
  // The blocks add up to 756 pairs. Boolean gives 22, the twelve numerics 264, the two decimals
  // 46, the five date and time types 56, the four strings 124, the three large objects 88, the
  // four binaries 124, variant 25 and guid 7.
  table.push_back({dtGuid, seven});
  return table;
}

bool IsLob(uint16_t t) {
  return t == dtBlob || t == dtMemo || t == dtWideMemo;
}

// The converter of one direction: the family's own, with the registry's substitutions by name.
TConvertProc ExpectedConverter(uint16_t from, uint16_t to) {
  // Both directions between dtDouble and dtCurrency expect the same converter, DoubleToCurrency.
  if ((from == dtDouble && to == dtCurrency) || (from == dtCurrency && to == dtDouble))
    return DC::DoubleToCurrency;
  // Any pair of two large-object types, in either order, expects BlobToBlob.
  if (IsLob(from) && IsLob(to))
    return DC::BlobToBlob;
  const std::map<uint16_t, TConvertProc> fromBlob = {{dtBytes, DC::BlobToBytes},
                                                     {dtVarBytes, DC::BlobToVarBytes},
                                                     {dtHeapBytes, DC::BlobToHeapBytes},
                                                     {dtHeapVarBytes, DC::BlobToHeapVarBytes}};
  const std::map<uint16_t, TConvertProc> toBlob = {{dtBytes, DC::BytesToBlob},
                                                   {dtVarBytes, DC::VarBytesToBlob},
                                                   {dtHeapBytes, DC::HeapBytesToBlob},
                                                   {dtHeapVarBytes, DC::HeapVarBytesToBlob}};
  if (IsLob(from) && fromBlob.count(to))
    return fromBlob.at(to);
  if (IsLob(to) && toBlob.count(from))
    return toBlob.at(from);
  // The 8-bit large-object readers into text serve dtBlob as they serve dtMemo.
  if (from == dtBlob && to == dtString)
    return DC::BlobToString;
  if (from == dtBlob && to == dtHeapString)
    return DC::BlobToHeapString;
  if (from == dtString && (to == dtBlob || to == dtMemo))
    return DC::StringToBlob;
  if (from == dtHeapString && (to == dtBlob || to == dtMemo))
    return DC::HeapStringToBlob;
  // Otherwise dtCurrency is looked up as dtDouble on either side. A missing converter expects
  // UnsupportedConversion, so this function never returns null.
  TConvertProc p = FindDataConverter(from == dtCurrency ? dtDouble : from, to == dtCurrency ? dtDouble : to);
  return p ? p : DC::UnsupportedConversion;
}

} // namespace

TEST(DefaultPairsTable, RegistryHoldsExactlyTheTablesPairsWithTheirConverters) {
  TConverterManager m;
  RegisterDefaultOnDemandConverters(m);
  std::set<std::pair<uint16_t, uint16_t>> listed;
  for (const auto &[s, dests] : PairTable())
    for (uint16_t d : dests) {
      EXPECT_TRUE(listed.insert({s, d}).second) << "pair listed twice: " << s << " > " << d;
      TOnDemandConverter *e = m.FindOnDemandConverter(s, d);
      ASSERT_NE(e, nullptr) << s << " > " << d;
      // Currency to dtBCD is the only get direction with its own converter instead of the dtDouble
      // substitute.
      const TConvertProc get = s == dtCurrency && d == dtBCD ? DC::CurrencyToBCD : ExpectedConverter(s, d);
      EXPECT_EQ(e->GetDataProc, get) << s << " > " << d;
      // The put converter is checked even where the reverse pair is not in the table, so it may
      // have to be UnsupportedConversion.
      EXPECT_EQ(e->PutDataProc, ExpectedConverter(d, s)) << s << " > " << d;
    }
  EXPECT_EQ(listed.size(), 756u);
  EXPECT_EQ(m.GetOnDemandConverters().GetCount(), 756);
  // Every pair of codes below 256 that is not in the table must be absent from the registry, which
  // rules out extra entries.
  for (uint16_t s = 0; s < 256; ++s)
    for (uint16_t d = 0; d < 256; ++d)
      if (!listed.count({s, d}))
        EXPECT_EQ(m.FindOnDemandConverter(s, d), nullptr) << "pair not in the table: " << s << " > " << d;
}
