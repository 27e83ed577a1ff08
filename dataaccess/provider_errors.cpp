// Texts of the provider contract's common failures.
#include "dataaccess/provider_errors.h"

#include <string>

#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace bigcommerce {

// Each helper throws and never returns, as the declarations promise; for example, operation
// "TCRConnection.SetProp" with prop 7 renders the id through std::to_string as "Invalid Prop: 7".
void RaiseInvalidProp(const char *operation, int32_t prop) {
  throw Exception(
      Format("Internal error in %s.\r\nInvalid %s: %s", {operation, "Prop", std::to_string(prop)}));
}

void RaiseFunctionNotOverriden(const char *operation) {
  throw Exception(Format("The %s function must be overriden", {operation}));
}

void RaiseProcedureNotOverriden(const char *operation) {
  throw Exception(Format("The %s procedure must be overriden", {operation}));
}

// Takes no operation name: the message is always the shared SOperationNotSupported text.
void RaiseNotSupported() {
  throw Exception(SOperationNotSupported);
}

} // namespace bigcommerce
