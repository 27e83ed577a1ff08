// The named elliptic curves: one constant row per TScECName with the class that does the curve's
// arithmetic, the field size, the domain parameters as upper-case hexadecimal text, the object
// identifier and the SSH identifier, and the lookups between curve, identifier and SSH name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "crypto/sc_types.h"
#include "rtl/classes.h"

namespace bigcommerce {

// Which arithmetic class a curve uses; the key classes map the kind to their class reference.
enum TScECCryptographyKind : uint8_t { eckX25519, eckFp, eckF2m };

struct TScECCurveInfo {
  TScECName Name;
  TScECCryptographyKind CryptographyKind;
  const char *CryptographyClassName; // "TScECCryptographyX25519", "TScECCryptographyFp" or "...F2m"
  int32_t Size;                      // bytes of a field element
  // Prime p (for a binary field the reduction polynomial), coefficients a and b, base point x and y,
  // order n.
  const char *P, *A, *B, *Gx, *Gy, *N;
  const char *OId;
  const char *SSHName;
};

constexpr int ECCurveCount = 26;

// The row of a curve; a value outside the table raises seUnknownEllipticCurveId.
const TScECCurveInfo &GetCurveInfo(TScECName Curve);
std::string ECNameToSSHName(TScECName Curve);
std::string ECNameToOId(TScECName Curve);
// Exact text comparison; an identifier not in the table raises seUnknownEllipticCurveId.
TScECName OIdToECName(const std::string &OId);
TScECName SSHNameToECName(const std::string &SSHName);

// The curve classes live above this library (keys/): each registers a factory for its kind at
// start-up. CreateECCryptography builds the curve object of a named curve from its row and raises
// seUnknownEllipticCurveId while no class is registered for the row's kind.
using TECCryptographyFactory = std::unique_ptr<TObject> (*)(const TScECCurveInfo &Info);
void SetECCryptographyFactory(TScECCryptographyKind Kind, TECCryptographyFactory Factory);
std::unique_ptr<TObject> CreateECCryptography(TScECName Curve);

} // namespace bigcommerce
