// Enumerations and callback types that other subsystems declare their interfaces with.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/guid_hex.h"
#include "foundation/method_ref.h"
#include "rtl/interfaces.h"

namespace bigcommerce {

class TEvent;
class TObject;

enum TCacheMetadata { cmFalse, cmHour, cmDay, cmMonth, cmTrue };
// "Hour", "Day", "Month", "True"; "False" for cmFalse and any other value.
std::string CacheMetadataToStr(TCacheMetadata value);

enum TMachineType {
  mtUnknown,
  mtAM33,
  mtAMD64,
  mtARM,
  mtEBC,
  mtI386,
  mtIA64,
  mtM32R,
  mtMIPS16,
  mtMIPSFPU,
  mtMIPSFPU16,
  mtPOWERPC,
  mtPOWERPCFP,
  mtR4000,
  mtSH3,
  mtSH3DSP,
  mtSH4,
  mtSH5,
  mtTHUMB,
  mtWCEMIPSV2
};

// The result of an asynchronous operation (reference-counted).
class IScAsyncResult : public virtual IInterface {
public:
  static constexpr TGUID IID{0x0426C822, 0xA1FE, 0x4760, {0xAB, 0x89, 0x60, 0xB6, 0xCB, 0x2F, 0xE1, 0xF3}};
  // The state value the caller gave when it started the operation.
  virtual void *GetAsyncState() = 0;
  virtual TEvent *GetAsyncWaitHandle() = 0;
  virtual bool GetIsCompleted() = 0;
};
using IScAsyncResultPtr = TInterfacePtr<IScAsyncResult>;

using AsyncCallback = TMethodRef<const IScAsyncResultPtr &>;
// Sender, Total, Current and a flag the callee may set to cancel.
using TScOnProgressEvent = TMethodRef<TObject *, int64_t, int64_t, bool &>;

} // namespace bigcommerce
