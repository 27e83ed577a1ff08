// The remaining small pieces of the provider contract: the event alerter base, the base of shared
// values with a null flag, and the cursor base.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dataaccess/property_ids.h"
#include "datamodel/shared_object.h"
#include "rtl/classes.h"
#include "rtl/lists.h"
#include "rtl/variant.h"

namespace bigcommerce {

class TCRConnection;
class TCRTransaction;

// Listens for server events by name; a provider that offers events supplies the listening itself.
class TCRAlerter : public TObject {
  BC_CLASS(TCRAlerter, TObject)
public:
  TCRAlerter() = default;
  virtual ~TCRAlerter() = default;
  TCRAlerter(const TCRAlerter &) = delete;
  TCRAlerter &operator=(const TCRAlerter &) = delete;

  virtual void SetConnection(TCRConnection *value) { Connection = value; }
  virtual void SetTransaction(TCRTransaction *value) { Transaction = value; }
  virtual bool SetProp(int32_t prop, const Variant &value);
  virtual bool GetProp(int32_t prop, Variant &value);
  virtual bool GetActive() const { return Active; }

  TCRConnection *GetConnection() const { return Connection; }
  TCRTransaction *GetTransaction() const { return Transaction; }
  TStringList &GetEventNames() { return EventNames; }

protected:
  TCRConnection *Connection = nullptr;
  TCRTransaction *Transaction = nullptr;
  TStringList EventNames;
  bool Active = false;
};

// A shared value with a null flag; a subclass holds the value and its text form.
class TCRSharedObject : public TSharedObject {
  BC_CLASS(TCRSharedObject, TSharedObject)
public:
  TCRSharedObject() = default;

  virtual bool GetIsNull() const { return IsNull; }
  virtual void SetIsNull(bool value) { IsNull = value; }
  virtual std::string GetAsString() const = 0;
  // The base only marks the value as set; a subclass parses the text first.
  virtual void SetAsString(const std::string &) { IsNull = false; }
  virtual void Assign(const TCRSharedObject &source) { IsNull = source.IsNull; }

protected:
  bool IsNull = true;
};

// The base of server cursors held in values; no provider of this system offers them.
class TCRCursor : public TSharedObject {
  BC_CLASS(TCRCursor, TSharedObject)
};

} // namespace bigcommerce
