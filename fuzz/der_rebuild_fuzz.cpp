// DER read and then written again: arbitrary bytes matched against a built-in description (the first
// byte picks one) and, when they match, copied into a fresh tree and built. What is built matches
// again and builds to itself, and when the input was one element of strict DER (definite, minimal
// lengths) of the same size, the built bytes are the input's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pki/der_reader.h"
#include "pki/tests/asn1_copy_values.h"

using namespace bigcommerce;

namespace {

// True when `data` is a sequence of elements with definite, minimally written lengths, constructed
// ones made of such elements in turn.
bool StrictDer(std::span<const uint8_t> data, int depth) {
  size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 2 || (data[at] & 0x1F) == 0x1F)
      return false;
    uint8_t first = data[at + 1];
    size_t header = 2, length = first;
    if (first & 0x80) {
      size_t count = first & 0x7F;
      if (count == 0 || count > 4 || data.size() - at < 2 + count || data[at + 2] == 0)
        return false;
      length = 0;
      for (size_t k = 0; k < count; ++k)
        length = (length << 8) | data[at + 2 + k];
      if (length < 0x80)
        return false;
      header += count;
    }
    if (length > data.size() - at - header)
      return false;
    if ((data[at] & 0x20) && (depth > 64 || !StrictDer(data.subspan(at + header, length), depth + 1)))
      return false;
    at += header + length;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  auto desc = static_cast<TScASN1Description>(data[0] % ASN1DescriptionCount);
  TBytes input(data + 1, size - 1);
  TBytes built, again;
  try {
    if (!asn1test::Rebuild(desc, input, built))
      return 0;
  } catch (const Exception &) {
    return 0;
  }
  try {
    if (!asn1test::Rebuild(desc, built, again))
      std::abort();
  } catch (const Exception &) {
    std::abort();
  }
  if (again.size() != built.size() || (built.size() && std::memcmp(again.data(), built.data(), built.size())))
    std::abort();
  if (built.size() == input.size() && StrictDer(std::span<const uint8_t>(input.data(), input.size()), 0) &&
      (input.size() && std::memcmp(built.data(), input.data(), input.size())))
    std::abort();
  return 0;
}
