// The legacy cipher suites: RC4, single DES and anonymous Diffie-Hellman. Their rows live here and
// join the suite table when it is first used, so every name and code is known; no default list holds
// them, so a connection offers or accepts one only when its caller names it.
#pragma once
#include <span>
#include <vector>

#include "tls/cipher_suites.h"

namespace bigcommerce {

std::span<const TCipherSuiteRow> LegacySuiteRows();
bool IsLegacySuite(TScSSLCipherAlgorithm Suite);
// Every legacy suite, in table order.
std::vector<TScSSLCipherAlgorithm> LegacyCipherSuites();
// Anonymous Diffie-Hellman: no certificate on either side, the server's parameters unsigned.
bool IsAnonymousSuite(TScSSLCipherAlgorithm Suite);

} // namespace bigcommerce
