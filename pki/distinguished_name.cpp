// Relative and full distinguished names.
#include "pki/distinguished_name.h"

#include "pki/asn1_compiler.h"
#include "rtl/strings.h"

namespace bigcommerce {

// ---- RDN ----

std::unique_ptr<TScPersistent> TScRelativeDistinguishedName::Clone() const {
  return CloneOf(*this);
}

void TScRelativeDistinguishedName::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScRelativeDistinguishedName>(Source, ClassName());
  // Assigning an RDN to itself returns at once and leaves its list untouched.
  if (&s == this)
    return;
  Attributes.AssignItems(s.Attributes);
}

void TScRelativeDistinguishedName::AddValue(const std::string &OId, const std::string &Value,
                                            TScASN1DataType DataType) {
  // Nothing checks for an existing entry of the same type, so repeated calls add duplicate types.
  Attributes.Add(std::make_unique<TScASN1Attribute>(OId, Value, DataType));
}

int TScRelativeDistinguishedName::IndexOf(const std::string &Name) const {
  // Entries are scanned in order, and the first whose type matches by dotted OID or by display
  // name wins.
  for (int i = 0; i < GetCount(); ++i) {
    const TScOId &t = *GetAttribute(i)->AttrType;
    if (SameText(t.Value(), Name) || SameText(t.GetFriendlyName(), Name))
      return i;
  }
  return -1;
}

void TScRelativeDistinguishedName::Remove(const std::string &Name) {
  // Only the first match is deleted, and a name that is absent changes nothing.
  int i = IndexOf(Name);
  if (i >= 0)
    Delete(i);
}

std::string TScRelativeDistinguishedName::GetNameAt(int Index) const {
  return GetAttribute(Index)->AttrType->GetFriendlyName();
}

std::string TScRelativeDistinguishedName::GetValueAt(int Index) const {
  return GetAttribute(Index)->GetAsString();
}

std::string TScRelativeDistinguishedName::GetValue(const std::string &Name) const {
  int i = IndexOf(Name);
  // A missing name raises seDistinguishedNameNotFound with the name, where IndexOf would return
  // -1.
  if (i < 0)
    throw EScError::CreateFmt(seDistinguishedNameNotFound, {Name});
  return GetValueAt(i);
}

void TScRelativeDistinguishedName::ReadLexem(TScLexemInfo *Lexem) {
  // Existing entries are dropped first, so a null lexem leaves the RDN empty rather than
  // unchanged.
  Clear();
  if (!Lexem)
    return;
  for (int i = 0; i < Lexem->GetCount(); ++i) {
    TScLexemInfo *row = Lexem->GetItem(i);
    TScLexemInfo *value = row->FindLexem("AttrValue");
    // Each row yields one attribute from its AttrType OID and the AttrValue contents, keeping the
    // value's data type.
    Attributes.Add(std::make_unique<TScASN1Attribute>(row->FindLexem("AttrType")->AsOID(), value->Contents(),
                                                      value->DataType()));
  }
}

TBytes TScRelativeDistinguishedName::Encode() const {
  TScASN1Compiler c;
  PrepareEncoder(c, asn1_RDN_FORMAT);
  TScLexemInfo *set = c.GetRoot();
  set->Exclude(lsIsNull); // an empty RDN is an empty SET, not nothing
  // There is one SET item per attribute. Each item's "Attr" field receives the attribute's own
  // finished encoding.
  set->SetCount(GetCount());
  for (int i = 0; i < GetCount(); ++i)
    set->GetItem(i)->FindLexem("Attr")->SetContents(GetAttribute(i)->Encode());
  return c.Build();
}

bool TScRelativeDistinguishedName::Equals(const TScRelativeDistinguishedName *Other) const {
  if (!Other || Other->GetCount() != GetCount())
    return false;
  // Order inside an RDN is ignored. Each attribute is paired with the first entry of Other that
  // has the same type OID and then compared with the attribute's Equals. With equal counts and
  // every entry paired and equal, the RDNs are equal.
  for (int i = 0; i < GetCount(); ++i) {
    const TScASN1Attribute &a = *GetAttribute(i);
    const TScASN1Attribute *b = nullptr;
    for (int k = 0; k < Other->GetCount() && !b; ++k)
      if (Other->GetAttribute(k)->AttrType->Value() == a.AttrType->Value())
        b = Other->GetAttribute(k);
    if (!b || !a.Equals(*b))
      return false;
  }
  return true;
}

std::string TScRelativeDistinguishedName::GetText() const {
  std::string s;
  for (int i = 0; i < GetCount(); ++i) {
    // Entries are joined as "Name=Value, Name=Value", using display names rather than dotted OIDs.
    if (i)
      s += ", ";
    s += GetNameAt(i) + "=" + GetValueAt(i);
  }
  return s;
}

// ---- name ----

std::unique_ptr<TScPersistent> TScDistinguishedName::Clone() const {
  return CloneOf(*this);
}

void TScDistinguishedName::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScDistinguishedName>(Source, ClassName());
  if (&s == this)
    return;
  RDNs.AssignItems(s.RDNs);
}

void TScDistinguishedName::AddValue(const std::string &OId, const std::string &Value,
                                    TScASN1DataType DataType) {
  // Each call adds a new RDN holding only this attribute, so two calls give two RDNs, not one
  // multi-valued RDN.
  auto rdn = std::make_unique<TScRelativeDistinguishedName>();
  rdn->AddValue(OId, Value, DataType);
  RDNs.Add(std::move(rdn));
}

int TScDistinguishedName::GetAttrCount() const {
  int n = 0;
  // The sum of the entries over all RDNs, which is the range of the flat index used below.
  for (auto &r : RDNs)
    n += r->GetCount();
  return n;
}

int TScDistinguishedName::IndexOf(const std::string &Name) const {
  // base counts the entries of the RDNs already passed. With RDNs of 2 and 3 entries, a match at
  // position 0 of the second RDN returns 2.
  int base = 0;
  for (auto &r : RDNs) {
    int i = r->IndexOf(Name);
    if (i >= 0)
      return base + i;
    base += r->GetCount();
  }
  return -1;
}

const TScASN1Attribute &TScDistinguishedName::FlatEntry(int Index,
                                                        const TScRelativeDistinguishedName **Owner) const {
  if (Index < 0 && GetCount() > 0)
    return *GetRDN(0)->GetAttribute(Index);
  // The flat index is reduced by each RDN's count until it falls inside one. With counts 2 and 3,
  // index 3 lands on entry 1 of the second RDN, and index 5 or more raises.
  int i = Index;
  for (auto &r : RDNs) {
    if (i < r->GetCount()) {
      *Owner = r.get();
      return *r->GetAttribute(i);
    }
    i -= r->GetCount();
  }
  throw Exception(Format("List index out of bounds (%d)", {Index - GetAttrCount()}));
}

std::string TScDistinguishedName::GetNameAt(int Index) const {
  const TScRelativeDistinguishedName *owner = nullptr;
  return FlatEntry(Index, &owner).AttrType->GetFriendlyName();
}

std::string TScDistinguishedName::GetValueAt(int Index) const {
  const TScRelativeDistinguishedName *owner = nullptr;
  return FlatEntry(Index, &owner).GetAsString();
}

std::string TScDistinguishedName::GetValue(const std::string &Name) const {
  // The first RDN that holds an entry of that name supplies the value, and the same error as
  // RDN::GetValue is raised when none does.
  for (auto &r : RDNs) {
    int i = r->IndexOf(Name);
    if (i >= 0)
      return r->GetValueAt(i);
  }
  throw EScError::CreateFmt(seDistinguishedNameNotFound, {Name});
}

void TScDistinguishedName::Decode(const TBytes &Buffer, int Offset, int Count) {
  TScASN1Compiler c;
  // A parse that fails or raises EScError returns before ReadLexem, so the existing RDNs are kept.
  try {
    if (!c.ParseBuffer(asn1_DISTINGUISHED_NAMES, Buffer, Offset, Count))
      return;
  } catch (const EScError &) {
    return;
  }
  ReadLexem(c.GetValueByName("Names"));
}

void TScDistinguishedName::ReadLexem(TScLexemInfo *Lexem) {
  // Clears first. Every item of the SEQUENCE OF then becomes a new RDN, read from that item's
  // "Attrs" lexem.
  Clear();
  if (!Lexem)
    return;
  for (int i = 0; i < Lexem->GetCount(); ++i) {
    TScRelativeDistinguishedName *rdn = RDNs.Add(std::make_unique<TScRelativeDistinguishedName>());
    rdn->ReadLexem(Lexem->GetItem(i)->FindLexem("Attrs"));
  }
}

TBytes TScDistinguishedName::Encode() const {
  TScASN1Compiler c;
  PrepareEncoder(c, asn1_DISTINGUISHED_NAME_FORMAT);
  TScLexemInfo *seq = c.GetRoot();
  // As in the RDN encoder, the sequence is kept even with no RDNs, so an empty name encodes as an
  // empty SEQUENCE.
  seq->Exclude(lsIsNull);
  seq->SetCount(GetCount());
  for (int i = 0; i < GetCount(); ++i)
    seq->GetItem(i)->SetEncodedData(GetRDN(i)->Encode());
  return c.Build();
}

bool TScDistinguishedName::Equals(const TScDistinguishedName *Other) const {
  // Unlike equality inside an RDN, RDNs are compared position by position, so the same RDNs in
  // another order are unequal.
  if (!Other || Other->GetCount() != GetCount())
    return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!GetRDN(i)->Equals(Other->GetRDN(i)))
      return false;
  return true;
}

std::string TScDistinguishedName::GetText() const {
  std::string s;
  for (int i = 0; i < GetCount(); ++i) {
    // RDNs are separated by "; ", while the entries inside one RDN are separated by ", ".
    if (i)
      s += "; ";
    s += GetRDN(i)->GetText();
  }
  return s;
}

} // namespace bigcommerce
