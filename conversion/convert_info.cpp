// Message formats of the conversion statuses.
#include "conversion/convert_info.h"

namespace bigcommerce {

// This table is indexed by TConvertStatus. Its 18 entries follow the enum order, so a new status
// must be added to both the enum and this table at the same position.
const char *const ConvertStatusMessages[csInvalidNumericValue + 1] = {
    "",
    "Binary value is too long: %s",
    "String value is too long: %s",
    "Date or time value was truncated: %s",
    "Fractional part was truncated: %s",
    "Invalid binary value: %s",
    "Invalid blob value: %s",
    "Value can't be converted: %s",
    "%s has invalid scale",
    "Value is too long: %s",
    "Value is out of range: %s",
    "%s is an invalid boolean value",
    "%s is an invalid GUID value",
    "%s is an invalid Interval value",
    "%s is an invalid date or time value",
    "%s is an invalid SQLTimeStamp value",
    "%s is an invalid integer value",
    "%s is an invalid numeric value",
};

} // namespace bigcommerce
