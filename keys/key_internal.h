// Small helpers shared by the key object's units (not part of the folder's interface).
#pragma once
#include <cstdint>
#include <vector>

#include "crypto/sc_errors.h"
#include "keys/ec_cryptography.h"
#include "keys/sc_key.h"
#include "pki/asn1_compiler.h"
#include "rtl/dynarray.h"
#include "rtl/memory.h"

namespace bigcommerce::keyinternal {

// The largest RSA modulus and DSA prime read from outside (as other tools cap them): larger values
// would only make every operation on them arbitrarily slow.
constexpr int32_t MaxModulusBits = 16384;

// Above this modulus size the public exponent may have at most MaxLargeModulusExponentBits bits (as
// other tools require): a public operation then costs a few products, not one per modulus bit.
constexpr int32_t SmallModulusBits = 3072;
constexpr int32_t MaxLargeModulusExponentBits = 64;

// The checks every reader applies to RSA and DSA values from outside; seBrokenKey when they fail.
inline void CheckRSAPublicValues(const TScRSAData &R) {
  if (R.PublicModulus->BitCount() < 2 || R.PublicModulus->BitCount() > MaxModulusBits ||
      R.PublicExponent->IsZero() || !R.PublicExponent->LessThan(*R.PublicModulus))
    TScKey::RaiseBrokenKey();
  if (R.PublicModulus->BitCount() > SmallModulusBits &&
      R.PublicExponent->BitCount() > MaxLargeModulusExponentBits)
    throw EScError::CreateFmt(
        "Key is broken: an RSA public exponent of %d bits with a modulus of %d bits (at most "
        "64 bits above 3072)",
        {R.PublicExponent->BitCount(), R.PublicModulus->BitCount()}, seBrokenKey);
}
inline void CheckDSADomain(const TScDSAData &D) {
  if (D.P->BitCount() < 2 || D.P->BitCount() > MaxModulusBits || D.Q->BitCount() < 2 || !D.Q->LessThan(*D.P))
    TScKey::RaiseBrokenKey();
}

// The magnitude of a value below a modulus of Count limbs, as exactly Count limbs.
inline std::vector<uint64_t> PaddedLimbs(const TBigInteger &Value, size_t Count) {
  std::vector<uint64_t> out = Value.Magnitude();
  out.resize(Count, 0);
  return out;
}

// An EC public key at the point at infinity is no key.
inline void CheckPublicPoint(const TScCustomECPoint *Point) {
  const auto *pt = dynamic_cast<const TScECPointBI *>(Point);
  if (!Point || (pt && pt->IsInfinity()))
    TScKey::RaiseBrokenKey();
}

// Wipes a buffer of secret bytes when the scope ends, whichever way it ends.
struct TWipeOnExit {
  TBytes &Data;
  ~TWipeOnExit() { SecureZero(Data); }
};

// The platform exception "Internal Error" of a missing library generator.
[[noreturn]] inline void RaiseInternalError() {
  throw Exception(ScErrorMessage(seInternalError));
}

[[noreturn]] inline void RaiseEncryptingError(const char *Reason) {
  throw EScError::CreateFmt("An error occurred when encrypting data: %s", {Reason}, seErrorEncryptingData);
}

// Parses Data against a description; malformed DER is a mismatch like any other (false), never an
// exception, so the callers can try the next form.
inline bool TryParse(TScASN1Compiler &Compiler, TScASN1Description Desc, const TBytes &Data) {
  try {
    return Compiler.ParseBytes(Desc, Data);
  } catch (const EScError &) {
    return false;
  }
}

} // namespace bigcommerce::keyinternal
