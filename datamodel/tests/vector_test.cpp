// Vector values: half floats against Python's struct format 'e' over every bit pattern, the element
// stores, typed and sparse access, the text form, comparison and the vector row of field comparison.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "datamodel/data.h"
#include "datamodel/data_types.h"
#include "datamodel/slot_access.h"
#include "datamodel/tests/record_list_fixture.h"
#include "datamodel/vector.h"
#include "rtl/strings.h"
#include "testing/oracle.h"

using namespace bigcommerce;
using bigcommerce::testing::TTestList;

namespace {

std::string MessageOf(const std::function<void()> &call) {
  try {
    call();
  } catch (const Exception &e) {
    return e.Message;
  }
  return "(no exception)";
}

// A vector held for the test's scope.
struct Vec {
  Vec(uint16_t type, int32_t dimension) : V(new TCRVector(type, dimension)) {}
  TSharedRef<TCRVector> V;
  TCRVector *operator->() const { return V.get(); }
  TCRVector &operator*() const { return *V; }
};

uint32_t Bits(float f) {
  return std::bit_cast<uint32_t>(f);
}

} // namespace

// For every half pattern Python prints the single-precision bits of its value, and for every finite
// non-negative pattern below the largest the bits of the midpoint to the next pattern with the nearest
// single below and above it and the half pattern Python's round-to-nearest gives for those two.
TEST(HalfFloat, EveryPatternAgreesWithPythonStruct) {
  const std::string script = R"(
import struct, math
def f32(x): return struct.unpack('<I', struct.pack('<f', x))[0]
def half(x): return struct.unpack('<H', struct.pack('<e', x))[0]
def val(h): return struct.unpack('<e', struct.pack('<H', h))[0]
out = []
for h in range(65536):
    v = val(h)
    out.append('n' if math.isnan(v) else '%08x' % f32(v))
print(' '.join(out))
out = []
for h in range(0x7bff):
    mid = (val(h) + val(h + 1)) / 2
    lo = struct.unpack('<f', struct.pack('<I', f32(mid) - 1))[0]
    hi = struct.unpack('<f', struct.pack('<I', f32(mid) + 1))[0]
    out.append('%08x %08x %04x %04x %08x' % (f32(mid), f32(lo), half(lo), half(hi), f32(hi)))
print(' '.join(out))
)";
  std::vector<std::string> lines = bigcommerce::testing::Lines(bigcommerce::testing::RunPython(script));
  ASSERT_EQ(lines.size(), 2u);
  std::vector<std::string> singles = bigcommerce::testing::SplitFields(lines[0]);
  ASSERT_EQ(singles.size(), 65536u);
  for (uint32_t h = 0; h < 65536; ++h) {
    const float f = HalfToSingle(uint16_t(h));
    if (singles[h] == "n") {
      ASSERT_TRUE(std::isnan(f)) << h;
      // A NaN keeps its fraction bits both ways.
      ASSERT_EQ(SingleToHalf(f), h) << h;
      continue;
    }
    ASSERT_EQ(Bits(f), std::stoul(singles[h], nullptr, 16)) << h;
    // Back to the same pattern, except that a negative zero becomes pattern 0.
    ASSERT_EQ(SingleToHalf(f), h == 0x8000 ? 0u : h) << h;
  }
  std::vector<std::string> mids = bigcommerce::testing::SplitFields(lines[1]);
  ASSERT_EQ(mids.size(), 5u * 0x7bff);
  for (uint32_t h = 0; h < 0x7bff; ++h) {
    auto single = [&](int k) {
      return std::bit_cast<float>(uint32_t(std::stoul(mids[h * 5 + k], nullptr, 16)));
    };
    const float mid = single(0), lo = single(1), hi = single(4);
    const uint16_t pyLo = uint16_t(std::stoul(mids[h * 5 + 2], nullptr, 16));
    const uint16_t pyHi = uint16_t(std::stoul(mids[h * 5 + 3], nullptr, 16));
    // Off the tie both roundings agree; on the tie ours goes away from zero, in both signs.
    ASSERT_EQ(SingleToHalf(lo), pyLo) << h;
    ASSERT_EQ(SingleToHalf(hi), pyHi) << h;
    ASSERT_EQ(SingleToHalf(mid), h + 1) << h;
    ASSERT_EQ(SingleToHalf(-mid), (h + 1) | 0x8000) << h;
  }
}

TEST(HalfFloat, EdgeValuesAndOrder) {
  struct Case {
    float Value;
    uint16_t Pattern;
  } cases[] = {{1.0f, 0x3C00},
               {65504.0f, 0x7BFF},
               {65519.0f, 0x7BFF},
               {65520.0f, 0x7C00},
               {100000.0f, 0x7C00},
               {-2.0f, 0xC000},
               {2047.9f, 0x6800},
               {4095.9f, 0x6C00},
               {std::ldexp(1.0f, -24), 1},
               {std::ldexp(1.0f, -25), 1},
               {std::ldexp(1.0f, -26), 0},
               {-0.0f, 0},
               {-INFINITY, 0xFC00}};
  for (const Case &c : cases)
    EXPECT_EQ(SingleToHalf(c.Value), c.Pattern) << c.Value;
  EXPECT_EQ(HalfToSingle(1), std::ldexp(1.0f, -24));
  EXPECT_EQ(Bits(HalfToSingle(0x8000)), 0x80000000u);
  EXPECT_TRUE(std::isinf(HalfToSingle(0x7C00)));

  EXPECT_FALSE(HalfGreater(0, 0x8000));
  EXPECT_FALSE(HalfGreater(0x8000, 0));
  EXPECT_TRUE(HalfGreater(0x3C00, 0xC000));
  EXPECT_TRUE(HalfGreater(0xBC00, 0xC000));  // -1 > -2
  EXPECT_FALSE(HalfGreater(0x7E00, 0x3C00)); // NaN
}

TEST(VectorValue, Stores) {
  TCRSingleVectorValue single;
  EXPECT_EQ(MessageOf([&] {
              uint8_t six[6] = {};
              single.SetData(six, 6);
            }),
            "Invalid bytes number");
  TCRHalfVectorValue half;
  uint8_t six[6] = {};
  half.SetData(six, 6);
  EXPECT_EQ(half.GetCount(), 3);

  // Asking for element 5 of an empty store grows it; copying an empty store leaves one zero element.
  TCRByteVectorValue bytes, copy;
  bytes.GetItemPtr(5);
  EXPECT_EQ(bytes.GetCount(), 6);
  TCRByteVectorValue empty;
  empty.CopyTo(copy);
  EXPECT_EQ(empty.GetCount(), 1);
  EXPECT_EQ(copy.GetCount(), 1);

  TCRBitVectorValue bits;
  EXPECT_EQ(MessageOf([&] { bits.SetCount(12); }), "Dimension mismatch. The value must be a multiple of 8.");
  bits.SetCount(16);
  EXPECT_EQ(bits.GetByteCount(), 2);
  bits.SetItem(9, true);
  // Copying bits copies the packed bytes, not one byte per bit.
  TCRBitVectorValue bitsCopy;
  bits.CopyTo(bitsCopy);
  EXPECT_EQ(bitsCopy.GetCount(), 16);
  EXPECT_TRUE(bitsCopy.GetItem(9));

  // Tolerances of the float stores.
  TCRSingleVectorValue a, b;
  a.SetItem(0, 0.5f);
  b.SetItem(0, std::nextafter(0.5f, 1.0f));
  EXPECT_EQ(TCRVectorValue::Compare(a, b), 0);
  a.SetItem(0, 1.0f);
  b.SetItem(0, std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(TCRVectorValue::Compare(a, b), -1);
}

TEST(Vector, TextFormAndAccess) {
  Vec f(dtFloat32Vector, 0);
  f->SetAsString("[1.4, 2.6]");
  EXPECT_EQ(f->GetDimension(), 2);
  EXPECT_EQ(f->GetAsString(), "[1,3]");
  f->Precision = 2;
  EXPECT_EQ(f->GetAsString(), "[1.40,2.60]");
  f->SetAsString("[]");
  EXPECT_EQ(f->GetDimension(), 0);
  EXPECT_EQ(f->GetAsString(), "[]");
  for (const char *bad : {"1,2", "[1,2"})
    EXPECT_EQ(MessageOf([&] { f->SetAsString(bad); }), "Invalid vector string") << bad;
  f->SetAsString("x[3]y");
  EXPECT_EQ(f->GetAsSingleArray(), TSingleVectorArray{3.0f});

  Vec i8(dtInt8Vector, 0);
  i8->SetAsString("[1,-2,300]");
  EXPECT_EQ(i8->GetAsShortIntArray(), (TShortIntVectorArray{1, -2, 44}));
  Vec u8(dtUInt8Vector, 1);
  u8->SetItemAsVariant(1, Variant(int32_t(-1)));
  EXPECT_EQ(u8->GetItemAsByte(1), 255);

  Vec three(dtFloat32Vector, 3);
  for (int32_t index : {0, 4})
    EXPECT_EQ(MessageOf([&] { three->GetItemAsSingle(index); }),
              "Index out of range. The value must be in range 1 - 3.");
  EXPECT_EQ(MessageOf([&] { three->GetItemAsShortInt(1); }),
            "Cannot access a Float32 vector as desired type");
  EXPECT_EQ(MessageOf([&] { three->SetDimension(65536); }),
            "Invalid vector dimensions. The value must be in range 0 - 65535.");
  EXPECT_EQ(MessageOf([&] { Vec v(dtVariantVector, 1); }), "Unsupported vector type");
  EXPECT_EQ(MessageOf([&] { Vec v(dtBitVector, 12); }),
            "Dimension mismatch. The value must be a multiple of 8.");

  // A half vector reads and writes through single precision.
  Vec h(dtFloat16Vector, 0);
  h->SetAsDoubleArray({1.0, -2.0, 65519.0});
  EXPECT_EQ(h->GetAsHalfArray(), (THalfVectorArray{0x3C00, 0xC000, 0x7BFF}));
  EXPECT_EQ(h->GetItemAsDouble(2), -2.0);

  Vec bits(dtBitVector, 0);
  bits->SetAsBitArray({1, 0, 0, 0, 0, 0, 0, 2});
  EXPECT_EQ(bits->GetAsString(), "[1,0,0,0,0,0,0,1]");
  const void *data;
  int32_t size;
  bits->GetData(data, size);
  EXPECT_EQ(size, 1);
  EXPECT_EQ(*static_cast<const uint8_t *>(data), 0x81);
}

TEST(Vector, SparseAccess) {
  Vec s(dtSparseFloat32Vector, 10);
  s->SetItemAsSingle(7, 2.0f);
  s->SetItemAsSingle(3, 1.0f);
  EXPECT_EQ(s->GetSparseIndexes(), (TCRVectorIndexArray{3, 7}));
  EXPECT_EQ(s->GetItemAsSingle(5), 0.0f);
  TSingleVectorArray all = s->GetAsSingleArray();
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[2], 1.0f);
  EXPECT_EQ(all[6], 2.0f);
  EXPECT_EQ(s->GetAsString(), "[1,2]");
  EXPECT_EQ(MessageOf([&] { s->SetAsSingleArray({1.0f}); }),
            "Cannot access a sparse vector as a consistent array. Use AsSparseArray instead.");

  s->SetAsSparseArray({{12, Variant(5.0)}, {2, Variant(4.0)}});
  EXPECT_EQ(s->GetSparseIndexes(), (TCRVectorIndexArray{2, 12}));
  EXPECT_EQ(s->GetDimension(), 12);
  TSparseVectorArray pairs = s->GetAsSparseArray();
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].Index, 12);
  EXPECT_EQ(pairs[1].Value.AsDouble(), 5.0);

  Vec dense(dtFloat32Vector, 2);
  EXPECT_EQ(MessageOf([&] { dense->SetAsSparseArray({}); }),
            "Cannot access a consistent vector as a sparse array. Use appropriate AsArray instead.");
}

TEST(Vector, CompareAndFieldComparison) {
  Vec a(dtFloat32Vector, 0), b(dtFloat32Vector, 0), c(dtInt8Vector, 0);
  a->SetAsString("[1,2,3]");
  b->SetAsString("[9,9]");
  EXPECT_EQ(a->Compare(*b), 1);
  b->SetAsString("[1,2,4]");
  EXPECT_EQ(a->Compare(*b), -1);
  c->SetAsString("[1,2,3]");
  EXPECT_EQ(MessageOf([&] { a->Compare(*c); }), "Invalid compare type");

  // The record store compares two vector slots by the vectors, and text against a vector's text form.
  TTestList data({});
  TCRVector *pa = a.V.get(), *pb = b.V.get();
  EXPECT_EQ(data.CompareFieldValue(&pa, 0, dtFloat32Vector, &pb, 0, dtFloat32Vector, false, false, 0), -1);
  EXPECT_EQ(data.CompareFieldValue(&pb, 0, dtFloat32Vector, &pa, 0, dtFloat32Vector, false, false, 0), 1);
  const std::u16string text = u"[1,2,3]";
  EXPECT_EQ(data.CompareFieldValue(text.c_str(), 0, dtWideString, &pa, 0, dtFloat32Vector, false, false, 0),
            0);
}
