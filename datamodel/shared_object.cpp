// Reference counting of shared objects (see shared_object.h).
#include "datamodel/shared_object.h"

#include <string>

#include "datamodel/mem_data_assert.h"

namespace bigcommerce {

// Freeing with no reference left fails the MemData check. At a count of 1 the object is deleted
// instead of reaching zero.
void TSharedObject::Free() {
  if (RefCount <= 0)
    MemDataAssertFailed(std::string(ClassName()) + ".Free RefCount = " + std::to_string(RefCount));
  if (RefCount == 1)
    delete this;
  else
    --RefCount;
}

void TSharedObject::CheckValid() const {
  if (RefCount == 0)
    throw Exception(SInvalidSharedObject);
}

} // namespace bigcommerce
