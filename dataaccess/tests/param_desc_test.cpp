// Parameter descriptors: single values and per-row arrays, nulls, blob objects with their reference
// counts, value encryption, name lookup and marker positions.
#include <gtest/gtest.h>

#include "dataaccess/tests/message_of.h"

#include "dataaccess/param_desc.h"
#include "datamodel/blob.h"
#include "datamodel/data_types.h"
#include "rtl/format.h"

using namespace bigcommerce;
using bigcommerce::testing::MessageOf;

namespace {

// A cell holding an array of variants, as an array execution hands it over.
Variant *NewCell(std::initializer_list<Variant> values) {
  return new Variant(VarArrayOf(values));
}

TEST(ParamDesc, NewDescriptorAndAssign) {
  TParamDesc p;
  EXPECT_EQ(p.GetDataType(), dtUnknown);
  EXPECT_EQ(p.GetValuesCount(), 1);
  EXPECT_TRUE(p.GetNull());
  EXPECT_TRUE(p.GetItemNull(0));
  EXPECT_TRUE(p.GetItemNull(7)); // a single value ignores the index
  Variant v;
  p.GetValue(v);
  EXPECT_TRUE(v.IsEmpty());

  p.SetName("Id");
  p.SetDataType(dtInt32);
  p.SetParamType(pdInputOutput);
  p.SetSize(10);
  p.SetPrecision(5);
  p.SetConvertEOL(true);
  p.SetValue(Variant(int32_t(3)));
  TParamDesc copy;
  copy.Assign(p);
  EXPECT_EQ(copy.GetName(), "Id");
  EXPECT_EQ(copy.GetDataType(), dtInt32);
  EXPECT_EQ(copy.GetParamType(), pdInputOutput);
  EXPECT_EQ(copy.GetSize(), 10);
  EXPECT_FALSE(copy.GetNull());
  EXPECT_TRUE(copy.GetConvertEOL());
  EXPECT_EQ(copy.GetPrecision(), 0); // value, precision and scale are not copied
  copy.GetValue(v);
  EXPECT_TRUE(v.IsEmpty());
}

TEST(ParamDesc, SingleValueNulls) {
  TParamDesc p;
  p.SetItemValue(0, Variant("x"));
  EXPECT_FALSE(p.GetNull());
  Variant v;
  p.GetValue(v);
  EXPECT_EQ(v.AsString(), "x");
  p.SetValue(Variant::Null());
  EXPECT_TRUE(p.GetNull());
  p.SetValue(Variant(1.5));
  p.SetItemNull(0, false); // only True acts
  EXPECT_FALSE(p.GetNull());
  p.SetItemNull(0, true);
  EXPECT_TRUE(p.GetNull());
  p.GetValue(v);
  EXPECT_TRUE(v.IsNull());
  p.SetNull(false);
  p.GetValue(v);
  EXPECT_TRUE(v.IsEmpty()); // not null: empty
}

TEST(ParamDesc, ValueArraysAndIndexCheck) {
  TParamDesc p;
  p.SetValuesCount(3);
  p.SetItemValue(2, Variant(int32_t(5)));
  Variant v;
  p.GetItemValue(2, v);
  EXPECT_EQ(v.AsInteger(), 5);
  EXPECT_TRUE(p.GetItemNull(0));
  EXPECT_FALSE(p.GetItemNull(2));
  for (int bad : {3, -1})
    EXPECT_EQ(MessageOf([&] { p.SetItemValue(bad, Variant(1)); }), "Array index out of range") << bad;
  try {
    p.GetItemPtr(3);
    FAIL();
  } catch (const ERangeError &) {
  }
  p.GetItemValue(2, v);
  EXPECT_EQ(v.AsInteger(), 5); // unchanged by the refused writes

  p.SetItemNull(2, true);
  EXPECT_TRUE(p.GetItemNull(2));

  // A new data type or size starts over with empty items.
  for (auto change :
       std::vector<std::function<void()>>{[&] { p.SetDataType(dtString); }, [&] { p.SetSize(20); }}) {
    p.SetItemValue(1, Variant("a"));
    change();
    EXPECT_EQ(p.GetValuesCount(), 3);
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(p.GetItemNull(i)) << i;
  }
  p.Clear();
  EXPECT_EQ(p.GetValuesCount(), 1);
}

TEST(ParamDesc, SetValueArrTakesTheArrayOver) {
  struct Case {
    std::initializer_list<Variant> Values;
    int Count;
  };
  for (const Case &c :
       {Case{{Variant(1), Variant(2), Variant(3), Variant(4)}, 4}, Case{{}, 0}, Case{{Variant("only")}, 1}}) {
    TParamDesc p;
    Variant *cell = NewCell(c.Values);
    p.SetValueArr(cell);
    EXPECT_EQ(p.GetValuesCount(), c.Count);
    EXPECT_FALSE(p.GetNull());
    Variant v;
    p.GetValue(v);
    EXPECT_EQ(v.VType(), varParamArrayRef);
    EXPECT_EQ(v.VPointer(), cell); // the very cell, not a copy
  }
  // With four rows the items are the array's; with one row item 0 is the array reference itself.
  TParamDesc four;
  four.SetValueArr(NewCell({Variant(10), Variant(20), Variant(30), Variant(40)}));
  Variant v;
  four.GetItemValue(3, v);
  EXPECT_EQ(v.AsInteger(), 40);
  TParamDesc one;
  one.SetValueArr(NewCell({Variant(7)}));
  one.GetItemValue(0, v);
  EXPECT_EQ(v.VType(), varParamArrayRef);
  // Replacing a one-row array by a plain value releases it (checked under the sanitizer build).
  one.SetValue(Variant(8));
  one.GetValue(v);
  EXPECT_EQ(v.AsInteger(), 8);

  // Handing the held cell back keeps it.
  Variant held;
  four.GetValue(held);
  four.SetValueArr(static_cast<Variant *>(held.VPointer()));
  four.GetItemValue(3, v);
  EXPECT_EQ(v.AsInteger(), 40);

  // SetValue with an array reference takes the cell over as SetValueArr does.
  TParamDesc viaSetValue;
  Variant *cell = NewCell({Variant(1), Variant(2)});
  viaSetValue.SetValue(Variant::ByRef(varParamArrayRef, cell));
  EXPECT_EQ(viaSetValue.GetValuesCount(), 2);
  viaSetValue.GetValue(v);
  EXPECT_EQ(v.VPointer(), cell);
}

TEST(ParamDesc, BlobObjectsAndReferences) {
  TParamDesc rows;
  rows.SetDataType(dtWideMemo);
  rows.SetValuesCount(2);
  rows.SetNull(true);
  rows.CreateObject();
  auto *first = dynamic_cast<TBlob *>(rows.GetItemObject(0));
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->GetIsUnicode());
  EXPECT_EQ(first->GetRefCount(), 1); // the item holds the only reference
  EXPECT_TRUE(rows.GetItemNull(0));   // an empty blob is null
  first->SetAsBytes(BytesOf(std::string("abcd")));
  EXPECT_FALSE(rows.GetItemNull(0));
  rows.SetItemNull(0, true); // clears the blob, keeps the object
  EXPECT_EQ(rows.GetItemObject(0), first);
  EXPECT_TRUE(rows.GetItemNull(0));

  TSharedRef<TBlob> other(new TBlob());
  rows.SetItemObject(1, other.get());
  EXPECT_EQ(other->GetRefCount(), 2);
  rows.SetItemObject(1, other.get()); // the same object: no second reference
  EXPECT_EQ(other->GetRefCount(), 2);
  rows.SetItemObject(1, nullptr);
  EXPECT_EQ(other->GetRefCount(), 1);
  EXPECT_TRUE(rows.GetItemNull(1));

  TParamDesc single;
  single.SetDataType(dtBlob);
  single.CreateObject();
  TSharedObject *obj = single.GetObject();
  ASSERT_NE(obj, nullptr);
  single.CreateObject(); // keeps the existing object
  EXPECT_EQ(single.GetObject(), obj);
  // Releasing the object also drops the value's reference to it, so nothing dangles.
  single.SetDataType(dtMemo);
  EXPECT_EQ(single.GetObject(), nullptr);

  TParamDesc plain;
  plain.CreateObject(); // not an object type: nothing
  EXPECT_EQ(plain.GetObject(), nullptr);
}

// Records what it was handed and returns the bytes reversed (or nothing when told to).
struct Encryptor {
  uint16_t Kind = 0;
  std::string Data;
  bool Decline = false;
  int Calls = 0;
  void Encrypt(Variant &dest, const void *data, uint16_t kind, int32_t &len) {
    ++Calls;
    Kind = kind;
    Data.assign(static_cast<const char *>(data), static_cast<size_t>(len));
    if (Decline) {
      len = 0;
      return;
    }
    dest = Variant(std::string(Data.rbegin(), Data.rend()));
  }
};

TEST(ParamDesc, ValueEncryption) {
  struct Case {
    uint16_t DataType;
    Variant Value;
    uint16_t Kind;
    std::string Data;
  };
  const Case cases[] = {
      {dtString, Variant(int32_t(123)), 1, "123"},
      {dtWideString, Variant("ab"), 3, std::string("a\0b\0", 4)},
      {dtVarBytes, BytesToVariant(reinterpret_cast<const uint8_t *>("\x01\x02\x03"), 3), 27, "\x01\x02\x03"},
      {dtBytes, Variant("xyz"), 27, "xyz"},
      {dtMemo, Variant("memo"), 27, "memo"},
  };
  for (const Case &c : cases) {
    Encryptor enc;
    TParamDesc p;
    p.SetDataType(c.DataType);
    p.SetEncryptHook(TEncryptValueHook::Of<&Encryptor::Encrypt>(&enc));
    p.SetValue(c.Value);
    EXPECT_EQ(enc.Kind, c.Kind) << c.DataType;
    EXPECT_EQ(enc.Data, c.Data) << c.DataType;
    Variant v;
    p.GetValue(v);
    EXPECT_EQ(v.AsString(), std::string(c.Data.rbegin(), c.Data.rend())) << c.DataType;
  }

  Encryptor enc;
  TParamDesc p;
  p.SetDataType(dtString);
  p.SetEncryptHook(TEncryptValueHook::Of<&Encryptor::Encrypt>(&enc));
  p.SetValue(Variant::Null());
  EXPECT_EQ(enc.Calls, 0);
  EXPECT_TRUE(p.GetNull());
  enc.Decline = true; // a zero length keeps the plain value
  p.SetItemValue(0, Variant("plain"));
  Variant v;
  p.GetValue(v);
  EXPECT_EQ(v.AsString(), "plain");

  p.SetDataType(dtInt32);
  EXPECT_EQ(MessageOf([&] { p.SetValue(Variant(int32_t(1))); }), "Data type can't be encrypted: 9");
  p.GetValue(v);
  EXPECT_EQ(v.AsString(), "plain"); // not stored
}

TEST(ParamDesc, ObjectEncryption) {
  Encryptor enc;
  TParamDesc p;
  p.SetDataType(dtMemo);
  p.SetEncryptHook(TEncryptValueHook::Of<&Encryptor::Encrypt>(&enc));
  TSharedRef<TBlob> blob(new TBlob());
  blob->SetAsBytes(BytesOf(std::string("secret")));
  p.SetObject(blob.get());
  EXPECT_EQ(enc.Kind, 32);
  EXPECT_EQ(enc.Data, "secret");
  auto *stored = dynamic_cast<TBlob *>(p.GetObject());
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, blob.get());
  EXPECT_EQ(StringOf(stored->GetAsBytes()), "terces");
  EXPECT_EQ(StringOf(blob->GetAsBytes()), "secret");

  p.SetDataType(dtInt32);
  EXPECT_EQ(MessageOf([&] { p.SetObject(blob.get()); }), "Data type can't be encrypted: 9");
}

TEST(ParamDescs, LookupByName) {
  TParamDescs list;
  for (const char *name : {"ID", "Name", "\xC3\x84rger"}) {
    auto *p = new TParamDesc();
    p->SetName(name);
    list.Add(p);
  }
  EXPECT_EQ(list.IndexOfName("Id"), 0);
  EXPECT_EQ(list.IndexOfName("NAME"), 1);
  EXPECT_EQ(list.IndexOfName("\xC3\xA4rger"), -1); // only ASCII letters fold
  EXPECT_EQ(list.FindParam("name"), list.GetItem(1));
  EXPECT_EQ(list.FindParam("missing"), nullptr);
  EXPECT_EQ(list.ParamByName("id"), list.GetItem(0));
  EXPECT_THROW(list.ParamByName("missing"), Exception);
}

TEST(ParamsInfo, ItemsCopyEveryField) {
  TDAParamsInfo infos;
  TParamDesc desc;
  AnsiStringBuilder sb(8);
  TDAParamInfo *a = infos.AddItem();
  a->ParamName = "Old_ID";
  a->Old = true;
  a->ParamType = pdInput;
  a->ParamRef = &desc;
  a->SB = &sb;
  a->StartPosition = 5;
  a->EndPosition = 6;
  TDAParamInfo *b = infos.AddItem();
  infos.SetItem(1, a);
  EXPECT_EQ(b->ParamName, "Old_ID");
  EXPECT_TRUE(b->Old);
  EXPECT_EQ(b->ParamType, pdInput);
  EXPECT_EQ(b->ParamRef, &desc);
  EXPECT_EQ(b->SB, &sb);
  EXPECT_EQ(b->StartPosition, 5);
  EXPECT_EQ(b->EndPosition, 6);
  EXPECT_EQ(infos.Count(), 2);
}

} // namespace
