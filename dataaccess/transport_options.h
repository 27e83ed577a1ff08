// The transport option sets of a provider connection (they live in net/) and the property ids that
// reach their fields.
#pragma once
#include <cstdint>
#include <string>

#include "net/transport_options.h"
#include "rtl/classes.h"

namespace bigcommerce {

// A pluggable transport that a connection may use instead of its own socket; not owned by the
// connections that refer to it.
class TCRIOHandler; // net/io_handler.h

} // namespace bigcommerce

namespace bigcommerce {

class Variant;

// The option sets that property ids 50 to 82 reach; a set may be absent when its ids are not used.
struct TTransportOptionSets {
  THttpOptions *Http = nullptr;
  TProxyOptions *Proxy = nullptr;
  TSSLOptions *SSL = nullptr;
  TSSHOptions *SSH = nullptr;
};

// True when prop names a transport option (ids 50 to 82); stores value into the field it names.
bool SetTransportOption(const TTransportOptionSets &sets, int32_t prop, const Variant &value);
// True when prop names a transport option; reads the field it names.
bool GetTransportOption(const TTransportOptionSets &sets, int32_t prop, Variant &value);

} // namespace bigcommerce
