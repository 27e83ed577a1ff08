// The registry's default pairs once every converter family is present.
#include <gtest/gtest.h>

#include "conversion/converter_contract.h"
#include "conversion/converter_manager.h"
#include "conversion/converter_registration.h"
#include "conversion/converters_binary.h"
#include "conversion/converters_lob.h"
#include "conversion/converters_variant.h"

using namespace bigcommerce;
namespace DC = bigcommerce::TDataConverters;

TEST(DefaultPairsComplete, EveryPairHasConvertersBothWays) {
  TConverterManager m;
  RegisterDefaultOnDemandConverters(m);
  EXPECT_EQ(m.GetOnDemandConverters().GetCount(), 756);
  int unsupported = 0;
  // Every source and destination code from dtString to dtGuid is tried; a pair with no entry is
  // skipped, and each found entry adds one for each direction that still points at
  // UnsupportedConversion.
  for (uint16_t s = dtString; s <= dtGuid; ++s)
    for (uint16_t d = dtString; d <= dtGuid; ++d)
      if (TOnDemandConverter *e = m.FindOnDemandConverter(s, d)) {
        unsupported += e->GetDataProc == DC::UnsupportedConversion;
        unsupported += e->PutDataProc == DC::UnsupportedConversion;
        // The Get direction is also checked per pair, so a failure names the two type codes.
        EXPECT_NE(e->GetDataProc, DC::UnsupportedConversion) << s << " > " << d;
      }
  EXPECT_EQ(unsupported, 0);
}
