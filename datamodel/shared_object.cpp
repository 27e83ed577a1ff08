// Reference counting of shared objects (see shared_object.h).
#include "datamodel/shared_object.h"

#include <cstring>
#include <string>

#include "datamodel/mem_data_assert.h"

namespace bigcommerce {

void TSharedObject::Free() {
  if (RefCount <= 0)
    MemDataAssertFailed(std::string(ClassName()) + ".Free RefCount = " + std::to_string(RefCount));
  if (RefCount == 1)
    delete this;
  else
    --RefCount;
}

bool TSharedObject::IsLiveObject(const void *p) {
  static const size_t offset = [] {
    auto *probe = new TSharedObject;
    const size_t o =
        size_t(reinterpret_cast<const char *>(&probe->Signature) - reinterpret_cast<const char *>(probe));
    probe->Free();
    return o;
  }();
  uint32_t signature;
  std::memcpy(&signature, static_cast<const char *>(p) + offset, sizeof signature);
  return signature == LiveSignature;
}

void TSharedObject::CheckValid() const {
  if (RefCount == 0)
    throw Exception(SInvalidSharedObject);
}

} // namespace bigcommerce
