// The failures that every class of the provider contract raises with the same texts: a property id
// that a class does not handle, a base operation that a provider has to supply, and a feature that
// the database does not offer.
#pragma once
#include <cstdint>

namespace bigcommerce {

inline constexpr const char *SOperationNotSupported = "Operation is not supported by the database";

// "Internal error in <operation>.\r\nInvalid Prop: <id>"; operation is "TCRConnection.SetProp" and alike.
[[noreturn]] void RaiseInvalidProp(const char *operation, int32_t prop);
// "The <operation> function must be overriden".
[[noreturn]] void RaiseFunctionNotOverriden(const char *operation);
// "The <operation> procedure must be overriden".
[[noreturn]] void RaiseProcedureNotOverriden(const char *operation);
[[noreturn]] void RaiseNotSupported();

} // namespace bigcommerce
