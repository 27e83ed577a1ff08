// Python time converters and their registration.
#include "python/python_data_type_map.h"

#include "conversion/converter_manager.h"

namespace bigcommerce {

void TPythonConverterManager::RegisterConverters(TConverterManager *) {}

} // namespace bigcommerce
