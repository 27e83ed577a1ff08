// Objects to JSON and back through published properties: nullable wrappers, the object serializer,
// the text and value-tree object deserializers and the value-to-variant conversion.
#include <gtest/gtest.h>

#include "foundation/framework_exceptions.h"
#include "messaging/json_deserializer.h"
#include "messaging/object_deserializer.h"
#include "messaging/object_serializer.h"
#include "rtl/format_settings.h"
#include "rtl/lists.h"

using namespace bigcommerce;

namespace {

// Live TItem count: the constructor raises it and the destructor lowers it, so NullableWrappers
// can check that a list destroys the items it deletes and the items it still holds when it goes.
int gItemsAlive = 0;

// The element class of TOrder.Items and the type of TOrder.Child. It publishes Count and Name
// only.
class TItem : public TSerializedObject {
  BC_CLASS(TItem, TSerializedObject)
public:
  TItem() { ++gItemsAlive; }
  ~TItem() override { --gItemsAlive; }
  int32_t Count = 0;
  std::string Name;
};

// Enumeration properties travel as the ordinal, so clGreen is written as 1 in SerializerOutput.
enum TColor { clRed, clGreen };

// Covers each property kind registered below. Qty, Child, Tags and Codes start null.
// SerializerOutput expects null for Qty, Child and Codes, but [] for the null Tags.
class TOrder : public TSerializedObject {
  BC_CLASS(TOrder, TSerializedObject)
public:
  // Items exists from the start because TJSONToObjectDeserializer::FillObject raises "Property
  // TOrder.Items is not initialized" when the list is missing.
  TOrder() : Items(std::make_unique<TSerializedList>(TItem::ClassInfo())) {}
  int32_t Count = 0;
  std::string Name;
  bool Active = false;
  double Price = 0;
  TDateTime When = 0;
  int64_t Big = 0;
  std::u16string Wide;
  TColor Color = clRed;
  std::unique_ptr<IntegerNullable> Qty;
  std::unique_ptr<TItem> Child;
  TIntArr Ints;
  DynArray<int64_t> Longs;
  std::unique_ptr<TSerializedList> Items;
  std::unique_ptr<TStringList> Tags;
  std::unique_ptr<TIntArrNullable> Codes;
};

// A class with a property of a kind the mappers do not handle.
class TFlags : public TSerializedObject {
  // The registered property "Flags" is of kind tkSet and has no accessor tied to Set. ObjectToText
  // therefore raises "Can not serialize TFlags.Flags".
  BC_CLASS(TFlags, TSerializedObject)
public:
  int32_t Set = 0;
};

// SetUp calls this before every test. The static local runs the registration lambda only on the
// first call, and C++ makes that first run happen once even across threads.
void RegisterTestClasses() {
  static bool done = [] {
    RegisterPublishedProperties(
        TItem::ClassInfo(), {props::Integer("Count", &TItem::Count), props::String("Name", &TItem::Name)});
    RegisterPublishedProperties(
        TOrder::ClassInfo(), {props::Integer("Count", &TOrder::Count), props::String("Name", &TOrder::Name),
                              props::Boolean("Active", &TOrder::Active),
                              props::Float("Price", &TOrder::Price), props::DateTime("When", &TOrder::When),
                              props::Int64("Big", &TOrder::Big), props::WideString("Wide", &TOrder::Wide),
                              props::Enumeration("Color", &TOrder::Color, "TColor", {"clRed", "clGreen"}),
                              props::Object("Qty", &TOrder::Qty), props::Object("Child", &TOrder::Child),
                              props::DynArrayField("Ints", &TOrder::Ints, "TIntArr", "Integer"),
                              props::DynArrayField("Longs", &TOrder::Longs, "TInt64Arr", "Int64"),
                              props::Object("Items", &TOrder::Items), props::Object("Tags", &TOrder::Tags),
                              props::Object("Codes", &TOrder::Codes)});
    // Built by hand as a tkSet property so that the serializer meets a kind it refuses.
    TPropInfo set("Flags", tkSet, "TFlagSet");
    RegisterPublishedProperties(TFlags::ClassInfo(), {set});
    return true;
  }();
  (void)done;
}

// Each test starts with the three classes registered.
class ObjectMapping : public ::testing::Test {
protected:
  void SetUp() override { RegisterTestClasses(); }
};

// Takes ownership from the TObject pointer and re-wraps it as TOrder. The static_cast matches the
// TOrder class info passed to ToObject.
std::unique_ptr<TOrder> ReadOrder(const std::string &text) {
  TTextToObjectDeserializer d;
  std::unique_ptr<TObject> o = d.ToObject(text, TOrder::ClassInfo());
  return std::unique_ptr<TOrder>(static_cast<TOrder *>(o.release()));
}

// Returns the Message of an Exception raised by f, or "" when f returns normally. Exceptions of
// other types pass through.
std::string ErrorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const Exception &e) {
    return e.Message;
  }
  return "";
}

} // namespace

TEST_F(ObjectMapping, NullableWrappers) {
  IntegerNullable n;
  EXPECT_TRUE(n.GetIsNull());
  n.SetValue(5);
  EXPECT_FALSE(n.GetIsNull());
  // Setting null keeps the stored 5, but clearing null resets Value to 0.
  n.SetIsNull(true);
  EXPECT_EQ(n.Value, 5);
  n.SetIsNull(false);
  EXPECT_EQ(n.Value, 0);
  TIntArrNullable a;
  // GetIsNull is expected to be false here although IsNull is set, once Value holds an element.
  a.IsNull = true;
  a.Value = TIntArr{1};
  EXPECT_FALSE(a.GetIsNull());
  {
    // The list owns its items: Delete(0) destroys one (count 1), and leaving the block destroys
    // the other (count 0).
    TSerializedList list(TItem::ClassInfo());
    list.Add(std::make_unique<TItem>());
    list.Add(std::make_unique<TItem>());
    list.Delete(0);
    EXPECT_EQ(gItemsAlive, 1);
  }
  EXPECT_EQ(gItemsAlive, 0);
}

TEST_F(ObjectMapping, DateTimeText) {
  // Milliseconds are dropped on writing: 890 becomes ".000".
  EXPECT_EQ(DateTimeToJSONText(EncodeDateTime(2021, 3, 4, 5, 6, 7, 890)), "2021-03-04T05:06:07.000");
  // When reading, the fraction and the trailing Z are ignored, so the result has 0 ms.
  EXPECT_DOUBLE_EQ(JSONTextToDateTime("2021-03-04T05:06:07.890Z"), EncodeDateTime(2021, 3, 4, 5, 6, 7, 0));
  // Empty text reads as 0. A date without a time raises EConvertError, and month 13 raises an
  // Exception.
  EXPECT_EQ(JSONTextToDateTime(""), 0.0);
  EXPECT_THROW(JSONTextToDateTime("2021-03-04"), EConvertError);
  EXPECT_THROW(JSONTextToDateTime("2021-13-04T05:06:07"), Exception);
}

TEST_F(ObjectMapping, SerializerOutput) {
  TOrder o;
  o.Count = 3;
  o.Name = "a\"b";
  o.Active = true;
  o.When = EncodeDateTime(2021, 3, 4, 5, 6, 7, 0);
  o.Big = 1LL << 40;
  o.Wide = u"w";
  o.Color = clGreen;
  o.Ints = TIntArr{1, 2, 3};
  o.Items->Add(std::make_unique<TItem>());
  o.Items->Add(std::make_unique<TItem>());
  TObjectSerializer s;
  // Properties come out in registration order. Price 0 is written "0". Big, 1<<40 = 1099511627776,
  // is written as a plain number.
  EXPECT_EQ(s.ObjectToText(&o),
            R"({"Count":3,"Name":"a\"b","Active":true,"Price":0,"When":"2021-03-04T05:06:07.000",)"
            R"("Big":1099511627776,"Wide":"w","Color":1,"Qty":null,"Child":null,"Ints":[1,2,3],"Longs":[],)"
            R"("Items":[{"Count":0,"Name":""},{"Count":0,"Name":""}],"Tags":[],"Codes":null})");
  o.Qty = std::make_unique<IntegerNullable>();
  o.Qty->SetValue(5);
  o.Items.reset();
  // A set wrapper is written as its bare value. A reset Items list is written as [].
  EXPECT_NE(s.ObjectToText(&o).find(R"("Qty":5)"), std::string::npos);
  EXPECT_NE(s.ObjectToText(&o).find(R"("Items":[])"), std::string::npos);
  // A null object gives an empty JSON object.
  EXPECT_EQ(s.ObjectToText(nullptr), "{}");

  TJSONTextWriter w;
  // A 64-bit variant is written as {"$numberLong":"5"}, unlike the Int64 property Big. WriteComma
  // is needed between two values written to one writer.
  s.SerializeVariant(&w, Variant(int64_t(5)));
  w.WriteComma();
  s.SerializeVariant(&w, Variant::Null());
  EXPECT_EQ(w.GetText(), R"({"$numberLong":"5"},null)");

  TFlags f;
  EXPECT_EQ(ErrorOf([&] { s.ObjectToText(&f); }), "Can not serialize TFlags.Flags");
}

TEST_F(ObjectMapping, TextDeserializer) {
  auto o =
      ReadOrder(R"({"":0,"Count":5,"Unknown":{"x":[1,{"y":2}]},"Price":1.5,"When":"2021-03-04T05:06:07",)"
                R"("Ints":[1,2,3],"Longs":[4294967296],"Codes":[7,8],"Items":[{"Count":1},{"Count":2}],)"
                R"("Tags":["a","b"],"Child":{"Name":"c"},"Qty":7,"Active":true,"Wide":"\u00e9"})");
  EXPECT_EQ(o->Count, 5);
  EXPECT_EQ(o->Price, 1.5);
  EXPECT_DOUBLE_EQ(o->When, EncodeDateTime(2021, 3, 4, 5, 6, 7, 0));
  EXPECT_EQ(o->Ints.size(), 3u);
  EXPECT_EQ(o->Longs[0], 4294967296LL);
  ASSERT_TRUE(o->Codes);
  EXPECT_EQ(o->Codes->Value[1], 8);
  EXPECT_EQ(o->Items->Count(), 2);
  EXPECT_EQ(static_cast<TItem *>(o->Items->Get(1))->Count, 2);
  EXPECT_EQ(o->Tags->Count(), 2);
  EXPECT_EQ(o->Child->Name, "c");
  EXPECT_EQ(o->Qty->Value, 7);
  EXPECT_TRUE(o->Active);
  EXPECT_EQ(o->Wide, u"\u00e9");

  // Null keeps a wrapper's value, frees an object, empties an array.
  auto nulls = ReadOrder(R"({"Qty":7,"Child":{},"Ints":[1]})");
  TTextToObjectDeserializer d;
  // Null on each kind: Qty keeps 7 but reports null, Child is freed to nullptr, and Ints is
  // emptied.
  d.SetNullProperty(nulls.get(), "Qty");
  d.SetNullProperty(nulls.get(), "Child");
  d.SetNullProperty(nulls.get(), "Ints");
  EXPECT_TRUE(nulls->Qty->GetIsNull());
  EXPECT_EQ(nulls->Qty->Value, 7);
  EXPECT_EQ(nulls->Child, nullptr);
  EXPECT_TRUE(nulls->Ints.empty());

  // The decimal point is "." whatever the process settings say.
  char saved = DefaultFormatSettings().DecimalSeparator;
  // EXPECT_EQ does not end the test, so the separator is restored even when the check fails.
  DefaultFormatSettings().DecimalSeparator = ',';
  EXPECT_EQ(ReadOrder(R"({"Price":2.25})")->Price, 2.25);
  DefaultFormatSettings().DecimalSeparator = saved;

  // Round trip through the serializer.
  TObjectSerializer s;
  // The text of the object read above is read again and written again; both texts must match.
  std::string text = s.ObjectToText(o.get());
  EXPECT_EQ(s.ObjectToText(ReadOrder(text).get()), text);
}

TEST_F(ObjectMapping, TextDeserializerErrors) {
  // A string for an Integer and a number for a String are mismatches. Null inside an integer array
  // is refused. A {"$oid":…} object for Count gives an internal error. A top-level array is
  // refused.
  struct Case {
    const char *text, *error;
  } cases[] = {
      {R"({"Count":"5"})", "Data mismatch for property TOrder.Count"},
      {R"({"Name":5})", "Data mismatch for property TOrder.Name"},
      {R"({"Ints":[null]})", "Data mismatch for property TOrder.Ints"},
      {R"({"Count":{"$oid":"0102030405060708090A0B0C"}})", "JSON deserializer internal error"},
      {"[1]", "JSON is not an object declaration"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ErrorOf([&] { ReadOrder(c.text); }), c.error) << c.text;
  auto noList = std::make_unique<TOrder>();
  noList->Items.reset();
  TJSONDeserializer tree;
  // The value-tree path raises when the target list is missing instead of creating one.
  auto v = tree.FromText(R"({"Items":[{"Count":1}]})");
  TJSONToObjectDeserializer d;
  EXPECT_EQ(ErrorOf([&] { d.FillObject(noList.get(), static_cast<TCRJSONObject *>(v.get())); }),
            "Property TOrder.Items is not initialized");
  TTextToObjectDeserializer t;
  // ToList requires every element to be an object, so the bare 2 is refused.
  EXPECT_EQ(ErrorOf([&] { t.ToList(R"([{"Count":1},2])", TItem::ClassInfo()); }),
            "JSON is not an object array declaration");
  auto list = t.ToList(R"([{"Count":1},{"Count":2}])", TItem::ClassInfo());
  EXPECT_EQ(list->Count(), 2);
  // CreateInstance refuses TStringList.
  EXPECT_EQ(ErrorOf([&] { TCustomObjectDeserializer::CreateInstance(TStringList::ClassInfo()); }),
            "Can not deserialize the TStringList class");
  // 2000 unclosed {"Child": openings. The error must mention nesting, so the depth limit has to
  // stop the reading.
  std::string deep;
  for (int i = 0; i < 2000; ++i)
    deep += R"({"Child":)";
  EXPECT_NE(ErrorOf([&] { ReadOrder(deep); }).find("nesting"), std::string::npos);
}

TEST_F(ObjectMapping, ValueTreeAndVariants) {
  TJSONDeserializer tree;
  TJSONToObjectDeserializer d;
  // The value-tree deserializer refuses {"$numberLong":"7"} for the Int64 property Big, although
  // SerializeVariant writes 64-bit variants in that form.
  auto v = tree.FromText(R"({"Count":2,"Tags":["x"],"Big":{"$numberLong":"7"},"Child":{"Count":4}})");
  EXPECT_EQ(ErrorOf([&] { d.ToObject(v.get(), TOrder::ClassInfo()); }),
            "Data mismatch for property TOrder.Big");
  auto ok = tree.FromText(R"({"Count":2,"Tags":["x"],"Child":{"Count":4},"Items":[{"Name":"i"}]})");
  std::unique_ptr<TObject> obj = d.ToObject(ok.get(), TOrder::ClassInfo());
  auto *o = static_cast<TOrder *>(obj.get());
  EXPECT_EQ(o->Count, 2);
  EXPECT_EQ(o->Tags->Get(0), "x");
  EXPECT_EQ(o->Child->Count, 4);
  EXPECT_EQ(static_cast<TItem *>(o->Items->Get(0))->Name, "i");
  // On this path a top-level array raises ArgumentException.
  EXPECT_THROW(d.ToObject(tree.FromText("[1]").get(), TOrder::ClassInfo()), ArgumentException);

  std::unique_ptr<TObject> created;
  // Parses json and converts it to variant type t. For varByRef the conversion builds a TItem and
  // stores it in created, which keeps the object alive after value goes.
  auto conv = [&](const char *json, TVarType t) {
    auto value = tree.FromText(json);
    return d.JSONToVariant(value.get(), t, TItem::ClassInfo(), created);
  };
  EXPECT_EQ(conv("42", varInteger).AsInteger(), 42);
  // 4.5 parses as TCRJSONNumber, not TCRJSONInt32, so varInteger refuses it.
  EXPECT_EQ(ErrorOf([&] { conv("4.5", varInteger); }),
            "Unexpected JSON token type 'TCRJSONNumber'. Expected a TCRJSONInt32 type");
  EXPECT_EQ(conv("4294967296", varInt64).AsInt64(), 4294967296LL);
  EXPECT_EQ(conv("1.25", varDouble).AsDouble(), 1.25);
  EXPECT_DOUBLE_EQ(conv(R"("2021-03-04T05:06:07")", varDate).AsDateTime(),
                   EncodeDateTime(2021, 3, 4, 5, 6, 7, 0));
  EXPECT_TRUE(conv("true", varBoolean).AsBoolean());
  // An object converted to varString gives its JSON text.
  EXPECT_EQ(conv(R"({"a":1})", varString).AsString(), R"({"a":1})");
  EXPECT_TRUE(conv("null", varNull).IsNull());
  EXPECT_EQ(ErrorOf([&] { conv("1", varNull); }),
            "Unexpected JSON token type 'TCRJSONNumber'. Expected a TCRJSONNull type");
  // varEmpty takes a number as the string "12" but refuses a boolean.
  EXPECT_EQ(conv("12", varEmpty).AsString(), "12");
  EXPECT_EQ(ErrorOf([&] { conv("true", varEmpty); }),
            "Unexpected JSON token type 'TCRJSONBoolean'. Expected a TCRJSONString type");
  // byRef points at the TItem that created owns.
  Variant byRef = conv(R"({"Count":9})", varByRef);
  ASSERT_TRUE(created);
  EXPECT_EQ(static_cast<TItem *>(byRef.VPointer())->Count, 9);
}
