// The data type codes are constants of data_types.h; this unit gives the library a translation unit
// of its own until the record store's sources land beside it.
#include "datamodel/data_types.h"
