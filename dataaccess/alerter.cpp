// Property handling of the alerter base.
#include "dataaccess/alerter.h"

#include "rtl/format.h"

namespace bigcommerce {

bool TCRAlerter::SetProp(int32_t prop, const Variant &) {
  if (prop == propConnectionAutoCommit)
    return true;
  throw Exception(Format("Internal error in %s.\r\nInvalid %s: %s",
                         {"TCRAlerter.SetProp", "Prop", std::to_string(prop)}));
}

bool TCRAlerter::GetProp(int32_t, Variant &) {
  throw Exception(Format("The %s function must be overriden", {"TCRAlerter.GetProp"}));
}

} // namespace bigcommerce
