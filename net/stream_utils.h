// Line reading and writing on streams.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/encoding.h"
#include "rtl/dynarray.h"
#include "rtl/streams.h"

namespace bigcommerce {

class TStreamUtils {
public:
  // The text's UTF-8 bytes (when not empty), then one LF.
  static void WriteLine(TStream *stream, const std::string &text);
  // One line ended by LF, CR or CR LF (the end consumed, the stream left just after it); false with an
  // empty line at the end of the stream or for an empty line. A negative maxLength means no limit.
  bool ReadLine(TStream *stream, std::string &line, int32_t maxLength, Encoding *encoding = nullptr);

private:
  TBytes buffer_;
};

} // namespace bigcommerce
