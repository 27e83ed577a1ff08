// Field access of the record store's data: exchange forms in and out of slots, trimming, line ends,
// null marks, rounding to scale, values as Variants, and the counting of out-of-record values.
#include <gtest/gtest.h>

#include <cstring>

#include "datamodel/blob.h"
#include "datamodel/mem_data_assert.h"
#include "datamodel/object_types.h"
#include "datamodel/slot_access.h"
#include "datamodel/string_heap.h"
#include "datamodel/tests/record_list_fixture.h"
#include "datamodel/variant_object.h"
#include "rtl/strings.h"

using namespace bigcommerce;
using namespace bigcommerce::testing;

namespace {

// One edit buffer of a list, released with its complex values.
struct EditBuffer {
  // The buffer is made by the list itself, so its layout and null marks match the list's fields.
  explicit EditBuffer(TTestList &list) : List(list), Buf(list.NewBuffer()) {}
  // Heap, Variant and blob values held in the buffer are released before the buffer memory goes,
  // since their references live inside it.
  ~EditBuffer() {
    List.FreeComplexFields(Buf, true);
    List.FreeRecBuf(Buf);
  }
  // The slot is the field's raw storage at its data offset, read directly by the tests to check
  // what was stored.
  uint8_t *Slot(int field) const { return static_cast<uint8_t *>(Buf) + List.F(field)->DataOffset; }
  TTestList &List;
  void *Buf;
};

// GetField sets len to the number of characters delivered, and only that many are returned.
// Characters past len in the zeroed 256-byte buffer are ignored.
std::string ReadText(TTestList &list, void *buf, int field, uint16_t &len) {
  char out[256] = {};
  bool blank = false;
  list.GetField(list.F(field), buf, out, len, false, blank);
  return std::string(out, len);
}

} // namespace

TEST(FieldAccess, TextIsCutTrimmedAndGivenLineEnds) {
  const struct {
    const char *Name;
    Column Col;
    bool TrimFixed, TrimVar, EOL;
    // Each row holds a column, the two trim switches, the line-end switch, the text written and
    // the text expected back.
    std::string Written, Read;
  } cases[] = {
      {"cut to length", {"s", dtString, 5}, false, false, false, "abcdefgh", "abcde"},
      {"variable trimmed", {"s", dtString, 10}, false, true, false, "ab  ", "ab"},
      {"variable kept", {"s", dtString, 10}, true, false, false, "ab  ", "ab  "},
      {"fixed follows its own switch", {"s", dtString, 10, 0, true}, true, false, false, "ab  ", "ab"},
      {"heap string trimmed", {"s", dtHeapString, 10}, false, true, false, "xy \0", "xy"},
      {"bare LF becomes CR LF", {"s", dtString, 10}, false, false, true, "a\nb", "a\r\nb"},
      {"CR LF stays one pair", {"s", dtHeapString, 10}, false, false, true, "a\r\nb", "a\r\nb"},
      {"expansion stops at the length", {"s", dtString, 3}, false, false, true, "a\n\n", "a\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    // The second argument turns on the conversion of bare line feeds that the last three rows
    // check.
    TTestList list({c.Col}, c.EOL);
    list.TrimFixedChar = c.TrimFixed;
    list.TrimVarChar = c.TrimVar;
    EditBuffer b(list);
    // Trim and line-end handling take effect when the text is read back, so the written length is
    // the full literal.
    list.PutField(list.F(0), b.Buf, c.Written.data(), uint16_t(c.Written.size()), false);
    uint16_t len = 0;
    EXPECT_EQ(ReadText(list, b.Buf, 0, len), c.Read);
    // The reported length must match the delivered text, e.g. 4 for "a\r\nb" written as the 3
    // characters "a\nb".
    EXPECT_EQ(len, c.Read.size());
  }
}

TEST(FieldAccess, WideTextTrimsInUtf16) {
  TTestList list({{"w", dtWideString, 8}, {"h", dtHeapWideString, 8}});
  list.TrimVarChar = true;
  EditBuffer b(list);
  // Five UTF-16 units: three letters, two of them accented, and two blanks. Trimming must count in
  // units, not bytes, to give three.
  const std::u16string text = u"\u00e9t\u00e9  ";
  for (int f : {0, 1}) {
    list.PutField(list.F(f), b.Buf, text.data(), uint16_t(text.size()), false);
    char16_t out[16] = {};
    uint16_t len = 0;
    // blank starts true so that GetField is seen to clear it for a stored value.
    bool blank = true;
    list.GetField(list.F(f), b.Buf, out, len, false, blank);
    EXPECT_FALSE(blank);
    EXPECT_EQ(std::u16string(out, len), u"\u00e9t\u00e9");
  }
}

TEST(FieldAccess, BinaryNumbersDatesAndNulls) {
  TTestList list({{"b", dtBytes, 4},
                  {"v", dtVarBytes, 3},
                  {"d", dtDouble, 0, 2},
                  {"u", dtUInt32},
                  {"f", dtSingle},
                  {"date", dtDate},
                  {"time", dtTime},
                  {"dt", dtDateTime}});
  EditBuffer b(list);

  const uint8_t two[] = {0x41, 0x42};
  list.PutField(list.F(0), b.Buf, two, 2, false);
  uint8_t out[16];
  // The 0xEE fill shows which bytes of out GetField overwrote.
  std::memset(out, 0xEE, sizeof out);
  uint16_t len = 0;
  bool blank = true;
  // len reports the 2 bytes written, yet the rest of the 4-byte slot comes back as zeros.
  list.GetField(list.F(0), b.Buf, out, len, false, blank);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x41, 0x42, 0, 0}));

  // Variable bytes travel with their own count, cut to the length.
  const uint8_t counted[] = {5, 0, 1, 2, 3, 4, 5};
  // The leading two bytes hold the count, 5, and the length argument is 0 because the count
  // travels in the data. The field of length 3 keeps and returns count 3 and the first three
  // bytes.
  list.PutField(list.F(1), b.Buf, counted, 0, false);
  list.GetField(list.F(1), b.Buf, out, len, false, blank);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{3, 0, 1, 2, 3}));

  const uint32_t big = 0xFFFFFFF0u;
  list.PutField(list.F(3), b.Buf, &big, 0, false);
  uint64_t wide = 0;
  // The value comes back as 0xFFFFFFF0, not sign-extended.
  list.GetField(list.F(3), b.Buf, &wide, len, false, blank);
  EXPECT_EQ(wide, 0xFFFFFFF0u);

  const double third = 1.0 / 3;
  // The slot holds a float, so the third read back equals the float-rounded value, not the exact
  // double.
  list.PutField(list.F(4), b.Buf, &third, 0, false);
  double back = 0;
  list.GetField(list.F(4), b.Buf, &back, len, false, blank);
  EXPECT_EQ(back, double(float(third)));

  // Dates: day numbers, milliseconds of the day and milliseconds since 0001-01-01.
  const int32_t day = DateDelta + 45352; // 2024-03-01
  // The exchange form is a day number offset by DateDelta, while the slot holds the double day
  // value that EncodeDate gives.
  list.PutField(list.F(5), b.Buf, &day, 0, false);
  int32_t dayBack = 0;
  list.GetField(list.F(5), b.Buf, &dayBack, len, false, blank);
  EXPECT_EQ(dayBack, day);
  EXPECT_DOUBLE_EQ(LoadSlot<double>(b.Slot(5)), EncodeDate(2024, 3, 1));
  // 43200000 milliseconds is half a day, stored as 0.5.
  const int32_t noon = 43200000;
  list.PutField(list.F(6), b.Buf, &noon, 0, false);
  EXPECT_DOUBLE_EQ(LoadSlot<double>(b.Slot(6)), 0.5);
  // The day number is the proleptic ordinal (Python: date(2024, 3, 1).toordinal() == 738946).
  const double ms = 738946.0 * 86400000.0 + 3723004.0;
  list.PutField(list.F(7), b.Buf, &ms, 0, false);
  EXPECT_NEAR(LoadSlot<double>(b.Slot(7)), EncodeDateTime(2024, 3, 1, 1, 2, 3, 4), 1e-9);
  double msBack = 0;
  list.GetField(list.F(7), b.Buf, &msBack, len, false, blank);
  EXPECT_EQ(msBack, ms);

  // No value: null and untouched.
  const double value = 4.5;
  list.PutField(list.F(2), b.Buf, &value, 0, false);
  // A null pointer marks the field null but leaves the earlier 4.5 in the slot.
  list.PutField(list.F(2), b.Buf, nullptr, 0, false);
  EXPECT_TRUE(list.GetNull(list.F(2), b.Buf));
  EXPECT_EQ(LoadSlot<double>(b.Slot(2)), 4.5);
  // len starts at 7 so that GetField is seen to reset it to 0 for a null field.
  len = 7;
  list.GetField(list.F(2), b.Buf, nullptr, len, false, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(len, 0);
}

TEST(FieldAccess, DoublesRoundToScaleHalfAwayFromZero) {
  const struct {
    double In;
    int Scale;
    bool Keep;
    // Each row holds the input, the field scale, the switch that skips rounding, and the stored
    // result.
    double Out;
  } cases[] = {{0.125, 2, false, 0.13},  {-0.125, 2, false, -0.13}, {0.25, 2, false, 0.25},
               {0.125, 0, false, 0.125}, {0.125, 2, true, 0.125},   {2.5e20, 2, false, 2.5e20},
               {1.005, 2, false, 1.0}}; // 1.005 is 1.00499999... in binary
  for (const auto &c : cases) {
    TTestList list({{"d", dtDouble, 0, uint16_t(c.Scale)}});
    EditBuffer b(list);
    // The last argument is the switch that skips rounding to the field's scale.
    list.PutField(list.F(0), b.Buf, &c.In, 0, false, c.Keep);
    EXPECT_EQ(LoadSlot<double>(b.Slot(0)), c.Out) << c.In << " scale " << c.Scale;
  }
}

TEST(FieldAccess, VariantWritesByKindAndRefusals) {
  TTestList list({{"i16", dtInt16},
                  {"i64", dtInt64},
                  {"flag", dtBoolean},
                  {"vb", dtVarBytes, 8},
                  {"cur", dtCurrency, 0, 2},
                  {"guid", dtGuid, 38},
                  {"t", dtTime},
                  {"hv", dtHeapVarBytes, 100},
                  {"i8", dtInt8}});
  EditBuffer b(list);
  auto read = [&](int f) {
    Variant v;
    list.GetFieldAsVariant(list.F(f), b.Buf, v);
    return v;
  };

  // Text is converted to the field's kind, so "123" lands in the 16-bit slot as 123.
  list.PutFieldAsVariant(list.F(0), b.Buf, Variant("123"));
  EXPECT_EQ(read(0).AsInteger(), 123);
  EXPECT_THROW(list.PutFieldAsVariant(list.F(0), b.Buf, Variant(true)), EConvertError);
  EXPECT_EQ(read(0).AsInteger(), 123); // a refused value leaves the slot alone
  // The text "4294967296" is refused for the 64-bit field, while the 64-bit Variant on the next
  // line, below -2^32, is accepted.
  EXPECT_THROW(list.PutFieldAsVariant(list.F(1), b.Buf, Variant("4294967296")), EConvertError);
  list.PutFieldAsVariant(list.F(1), b.Buf, Variant(int64_t(-5000000000)));
  EXPECT_EQ(read(1).AsInt64(), -5000000000);

  // A boolean slot holds a 16-bit word. true is stored as 1, while a Variant integer of -1 is
  // stored as its bit pattern 0xFFFF, which reads back as true.
  list.PutFieldAsVariant(list.F(2), b.Buf, Variant(true));
  EXPECT_EQ(LoadSlot<uint16_t>(b.Slot(2)), 1);
  list.PutFieldAsVariant(list.F(2), b.Buf, Variant(int32_t(-1)));
  EXPECT_EQ(LoadSlot<uint16_t>(b.Slot(2)), 0xFFFF);
  EXPECT_TRUE(read(2).AsBoolean());
  // The text "false" converts to a false boolean.
  list.PutFieldAsVariant(list.F(2), b.Buf, Variant("false"));
  EXPECT_FALSE(read(2).AsBoolean());

  // Every element of a byte array is stored, whatever its low bound.
  Variant oneBased = VarArrayCreate({1, 4}, varByte);
  for (int i = 1; i <= 4; ++i)
    VarArrayPut(oneBased, {i}, Variant(uint8_t(i * 10)));
  list.PutFieldAsVariant(list.F(3), b.Buf, oneBased);
  EXPECT_EQ(VariantToBytes(read(3)), (std::vector<uint8_t>{10, 20, 30, 40}));
  // Text is not a byte array, and a 9-element array (bounds 0 to 8) exceeds the field's length of
  // 8, so both end in EAssertionFailed.
  EXPECT_THROW(list.PutFieldAsVariant(list.F(3), b.Buf, Variant("bytes")), EAssertionFailed);
  EXPECT_THROW(list.PutFieldAsVariant(list.F(3), b.Buf, VarArrayCreate({0, 8}, varByte)), EAssertionFailed);
  // An empty array is stored and read back as an empty byte array with bounds 0 and -1, not as
  // null.
  list.PutFieldAsVariant(list.F(3), b.Buf, VarArrayCreate({0, -1}, varByte));
  const Variant empty = read(3);
  EXPECT_EQ(empty.VType(), varArray | varByte);
  EXPECT_EQ(VarArrayLowBound(empty, 1), 0);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);

  // Currency fields round through the Variant writer, not through the raw one.
  list.PutFieldAsVariant(list.F(4), b.Buf, Variant(0.125));
  // At scale 2, 0.125 rounds to 0.13 through the Variant writer.
  EXPECT_EQ(read(4).AsDouble(), 0.13);
  const double raw = 0.125;
  list.PutField(list.F(4), b.Buf, &raw, 0, false);
  EXPECT_EQ(read(4).AsDouble(), 0.125);

  // Clearing the null mark on the untouched slot makes the field read as the zeroed GUID in braced
  // text form.
  list.SetNull(list.F(5), b.Buf, false);
  EXPECT_EQ(read(5).AsString(), "{00000000-0000-0000-0000-000000000000}");
  // Braced GUID text is stored and read back in the same form.
  list.PutFieldAsVariant(list.F(5), b.Buf, Variant("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
  EXPECT_EQ(read(5).AsString(), "{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

  list.PutFieldAsVariant(list.F(6), b.Buf, Variant::FromDate(EncodeTime(18, 0, 0, 0)));
  EXPECT_EQ(read(6).VType(), varDate);
  // 18:00 is three quarters of a day, and the field reads back as a date Variant.
  EXPECT_DOUBLE_EQ(read(6).AsDouble(), 0.75);

  // Heap var-bytes take the value from a byte-array Variant of 3 bytes.
  list.PutFieldAsVariant(list.F(7), b.Buf, BytesToVariant(reinterpret_cast<const uint8_t *>("abc"), 3));
  EXPECT_EQ(VariantToBytes(read(7)), (std::vector<uint8_t>{'a', 'b', 'c'}));

  list.PutFieldAsVariant(list.F(8), b.Buf, Variant(int32_t(-3)));
  // The 8-bit field keeps the sign of -3.
  EXPECT_EQ(read(8).AsInteger(), -3);

  // The mapped reader gives the same values; a heap value read inline is the value itself.
  Variant viaMap;
  list.GetFieldAsVariantEx(list.F(7), b.Buf, viaMap);
  EXPECT_EQ(VariantToBytes(viaMap), (std::vector<uint8_t>{'a', 'b', 'c'}));
  const uint8_t inlineBytes[] = {1, 2};
  list.GetMappedFieldAsVariant(list.F(7), const_cast<uint8_t *>(inlineBytes), 2, viaMap, false, true);
  EXPECT_EQ(VariantToBytes(viaMap), (std::vector<uint8_t>{1, 2}));

  // Null marks the field null and changes nothing else.
  list.PutFieldAsVariant(list.F(0), b.Buf, Variant::Null());
  EXPECT_TRUE(read(0).IsNull());
  list.GetFieldAsVariantEx(list.F(0), b.Buf, viaMap);
  EXPECT_TRUE(viaMap.IsNull());
  // The slot still holds the 123 written earlier; only the null mark changed.
  EXPECT_EQ(LoadSlot<int16_t>(b.Slot(0)), 123);

  Variant v;
  // An object-typed field has no Variant conversion here, so EConvertError is raised.
  EXPECT_THROW(list.GetDataAsVariant(b.Slot(0), 0, dtObjectTyped35, 0, false, false, v, false),
               EConvertError);
  try {
    list.GetDataAsVariant(b.Slot(0), 0, dtExtended + 100, 0, false, false, v, false);
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message, "Cannot convert type 117");
  }
}

TEST(ComplexFields, HeapValuesAreCountedCopiedAndReleased) {
  TTestList list({{"s", dtHeapString, 20}, {"hv", dtHeapVarBytes, 20}, {"v", dtVariant}, {"b", dtBlob}});
  void *a = list.NewBuffer();
  void *second = nullptr;
  // second gets raw memory of the same record size, filled next by a byte copy of a.
  list.AllocRecBuf(second);
  list.PutFieldAsVariant(list.F(0), a, Variant("abc"));
  // After the byte copy both buffers point at the same heap string, so the extra holder must be
  // counted by AddRefComplexFields.
  std::memcpy(second, a, size_t(list.RecordSize));
  list.AddRefComplexFields(second);
  void *heap = LoadRef(static_cast<uint8_t *>(a) + list.F(0)->DataOffset);
  EXPECT_EQ(TStringHeap::RefCount(heap), TStringHeap::FirstHolder + 1);

  // Releasing one holder keeps the value for the other.
  list.FreeComplexFields(second, true);
  // Releasing a holder that is not the last keeps the reference in the buffer and only lowers the
  // count.
  EXPECT_EQ(LoadRef(static_cast<uint8_t *>(second) + list.F(0)->DataOffset), heap);
  EXPECT_EQ(TStringHeap::RefCount(heap), TStringHeap::FirstHolder);

  // A deep copy gets its own heap value and Variant content.
  list.InitRecord(second);
  list.CreateComplexFields(second, true);
  list.PutFieldAsVariant(list.F(2), a, Variant(int32_t(42)));
  // With the last argument false, the heap string is copied into a new block and the Variant
  // content is copied as well.
  list.CopyComplexFields(a, second, false);
  void *copied = LoadRef(static_cast<uint8_t *>(second) + list.F(0)->DataOffset);
  EXPECT_NE(copied, heap);
  EXPECT_EQ(TStringHeap::BlockSize(copied), 8); // 3 characters and the terminator in the smallest class
  EXPECT_STREQ(static_cast<char *>(copied), "abc");
  // The empty heap var-bytes value of a copies as length zero.
  EXPECT_EQ(LoadSlot<uint16_t>(static_cast<uint8_t *>(second) + list.F(1)->Offset), 0);
  // The null mark is cleared before reading so that the copied Variant content, 42, is what comes
  // back.
  list.SetNull(list.F(2), second, false);
  Variant v;
  list.GetFieldAsVariant(list.F(2), second, v);
  EXPECT_EQ(v.AsInteger(), 42);

  // The last release clears the reference.
  list.FreeComplexFields(second, true);
  EXPECT_EQ(LoadRef(static_cast<uint8_t *>(second) + list.F(0)->DataOffset), nullptr);
  EXPECT_EQ(LoadRef(static_cast<uint8_t *>(second) + list.F(2)->DataOffset), nullptr);

  // A missing blob is made on request only.
  std::memset(second, 0, size_t(list.RecordSize));
  list.AddRefComplexFields(second, false);
  EXPECT_EQ(list.GetBlob(list.F(3), second), nullptr);
  list.AddRefComplexFields(second, true);
  ASSERT_NE(list.GetBlob(list.F(3), second), nullptr);
  EXPECT_TRUE(list.GetBlob(list.F(3), second)->Cached);
  list.FreeComplexFields(second, true);

  // After the heap is cleared, heap references are stale and releasing them changes nothing.
  list.GetStringHeap().Clear();
  list.FreeComplexFields(a, true);
  EXPECT_EQ(LoadRef(static_cast<uint8_t *>(a) + list.F(0)->DataOffset), heap);
  list.FreeRecBuf(a);
  list.FreeRecBuf(second);
}

TEST(ComplexFields, BlobNullnessFollowsItsContent) {
  TTestList list({{"m", dtMemo}, {"w", dtWideMemo}});
  void *buf = list.NewBuffer();
  // A new buffer has an empty memo, which reads as null.
  EXPECT_TRUE(list.GetNull(list.F(0), buf));
  list.GetBlob(list.F(0), buf)->SetAsAnsiString("abc");
  // Once the blob has content, the field is no longer null.
  EXPECT_FALSE(list.GetNull(list.F(0), buf));
  EXPECT_EQ(static_cast<uint8_t *>(buf)[list.DataSize], 0); // the indicator follows
  // The wide memo's blob is Unicode, so the two CJK characters round-trip as UTF-16.
  EXPECT_TRUE(list.GetBlob(list.F(1), buf)->GetIsUnicode());
  list.PutFieldAsVariant(list.F(1), buf, Variant(u"\u4e2d\u6587"));
  Variant v;
  list.GetFieldAsVariant(list.F(1), buf, v);
  EXPECT_EQ(v.AsUString(), u"\u4e2d\u6587");
  // Null empties the blob.
  list.SetNull(list.F(0), buf, true);
  // SetNull with true empties the blob, and the emptied blob makes the field read as null again.
  EXPECT_EQ(list.GetBlob(list.F(0), buf)->GetSize(), 0u);
  EXPECT_TRUE(list.GetNull(list.F(0), buf));
  list.FreeComplexFields(buf, true);
  list.FreeRecBuf(buf);
}

TEST(DataLifecycle, OpenCloseAndFieldsFollowPreparation) {
  TTestList list({{"n", dtInt32}});
  int changes = 0;
  // The counter records each change of the field list.
  list.OnFieldsChanged = [&] { ++changes; };
  list.Open(); // already open: nothing happens
  EXPECT_EQ(list.GetFields().Count(), 1);
  list.Close();
  EXPECT_FALSE(list.GetActive());
  // The close also fires OnFieldsChanged once.
  EXPECT_EQ(list.GetFields().Count(), 0); // not prepared: the fields go with the close
  EXPECT_EQ(changes, 1);
  // A second close on a closed list is allowed.
  list.Close();

  // Prepared and with fields built, the list keeps its fields across Open and Close; only
  // Unprepare drops them.
  list.Prepare();
  list.InitFields();
  list.Open();
  list.Close();
  EXPECT_EQ(list.GetFields().Count(), 1); // prepared: the fields stay
  list.Unprepare();
  EXPECT_EQ(list.GetFields().Count(), 0);

  TData plain;
  void *buf = nullptr;
  // A bare TData has no record source, and asking it for the next record raises Exception.
  EXPECT_THROW(plain.GetNextRecord(buf), Exception);
}

namespace {
// An object value with one 32-bit attribute "qty" and one nested attribute path.
class TCounterObject : public TDBObject {
public:
  // Has no nested objects; every attribute is answered by the calls below.
  TSharedObject *GetAttributeObject(const std::string &) override { return nullptr; }
  // Only the path "qty", and only while not null, yields a pointer to Qty. nativeBuffer tells the
  // caller to use that storage as is. Every call records the path asked for.
  void GetAttributeValue(const std::string &path, void *&data, uint16_t &len, bool &isBlank,
                         bool &nativeBuffer) override {
    Asked = path;
    data = path == "qty" && !Null ? &Qty : nullptr;
    len = 0;
    isBlank = Null;
    nativeBuffer = true;
  }
  // A null pointer marks the object null; any other pointer supplies 4 bytes for Qty.
  void SetAttributeValue(const std::string &path, const void *data, uint16_t) override {
    Asked = path;
    Null = data == nullptr;
    if (data)
      std::memcpy(&Qty, data, sizeof Qty);
  }
  bool GetAttrIsNull(const std::string &path) override {
    Asked = path;
    return Null;
  }
  int32_t Qty = 0;
  bool Null = true;
  std::string Asked;
};
} // namespace

TEST(ComplexFields, ChildFieldsAskTheObjectInTheirRootSlot) {
  TTestList list({{"obj", dtObjectTyped35}});
  // Automatic field building is off so that the hand-made child descriptors added below are kept
  // when InitFields runs.
  list.AutoInitFields = false;
  // Each child gets its type's data size, a parent and the next field number, counted from 1. The
  // descriptor stays owned by the field list, and the raw pointer is returned for use as a parent
  // or a field.
  auto addChild = [&](TFieldDesc *parent, const char *name, uint16_t type) {
    auto fd = list.CreateFieldDesc();
    fd->Name = name;
    fd->SetDataType(type);
    fd->Size = list.GetFieldDataSize(type, 0);
    fd->SetParentField(parent);
    fd->FieldNo = uint16_t(list.GetFields().Count() + 1);
    TFieldDesc *added = fd.get();
    list.GetFields().Add(std::move(fd));
    return added;
  };
  TFieldDesc *qty = addChild(list.F(0), "qty", dtInt32);
  TFieldDesc *items = addChild(list.F(0), "items", dtObjectTyped37);
  TFieldDesc *item = addChild(items, "[2]", dtObjectTyped35);
  TFieldDesc *name = addChild(item, "name", dtString);
  list.InitFields();

  TFieldDesc *root = nullptr;
  std::string path;
  // The root is the top-level object field. The path joins names with dots, but an index name such
  // as "[2]" attaches to its parent without a dot.
  TData::GetRootField(name, root, path);
  EXPECT_EQ(root, list.F(0));
  EXPECT_EQ(path, "items[2].name");

  void *buf = list.NewBuffer();
  std::memset(buf, 0, size_t(list.RecordSize));
  Variant v;
  // The zeroed root slot holds no object, so the child reads as null.
  list.GetFieldAsVariant(qty, buf, v); // no object: blank
  EXPECT_TRUE(v.IsNull());

  TSharedRef<TCounterObject> obj(new TCounterObject());
  StoreRef(static_cast<uint8_t *>(buf) + list.F(0)->DataOffset, obj.get());
  // Nullness is now asked of the object, which starts out null.
  EXPECT_TRUE(list.GetNull(qty, buf));
  list.PutFieldAsVariant(qty, buf, Variant(int32_t(12))); // written into the attribute's own buffer
  EXPECT_TRUE(obj->Null);
  const int32_t five = 5;
  // The raw write goes through SetAttributeValue, which copies the value and clears the object's
  // null mark.
  list.PutField(qty, buf, &five, 0, false);
  EXPECT_EQ(obj->Asked, "qty");
  EXPECT_FALSE(list.GetNull(qty, buf));
  list.GetFieldAsVariant(qty, buf, v);
  EXPECT_EQ(v.AsInteger(), 5);
  // Now that the object hands out a pointer to Qty, the Variant write lands in Qty.
  list.PutFieldAsVariant(qty, buf, Variant(int32_t(12)));
  EXPECT_EQ(obj->Qty, 12);
  list.SetNull(qty, buf, true);
  EXPECT_TRUE(obj->Null);
  // A deeper child asks the same root object, using its full path.
  list.GetNull(name, buf);
  EXPECT_EQ(obj->Asked, "items[2].name");
  list.FreeRecBuf(buf);
}
