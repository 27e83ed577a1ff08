// The connection-string keys of the Python layer (auto-commit, pooling choice, pool number, time kind),
// with the provider's keys coming from the extension builder that each service layer attaches.
#pragma once
#include <string>

#include "dataaccess/connection_string.h"

namespace bigcommerce {

class TPythonConnectionStringBuilder : public TConnectionStringBuilder {
public:
  using TConnectionStringBuilder::TConnectionStringBuilder;
  bool IsIgnoredParam(const std::string &name, const std::string &value) const override;
  // Whether the builder offers the "Autocommit" key; the connection's `autocommit` setter asks it.
  virtual bool SupportsAutocommit() const { return true; }

protected:
  void InitParams() override;
};

// The generic provider layer: its extension builder, and no "Autocommit" key.
class TPythonAdoNetConnectionStringBuilder : public TPythonConnectionStringBuilder {
public:
  TPythonAdoNetConnectionStringBuilder(const TGetParamValueFunc &getValue,
                                       const TSetParamValueFunc &setValue);
  bool SupportsAutocommit() const override { return false; }
};

// The service layer: the service's extension builder.
class TPythonBigCommerceConnectionStringBuilder : public TPythonConnectionStringBuilder {
public:
  TPythonBigCommerceConnectionStringBuilder(const TGetParamValueFunc &getValue,
                                            const TSetParamValueFunc &setValue);
};

// The text with the value of every secret key (tokens, passwords) replaced by asterisks; text without
// secrets comes back unchanged. Text that does not parse is masked whole.
std::string MaskConnectionStringSecrets(const TConnectionStringBuilder &builder, const std::string &text);

} // namespace bigcommerce
