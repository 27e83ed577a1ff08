// The --protocols option of the example programs: a comma-separated list of tls1.0, tls1.1, tls1.2
// and tls1.3.
#pragma once

#include <sstream>
#include <string>

#include "tls/tls_types.h"

namespace bigcommerce {

// False with the reason in Error for an unknown name or an empty list.
inline bool ParseProtocolList(const std::string &Text, TScSSLProtocols &Result, std::string &Error) {
  Result = 0;
  std::stringstream in(Text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (item == "tls1.0")
      Result |= ProtocolBit(spTls1);
    else if (item == "tls1.1")
      Result |= ProtocolBit(spTls11);
    else if (item == "tls1.2")
      Result |= ProtocolBit(spTls12);
    else if (item == "tls1.3")
      Result |= ProtocolBit(spTls13);
    else {
      Error = "unknown protocol " + item;
      return false;
    }
  }
  if (Result == 0) {
    Error = "no protocol";
    return false;
  }
  return true;
}

} // namespace bigcommerce
