// Attributes and attribute sets, read from value trees and encoded through the built-in descriptions.
#include "pki/attributes.h"

#include "pki/asn1_compiler.h"

namespace bigcommerce {

// Any EScError from parsing the description is replaced by seWrongDataFormat, so the original code
// is lost.
void PrepareEncoder(TScASN1Compiler &Compiler, TScASN1Description Desc) {
  try {
    Compiler.Parse(Desc);
  } catch (const EScError &) {
    throw EScError(seWrongDataFormat);
  }
}

TScASN1Attribute::TScASN1Attribute(const std::string &OId, const TBytes &AValue, TScASN1DataType ADataType)
    : AttrType(std::make_unique<TScOId>(OId)), DataType(ADataType), Value(AValue) {}

TScASN1Attribute::TScASN1Attribute(const std::string &OId, const std::string &AValue,
                                   TScASN1DataType ADataType)
    : AttrType(std::make_unique<TScOId>(OId)), DataType(ADataType),
      Value(TScASN1Writer::StringToContents(ADataType, AValue)) {}

// The copy is rebuilt from the OID text and a copy of the contents octets.
std::unique_ptr<TScPersistent> TScASN1Attribute::Clone() const {
  return std::make_unique<TScASN1Attribute>(AttrType->Value(), Value.Copy(), DataType);
}

void TScASN1Attribute::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScASN1Attribute>(Source, ClassName());
  if (&s == this)
    return;
  // The OID is assigned into this object's existing OID object, which is not replaced.
  AttrType->Assign(s.AttrType.get());
  DataType = s.DataType;
  Value = s.Value.Copy();
}

bool TScASN1Attribute::Equals(const TScASN1Attribute &Other) const {
  return DataType == Other.DataType && Value.Equals(Other.Value);
}

// Each call builds its own tree from the description.
TBytes TScASN1Attribute::Encode() const {
  TScASN1Compiler c;
  PrepareEncoder(c, asn1_ATTR_AND_VALUE_DESC);
  c.GetValueByName("AttrType")->SetAsOID(AttrType->Value());
  TScLexemInfo *v = c.GetValueByName("AttrValue");
  // SetDataType only accepts a node that is still ANY. A description that already types AttrValue
  // would raise seDataTypeIsSet here.
  v->SetDataType(DataType);
  v->SetContents(Value);
  return c.Build();
}

std::string TScASN1Attribute::GetAsString() const {
  return TScASN1Reader::ContentsToString(DataType, Value);
}

std::unique_ptr<TScPersistent> TScPKCS7Attribute::Clone() const {
  return CloneOf(*this);
}

void TScPKCS7Attribute::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScPKCS7Attribute>(Source, ClassName());
  if (&s == this)
    return;
  AttrType->Assign(s.AttrType.get());
  Values.AssignItems(s.Values);
}

// A null value raises seInvalidInputArgs and the list is left as it was.
void TScPKCS7Attribute::AddValue(std::unique_ptr<TScASN1Attribute> Value) {
  if (!Value)
    throw EScError(seInvalidInputArgs);
  Values.Add(std::move(Value));
}

// The value takes this attribute's OID as it stands now; a later SetAttrType does not change it.
void TScPKCS7Attribute::AddValue(const TBytes &Value, TScASN1DataType DataType) {
  Values.Add(std::make_unique<TScASN1Attribute>(AttrType->Value(), Value, DataType));
}

void TScPKCS7Attribute::AddValue(const std::string &Value, TScASN1DataType DataType) {
  Values.Add(std::make_unique<TScASN1Attribute>(AttrType->Value(), Value, DataType));
}

// Existing values are dropped first, so a failed read leaves the list partly filled.
void TScPKCS7Attribute::ReadLexem(TScLexemInfo &Lexem) {
  Clear();
  AttrType->SetValue(Lexem.FindLexem("Type")->AsOID());
  TScLexemInfo *values = Lexem.FindLexem("Values");
  for (int i = 0; i < values->GetCount(); ++i) {
    TScLexemInfo *v = values->GetItem(i)->FindLexem("Value");
    // Contents are read from the parsed source stream. They keep the data type the parse gave the
    // ANY node.
    Values.Add(std::make_unique<TScASN1Attribute>(AttrType->Value(), v->Contents(), v->DataType()));
  }
}

TBytes TScPKCS7Attribute::Encode() const {
  TScASN1Compiler c;
  PrepareEncoder(c, asn1_ATTRIBUTE_DESC);
  c.GetValueByName("Type")->SetAsOID(AttrType->Value());
  TScLexemInfo *values = c.GetValueByName("Values");
  values->Exclude(lsIsNull); // the SET OF values is written even when empty
  // Each row is a fresh copy of the template row. Its "Value" node is therefore still ANY and
  // accepts SetDataType.
  values->SetCount(Values.GetCount());
  for (int i = 0; i < Values.GetCount(); ++i) {
    TScLexemInfo *v = values->GetItem(i)->FindLexem("Value");
    v->SetDataType(Values.GetAttribute(i)->DataType);
    v->SetContents(Values.GetAttribute(i)->Value);
  }
  return c.Build();
}

void TScPKCS7Attributes::ReadLexem(TScLexemInfo &Lexem) {
  Clear();
  for (int i = 0; i < Lexem.GetCount(); ++i) {
    TScPKCS7Attribute *a = Add(std::make_unique<TScPKCS7Attribute>());
    a->ReadLexem(*Lexem.GetItem(i));
  }
}

// Each attribute is encoded by its own description and then inserted whole as a row's encoded
// data.
TBytes TScPKCS7Attributes::Encode() const {
  TScASN1Compiler c;
  PrepareEncoder(c, GetDescription());
  TScLexemInfo *set = c.GetRoot();
  set->Exclude(lsIsNull); // an empty set is written as an empty SET
  set->SetCount(GetCount());
  for (int i = 0; i < GetCount(); ++i)
    set->GetItem(i)->SetEncodedData(GetAttribute(i)->Encode());
  return c.Build();
}

} // namespace bigcommerce
