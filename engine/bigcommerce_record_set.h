// The service's command and record set: the provider's, under the service's class names.
#pragma once
#include <memory>

#include "engine/adonet_record_set.h"

namespace bigcommerce {

class TBigCommerceCommand : public TAdoNetCommand {
  BC_CLASS(TBigCommerceCommand, TAdoNetCommand)
};

class TBigCommerceRecordSet : public TAdoNetRecordSet {
  BC_CLASS(TBigCommerceRecordSet, TAdoNetRecordSet)
public:
  void CreateCommand() override { AdoptCommand(std::make_unique<TBigCommerceCommand>()); }
};

} // namespace bigcommerce
