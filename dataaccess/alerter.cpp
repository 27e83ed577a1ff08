// Property handling of the alerter base.
#include "dataaccess/alerter.h"

#include "dataaccess/provider_errors.h"

namespace bigcommerce {

bool TCRAlerter::SetProp(int32_t prop, const Variant &) {
  if (prop == propConnectionAutoCommit)
    return true;
  RaiseInvalidProp("TCRAlerter.SetProp", prop);
}

bool TCRAlerter::GetProp(int32_t, Variant &) {
  RaiseFunctionNotOverriden("TCRAlerter.GetProp");
}

} // namespace bigcommerce
