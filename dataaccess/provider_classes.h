// Companions of the provider connection that later parts of the data-access core define in full:
// the record set, loader, metadata reader and connection pool. The contract refers to them by class
// reference and pointer; the record set's property pair is all the connection calls on it.
#pragma once
#include <cstdint>

#include "dataaccess/provider_errors.h"
#include "rtl/classes.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRLoader;
class TCRMetaData;
class TCRConnectionPool;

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
