// Connection parameters: assignment, the pool key comparison and the information texts.
#include "dataaccess/connection_parameters.h"

#include "dataaccess/property_ids.h"
#include "dataaccess/provider_errors.h"
#include "rtl/format.h"
#include "rtl/strings.h"

namespace bigcommerce {

namespace {
// Two absent sets count as equal, one absent set makes the pair unequal, and two present sets are
// compared with Equals.
template <class T> bool SameOptions(const std::unique_ptr<T> &a, const std::unique_ptr<T> &b) {
  if (!a || !b)
    return !a && !b;
  return a->Equals(b.get());
}
} // namespace

// Replaces any sets already held with fresh ones; parameters carry no SSH set.
void TCRConnectionParameters::CreateOptions() {
  SSLOptions = std::make_unique<TSSLOptions>();
  HttpOptions = std::make_unique<THttpOptions>();
  ProxyOptions = std::make_unique<TProxyOptions>();
}

void TCRConnectionParameters::AssignTo(TPersistent *dest) const {
  auto *d = dynamic_cast<TCRConnectionParameters *>(dest);
  // A destination of another class falls back to the inherited assignment.
  if (!d) {
    TPersistent::AssignTo(dest);
    return;
  }
  d->PoolId = PoolId;
  d->ConnectionString = ConnectionString;
  d->MinPoolSize = MinPoolSize;
  d->MaxPoolSize = MaxPoolSize;
  d->Username = Username;
  d->Password = Password;
  d->Server = Server;
  d->ConnectionLifeTime = ConnectionLifeTime;
  d->Validate = Validate;
  d->IOHandler = IOHandler;
  d->Event = Event;
  // Option sets are copied only when both sides have one, so a destination without a set stays
  // without one. Pool and PoolVersion are not copied.
  if (d->SSLOptions && SSLOptions)
    d->SSLOptions->Assign(SSLOptions.get());
  if (d->HttpOptions && HttpOptions)
    d->HttpOptions->Assign(HttpOptions.get());
  if (d->ProxyOptions && ProxyOptions)
    d->ProxyOptions->Assign(ProxyOptions.get());
}

bool TCRConnectionParameters::Equals(const TCRConnectionParameters *other) const {
  // Event, Pool and PoolVersion are left out of the comparison, so parameters that differ only
  // there match the same pool.
  return other && PoolId == other->PoolId && MinPoolSize == other->MinPoolSize &&
         MaxPoolSize == other->MaxPoolSize && ConnectionLifeTime == other->ConnectionLifeTime &&
         Validate == other->Validate && ConnectionString == other->ConnectionString &&
         Password == other->Password && SameText(Username, other->Username) &&
         SameText(Server, other->Server) && IOHandler == other->IOHandler &&
         SameOptions(SSLOptions, other->SSLOptions) && SameOptions(HttpOptions, other->HttpOptions) &&
         SameOptions(ProxyOptions, other->ProxyOptions);
}

bool TCRConnectionParameters::SetProp(int32_t prop, const Variant &value) {
  const bool accepted = (prop >= propHttpEnabled && prop <= propProxyUseSystemSettings) ||
                        (prop >= propSSLCA && prop <= propSSLCipher) || prop == propSSLKeyPassword;
  if (!accepted)
    RaiseInvalidProp("TCRConnectionParameters.SetProp", prop);
  // Ids are rejected only by the range check above; the SSH slot is null here.
  SetTransportOption({HttpOptions.get(), ProxyOptions.get(), SSLOptions.get(), nullptr}, prop, value);
  return true;
}

std::string TCRConnectionParameters::ConnectionInfoText() const {
  return Format("Username=%s\rServer=%s\r", {Username, Server});
}

std::string TCRConnectionParameters::PoolInfoText() const {
  // With the defaults this yields
  // "PoolId=0\rMinPoolSize=0\rMaxPoolSize=100\rConnectionLifeTime=0\rValidate=False\r".
  return Format("PoolId=%d\rMinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                {PoolId, MinPoolSize, MaxPoolSize, ConnectionLifeTime}) +
         (Validate ? "True" : "False") + "\r";
}

} // namespace bigcommerce
