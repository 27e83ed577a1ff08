// Connection-string reading of arbitrary text fails only with the system's exceptions, and the
// pairs it reads, written back, read again as the same pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dataaccess/connection_string.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::unique_ptr<TStrValueStringList> pairs;
  try {
    pairs = ParseConnectionString(nullptr, text, true);
  } catch (const Exception &) {
    return 0;
  }
  std::string written;
  for (int i = 0; i < pairs->GetCount(); ++i)
    TConnectionStringBuilder::AppendNameValue(written, pairs->GetKey(i), pairs->GetValue(i));
  std::unique_ptr<TStrValueStringList> again;
  try {
    again = ParseConnectionString(nullptr, written, true);
  } catch (const Exception &) {
    std::abort(); // what the writer wrote must read
  }
  if (again->GetCount() != pairs->GetCount())
    std::abort();
  for (int i = 0; i < pairs->GetCount(); ++i)
    if (again->GetKey(i) != pairs->GetKey(i) || again->GetValue(i) != pairs->GetValue(i))
      std::abort();
  return 0;
}
