// The registry's default on-demand pairs, built from the converter family's table.
#pragma once

namespace bigcommerce {

class TConverterManager;

// Registers every default pair for which the family holds a converter in at least one direction; a
// direction without a converter gets TDataConverters::UnsupportedConversion. Pairs with no converter
// either way stay out of the registry.
void RegisterDefaultOnDemandConverters(TConverterManager &manager);

} // namespace bigcommerce
