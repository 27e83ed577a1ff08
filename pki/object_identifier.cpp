// Object identifiers with friendly names from the OID name table.
#include "pki/object_identifier.h"

#include "pki/oid_names.h"

namespace bigcommerce {

// Setting the dotted value looks its friendly name up again. A value missing from the table
// therefore leaves the friendly name empty, and GetFriendlyName then falls back to the dotted
// text.
void TScOId::SetValue(const std::string &Value) {
  CheckReadOnly();
  if (Value == FValue)
    return;
  Changing();
  FValue = Value;
  FFriendlyName = Value.empty() ? std::string() : OIDToName(Value);
  Changed();
}

void TScOId::SetFriendlyName(const std::string &Name) {
  CheckReadOnly();
  if (Name == FFriendlyName)
    return;
  Changing();
  FFriendlyName = Name;
  // A name the table lacks still changes the friendly name, but the old dotted value stays.
  std::string oid = NameToOID(Name);
  if (!oid.empty())
    FValue = oid;
  Changed();
}

std::unique_ptr<TScPersistent> TScOId::Clone() const {
  return CloneOf(*this);
}

void TScOId::Assign(const TScPersistent *Source) {
  const TScOId &s = AssignSource<TScOId>(Source, ClassName());
  CheckReadOnly();
  if (&s == this)
    return;
  Changing();
  FValue = s.FValue;
  FFriendlyName = s.FFriendlyName;
  Changed();
}

} // namespace bigcommerce
