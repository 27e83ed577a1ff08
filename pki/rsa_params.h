// The algorithm parameters of RSASSA-PSS signatures and RSAES-OAEP encryption (RFC 8017 appendix A.2)
// and their DER form, and the RSA padding selector.
#pragma once
#include <string>

#include "crypto/sc_types.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

// Scoped: the cipher layer already has an unscoped pmNone for block padding.
enum class TScPaddingMode : uint8_t { pmPKCS1, pmPKCS2, pmOAEP, pmPSS, pmNone };

constexpr const char *OID_MGF1 = "1.2.840.113549.1.1.8";

class TScPSSParams {
public:
  TScPSSParams() { InitDefaults(); }
  void InitDefaults();
  void Assign(const TScPSSParams *Source);
  // Replaces the hash, MGF hash, salt length and trailer field from DER RSASSA-PSS-params.
  void Decode(const TBytes &Data);
  // The DER of the fields; defaults are left out, so all-default parameters are 30 00.
  TBytes Encode() const;

  TScHashAlgorithm HashAlgorithm;
  std::string MGFAlgorithm;
  TScHashAlgorithm MGFHashAlgorithm;
  int32_t SaltLength;
  int32_t TrailerField;
};

class TScOAEPParams {
public:
  TScHashAlgorithm HashAlgorithm() const { return FHashAlgorithm; }
  // A different hash empties the cached label hash.
  void SetHashAlgorithm(TScHashAlgorithm Value);
  void Assign(const TScOAEPParams *Source);
  void Decode(const TBytes &Data);
  TBytes Encode() const;
  // The digest of the empty label under the current hash (computed once, then cached).
  TBytes GetLabelHash();

  std::string MGFAlgorithm = OID_MGF1;
  TScHashAlgorithm MGFHashAlgorithm = haSHA1;

private:
  TScHashAlgorithm FHashAlgorithm = haSHA1;
  TBytes LabelHash;
};

} // namespace bigcommerce
