// TScOId: an object identifier as the certificate and CMS classes hold it (dotted text, friendly
// name, read-only lock, change events), and its owning list.
#pragma once
#include <functional>
#include <string>

#include "pki/sc_persistent.h"

namespace bigcommerce {

using TScNotifyEvent = std::function<void(TObject *Sender)>;

class TScOId : public TScPersistent {
  BC_CLASS(TScOId, TScPersistent)

public:
  TScOId() = default;
  explicit TScOId(const std::string &Value) { SetValue(Value); }

  const std::string &Value() const { return FValue; }
  void SetValue(const std::string &Value);
  // The stored friendly name, or the dotted value when there is none.
  std::string GetFriendlyName() const { return FFriendlyName.empty() ? FValue : FFriendlyName; }
  const std::string &FriendlyName() const { return FFriendlyName; }
  void SetFriendlyName(const std::string &Name);

  std::unique_ptr<TScPersistent> Clone() const override;
  void Assign(const TScPersistent *Source) override;

  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  void CheckReadOnly() const {
    if (FReadOnly)
      throw EScError(seChangingReadOnlyObject);
  }

  TScNotifyEvent OnChanging;
  TScNotifyEvent OnChanged;

private:
  std::string FValue;
  std::string FFriendlyName;
  bool FReadOnly = false;
  void Changing() {
    if (OnChanging)
      OnChanging(this);
  }
  void Changed() {
    if (OnChanged)
      OnChanged(this);
  }
};

class TScOIds : public TScPersistentObjectList<TScOId> {
public:
  TScOId *GetOId(int Index) const { return GetItem(Index); }
  void SetOId(int Index, std::unique_ptr<TScOId> Value) { SetItem(Index, std::move(Value)); }
};

} // namespace bigcommerce
