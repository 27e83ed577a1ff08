// The JSON text reader on arbitrary bytes fails only with the system's exceptions, and what it reads,
// once written, reads back and writes to the same text (see below for names of extended forms).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text1;
  try {
    TJSONDeserializer d;
    TCRJSONValuePtr v = d.FromText(std::string(reinterpret_cast<const char *>(data), size));
    if (!v)
      return 0;
    TJSONSerializer s;
    text1 = s.ToText(v.get());
  } catch (const Exception &) {
    return 0;
  }
  // An ordinary object whose first member is named like an extended form ("$oid", "$scope", ...) is
  // written as it is and read back as that form, which it may not fit: only such texts may fail.
  bool extendedName = text1.find("{\"$") != std::string::npos;
  try {
    TJSONDeserializer d;
    TCRJSONValuePtr again = d.FromText(text1);
    if (!again)
      std::abort();
    TJSONSerializer s;
    if (!extendedName && s.ToText(again.get()) != text1)
      std::abort();
  } catch (const Exception &) {
    if (!extendedName)
      std::abort();
  }
  return 0;
}
