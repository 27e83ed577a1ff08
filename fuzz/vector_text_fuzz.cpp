// Vector text of arbitrary bytes, for every element type: reading fails only with the system's
// exception, and for integer and bit vectors the text written reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "datamodel/data_types.h"
#include "datamodel/shared_object.h"
#include "datamodel/vector.h"
#include "rtl/exceptions.h"

using namespace bigcommerce;

namespace {
const uint16_t Types[] = {dtFloat16Vector,       dtFloat32Vector,       dtFloat64Vector,
                          dtInt8Vector,          dtUInt8Vector,         dtBitVector,
                          dtSparseFloat16Vector, dtSparseFloat32Vector, dtSparseFloat64Vector,
                          dtSparseInt8Vector,    dtSparseUInt8Vector};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const uint16_t type = Types[data[0] % (sizeof Types / sizeof Types[0])];
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string written;
  try {
    TSharedRef<TCRVector> v(new TCRVector(type, 0));
    v->SetAsString(text);
    written = v->GetAsString();
  } catch (const Exception &) {
    return 0;
  }
  const bool exact = type == dtInt8Vector || type == dtUInt8Vector || type == dtBitVector ||
                     type == dtSparseInt8Vector || type == dtSparseUInt8Vector;
  try {
    TSharedRef<TCRVector> again(new TCRVector(type, 0));
    again->SetAsString(written);
    if (exact && again->GetAsString() != written)
      std::abort();
  } catch (const Exception &) {
    if (exact)
      std::abort();
  }
  return 0;
}
