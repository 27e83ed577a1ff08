// The message objects of the SignalR hub protocol: invocations, stream items, completions,
// cancellations, pings, close messages, the handshake pair and the binding failures the parser
// produces, with their ownership of argument objects and their diagnostic texts.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/method_ref.h"
#include "foundation/value_lists.h"
#include "foundation/variant_array.h"
#include "rtl/classes.h"
#include "rtl/dynarray.h"
#include "rtl/exceptions.h"
#include "rtl/variant.h"

namespace bigcommerce {

// Hub failures reported to the application (a completion with an error, a close with an error).
BC_DECLARE_EXCEPTION(HubException, Exception)

// A variant that refers to an object the holder may own: type code exactly varByRef.
inline bool VariantHoldsObject(const Variant &v) {
  return v.VType() == varByRef;
}
// Frees the object a variant refers to (nothing for any other variant).
void FreeVariantObject(const Variant &v);

class TScHubMessage : public TObject {
  BC_CLASS(TScHubMessage, TObject)
public:
  TScHubMessage() = default;
  TScHubMessage(const TScHubMessage &) = delete;
  TScHubMessage &operator=(const TScHubMessage &) = delete;
};

class TScHubInvocationMessage : public TScHubMessage {
  BC_CLASS(TScHubInvocationMessage, TScHubMessage)
public:
  explicit TScHubInvocationMessage(const std::string &InvocationId = "") : InvocationId(InvocationId) {}
  // A copy of List replaces the message's headers; null drops them.
  void SetHeaders(const TStrValueStringList *List);

  std::unique_ptr<TStrValueStringList> Headers;
  std::string InvocationId;
};

class TScHubMethodInvocationMessage : public TScHubInvocationMessage {
  BC_CLASS(TScHubMethodInvocationMessage, TScHubInvocationMessage)
public:
  // An empty Target raises ArgumentException "Target".
  TScHubMethodInvocationMessage(const std::string &InvocationId, const std::string &Target,
                                const TVariantArray &Arguments, bool ArgumentsAsArray, bool OwnsArguments,
                                const TStringArray &StreamIds);
  ~TScHubMethodInvocationMessage() override;

  std::string Target;
  TStringArray StreamIds;
  TVariantArray Arguments;
  // The arguments travel as one array nested inside "arguments".
  bool ArgumentsAsArray = false;
  // Objects referred to by Arguments are freed with the message.
  bool OwnsArguments = false;

protected:
  std::string Describe(const char *Format) const;
};

class TScInvocationMessage : public TScHubMethodInvocationMessage {
  BC_CLASS(TScInvocationMessage, TScHubMethodInvocationMessage)
public:
  TScInvocationMessage(const std::string &InvocationId, const std::string &Target,
                       const TVariantArray &Arguments, bool ArgumentsAsArray, bool OwnsArguments,
                       const TStringArray &StreamIds)
      : TScHubMethodInvocationMessage(InvocationId, Target, Arguments, ArgumentsAsArray, OwnsArguments,
                                      StreamIds) {}
  // An invocation that expects no completion.
  TScInvocationMessage(const std::string &Target, const TVariantArray &Arguments, bool ArgumentsAsArray,
                       bool OwnsArguments)
      : TScHubMethodInvocationMessage("", Target, Arguments, ArgumentsAsArray, OwnsArguments, {}) {}
  std::string ToString() const;
};

class TScStreamInvocationMessage : public TScHubMethodInvocationMessage {
  BC_CLASS(TScStreamInvocationMessage, TScHubMethodInvocationMessage)
public:
  TScStreamInvocationMessage(const std::string &InvocationId, const std::string &Target,
                             const TVariantArray &Arguments, bool OwnsArguments,
                             const TStringArray &StreamIds)
      : TScHubMethodInvocationMessage(InvocationId, Target, Arguments, false, OwnsArguments, StreamIds) {}
  std::string ToString() const;
};

class TScHandshakeRequestMessage : public TScHubMessage {
  BC_CLASS(TScHandshakeRequestMessage, TScHubMessage)
public:
  TScHandshakeRequestMessage(const std::string &Protocol, int32_t Version)
      : Protocol(Protocol), Version(Version) {}
  std::string Protocol;
  int32_t Version;
};

class TScHandshakeResponseMessage : public TScHubMessage {
  BC_CLASS(TScHandshakeResponseMessage, TScHubMessage)
public:
  TScHandshakeResponseMessage(int32_t MinorVersion, const std::string &Error)
      : Error(Error), MinorVersion(MinorVersion) {}
  std::string Error;
  int32_t MinorVersion;
};

class TScCancelInvocationMessage : public TScHubInvocationMessage {
  BC_CLASS(TScCancelInvocationMessage, TScHubInvocationMessage)
public:
  explicit TScCancelInvocationMessage(const std::string &InvocationId)
      : TScHubInvocationMessage(InvocationId) {}
};

class TScCloseMessage : public TScHubMessage {
  BC_CLASS(TScCloseMessage, TScHubMessage)
public:
  explicit TScCloseMessage(const std::string &Error = "") : Error(Error) {}
  std::string Error;
};

class TScCompletionMessage : public TScHubInvocationMessage {
  BC_CLASS(TScCompletionMessage, TScHubInvocationMessage)
public:
  // A non-empty Error with HasResult raises ArgumentException. An object referred to by Result
  // belongs to the message.
  TScCompletionMessage(const std::string &InvocationId, const std::string &Error, const Variant &Result,
                       bool HasResult);
  ~TScCompletionMessage() override;
  static std::unique_ptr<TScCompletionMessage> WithError(const std::string &InvocationId,
                                                         const std::string &Error);
  static std::unique_ptr<TScCompletionMessage> WithResult(const std::string &InvocationId,
                                                          const Variant &Result);
  static std::unique_ptr<TScCompletionMessage> Empty(const std::string &InvocationId);
  std::string ToString() const;

  std::string Error;
  bool HasResult = false;
  Variant Result;
};

class TScInvocationBindingFailureMessage : public TScHubInvocationMessage {
  BC_CLASS(TScInvocationBindingFailureMessage, TScHubInvocationMessage)
public:
  TScInvocationBindingFailureMessage(const std::string &InvocationId, const std::string &Target,
                                     std::unique_ptr<Exception> BindingError)
      : TScHubInvocationMessage(InvocationId), BindingError(std::move(BindingError)), Target(Target) {}
  std::unique_ptr<Exception> BindingError;
  std::string Target;
};

class TScPingMessage : public TScHubMessage {
  BC_CLASS(TScPingMessage, TScHubMessage)
public:
  TScPingMessage() = default;
  // The shared ping message, made on first use and freed when the library shuts down; never freed by
  // callers.
  static TScPingMessage *Instance();
};

class TScStreamBindingFailureMessage : public TScHubMessage {
  BC_CLASS(TScStreamBindingFailureMessage, TScHubMessage)
public:
  TScStreamBindingFailureMessage(const std::string &Id, std::unique_ptr<Exception> BindingError)
      : BindingError(std::move(BindingError)), Id(Id) {}
  std::unique_ptr<Exception> BindingError;
  std::string Id;
};

class TScStreamItemMessage : public TScHubInvocationMessage {
  BC_CLASS(TScStreamItemMessage, TScHubInvocationMessage)
public:
  // An object referred to by Item belongs to the message.
  TScStreamItemMessage(const std::string &InvocationId, const Variant &Item)
      : TScHubInvocationMessage(InvocationId), Item(Item) {}
  ~TScStreamItemMessage() override;
  std::string ToString() const;

  Variant Item;
};

// Three handlers of (Sender, Arg) called on request; a handler's exception does not reach the caller.
class TScInvocationCaller : public TPersistent {
  BC_CLASS(TScInvocationCaller, TPersistent)
public:
  using THandler = TMethodRef<TObject *, void *>;

  virtual void DoFirstHandler(void *Arg) { Call(Handler1, Arg); }
  virtual void DoSecondHandler(void *Arg) { Call(Handler2, Arg); }
  virtual void DoThirdHandler(void *Arg) { Call(Handler3, Arg); }

  THandler Handler1, Handler2, Handler3;

protected:
  void AssignTo(TPersistent *Dest) const override;

private:
  void Call(const THandler &Handler, void *Arg);
};

} // namespace bigcommerce
