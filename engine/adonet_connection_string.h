// The connection-string builders of the provider and of the service: which keys exist, which property
// each sets, and how the provider quotes the values of the engine connection string it writes.
#pragma once
#include <cstdint>
#include <string>

#include "dataaccess/connection_string.h"

namespace bigcommerce {

enum TApiVersion : uint8_t { apiVer2, apiVer3 };
// Scoped: the HTTP options already give the name atBasic to their own enumeration.
enum class TAuthenticationType : uint8_t { atBasic, atOAuth };
inline constexpr TAuthenticationType atOAuth = TAuthenticationType::atOAuth;

// The value names of the service's enumerations, in ordinal order.
const TEnumTypeInfo &ApiVersionTypeInfo();
const TEnumTypeInfo &AuthenticationTypeInfo();

// Keys common to providers over the engine; the provider's own assembly and class are never applied.
class TCustomAdoNetConnectionStringBuilder : public TCRConnectionStringBuilder {
public:
  using TCRConnectionStringBuilder::TCRConnectionStringBuilder;
  bool IsSkippedParam(int32_t code) const override;

protected:
  void InitParams() override;
};

// The generic provider: names its assembly and connection class and hands every other pair to the
// engine through the extra engine parameters (property 2003).
class TAdoNetConnectionStringBuilder : public TCRConnectionStringBuilder {
public:
  using TCRConnectionStringBuilder::TCRConnectionStringBuilder;
  void ProcessExtraParams(TStrValueStringList &pairs) override;
  void AppendExtraParams(std::string &text, bool withValues) override;

protected:
  void InitParams() override;
};

// Only the quoting rule of engine connection-string values.
class TEngineConnectionStringBuilder : public TCRConnectionStringBuilder {
public:
  using TCRConnectionStringBuilder::TCRConnectionStringBuilder;
  static std::string GetCharsToQuote() { return "\";='"; }
  // A value in double quotes (inner quotes doubled) is kept; one holding any of GetCharsToQuote is put
  // in double quotes with its inner double quotes doubled; any other is kept.
  static std::string QuoteValue(const std::string &value);
};

// The service's keys.
class TBigCommerceConnectionStringBuilder : public TCustomAdoNetConnectionStringBuilder {
public:
  using TCustomAdoNetConnectionStringBuilder::TCustomAdoNetConnectionStringBuilder;

protected:
  void InitParams() override;
};

} // namespace bigcommerce
