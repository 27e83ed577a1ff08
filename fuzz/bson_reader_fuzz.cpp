// The BSON reader on arbitrary bytes fails only with the system's exceptions, and a document it reads,
// once written, reads back and writes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messaging/json_deserializer.h"
#include "messaging/json_serializer.h"
#include "rtl/exceptions.h"
#include "rtl/streams.h"

using namespace bigcommerce;

namespace {

std::string WriteBson(TCRJSONValue *v) {
  TMemoryStream m;
  TJSONSerializer s;
  s.ToBinaryStream(v, &m);
  return std::string(static_cast<const char *>(m.Memory()), static_cast<size_t>(m.Size()));
}

TCRJSONValuePtr ReadBson(const void *data, size_t size) {
  TMemoryStream m;
  if (size)
    m.WriteBuffer(data, static_cast<int64_t>(size));
  m.SetPosition(0);
  TJSONDeserializer d;
  return d.FromBinaryStream(&m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes1;
  try {
    TCRJSONValuePtr v = ReadBson(data, size);
    if (!v)
      return 0;
    bytes1 = WriteBson(v.get());
  } catch (const Exception &) {
    return 0;
  }
  TCRJSONValuePtr again = ReadBson(bytes1.data(), bytes1.size());
  if (!again || WriteBson(again.get()) != bytes1)
    std::abort();
  return 0;
}
