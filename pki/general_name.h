// GeneralName (RFC 5280 section 4.2.1.6) as read from extensions: the alternative's name and a display
// text, with the full directory name kept for exact comparison; and GeneralNames.
#pragma once
#include "pki/distinguished_name.h"

namespace bigcommerce {

class TScGeneralName : public TScPersistent {
  BC_CLASS(TScGeneralName, TScPersistent)

public:
  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent *Source) override;
  void SetDirectoryName(const TScDistinguishedName &Value) { DirectoryName.Assign(&Value); }
  // The lexem of the alternative that was present.
  void ReadLexem(TScLexemInfo &Lexem);
  std::string GetText() const;
  bool Equals(const TScGeneralName *Other) const;
  bool EqualsDirectoryName(const TScDistinguishedName *DN) const;
  // The address octets of an "IPAddress" name (Value holds them as hexadecimal text).
  TBytes AddressOctets() const;

  std::string Name;
  std::string Value;
  TScDistinguishedName DirectoryName;
};

class TScGeneralNames : public TScPersistentObjectList<TScGeneralName> {
public:
  TScGeneralName *GetName(int Index) const { return GetItem(Index); }
  void SetName(int Index, std::unique_ptr<TScGeneralName> Value) { SetItem(Index, std::move(Value)); }
  TScGeneralName *FindByName(const std::string &Name) const;
  // Appends the names of a GeneralNames (SEQUENCE OF) lexem; a null lexem adds nothing.
  void ReadLexem(TScLexemInfo *Lexem);
  std::string GetText() const;
  bool Equals(const TScGeneralNames *Other) const;
  bool ContainsDirectoryName(const TScDistinguishedName *DN) const;
};

} // namespace bigcommerce
