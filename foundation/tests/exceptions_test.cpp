/*
 * Tests the framework's exception helpers: which classes CopyException keeps, how
 * AggregateException joins messages, how safe-array error codes map to classes, the text
 * CacheMetadataToStr gives, and the creation and access of variant arrays.
 */
#include <gtest/gtest.h>

#include "foundation/framework_exceptions.h"
#include "foundation/shared_types.h"
#include "foundation/variant_array.h"

using namespace bigcommerce;

TEST(FrameworkExceptions, CopyKeepsTheClassOnlyForTheNamedOnes) {
  // copiedClass is the class name the copy reports; in this table five classes keep their own, and
  // the other three come back as plain Exception with the same message.
  struct Case {
    std::shared_ptr<Exception> original;
    const char *copiedClass;
  } cases[] = {
      {std::make_shared<ArgumentException>("m"), "ArgumentException"},
      {std::make_shared<InvalidDataException>("m"), "InvalidDataException"},
      {std::make_shared<InvalidOperationException>("m"), "InvalidOperationException"},
      {std::make_shared<JSONException>("m"), "JSONException"},
      {std::make_shared<OperationCanceledException>("m"), "OperationCanceledException"},
      {std::make_shared<NotSupportedException>("m"), "Exception"},
      {std::make_shared<EConvertError>("m"), "Exception"},
      {std::make_shared<AggregateException>(ExceptionArray{std::make_shared<Exception>("m")}), "Exception"},
  };
  for (const Case &c : cases) {
    auto copy = CopyException(c.original.get());
    ASSERT_TRUE(copy);
    EXPECT_STREQ(copy->ClassName(), c.copiedClass);
    EXPECT_EQ(copy->Message, "m");
    // The copy is always a new object, never the original.
    EXPECT_NE(copy.get(), c.original.get());
  }
  EXPECT_EQ(CopyException(nullptr), nullptr);
  EXPECT_TRUE(ArgumentException().Message.empty());
  EXPECT_EQ(OperationCanceledException("Timeout %d ms", {50}).Message, "Timeout 50 ms");
}

TEST(FrameworkExceptions, AggregateJoinsMessagesWithCrLf) {
  auto make = [](std::initializer_list<const char *> msgs) {
    ExceptionArray a;
    for (const char *m : msgs) {
      // ExceptionArray grows one slot through SetLength before each assignment.
      a.SetLength(a.Length() + 1);
      a[a.Length() - 1] = std::make_shared<Exception>(m);
    }
    return AggregateException::CreateFromInner(a);
  };
  EXPECT_EQ(make({"a", "b"}).Message, "a\r\nb");
  // An empty first message adds no line, but an empty one in the middle still leaves a blank line:
  // "a", "", "c" gives a, CRLF, CRLF, c.
  EXPECT_EQ(make({"", "b"}).Message, "b");
  EXPECT_EQ(make({"a", "", "c"}).Message, "a\r\n\r\nc");
  EXPECT_EQ(make({"a", "b"}).InnerExceptions.Length(), 2u);
}

TEST(SafeArrayErrors, CodesChooseTheClass) {
  try {
    // This code raises ESafeArrayBoundsError, which keeps the code in ErrorCode and carries the
    // fixed bounds message.
    RaiseSafeArrayError(0x8002000B);
  } catch (const ESafeArrayBoundsError &e) {
    EXPECT_EQ(e.ErrorCode, 0x8002000Bu);
    EXPECT_EQ(e.Message, "Variant array bounds error");
  }
  try {
    CheckSafeArrayResult(int32_t(0x8002000D));
  } catch (const ESafeArrayError &e) {
    EXPECT_STREQ(e.ClassName(), "ESafeArrayLockedError");
  }
  try {
    // A code with no class of its own raises the base ESafeArrayError, whose message shows the
    // code in lower-case hex after "$".
    CheckSafeArrayResult(int32_t(0x8000FFFF));
    FAIL();
  } catch (const ESafeArrayError &e) {
    EXPECT_STREQ(e.ClassName(), "ESafeArrayError");
    // The default text is readable: no formatting failure hides the code.
    EXPECT_EQ(e.Message, "Unexpected variant or safe array error: $8000ffff");
  }
  // The results 0 and 1 raise nothing.
  EXPECT_NO_THROW(CheckSafeArrayResult(0));
  EXPECT_NO_THROW(CheckSafeArrayResult(1));
}

TEST(SharedTypes, CacheMetadataText) {
  EXPECT_EQ(CacheMetadataToStr(cmHour), "Hour");
  EXPECT_EQ(CacheMetadataToStr(cmDay), "Day");
  EXPECT_EQ(CacheMetadataToStr(cmMonth), "Month");
  EXPECT_EQ(CacheMetadataToStr(cmTrue), "True");
  EXPECT_EQ(CacheMetadataToStr(cmFalse), "False");
  // A value outside the enumeration reads as "False".
  EXPECT_EQ(CacheMetadataToStr(TCacheMetadata(42)), "False");
  EXPECT_EQ(int(cmTrue), 4);
  EXPECT_EQ(GUIDToStr(IScAsyncResult::IID, true), "{0426C822-A1FE-4760-AB89-60B6CB2FE1F3}");
}

TEST(VariantArrays, OneDimensionalByteArrays) {
  for (int32_t n : {0, 1, 5}) {
    // Bounds {0, n-1} give n elements, so n = 0 gives high bound -1 and an empty array.
    Variant a = CreateVariantArray({0, n - 1}, varByte);
    EXPECT_EQ(a.VType(), varArray | varByte);
    EXPECT_EQ(VarArrayLowBound(a, 1), 0);
    EXPECT_EQ(VarArrayHighBound(a, 1), n - 1);
    if (n > 0) {
      // Locking gives the raw element storage; new elements start at zero, and a write through the
      // pointer shows in VariantToBytes after unlocking.
      auto *data = static_cast<uint8_t *>(VarArrayLock(a));
      EXPECT_EQ(data[n - 1], 0);
      data[n - 1] = 7;
      VarArrayUnlock(a);
      EXPECT_EQ(VariantToBytes(a).back(), 7);
    }
  }
  // Bound pairs are given per dimension, here 1..2 by 0..3, and every element of a varVariant
  // array starts empty.
  Variant grid = CreateVariantArray({1, 2, 0, 3}, varVariant);
  EXPECT_EQ(VarArrayDimCount(grid), 2);
  EXPECT_TRUE(VarArrayGet(grid, {2, 3}).IsEmpty());
  TVariantArray values(2);
  values[1] = Variant(5);
  EXPECT_EQ(values[1].AsInteger(), 5);
}
