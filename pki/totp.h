// Time-based one-time passwords (RFC 6238) from a shared secret written in Base32.
#pragma once
#include <cstdint>
#include <string>

#include "crypto/sc_types.h"
#include "rtl/dynarray.h"

namespace bigcommerce {

class TTOTPToken {
public:
  TTOTPToken() = delete;
  // The code for the present moment.
  static int ComputeCode(const std::string &Secret, int TimeStep, int Digits, TScHashAlgorithm Hash);
  // The code for a given time, in seconds since 1970-01-01 UTC.
  static int ComputeCodeAt(const std::string &Secret, int64_t UnixTime, int TimeStep, int Digits,
                           TScHashAlgorithm Hash);
};

// RFC 4648 Base32 (upper or lower case, '=' padding optional); other characters raise
// seWrongDataFormat.
TBytes Base32Decode(const std::string &Text);

} // namespace bigcommerce
