// Random bytes from the operating system's generator (getrandom), the source of every key, IV and
// generator seed of the system.
#pragma once
#include <cstddef>

#include "rtl/dynarray.h"

namespace bigcommerce {

void OSRandomBytes(void *Buffer, size_t Count);
TBytes OSRandomBytes(size_t Count);

} // namespace bigcommerce
