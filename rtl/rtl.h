// The run-time library layer in one include.
#pragma once
#include "rtl/bcd.h"
#include "rtl/datetime.h"
#include "rtl/dynarray.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"
#include "rtl/format_settings.h"
#include "rtl/classes.h"
#include "rtl/interfaces.h"
#include "rtl/lists.h"
#include "rtl/strings.h"
#include "rtl/variant.h"
