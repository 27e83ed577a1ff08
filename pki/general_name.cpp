// General names read from value trees.
#include "pki/general_name.h"

#include "rtl/strings.h"

namespace bigcommerce {

std::unique_ptr<TScPersistent> TScGeneralName::Clone() const {
  return CloneOf(*this);
}

void TScGeneralName::Assign(const TScPersistent *Source) {
  const auto &s = AssignSource<TScGeneralName>(Source, ClassName());
  if (&s == this)
    return;
  // Copies the name, the display value and the full directory name, so Equals on the copy behaves
  // as it does on the source.
  Name = s.Name;
  Value = s.Value;
  DirectoryName.Assign(&s.DirectoryName);
}

void TScGeneralName::ReadLexem(TScLexemInfo &Lexem) {
  // Name is the name of the present alternative's lexem, and it selects how Value is built below.
  Name = Lexem.Name;
  if (SameText(Name, "OtherName")) {
    // OtherName and EdiPartyName become "left=right" from their two fields. A directory name is
    // read into DirectoryName, and its one-line text is kept as Value.
    Value = Lexem.FindLexem("TypeId")->AsString() + "=" + Lexem.FindLexem("Value")->AsString();
  } else if (SameText(Name, "DirectoryName")) {
    DirectoryName.ReadLexem(&Lexem);
    Value = DirectoryName.GetText();
  } else if (SameText(Name, "EdiPartyName")) {
    Value = Lexem.FindLexem("NameAssigner")->AsString() + "=" + Lexem.FindLexem("PartyName")->AsString();
  } else {
    // Every other alternative uses the lexem's own string conversion.
    Value = Lexem.AsString();
  }
}

std::string TScGeneralName::GetText() const {
  // An empty Name shows only the value. Directory names get the "Directory Address: " label, the
  // three listed kinds get "Name: Value", and any other name gets "Name=Value".
  if (Name.empty())
    return Value;
  if (Name == "DirectoryName")
    return "Directory Address: " + Value;
  if (Name == "OtherName" || Name == "EdiPartyName" || Name == "Relative Name")
    return Name + ": " + Value;
  return Name + "=" + Value;
}

bool TScGeneralName::Equals(const TScGeneralName *Other) const {
  if (!Other)
    return false;
  // Two directory names are compared structurally. In every other case only the values are
  // compared, ignoring ASCII case, and Name itself is not checked.
  if (Name == "DirectoryName" && Other->Name == "DirectoryName")
    return DirectoryName.Equals(&Other->DirectoryName);
  return SameText(Value, Other->Value);
}

bool TScGeneralName::EqualsDirectoryName(const TScDistinguishedName *DN) const {
  return DN && DirectoryName.Equals(DN);
}

// Every non-hexadecimal character is skipped, so "C0.A8:00 01" and "C0A80001" both give C0 A8 00
// 01. An unpaired final digit is dropped.
TBytes TScGeneralName::AddressOctets() const {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : Value) {
    const int v = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                           : -1;
    if (v < 0)
      continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return TBytes(std::move(out));
}

TScGeneralName *TScGeneralNames::FindByName(const std::string &Name) const {
  // Returns the first name equal to Name, ignoring ASCII case, or null when there is none.
  for (auto &n : *this)
    if (SameText(n->Name, Name))
      return n.get();
  return nullptr;
}

void TScGeneralNames::ReadLexem(TScLexemInfo *Lexem) {
  // Names are appended without clearing the list. A null lexem, or one marked null, adds nothing.
  if (!Lexem || Lexem->IsNull())
    return;
  for (int i = 0; i < Lexem->GetCount(); ++i) {
    // Each item holds a CHOICE. GetActualLexem gives the alternative that was present, and that
    // lexem's name becomes the general name's Name.
    TScLexemInfo *choice = Lexem->GetItem(i)->FindLexem("Name");
    TScGeneralName *g = Add(std::make_unique<TScGeneralName>());
    g->ReadLexem(*choice->GetActualLexem());
  }
}

std::string TScGeneralNames::GetText() const {
  std::string s;
  for (int i = 0; i < GetCount(); ++i) {
    if (i)
      s += "; ";
    s += GetName(i)->GetText();
  }
  return s;
}

bool TScGeneralNames::Equals(const TScGeneralNames *Other) const {
  // The comparison is ordered: the counts must match, and each name must equal the one at the same
  // position.
  if (!Other || Other->GetCount() != GetCount())
    return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!GetName(i)->Equals(Other->GetName(i)))
      return false;
  return true;
}

// True when any name's directory name equals DN exactly. A null DN gives false.
bool TScGeneralNames::ContainsDirectoryName(const TScDistinguishedName *DN) const {
  if (!DN)
    return false;
  for (auto &n : *this)
    if (n->EqualsDirectoryName(DN))
      return true;
  return false;
}

} // namespace bigcommerce
