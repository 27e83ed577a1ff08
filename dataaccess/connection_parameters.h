// The key by which the pool manager groups pooled connections, and the description of the
// connections a pool holds: pool settings plus what makes two connections interchangeable.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/transport_options.h"
#include "foundation/method_ref.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRConnectionPool;
class TCRConnection;

// The pool's error event: not part of the key, copied into a found pool's parameters.
using TConnectionParametersEvent = TMethodRef<const Exception &, bool &>;

class TCRConnectionParameters : public TPersistent {
  BC_CLASS(TCRConnectionParameters, TPersistent)
public:
  TCRConnectionParameters() = default;

  virtual std::string ConnectionInfoText() const;
  virtual std::string PoolInfoText() const;
  // True when other is given and every part of the key is equal: pool settings, connection string
  // and password exactly, user and server without regard to ASCII case, the same I/O handler and
  // equal option sets (both absent counts as equal).
  virtual bool Equals(const TCRConnectionParameters *other) const;
  // Sets an option-set field by property id (HTTP 50-56, proxy 57-63, TLS 65-68 and 73).
  virtual bool SetProp(int32_t prop, const Variant &value);
  virtual std::string AsString() const { return PoolInfoText() + ConnectionInfoText(); }

  void CreateOptions();
  TSSLOptions *GetSSLOptions() const { return SSLOptions.get(); }
  THttpOptions *GetHttpOptions() const { return HttpOptions.get(); }
  TProxyOptions *GetProxyOptions() const { return ProxyOptions.get(); }

  int32_t PoolId = 0;
  std::string ConnectionString;
  int32_t MinPoolSize = 0;
  int32_t MaxPoolSize = 100;
  std::string Username;
  std::string Server;
  std::string Password;
  int32_t ConnectionLifeTime = 0;
  bool Validate = false;
  TCRIOHandler *IOHandler = nullptr;
  TConnectionParametersEvent Event;
  std::weak_ptr<TCRConnectionPool> Pool;
  int32_t PoolVersion = 0;

protected:
  void AssignTo(TPersistent *dest) const override;

  std::unique_ptr<TSSLOptions> SSLOptions;
  std::unique_ptr<THttpOptions> HttpOptions;
  std::unique_ptr<TProxyOptions> ProxyOptions;
};

} // namespace bigcommerce
