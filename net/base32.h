// Base32 of RFC 4648 (alphabet A-Z 2-7, "=" padding).
#pragma once
#include <cstdint>

#include "rtl/dynarray.h"

namespace bigcommerce {

class TBase32 {
public:
  static TBytes Encode(const TBytes &data) {
    return EncodeRange(data, 0, static_cast<int32_t>(data.Length()));
  }
  static TBytes EncodeRange(const TBytes &data, int32_t offset, int32_t count);
  // Skips bytes outside the alphabet (lower case included) and stops at the first "="; never fails.
  static TBytes Decode(const TBytes &data) {
    return DecodeRange(data, 0, static_cast<int32_t>(data.Length()));
  }
  static TBytes DecodeRange(const TBytes &data, int32_t offset, int32_t count);
};

} // namespace bigcommerce
