// Internet dates of arbitrary text: reading fails only by answering false, and a date it reads is
// written as an HTTP date that reads back as the same second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/internet_date.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  TDateTime dt = 0;
  bool read = false;
  try {
    read = ParseInternetDate(text, dt);
    InternetDateToLocalDateTime(std::string(reinterpret_cast<const char *>(data), size));
    ParseTimeZoneOffset(std::string(reinterpret_cast<const char *>(data), size));
  } catch (const Exception &) {
    std::abort(); // the readers answer, they do not raise
  }
  if (!read)
    return 0;
  std::string http;
  try {
    http = DateTimeToHttpDate(dt);
  } catch (const EConvertError &) {
    return 0; // a date the writers cannot name
  }
  const TDateTime back = InternetDateToDateTime(http);
  if (http != DateTimeToHttpDate(back))
    std::abort();
  return 0;
}
