// Shared objects carried in Variants, the dtVariant holder and Variant equality of field values.
#include <gtest/gtest.h>

#include "datamodel/blob.h"
#include "datamodel/data_helpers.h"
#include "datamodel/variant_object.h"

using namespace bigcommerce;

namespace {

// SharedObjectToVariant stores the bare pointer, so the blob's count stays at the one reference
// held by the TSharedRef; VariantToSharedObject hands back that same pointer.
TEST(VariantObject, SharedObjectsInVariants) {
  TSharedRef<TBlob> blob(new TBlob);
  Variant v = 5;
  SharedObjectToVariant(blob.get(), v);
  // The type word is varByRef | varUnknown, the object-reference kind that VariantToSharedObject
  // accepts.
  EXPECT_EQ(v.VType(), 0x400D);
  EXPECT_EQ(blob->GetRefCount(), 1); // no reference added
  EXPECT_EQ(VariantToSharedObject(v), blob.get());
  // Empty, Null and a by-reference object Variant holding a nil pointer all read back as nullptr
  // rather than failing.
  EXPECT_EQ(VariantToSharedObject(Variant()), nullptr);
  EXPECT_EQ(VariantToSharedObject(Variant::Null()), nullptr);
  EXPECT_EQ(VariantToSharedObject(Variant::ByRef(0x400D, nullptr)), nullptr);
  // A plain integer Variant is none of Empty, Null or an object reference, so MemDataAssertFailed
  // raises EAssertionFailed.
  EXPECT_THROW(VariantToSharedObject(Variant(7)), EAssertionFailed);

  auto holder = MakeShared<TVariantObject>();
  holder->Value = u"text";
  {
    TSharedRef<TVariantObject> second = holder; // a copy counts
    EXPECT_EQ(holder->GetRefCount(), 2);
  }
  // Leaving the block destroys the copy, which gives back its reference.
  EXPECT_EQ(holder->GetRefCount(), 1);
  EXPECT_EQ(holder->Value.AsUString(), u"text");
  // A slot takes the reference by Detach and gives it back by adopting it.
  TSharedObject *slot = TSharedRef<TVariantObject>(holder).Detach();
  // The temporary copy raised the count to 2, and Detach kept that reference in slot, so
  // destroying the temporary does not lower it.
  EXPECT_EQ(holder->GetRefCount(), 2);
  // Adopting adds no reference; the count stays 2 until reset releases the one taken over from
  // slot.
  TSharedRef<TSharedObject> back(slot);
  back.reset();
  EXPECT_EQ(holder->GetRefCount(), 1);
}

// The rows pin VarIsEqual's rules. Null equals only Null. UTF-8 and UTF-16 strings compare by
// text, case-sensitively. An empty string differs from Empty in either order. Byte arrays compare
// by length and content and never equal a string with the same bytes. Integers and doubles compare
// by value.
TEST(VarIsEqual, Rules) {
  const uint8_t ab[] = {1, 2}, ac[] = {1, 3};
  const struct {
    Variant A, B;
    bool Equal;
  } cases[] = {
      {Variant::Null(), Variant::Null(), true},
      {Variant::Null(), Variant(0), false},
      {Variant(std::string("x")), Variant::Null(), false},
      {Variant::FromOleStr(u"caf\u00e9"), Variant(std::string("caf\xc3\xa9")), true},
      {Variant::FromOleStr(u"a"), Variant::FromOleStr(u"A"), false},
      {Variant(std::string("")), Variant(u""), true},
      {Variant(std::string("")), Variant(), false},
      {Variant(), Variant(std::string("")), false},
      {BytesToVariant(ab, 2), BytesToVariant(ab, 2), true},
      {BytesToVariant(ab, 2), BytesToVariant(ac, 2), false},
      {BytesToVariant(ab, 2), BytesToVariant(ab, 1), false},
      {BytesToVariant(nullptr, 0), BytesToVariant(nullptr, 0), true},
      {BytesToVariant(ab, 2), Variant(std::string("\x01\x02")), false},
      {Variant(3), Variant(3.0), true},
      {Variant(3), Variant(4), false},
  };
  // Counts rows so a failing expectation names its case.
  int row = 0;
  for (const auto &c : cases) {
    EXPECT_EQ(VarIsEqual(c.A, c.B), c.Equal) << "row " << row;
    ++row;
  }
}

} // namespace
