// Texts of the library's error codes.
#include "crypto/sc_types.h"

namespace bigcommerce {

// Maps each named error code to a fixed English text. Any code without a case here drops out of
// the switch.
std::string ScErrorMessage(TScErrorCode Code) {
  switch (Code) {
  case seInvalidCipherAlgorithm:
    return "Invalid cipher algorithm";
  case seInvalidHashAlgorithm:
    return "Invalid hash algorithm";
  case seInvalidCompressionAlgorithm:
    return "Invalid compression algorithm";
  case seInvalidPublicKeyAlgorithm:
    return "Invalid public key algorithm";
  case seInvalidKeyExchangeAlgorithm:
    return "Invalid key exchange algorithm";
  case seUnknownHashAlgorithm:
    return "Unknown hash algorithm";
  case seUnknownSignatureAlgorithm:
    return "Unknown signature algorithm";
  case seCipherNotSupported:
    return "This cipher algorithm is not supported";
  case seUnknownEllipticCurveId:
    return "Unknown Elliptic Curve identifier";
  }
  // Every other value, including one outside the enumeration, gets its number: an unlisted code 42
  // gives "Error code 42".
  return "Error code " + std::to_string(static_cast<int>(Code));
}

} // namespace bigcommerce
