// The key tables of the provider and service builders, and the engine's value quoting.
#include "engine/adonet_connection_string.h"

#include "dataaccess/property_ids.h"
#include "rtl/strings.h"

namespace bigcommerce {

// The names are in ordinal order, so index 0 is apiVer2 and index 1 is apiVer3, matching the
// enumeration.
const TEnumTypeInfo &ApiVersionTypeInfo() {
  static const TEnumTypeInfo info{"apiVer2", "apiVer3"};
  return info;
}

const TEnumTypeInfo &AuthenticationTypeInfo() {
  static const TEnumTypeInfo info{"atBasic", "atOAuth"};
  return info;
}

// Adds the base keys first, then each key with its aliases, property id, kind and default. The
// connection timeout default here is 60, while the connection's own member starts at 15.
void TCustomAdoNetConnectionStringBuilder::InitParams() {
  TCRConnectionStringBuilder::InitParams();
  AddParam(ppNormal, "Data Source", {"DataSource", "Server"}, propServer, cpkString, Variant(std::string()));
  AddParam(ppNormal, "User ID", {"UserID", "UID", "User", "User Name", "UserName"}, propUsername, cpkString,
           Variant(std::string()));
  AddParam(ppNormal, "Password", {"PWD"}, propPassword, cpkString, Variant(std::string()));
  AddParam(ppNormal, "Database", {"System Database"}, propDatabase, cpkString, Variant(std::string()));
  AddParam(ppNormal, "Port", {}, propPort, cpkInteger, Variant(int32_t(0)));
  AddParam(ppNormal, "Connection Timeout", {"ConnectionTimeout", "Connect Timeout", "ConnectTimeout"},
           propConnectionTimeout, cpkInteger, Variant(int32_t(60)));
  AddParam(ppNormal, "UTC Dates", {"UTCDates"}, propUtcDates, cpkBoolean, Variant(false));
  AddParam(ppNormal, "Proxy Server", {"ProxyServer", "Proxy Host", "ProxyHost", "ProxyHostname"},
           propProxyHostname, cpkString, Variant(std::string()));
  AddParam(ppNormal, "Proxy Port", {"ProxyPort"}, propProxyPort, cpkInteger, Variant(int32_t(0)));
  AddParam(ppNormal, "Proxy User",
           {"ProxyUser", "Proxy UID", "ProxyUID", "Proxy User ID", "ProxyUserID", "Proxy User Name",
            "Proxy UserName", "ProxyUserName"},
           propProxyUsername, cpkString, Variant(std::string()));
  AddParam(ppNormal, "Proxy Password", {"ProxyPassword", "Proxy PWD", "ProxyPWD"}, propProxyPassword,
           cpkString, Variant(std::string()));
}

// The assembly and connection class codes are skipped in addition to whatever the base skips.
bool TCustomAdoNetConnectionStringBuilder::IsSkippedParam(int32_t code) const {
  return code == propProviderAssembly || code == propDbConnectionClass ||
         TCRConnectionStringBuilder::IsSkippedParam(code);
}

// ProviderAssembly is added at ppHigh and DbConnectionClass at ppNormal; both start empty.
void TAdoNetConnectionStringBuilder::InitParams() {
  TCRConnectionStringBuilder::InitParams();
  AddParam(ppHigh, "ProviderAssembly", {}, propProviderAssembly, cpkString, Variant(std::string()));
  AddParam(ppNormal, "DbConnectionClass", {}, propDbConnectionClass, cpkString, Variant(std::string()));
}

// Once the base has handled the pairs, every remaining name and value is joined into one string
// and the list is cleared. The rest of the string thus reaches the engine through the single
// property propExtraEngineParams.
void TAdoNetConnectionStringBuilder::ProcessExtraParams(TStrValueStringList &pairs) {
  TCRConnectionStringBuilder::ProcessExtraParams(pairs);
  std::string extra;
  for (int32_t i = 0; i < pairs.GetCount(); ++i)
    AppendNameValue(extra, pairs.GetKey(i), pairs.GetValue(i));
  pairs.Clear();
  SetValue(propExtraEngineParams, Variant(extra));
}

// Only a string written with values carries the stored extra parameters, appended back as one
// item.
void TAdoNetConnectionStringBuilder::AppendExtraParams(std::string &text, bool withValues) {
  if (!withValues)
    return;
  Variant extra;
  GetValue(propExtraEngineParams, extra);
  AppendItem(text, VarToStr(extra));
}

// Examples: abc stays abc; a;b becomes "a;b"; say "hi" becomes "say ""hi"""; an already quoted
// "a;b" is returned unchanged.
std::string TEngineConnectionStringBuilder::QuoteValue(const std::string &value) {
  if (IsQuotedValue(value) || value.find_first_of(GetCharsToQuote()) == std::string::npos)
    return value;
  return "\"" + StringReplace(value, "\"", "\"\"", rfReplaceAll) + "\"";
}

// Starts from the common provider keys, removes port, database and password, then adds the
// service's keys. Server takes Data Source and DataSource as aliases on the same property as the
// inherited Data Source key. Version and Authentication are enumerations that default to apiVer2
// and atBasic.
void TBigCommerceConnectionStringBuilder::InitParams() {
  TCustomAdoNetConnectionStringBuilder::InitParams();
  RemoveParamByCode(propPort);
  RemoveParamByCode(propDatabase);
  RemoveParamByCode(propPassword);
  AddParam(ppHighest, "Version", {"API Version", "APIVersion"}, propApiVersion, cpkEnum,
           Variant(int32_t(apiVer2)), &ApiVersionTypeInfo(), "api");
  AddParam(ppHigh, "Authentication", {"AuthenticationType", "Authentication Type"}, propAuthenticationType,
           cpkEnum, Variant(int32_t(TAuthenticationType::atBasic)), &AuthenticationTypeInfo(), "at");
  AddParam(ppNormal, "Server", {"Data Source", "DataSource", "Host"}, propServer, cpkString,
           Variant(std::string()));
  AddParam(ppNormal, "Store Id", {"StoreId"}, propStoreId, cpkString, Variant(std::string()));
  AddParam(ppNormal, "Client Id", {"ClientId"}, propClientId, cpkString, Variant(std::string()));
  AddParam(ppNormal, "Access Token", {"AccessToken"}, propAccessToken, cpkString, Variant(std::string()));
  AddParam(ppNormal, "Authentication Token", {"AuthenticationToken"}, propAuthenticationToken, cpkString,
           Variant(std::string()));
}

} // namespace bigcommerce
