// X.500 names: relative distinguished names (sets of typed values), distinguished names (their ordered
// list), the one-line text form, lookup by attribute name, exact equality, and the DER codecs.
#pragma once
#include "pki/attributes.h"

namespace bigcommerce {

class TScRelativeDistinguishedName : public TScPersistent {
  BC_CLASS(TScRelativeDistinguishedName, TScPersistent)

public:
  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent *Source) override;
  void Add(std::unique_ptr<TScASN1Attribute> Attribute) { Attributes.Add(std::move(Attribute)); }
  void AddValue(const std::string &OId, const std::string &Value, TScASN1DataType DataType);
  void Clear() { Attributes.Clear(); }
  void Delete(int Index) { Attributes.Delete(Index); }
  int GetCount() const { return Attributes.GetCount(); }
  TScASN1Attribute *GetAttribute(int Index) const { return Attributes.GetAttribute(Index); }
  // Index of the first entry whose type's dotted OID or display name equals Name (ASCII case
  // ignored); -1 when none.
  int IndexOf(const std::string &Name) const;
  void Remove(const std::string &Name);
  std::string GetNameAt(int Index) const;
  std::string GetValueAt(int Index) const;
  std::string GetValue(const std::string &Name) const;
  // A SET OF SEQUENCE {"AttrType" OID, "AttrValue" ANY}; null leaves the RDN empty.
  void ReadLexem(TScLexemInfo *Lexem);
  TBytes Encode() const;
  // Same entries (in any order), values compared as stored.
  bool Equals(const TScRelativeDistinguishedName *Other) const;
  std::string GetText() const;

  TScASN1Attributes Attributes;
};

class TScDistinguishedName : public TScPersistent {
  BC_CLASS(TScDistinguishedName, TScPersistent)

public:
  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent *Source) override;
  void Add(std::unique_ptr<TScRelativeDistinguishedName> RDN) { RDNs.Add(std::move(RDN)); }
  void AddValue(const std::string &OId, const std::string &Value, TScASN1DataType DataType);
  void Clear() { RDNs.Clear(); }
  void Delete(int Index) { RDNs.Delete(Index); }
  TScRelativeDistinguishedName *GetRDN(int Index) const { return RDNs.GetItem(Index); }
  int GetCount() const { return RDNs.GetCount(); }
  int GetAttrCount() const;
  // Flat access over the entries of all RDNs in order.
  int IndexOf(const std::string &Name) const;
  std::string GetNameAt(int Index) const;
  std::string GetValueAt(int Index) const;
  std::string GetValue(const std::string &Name) const;
  // Parses a Name; bytes that are no Name leave this one unchanged.
  void Decode(const TBytes &Buffer, int Offset, int Count);
  // A SEQUENCE OF RDN lexem; null leaves the name empty.
  void ReadLexem(TScLexemInfo *Lexem);
  TBytes Encode() const;
  bool Equals(const TScDistinguishedName *Other) const;
  std::string GetText() const;

  TScPersistentObjectList<TScRelativeDistinguishedName> RDNs;

private:
  const TScASN1Attribute &FlatEntry(int Index, const TScRelativeDistinguishedName **Owner) const;
};

class TScDistinguishedNameList : public TScPersistentObjectList<TScDistinguishedName> {
public:
  TScDistinguishedName *GetName(int Index) const { return GetItem(Index); }
  void SetName(int Index, std::unique_ptr<TScDistinguishedName> Value) { SetItem(Index, std::move(Value)); }
};

} // namespace bigcommerce
