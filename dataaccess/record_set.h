// The provider record set: the rows of a command's result. Here only its property pair, which the
// connection uses to configure its internal record sets.
#pragma once
#include <cstdint>

#include "dataaccess/provider_errors.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRRecordSet : public TObject {
  BC_CLASS(TCRRecordSet, TObject)
public:
  TCRRecordSet() = default;
  ~TCRRecordSet() override = default;
  TCRRecordSet(const TCRRecordSet &) = delete;
  TCRRecordSet &operator=(const TCRRecordSet &) = delete;

  virtual bool SetProp(int32_t prop, const Variant &) { RaiseInvalidProp("TCRRecordSet.SetProp", prop); }
  virtual bool GetProp(int32_t prop, Variant &) { RaiseInvalidProp("TCRRecordSet.GetProp", prop); }
};

} // namespace bigcommerce
