// Reading and writing the transport option sets through property ids.
#include "dataaccess/transport_options.h"

#include "dataaccess/property_ids.h"
#include "rtl/system.h"
#include "rtl/variant.h"

namespace bigcommerce {

namespace {
// The storage type behind a property: okText is a std::string, okBool a bool, okInt an int32_t and
// okByte a uint8_t. The setter and getter cast Field by this kind, so each case in FindOption must
// pair a kind with a field of exactly that type.
enum TOptionKind { okText, okBool, okInt, okByte };

// One transport property: its kind and where its field lies in the option sets.
struct TOptionField {
  TOptionKind Kind;
  // Address of the field inside one of the option sets; it stays valid only while that set lives.
  void *Field;
};

// Asserts that the set a property belongs to is present before its field's address is taken. It
// returns the pointer unchanged, so it can be dereferenced in the same expression.
template <class T> T *Need(T *set) {
  Assert(set != nullptr, "transport option set", __FILE__, __LINE__);
  return set;
}

// Maps a property id to its field. On a match it fills f and returns true; any other id leaves f
// untouched and returns false, so callers can try other property groups. Only the set that the id
// belongs to must be present, e.g. propSSHPort succeeds with SSH set and Http null.
bool FindOption(const TTransportOptionSets &s, int32_t prop, TOptionField &f) {
  switch (prop) {
  case propHttpEnabled:
    f = {okBool, &Need(s.Http)->Enabled};
    break;
  case propHttpUrl:
    f = {okText, &Need(s.Http)->Url};
    break;
  case propHttpUsername:
    f = {okText, &Need(s.Http)->Username};
    break;
  case propHttpPassword:
    f = {okText, &Need(s.Http)->Password};
    break;
  case propHttpToken:
    f = {okText, &Need(s.Http)->Token};
    break;
  case propHttpAuthenticationType:
    f = {okByte, &Need(s.Http)->AuthenticationType};
    break;
  case propHttpTrustServerCertificate:
    f = {okBool, &Need(s.Http)->TrustServerCertificate};
    break;
  case propProxyHostname:
    f = {okText, &Need(s.Proxy)->Hostname};
    break;
  case propProxyPort:
    f = {okInt, &Need(s.Proxy)->Port};
    break;
  case propProxyUsername:
    f = {okText, &Need(s.Proxy)->Username};
    break;
  case propProxyPassword:
    f = {okText, &Need(s.Proxy)->Password};
    break;
  case propProxySocksVersion:
    f = {okByte, &Need(s.Proxy)->SocksVersion};
    break;
  case propProxyResolveDNS:
    f = {okBool, &Need(s.Proxy)->ResolveDNS};
    break;
  case propProxyUseSystemSettings:
    f = {okBool, &Need(s.Proxy)->UseSystemSettings};
    break;
  case propSSLEnabled:
    f = {okBool, &Need(s.SSL)->Enabled};
    break;
  case propSSLCA:
    f = {okText, &Need(s.SSL)->CA};
    break;
  case propSSLCert:
    f = {okText, &Need(s.SSL)->Cert};
    break;
  case propSSLKey:
    f = {okText, &Need(s.SSL)->Key};
    break;
  case propSSLCipher:
    f = {okText, &Need(s.SSL)->Cipher};
    break;
  case propSSLIgnoreServerCertificateValidity:
    f = {okBool, &Need(s.SSL)->IgnoreServerCertificateValidity};
    break;
  case propSSLIgnoreServerCertificateConstraints:
    f = {okBool, &Need(s.SSL)->IgnoreServerCertificateConstraints};
    break;
  case propSSLTrustServerCertificate:
    f = {okBool, &Need(s.SSL)->TrustServerCertificate};
    break;
  case propSSLIgnoreServerCertificateInsecurity:
    f = {okBool, &Need(s.SSL)->IgnoreServerCertificateInsecurity};
    break;
  case propSSLKeyPassword:
    f = {okText, &Need(s.SSL)->KeyPassword};
    break;
  case propSSHEnabled:
    f = {okBool, &Need(s.SSH)->Enabled};
    break;
  case propSSHHostname:
    f = {okText, &Need(s.SSH)->Hostname};
    break;
  case propSSHPort:
    f = {okInt, &Need(s.SSH)->Port};
    break;
  case propSSHUsername:
    f = {okText, &Need(s.SSH)->Username};
    break;
  case propSSHPassword:
    f = {okText, &Need(s.SSH)->Password};
    break;
  case propSSHClientKey:
    f = {okText, &Need(s.SSH)->ClientKey};
    break;
  case propSSHServerKey:
    f = {okText, &Need(s.SSH)->ServerKey};
    break;
  case propSSHPath:
    f = {okText, &Need(s.SSH)->Path};
    break;
  case propSSHClientKeyPassword:
    f = {okText, &Need(s.SSH)->ClientKeyPassword};
    break;
  default:
    return false;
  }
  return true;
}
} // namespace

// Only the struct's pointers are const; the option structures they point to are written through
// f.Field. An id that is not a transport id returns false and changes nothing.
bool SetTransportOption(const TTransportOptionSets &sets, int32_t prop, const Variant &value) {
  TOptionField f;
  if (!FindOption(sets, prop, f))
    return false;
  // Converts the variant to the field type that FindOption chose.
  switch (f.Kind) {
  case okText:
    *static_cast<std::string *>(f.Field) = VarToStr(value);
    break;
  case okBool:
    *static_cast<bool *>(f.Field) = value.AsBoolean();
    break;
  case okInt:
    *static_cast<int32_t *>(f.Field) = value.AsInteger();
    break;
  // A byte field keeps only the low 8 bits of the integer, e.g. 300 is stored as 44.
  case okByte:
    *static_cast<uint8_t *>(f.Field) = static_cast<uint8_t>(value.AsInteger());
    break;
  }
  return true;
}

// On a non-transport id, value is left unchanged and false is returned.
bool GetTransportOption(const TTransportOptionSets &sets, int32_t prop, Variant &value) {
  TOptionField f;
  if (!FindOption(sets, prop, f))
    return false;
  switch (f.Kind) {
  case okText:
    value = Variant(*static_cast<std::string *>(f.Field));
    break;
  case okBool:
    value = Variant(*static_cast<bool *>(f.Field));
    break;
  case okInt:
    value = Variant(*static_cast<int32_t *>(f.Field));
    break;
  case okByte:
    // Byte fields are widened to int32_t, matching SetTransportOption, which reads them through
    // AsInteger; a stored 44 reads back as the integer 44.
    value = Variant(static_cast<int32_t>(*static_cast<uint8_t *>(f.Field)));
    break;
  }
  return true;
}

} // namespace bigcommerce
