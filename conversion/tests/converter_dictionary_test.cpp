// Converter hash tables: hashing, growth, probing and duplicates.
#include <gtest/gtest.h>

#include "conversion/converter_manager.h"
#include "conversion/db_type_infos.h"
#include "datamodel/data_types.h"

using namespace bigcommerce;

namespace {

// Builds a bare on-demand entry with only its key set. The dictionaries below key these entries on
// the source code and the destination code.
std::unique_ptr<TOnDemandConverter> Entry(uint16_t s, uint16_t d) {
  auto c = std::make_unique<TOnDemandConverter>();
  c->SourceType = s;
  c->DestType = d;
  return c;
}

// Builds a fetch entry from a provider code, an inclusive length range, a scale range, the field
// type and the data type. Both trailing pointer members are left null.
std::unique_ptr<TFetchConverter> Fetch(uint16_t db, int32_t lmin, int32_t lmax, int32_t smin, int32_t smax,
                                       uint16_t field, uint16_t data) {
  auto c = std::make_unique<TFetchConverter>();
  *c = TFetchConverter{db, lmin, lmax, smin, smax, field, data, nullptr, nullptr};
  return c;
}

// Exposes slot positions so probing can be checked.
class ProbeDictionary : public TOnDemandConverterDictionary {
public:
  using TOnDemandConverterDictionary::TOnDemandConverterDictionary;
  // Returns the slot a key occupies, so the tests can check a key's home slot and where probing
  // moved it.
  int32_t SlotOf(uint16_t s, uint16_t d) const { return IndexOf(s, d); }
};

} // namespace

// Each case pairs a key's hash with its home slot in 2048 slots, which is the hash's low eleven
// bits: 4162 & 2047 = 66, 108710 & 2047 = 166 and 17678 & 2047 = 1294. Swapping the codes (26,7
// against 7,26) changes the hash, so the key is ordered.
TEST(ConverterDictionary, KeyHashAndHomeSlot) {
  struct Case {
    uint16_t a, b;
    int32_t hash, homeIn2048;
  } cases[] = {
      {0, 0, 43, 43}, {1, 0, 4162, 66}, {0, 1, 522, 522}, {26, 7, 108710, 166}, {7, 26, 17678, 1294}};
  for (const auto &c : cases) {
    EXPECT_EQ(ConverterKeyHash(c.a, c.b), c.hash) << c.a << "," << c.b;
    // A fresh table for each case leaves the key nothing to collide with, so it must sit in its
    // home slot.
    ProbeDictionary d(1024);
    ASSERT_EQ(d.GetCapacity(), 2048);
    d.Add(Entry(c.a, c.b));
    EXPECT_EQ(d.SlotOf(c.a, c.b), c.homeIn2048);
  }
  // No key hashes to the empty-slot marker, including the largest codes.
  EXPECT_GT(ConverterKeyHash(0xFFFF, 0xFFFF), 0);
}

// The expected capacities are powers of two above the request: 3 still gets 4 slots, 4 and 6 get
// 8, and 7 gets 16.
TEST(ConverterDictionary, CapacityRequestsAndGrowth) {
  struct Case {
    int32_t request, capacity;
  } cases[] = {{3, 4}, {4, 8}, {6, 8}, {7, 16}, {256, 512}, {1024, 2048}};
  for (const auto &c : cases)
    EXPECT_EQ(TOnDemandConverterDictionary(c.request).GetCapacity(), c.capacity) << c.request;

  // A default table has no slots, and IndexOf on it returns INT32_MIN rather than a slot.
  TOnDemandConverterDictionary d;
  EXPECT_EQ(d.GetCapacity(), 0);
  EXPECT_EQ(d.IndexOf(1, 2), INT32_MIN);
  // The first Add allocates 4 slots and the second fits. The third doubles the table to 8, so
  // growth happens before the table is full.
  d.Add(Entry(1, 1));
  EXPECT_EQ(d.GetCapacity(), 4);
  d.Add(Entry(1, 2));
  EXPECT_EQ(d.GetCapacity(), 4);
  d.Add(Entry(1, 3));
  EXPECT_EQ(d.GetCapacity(), 8);

  // 256 keys fit in the 512 slots asked for at construction. The 257th doubles the table, and
  // every key must still be found after the rehash.
  TOnDemandConverterDictionary big(256);
  for (uint16_t i = 0; i < 256; ++i)
    big.Add(Entry(i, 1000));
  EXPECT_EQ(big.GetCapacity(), 512);
  big.Add(Entry(256, 1000));
  EXPECT_EQ(big.GetCapacity(), 1024);
  for (uint16_t i = 0; i <= 256; ++i)
    ASSERT_NE(big.Find(i, 1000), nullptr) << i;

  // A negative request throws, and so does shrinking below what 257 entries need. The failed
  // SetCapacity keeps the count, while SetCapacity(0) empties the table.
  EXPECT_THROW(TOnDemandConverterDictionary(-1), EDataTypeMappingError);
  EXPECT_THROW(big.SetCapacity(100), EDataTypeMappingError);
  EXPECT_EQ(big.GetCount(), 257);
  big.SetCapacity(0);
  EXPECT_EQ(big.GetCount(), 0);
  EXPECT_EQ(big.Find(5, 1000), nullptr);
}

TEST(ConverterDictionary, CollidingKeysWrapAroundFromLastSlot) {
  // Find two keys whose home slot in a table of 8 is the last one.
  std::vector<uint16_t> keys;
  // Scans source codes from 1 for the first two whose home slot among 8 is 7, the last slot.
  for (uint16_t a = 1; keys.size() < 2; ++a)
    if ((ConverterKeyHash(a, 0) & 7) == 7)
      keys.push_back(a);
  ProbeDictionary d(6);
  ASSERT_EQ(d.GetCapacity(), 8);
  d.Add(Entry(keys[0], 0));
  d.Add(Entry(keys[1], 0));
  EXPECT_EQ(d.SlotOf(keys[0], 0), 7);
  // The second key finds slot 7 taken and wraps to slot 0. Find must follow the same probe to
  // reach it.
  EXPECT_EQ(d.SlotOf(keys[1], 0), 0);
  EXPECT_EQ(d.Find(keys[1], 0)->SourceType, keys[1]);
}

TEST(ConverterDictionary, DuplicatesAndFetchRanges) {
  TOnDemandConverterDictionary d;
  d.Add(Entry(dtString, dtInt32));
  try {
    d.Add(Entry(dtString, dtInt32));
    FAIL();
  } catch (const EDataTypeMappingError &e) {
    EXPECT_EQ(e.Message, "List does not allow duplicates");
  }
  // The refused duplicate leaves the count at one.
  EXPECT_EQ(d.GetCount(), 1);

  TFetchConverterDictionary f;
  f.Add(Fetch(3008, 1, 4, 0, 0, dtBoolean, dtInt16));
  f.Add(Fetch(3008, 5, 9, 0, 0, dtBoolean, dtInt32));
  // Same provider, range and field type as an existing entry, so it is refused even though its
  // data type differs.
  EXPECT_THROW(f.Add(Fetch(3008, 5, 9, 0, 0, dtBoolean, dtInt64)), EDataTypeMappingError);
  // A lookup picks the entry whose inclusive length range holds the length and whose scale range
  // holds the scale: 7 falls in 5..9 and 3 in 1..4. Scale 2, length 10 or another field type match
  // nothing. A length and scale of -1 still find an entry.
  EXPECT_EQ(f.Find(3008, 7, 0, dtBoolean)->DataType, dtInt32);
  EXPECT_EQ(f.Find(3008, 3, 0, dtBoolean)->DataType, dtInt16);
  EXPECT_EQ(f.Find(3008, 7, 2, dtBoolean), nullptr);
  EXPECT_EQ(f.Find(3008, 10, 0, dtBoolean), nullptr);
  EXPECT_EQ(f.Find(3008, 7, 0, dtInt32), nullptr);
  ASSERT_NE(f.Find(3008, -1, -1, dtBoolean), nullptr);
}

TEST(ConverterDictionary, CloneType) {
  const uint16_t X = 200;
  TOnDemandConverterDictionary d;
  d.Add(Entry(dtString, dtString));
  d.Add(Entry(dtString, dtInt32));
  d.Add(Entry(dtInt32, dtString));
  // Cloning dtString as X adds (X,String), (X,Int32) and (Int32,X), taking the count from 3 to 6.
  // The (String,String) entry yields only (X,String), never (String,X).
  d.CloneType(dtString, X);
  EXPECT_EQ(d.GetCount(), 6);
  EXPECT_NE(d.Find(X, dtString), nullptr);
  EXPECT_NE(d.Find(X, dtInt32), nullptr);
  EXPECT_NE(d.Find(dtInt32, X), nullptr);
  EXPECT_EQ(d.Find(dtString, X), nullptr);
  // A copy whose key is present is refused like any duplicate.
  EXPECT_THROW(d.CloneWithSource(dtString, dtInt32, X), EDataTypeMappingError);
  // Copies (Int32,String) as (Int32,WideString). The next call finds no (Blob,String) entry to
  // copy, so the count ends at 7.
  d.CloneWithDest(dtInt32, dtString, dtWideString);
  EXPECT_NE(d.Find(dtInt32, dtWideString), nullptr);
  d.CloneWithDest(dtBlob, dtString, dtWideString); // absent source entry: nothing happens
  EXPECT_EQ(d.GetCount(), 7);
}

TEST(ConverterManager, AddersAndLookups) {
  TConverterManager m;
  auto getProc = [](TConvertInfo &) { return csSuccess; };
  auto putProc = [](TConvertInfo &) { return csValueOverflow; };
  // The get and put procs come back separately through Find. The reverse pair is not added.
  m.AddOnDemandConverter(dtInt32, dtString, getProc, putProc);
  TOnDemandConverter *c = m.FindOnDemandConverter(dtInt32, dtString);
  ASSERT_NE(c, nullptr);
  TConvertInfo info;
  EXPECT_EQ(c->GetDataProc(info), csSuccess);
  EXPECT_EQ(c->PutDataProc(info), csValueOverflow);
  EXPECT_EQ(m.FindOnDemandConverter(dtString, dtInt32), nullptr);

  // A fetch converter added without a range matches any length and scale, here 99. A ranged one
  // includes its upper bound 10 and refuses 11. A default manager reports provider id 0.
  m.AddFetchConverter(3012, dtInt32);
  TFetchConverter *f = m.FindFetchConverter(3012, 99, 99, dtInt32);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->FieldType, dtInt32);
  m.AddFetchConverterForRange(3001, 0, 10, -1, -1, dtString);
  EXPECT_NE(m.FindFetchConverter(3001, 10, -1, dtString), nullptr);
  EXPECT_EQ(m.FindFetchConverter(3001, 11, -1, dtString), nullptr);
  EXPECT_EQ(m.GetDBProviderId(), 0);
}
