// Record layouts, type groups, descriptor naming and attribute paths of the record store.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "datamodel/data.h"
#include "datamodel/object_types.h"

using namespace bigcommerce;

namespace {

// One descriptor to add: a type code, a declared length that feeds the slot size, and a kind that
// defaults to plain data.
struct FieldSpec {
  uint16_t DataType;
  uint16_t Length;
  TFieldDescKind Kind = fdkData;
};

// Adds descriptors the way a provider fills them: code, length, slot size from the data, number.
TFieldDesc *AddField(TData &data, const FieldSpec &spec, const std::string &name = "") {
  auto fd = data.CreateFieldDesc();
  fd->Name = name;
  fd->SetDataType(spec.DataType);
  fd->Length = spec.Length;
  fd->Size = data.GetFieldDataSize(spec.DataType, spec.Length);
  fd->FieldDescKind = spec.Kind;
  // Field numbers are 1-based and follow the order of addition, so the first descriptor gets 1.
  fd->FieldNo = uint16_t(data.GetFields().Count() + 1);
  TFieldDesc *result = fd.get();
  data.GetFields().Add(std::move(fd));
  return result;
}

// One layout to check: per-field Offset and DataOffset in order of addition, then the data size,
// whole record size and the size of the calculated part.
struct LayoutCase {
  const char *Name;
  std::vector<FieldSpec> Fields;
  std::vector<int32_t> Offsets, DataOffsets;
  int32_t DataSize, RecordSize, CalcRecordSize;
};

TEST(RecordLayout, OffsetsAndSizes) {
  // Record size is data size plus one indicator byte per field, rounded up to even: in the heap
  // wide string case 15 + 2 = 17 becomes 18. The 5-byte string slot ends at 5, yet the wide string
  // after it starts at 6 while the heap wide string starts at 5. Where DataOffset runs two bytes
  // past Offset, the data starts two bytes into the slot: the first case puts the wide string at 2
  // with data at 4, and 2 + 24 = 26.
  const LayoutCase cases[] = {
      {"int8 then wide string", {{dtInt8, 0}, {dtWideString, 10}}, {0, 2}, {0, 4}, 26, 28, 0},
      {"wide string padded after odd string", {{dtString, 2}, {dtWideString, 1}}, {0, 6}, {2, 8}, 12, 14, 0},
      {"heap wide string never padded", {{dtString, 2}, {dtHeapWideString, 50}}, {0, 5}, {2, 7}, 15, 18, 0},
      {"no fields", {}, {}, {}, 0, 0, 0},
      {"calculated int32 behind a 12-byte record",
       {{dtInt32, 0}, {dtInt32, 0}, {dtInt32, 0, fdkCalculated}},
       {0, 4, 12},
       {0, 4, 12},
       8,
       12,
       6},
      {"mix of fixed slots",
       {{dtBoolean, 0},
        {dtFmtBCD, 0},
        {dtSQLTimeStampOffset, 0},
        {dtGuid, 38},
        {dtExtended, 0},
        {dtBytes, 5},
        {dtBlob, 0},
        {dtPythonTime, 0}},
       {0, 2, 36, 56, 97, 107, 114, 122},
       {0, 2, 36, 58, 97, 109, 114, 122},
       134,
       142,
       0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TData data;
    for (const auto &spec : c.Fields)
      AddField(data, spec);
    // Calculated fields are placed at RecordSize (12 in the calculated case), so the calc layout
    // runs after InitRecordSize has fixed it.
    data.InitRecordSize();
    data.InitCalcFieldsLayout();
    std::vector<int32_t> offsets, dataOffsets;
    for (int i = 0; i < data.GetFields().Count(); ++i) {
      offsets.push_back(data.GetFields()[i]->Offset);
      dataOffsets.push_back(data.GetFields()[i]->DataOffset);
    }
    EXPECT_EQ(offsets, c.Offsets);
    EXPECT_EQ(dataOffsets, c.DataOffsets);
    EXPECT_EQ(data.DataSize, c.DataSize);
    EXPECT_EQ(data.RecordSize, c.RecordSize);
    EXPECT_EQ(data.CalcRecordSize, c.CalcRecordSize);
  }
}

// Calculated fields start at RecordSize and get their own ActualFieldNo counting from 1.
TEST(RecordLayout, CalculatedFieldsAreNumberedAndIndicatorsFollowThem) {
  TData data;
  AddField(data, {dtInt32, 0});
  TFieldDesc *c1 = AddField(data, {dtInt8, 0, fdkCalculated});
  TFieldDesc *c2 = AddField(data, {dtWideString, 2, fdkCalculated});
  data.InitRecordSize();
  data.InitCalcFieldsLayout();
  EXPECT_EQ(data.RecordSize, 8); // 4 data bytes + 3 indicators, rounded to even
  // c1 is an int8 with a 2-byte slot at 8; c2 follows at 10 with its data at 12 and an 8-byte
  // slot, so CalcDataSize is 2 + 8.
  EXPECT_EQ(c1->Offset, 8);
  EXPECT_EQ(c1->ActualFieldNo, 1);
  EXPECT_EQ(c2->Offset, 10);
  EXPECT_EQ(c2->DataOffset, 12);
  EXPECT_EQ(c2->ActualFieldNo, 2);
  EXPECT_EQ(data.CalcDataSize, 2 + 8);
  EXPECT_EQ(data.CalcRecordSize, 12); // 10 + two indicators
}

// Length-bound slots grow with Length (a 10-character string takes 13, a 10-character wide string
// 24), heap kinds keep small slots even at 4000 characters, and a code missing from the table,
// such as 200, falls back to 8.
TEST(RecordLayout, SlotSizesByCode) {
  TData data;
  const struct {
    uint16_t Code, Length;
    int32_t Size;
  } cases[] = {{dtUnknown, 0, 8},
               {dtString, 10, 13},
               {dtHeapString, 4000, 10},
               {dtWideString, 10, 24},
               {dtFixedString, 10, 8},
               {dtUInt32, 0, 4},
               {dtSingle, 0, 4},
               {dtCurrency, 0, 8},
               {dtBCD, 0, 8},
               {dtSQLTimeStamp, 0, 16},
               {dtVarBytes, 7, 9},
               {dtHeapBytes, 7, 8},
               {dtHeapVarBytes, 7, 10},
               {dtVariant, 0, 8},
               {dtObjectTyped36, 0, 8},
               {dtXML, 0, 8},
               {dtSparseUInt8Vector, 0, 8},
               {dtPythonTimeStamp, 0, 16},
               {200, 9, 8}};
  for (const auto &c : cases)
    EXPECT_EQ(data.GetFieldDataSize(c.Code, c.Length), c.Size) << "code " << c.Code;
}

TEST(TypeGroups, AnswersAndDescendantsWidenComplex) {
  // The override adds one code to the complex group; the checks below show this also puts it in
  // the shared-object and pointer groups, while a neighbouring object code stays out.
  struct ComplexData : TData {
    bool IsComplexDataType(uint16_t t) const override { return t == dtObjectTyped35; }
  };
  TData base;
  ComplexData widened;
  // Codes are compared by number: 31 to 33 form the blob group, on a plain TData the shared-object
  // group is the same set, and every blob code is also a pointer code.
  for (uint16_t code = 0; code <= 60; ++code) {
    const bool blob = code >= 31 && code <= 33;
    const bool prefixed = (code >= 1 && code <= 6) || code == 27 || code == 28 || code == 30 || code == 39;
    const bool pointer = code == 2 || code == 4 || code == 30 || code == 34 || blob;
    EXPECT_EQ(base.IsBlobDataType(code), blob) << code;
    EXPECT_FALSE(base.IsComplexDataType(code));
    EXPECT_EQ(base.IsSharedObjectDataType(code), blob) << code;
    EXPECT_EQ(base.IsPointerDataType(code), pointer) << code;
    EXPECT_EQ(base.IsLengthPrefixedDataType(code), prefixed) << code;
  }
  EXPECT_TRUE(widened.IsSharedObjectDataType(dtObjectTyped35));
  EXPECT_TRUE(widened.IsPointerDataType(dtObjectTyped35));
  EXPECT_FALSE(widened.IsPointerDataType(dtObjectTyped36));

  // Assign recomputes the cached flags from the receiving data.
  auto source = widened.CreateFieldDesc();
  source->SetDataType(dtObjectTyped35);
  EXPECT_TRUE(source->IsComplex && source->IsPointer);
  auto dest = base.CreateFieldDesc();
  // Only the type code carries over; base does not count it as complex, so the source's true flags
  // are not copied.
  dest->Assign(*source);
  EXPECT_EQ(dest->DataType, dtObjectTyped35);
  EXPECT_FALSE(dest->IsComplex || dest->IsSharedObject || dest->IsPointer);
}

TEST(RecordBuffer, AllocatedWithRecordSize) {
  TData data;
  AddField(data, {dtWideString, 10});
  data.InitRecordSize();
  void *buf = nullptr;
  data.AllocRecBuf(buf);
  ASSERT_NE(buf, nullptr);
  std::memset(buf, 0xAB, size_t(data.RecordSize)); // whole record writable (checked under ASan)
  data.FreeRecBuf(buf);
}

TEST(FieldNames, DuplicatesBecomeUnique) {
  const struct {
    std::vector<std::string> In, Out;
  } cases[] = {
      {{"ID", "id", "Id"}, {"ID", "id_1", "Id_2"}},
      {{"ID", "id", "Id", "id_1"}, {"ID", "id_2", "Id_3", "id_1"}},
      {{"", "A"}, {"_0", "A"}},
      {{"A", "", "B"}, {"A", "_0", "B"}},
      {{"x", "y", "X", "z", "Y"}, {"x", "y", "X_1", "z", "Y_1"}},
  };
  // Names compare without case; the first of each spelling keeps it and later ones get _N with a
  // counter per name, skipping a suffix already taken, so in the second case id_1 pushes the
  // others to id_2 and Id_3. An empty name becomes _0.
  for (const auto &c : cases) {
    TData data;
    for (const auto &n : c.In)
      AddField(data, {dtInt32, 0}, n);
    data.MakeUniqueFieldNames();
    std::vector<std::string> names;
    for (int i = 0; i < data.GetFields().Count(); ++i)
      names.push_back(data.GetFields()[i]->Name);
    EXPECT_EQ(names, c.Out);
  }
}

TEST(FieldNames, FindFieldPrefersTopLevelThenChildAndActualName) {
  TData data;
  TFieldDesc *child = AddField(data, {dtInt32, 0}, "a");
  TFieldDesc *parent = AddField(data, {dtObjectTyped35, 0}, "P");
  child->SetParentField(parent);
  child->ActualName = "P.A";
  TFieldDesc *top = AddField(data, {dtInt32, 0}, "A");
  top->ActualName = "COL_A";
  // Lookup ignores case and tries top-level names before children, so "a" finds the top field
  // named "A", not the child named "a"; ActualName is also searched, as "p.a" and "col_a" show.
  EXPECT_EQ(data.FindField("a"), top);
  EXPECT_EQ(data.FindField("p.a"), child);
  EXPECT_EQ(data.FindField("col_a"), top);
  // The child is reachable by actual number -1.
  EXPECT_EQ(data.GetFields().FindFieldByActualNo(-1), child);
  EXPECT_EQ(data.FindField("none"), nullptr);
  // FieldByName throws where FindField answers null, with the name in the message.
  try {
    data.GetFields().FieldByName("none");
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Field none not found");
  }
}

// An address type with a LINES array of TEXT elements, and an object type holding it.
struct AddressTypes {
  // Person holds Addr, whose type holds Lines and Zip; Lines is an array type of Size 3 whose
  // ELEMENT is Line. All three named types are released by Free in the destructor.
  TObjectType *Line = new TObjectType, *Lines = new TObjectType, *Person = new TObjectType;
  AddressTypes() {
    Line->DataType = dtObjectTyped35;
    auto text = std::make_unique<TAttribute>();
    text->Name = "Text";
    text->DataType = dtString;
    text->Length = 20;
    Line->AddAttribute(std::move(text));
    Lines->DataType = dtObjectTyped37;
    Lines->Size = 3;
    auto element = std::make_unique<TAttribute>();
    element->Name = "ELEMENT";
    element->DataType = dtObjectTyped35;
    element->SetObjectType(Line);
    Lines->AddAttribute(std::move(element));
    Person->DataType = dtObjectTyped35;
    auto linesAttr = std::make_unique<TAttribute>();
    linesAttr->Name = "Lines";
    linesAttr->DataType = dtObjectTyped37;
    linesAttr->SetObjectType(Lines);
    auto addr = std::make_unique<TAttribute>();
    addr->Name = "Addr";
    addr->DataType = dtObjectTyped35;
    auto addrType = new TObjectType;
    addrType->DataType = dtObjectTyped35;
    addrType->AddAttribute(std::move(linesAttr));
    auto zip = std::make_unique<TAttribute>();
    zip->Name = "Zip";
    zip->DataType = dtInt32;
    addrType->AddAttribute(std::move(zip));
    addr->SetObjectType(addrType);
    addrType->Free(); // the attribute holds it now
    Person->AddAttribute(std::move(addr));
  }
  ~AddressTypes() {
    Person->Free();
    Lines->Free();
    Line->Free();
  }
};

TEST(AttributePaths, ParseAndPrint) {
  AddressTypes types;
  // The leading space is skipped and names match without case; the index is recorded on the
  // ELEMENT step that follows the array attribute, with -1 on steps that carry none.
  std::unique_ptr<TAttributeChain> chain(types.Person->AttributeChainByName(" addr.lines[2].text"));
  std::vector<std::string> steps;
  std::vector<int> indexes;
  for (TAttributeChain *s = chain.get(); s; s = s->Next) {
    steps.push_back(s->Attribute->Name);
    indexes.push_back(s->Index);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"Addr", "Lines", "ELEMENT", "Text"}));
  EXPECT_EQ(indexes, (std::vector<int>{-1, -1, 2, -1}));
  // AsString prints the declared spellings, not the ones typed in the path.
  EXPECT_EQ(chain->AsString(), "Addr.Lines[2].Text");

  EXPECT_EQ(types.Person->FindAttribute("ADDR.ZIP")->Name, "Zip");
  EXPECT_EQ(types.Person->FindAttribute("Addr.Lines[1]")->Name, "ELEMENT");
  // Each bad path gives null: a step into a non-object, an unclosed or non-numeric index, an
  // unknown name and a trailing dot.
  for (const char *bad : {"Addr.Zip.X", "Addr.Lines[2", "Addr.Lines[x].Text", "Addr.Nope", "Addr."})
    EXPECT_EQ(types.Person->FindAttribute(bad), nullptr) << bad;
  // AttributeByName is the throwing form, quoting the path as given.
  try {
    types.Person->AttributeByName("Addr.Nope");
    FAIL();
  } catch (const Exception &e) {
    EXPECT_EQ(e.Message, "Attribute Addr.Nope not found");
  }
}

TEST(AttributePaths, ObjectFieldsGetChildDescriptors) {
  AddressTypes types;
  TData data;
  TFieldDesc *parent = AddField(data, {dtObjectTyped35, 0}, "PERSON");
  parent->ActualName = "PERSON";
  parent->ReadOnly = true;
  // Each array element gets its own descriptor named with its index, followed by its attributes,
  // so three Lines elements bring six descriptors; the children are ReadOnly like the parent and
  // numbered on from 2.
  data.CreateObjectFields(types.Person, parent);
  std::vector<std::string> names;
  for (int i = 1; i < data.GetFields().Count(); ++i) {
    TFieldDesc *fd = data.GetFields()[i];
    names.push_back(fd->ActualName);
    EXPECT_TRUE(fd->HasParent && fd->ReadOnly);
    EXPECT_EQ(fd->FieldNo, i + 1);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"PERSON.Addr", "PERSON.Addr.Lines", "PERSON.Addr.Lines[0]",
                                             "PERSON.Addr.Lines[0].Text", "PERSON.Addr.Lines[1]",
                                             "PERSON.Addr.Lines[1].Text", "PERSON.Addr.Lines[2]",
                                             "PERSON.Addr.Lines[2].Text", "PERSON.Addr.Zip"}));
  data.InitRecordSize();
  EXPECT_EQ(data.DataSize, 8); // children take no slot
  // Ten indicator bytes, one for the parent and one for each of the nine children, follow the
  // 8-byte parent slot.
  EXPECT_EQ(data.RecordSize, 8 + 10);
}

} // namespace
