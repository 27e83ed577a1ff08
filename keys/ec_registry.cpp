// Registers the curve classes of this folder with the named-curve table of crypto/, which creates
// curve objects through these factories.
#include "keys/curve25519.h"
#include "keys/ec_cryptography.h"
#include "keys/ec_f2m.h"
#include "keys/ec_fp.h"
#include "rtl/startup.h"

namespace bigcommerce {

namespace {
template <class T> std::unique_ptr<TObject> Create(const TScECCurveInfo &Info) {
  return std::make_unique<T>(Info);
}
} // namespace

void RegisterECCryptographyClasses() {
  SetECCryptographyFactory(eckFp, &Create<TScECCryptographyFp>);
  SetECCryptographyFactory(eckF2m, &Create<TScECCryptographyF2m>);
  SetECCryptographyFactory(eckX25519, &Create<TScECCryptographyX25519>);
}

BC_STARTUP(keys_ec_classes, sbKeys + 20, RegisterECCryptographyClasses, nullptr);

} // namespace bigcommerce
