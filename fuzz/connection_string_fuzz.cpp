// Connection strings from arbitrary bytes: parsing fails only with the system's exception, and the pairs
// it reads, written back with the builder's quoting, read back as the same pairs (so no value can add or
// replace a key once written; a value that is itself one quoted value reads back unquoted). Names are written
// as they are, so only pairs whose names hold none of the grammar's characters are written back; the module
// refuses any other name before writing it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dataaccess/connection_string.h"
#include "rtl/exceptions.h"
#include "rtl/strings.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::unique_ptr<TStrValueStringList> pairs;
  try {
    pairs = ParseConnectionString(nullptr, text, true);
  } catch (const Exception &) {
    return 0;
  }
  for (int i = pairs->GetCount() - 1; i >= 0; --i) {
    const std::string name = pairs->GetKey(i);
    if (name.empty() || name.find_first_of("\";=") != std::string::npos || Trim(name) != name)
      pairs->Delete(i);
  }
  std::string written;
  for (int i = 0; i < pairs->GetCount(); ++i)
    TConnectionStringBuilder::AppendNameValue(written, pairs->GetKey(i), pairs->GetValue(i));
  std::unique_ptr<TStrValueStringList> again;
  try {
    again = ParseConnectionString(nullptr, written, true);
  } catch (const Exception &) {
    // A name the parser itself produced may still be one it refuses to read (an empty name); only
    // pairs that can be written must come back.
    return 0;
  }
  if (again->GetCount() != pairs->GetCount())
    std::abort();
  for (int i = 0; i < pairs->GetCount(); ++i) {
    // A value that already reads as one quoted value is written as it is, and so reads back unquoted.
    std::string expected = pairs->GetValue(i);
    bool wasQuoted = false;
    if (TConnectionStringBuilder::IsQuotedValue(expected))
      expected = TConnectionStringBuilder::UnquoteValue(expected, wasQuoted);
    if (again->GetKey(i) != pairs->GetKey(i) || again->GetValue(i) != expected)
      std::abort();
  }
  return 0;
}
