// What a lost link raises after a reconnect that the error handler asked to be reported, and the
// base of objects that hold a provider's server link apart from its connection.
#pragma once
#include <memory>
#include <string>

#include "rtl/classes.h"
#include "rtl/exceptions.h"

namespace bigcommerce {

class TCRConnection;

// Raised by DoFailover once the link is back: its message is the single character 0, so that
// callers can tell it from every message the server sends; FailoverFlag is the handler's answer.
class EFailOver : public Exception {
public:
  explicit EFailOver(bool failoverFlag) : Exception(std::string(1, '\0')), FailoverFlag(failoverFlag) {}
  const char *ClassName() const noexcept override { return "EFailOver"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "EFailOver" || Exception::InheritsFrom(name);
  }
  bool FailoverFlag;
};

// The server link of a provider that keeps it apart from the connection object. Nothing in the
// system derives from it; a provider supplies the link operations.
class TCRConnector : public TObject {
  BC_CLASS(TCRConnector, TObject)
public:
  explicit TCRConnector(TCRConnection *owner) : Owner(owner) {}
  // A new exception with the message of e.
  virtual std::unique_ptr<Exception> CreateError(const Exception &e) {
    return std::make_unique<Exception>(e.Message);
  }
  virtual void Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void SetDatabase(const std::string &name) = 0;
  virtual std::string GetVersionText() { return ""; }
  virtual std::string GetServerVersion() = 0;
  virtual std::string GetClientVersion() = 0;
  TCRConnection *GetOwner() const { return Owner; }

protected:
  TCRConnection *Owner;
};

// A class reference of the connectors: builds one for its connection.
using TCRConnectorClass = std::unique_ptr<TCRConnector> (*)(TCRConnection *owner);

} // namespace bigcommerce
