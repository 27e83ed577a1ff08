// Attributes: one typed value (X.500 AttributeTypeAndValue, an S/MIME capability) and the PKCS #7 /
// CMS Attribute with its SET OF values, and their lists.
#pragma once
#include "pki/asn1_descriptions.h"
#include "pki/asn1_value.h"
#include "pki/object_identifier.h"

namespace bigcommerce {

class TScASN1Attribute : public TScPersistent {
  BC_CLASS(TScASN1Attribute, TScPersistent)

public:
  TScASN1Attribute() : AttrType(std::make_unique<TScOId>()) {}
  TScASN1Attribute(const std::string &OId, const TBytes &AValue, TScASN1DataType ADataType);
  // The text becomes contents octets by the DER writer's text rules for the type.
  TScASN1Attribute(const std::string &OId, const std::string &AValue, TScASN1DataType ADataType);

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent *Source) override;
  // Same type and bytes; the attribute type is not compared.
  bool Equals(const TScASN1Attribute &Other) const;
  // The OID's element followed by the value's element, without an enclosing SEQUENCE.
  TBytes Encode() const;
  std::string GetAsString() const;
  void SetAttrType(const TScOId &Value) { AttrType->Assign(&Value); }

  std::unique_ptr<TScOId> AttrType;
  TScASN1DataType DataType = dtAny;
  TBytes Value;
};

class TScASN1Attributes : public TScPersistentObjectList<TScASN1Attribute> {
public:
  TScASN1Attribute *GetAttribute(int Index) const { return GetItem(Index); }
  void SetAttribute(int Index, std::unique_ptr<TScASN1Attribute> Value) { SetItem(Index, std::move(Value)); }
};

class TScPKCS7Attribute : public TScPersistent {
  BC_CLASS(TScPKCS7Attribute, TScPersistent)

public:
  TScPKCS7Attribute() : AttrType(std::make_unique<TScOId>()) {}

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent *Source) override;
  void AddValue(std::unique_ptr<TScASN1Attribute> Value);
  void AddValue(const TBytes &Value, TScASN1DataType DataType);
  void AddValue(const std::string &Value, TScASN1DataType DataType);
  void Clear() { Values.Clear(); }
  void Delete(int Index) { Values.Delete(Index); }
  int GetCount() const { return Values.GetCount(); }
  TScASN1Attribute *GetValue(int Index) const { return Values.GetAttribute(Index); }
  void SetValue(int Index, std::unique_ptr<TScASN1Attribute> Value) {
    Values.SetAttribute(Index, std::move(Value));
  }
  void SetAttrType(const TScOId &Value) { AttrType->Assign(&Value); }
  // An Attribute lexem: SEQUENCE of "Type" OID and "Values" SET OF "Value" ANY.
  void ReadLexem(TScLexemInfo &Lexem);
  TBytes Encode() const;

  std::unique_ptr<TScOId> AttrType;
  TScASN1Attributes Values;
};

class TScPKCS7Attributes : public TScPersistentObjectList<TScPKCS7Attribute> {
public:
  virtual ~TScPKCS7Attributes() = default;
  TScPKCS7Attribute *GetAttribute(int Index) const { return GetItem(Index); }
  void SetAttribute(int Index, std::unique_ptr<TScPKCS7Attribute> Value) { SetItem(Index, std::move(Value)); }
  // The description the whole set is encoded with.
  virtual TScASN1Description GetDescription() const { return asn1_ATTRIBUTES_DESC; }
  // An array lexem whose rows are Attribute SEQUENCEs.
  void ReadLexem(TScLexemInfo &Lexem);
  TBytes Encode() const;
};

// Starts an empty tree of a description for an encoder; a description that cannot be prepared raises
// seWrongDataFormat.
class TScASN1Compiler;
void PrepareEncoder(TScASN1Compiler &Compiler, TScASN1Description Desc);

} // namespace bigcommerce
