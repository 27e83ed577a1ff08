// Out-of-line anchor for the data layer's error class.
#include "foundation/cr_error.h"
