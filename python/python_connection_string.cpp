// Connection-string keys of the Python layer.
#include "python/python_connection_string.h"

#include "dataaccess/property_ids.h"
#include "engine/adonet_connection_string.h"
#include "foundation/value_lists.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {

// The names follow the order of the time-kind values, and the function-local static builds the
// table once, on first use.
const TEnumTypeInfo &TimeKindTypeInfo() {
  static const TEnumTypeInfo names{"tkLocal", "tkUTC"};
  return names;
}

} // namespace

// DisablePooling and PoolId each also accept a lower-case alias. Autocommit is registered only
// when the subclass reports support, so the generic provider builder has no such key. The defaults
// are pooling on, pool 0, autocommit on and local time.
void TPythonConnectionStringBuilder::InitParams() {
  AddParam(ppLow, "DisablePooling", {"disable_pooling"}, propDisablePooling, cpkBoolean, Variant(false));
  AddParam(ppLow, "PoolId", {"pool_id"}, propPoolId, cpkInteger, Variant(int32_t(0)));
  if (SupportsAutocommit())
    AddParam(ppNormal, "Autocommit", {}, propAutocommit, cpkBoolean, Variant(true));
  AddParam(ppNormal, "TimeKind", {}, propTimeKind, cpkEnum, Variant(uint8_t(tkLocal)), &TimeKindTypeInfo(),
           "tk");
}

// True only when the value is empty and the key is one of the listed connection keys, compared
// case-insensitively: "host=" is ignored, but "host=x" or an empty "Timeout" is not.
bool TPythonConnectionStringBuilder::IsIgnoredParam(const std::string &name, const std::string &value) const {
  if (!value.empty())
    return false;
  const std::string upper = UpperCase(name);
  for (const char *ignored : {"DSN", "HOST", "PORT", "USER", "PASSWORD", "DATABASE"})
    if (upper == ignored)
      return true;
  return false;
}

TPythonAdoNetConnectionStringBuilder::TPythonAdoNetConnectionStringBuilder(const TGetParamValueFunc &getValue,
                                                                           const TSetParamValueFunc &setValue)
    : TPythonConnectionStringBuilder(getValue, setValue) {
  // Keys this layer does not define are resolved by the extension builder set here.
  SetExtBuilderClass(&TConnectionStringBuilder::ClassOf<TAdoNetConnectionStringBuilder>);
}

TPythonBigCommerceConnectionStringBuilder::TPythonBigCommerceConnectionStringBuilder(
    const TGetParamValueFunc &getValue, const TSetParamValueFunc &setValue)
    : TPythonConnectionStringBuilder(getValue, setValue) {
  SetExtBuilderClass(&TConnectionStringBuilder::ClassOf<TBigCommerceConnectionStringBuilder>);
}

std::string MaskConnectionStringSecrets(const TConnectionStringBuilder &builder, const std::string &text) {
  static const std::string shown = "********";
  std::unique_ptr<TStrValueStringList> pairs;
  try {
    // Parsing can throw on malformed text; nothing of such text is returned, so a secret in it can
    // never show.
    pairs = ParseConnectionString(const_cast<TConnectionStringBuilder *>(&builder), text, true);
  } catch (const Exception &) {
    return shown;
  }
  bool secret = false;
  std::string masked;
  for (int i = 0; i < pairs->GetCount(); ++i) {
    std::string value = pairs->GetValue(i);
    const TConnectionStringParam *param = builder.FindParamByName(pairs->GetKey(i));
    const TConnectionStringBuilder *owner = &builder;
    // A key the builder finds but does not list itself belongs to the extension builder, so that
    // builder decides whether it is secret.
    if (param && builder.IndexOfName(pairs->GetKey(i)) < 0 && builder.GetExtBuilder())
      owner = builder.GetExtBuilder();
    TConnectionStringParam unknown;
    // An unknown key gets a temporary parameter carrying only its name, so IsSecretParam can still
    // judge it by name.
    if (!param) {
      unknown.Name = pairs->GetKey(i);
      unknown.UpperName = UpperCase(unknown.Name);
      param = &unknown;
    }
    bool hidden = owner->IsSecretParam(*param);
    // An empty secret stays empty. For example, if Password is a secret key, "User=a;Password=x"
    // becomes "User=a;Password=********".
    if (hidden && !value.empty()) {
      value = shown;
      secret = true;
    }
    TConnectionStringBuilder::AppendNameValue(masked, pairs->GetKey(i), value);
  }
  // The rebuilt text is used only when something was masked, so text without secrets keeps its
  // original spacing and quoting.
  return secret ? masked : text;
}

} // namespace bigcommerce
