// Hub message objects: construction rules, ownership of referred objects, diagnostic texts and the
// shared ping message.
#include "messaging/signalr_messages.h"

#include <mutex>

#include "foundation/framework_exceptions.h"
#include "net/exception_clone.h"
#include "rtl/format.h"
#include "rtl/startup.h"

namespace bigcommerce {

namespace {

// Start-up makes gPingLock and shutdown deletes it; gPing is made lazily by Instance under
// PingLock and deleted at shutdown.
std::mutex *gPingLock = nullptr;
TScPingMessage *gPing = nullptr;

// Returns the start-up mutex once it exists, else a function-local one, so Instance and shutdown
// lock something even outside the start-up sequence.
std::mutex &PingLock() {
  // Made by the start-up step; a use before it (a test binary without the runner) makes it here.
  static std::mutex fallback;
  return gPingLock ? *gPingLock : fallback;
}

const char *const kBothErrorAndResult =
    "Expected either \"Error\" or \"Result\" to be provided, but not both";

// Text of one value for diagnostics: an empty or null variant gives "<null>", a variant holding an
// object gives its class name rather than its contents, and anything else goes through VarToStr.
std::string ValueText(const Variant &v) {
  if (VarIsEmptyOrNull(v))
    return "<null>";
  if (VariantHoldsObject(v))
    return static_cast<TObject *>(v.VPointer())->ClassName();
  return VarToStr(v);
}

// Joins text(item) for each element with ", " between them and nothing at either end: {1, null}
// through ValueText gives "1, <null>", and an empty array gives an empty string.
template <class Items, class Fn> std::string Join(const Items &items, Fn text) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i)
      s += ", ";
    s += text(items[i]);
  }
  return s;
}

} // namespace

// Hub failures are copied with their class when a background failure is raised again elsewhere.
BC_STARTUP(
    ScSignalRMessages, sbMessaging + 40,
    [] {
      RegisterExceptionClass<HubException>();
      // The check keeps a second run of the start-up step from replacing a mutex that is already
      // made.
      if (!gPingLock)
        gPingLock = new std::mutex;
    },
    [] {
      {
        // The guard lives in an inner block so the lock is released before the mutex itself is
        // deleted below; after that, PingLock falls back to its static mutex.
        std::lock_guard<std::mutex> g(PingLock());
        delete gPing;
        gPing = nullptr;
      }
      delete gPingLock;
      gPingLock = nullptr;
    });

// Only varByRef variants are touched, and their pointer is deleted as a TObject, so such a variant
// must refer to a heap-allocated TObject; other variants are left alone.
void FreeVariantObject(const Variant &v) {
  if (VariantHoldsObject(v))
    delete static_cast<TObject *>(v.VPointer());
}

// An existing list is reused and refilled with Assign; a new one is made only when the message has
// none.
void TScHubInvocationMessage::SetHeaders(const TStrValueStringList *List) {
  if (!List) {
    Headers.reset();
    return;
  }
  if (!Headers)
    Headers = std::make_unique<TStrValueStringList>();
  Headers->Assign(List);
}

TScHubMethodInvocationMessage::TScHubMethodInvocationMessage(const std::string &InvocationId,
                                                             const std::string &Target,
                                                             const TVariantArray &Arguments,
                                                             bool ArgumentsAsArray, bool OwnsArguments,
                                                             const TStringArray &StreamIds)
    : TScHubInvocationMessage(InvocationId), Target(Target), StreamIds(StreamIds), Arguments(Arguments),
      ArgumentsAsArray(ArgumentsAsArray), OwnsArguments(OwnsArguments) {
  // The check runs after the members are built; when it throws, the destructor does not run, so
  // argument objects are not freed even with OwnsArguments set.
  if (Target.empty())
    throw ArgumentException("Target");
}

TScHubMethodInvocationMessage::~TScHubMethodInvocationMessage() {
  // Arguments holding objects are freed only when the message owns them; otherwise the caller
  // keeps them.
  if (OwnsArguments)
    for (const Variant &v : Arguments)
      FreeVariantObject(v);
}

std::string TScHubMethodInvocationMessage::Describe(const char *Fmt) const {
  // Fmt takes four %s in order: invocation id, target, the arguments joined through ValueText and
  // the stream ids joined as they are.
  return Format(Fmt, {InvocationId, Target, Join(Arguments, ValueText),
                      Join(StreamIds, [](const std::string &s) { return s; })});
}

std::string TScInvocationMessage::ToString() const {
  return Describe(
      "InvocationMessage { InvocationId: \"%s\", Target: \"%s\", Arguments: [ %s ], StreamIds: [ %s ] }");
}

std::string TScStreamInvocationMessage::ToString() const {
  return Describe(
      "StreamInvocation { InvocationId: \"%s\", Target: \"%s\", Arguments: [ %s ], StreamIds: [ %s ] }");
}

TScCompletionMessage::TScCompletionMessage(const std::string &InvocationId, const std::string &Error,
                                           const Variant &Result, bool HasResult)
    : TScHubInvocationMessage(InvocationId), Error(Error), HasResult(HasResult), Result(Result) {
  // Only a non-empty Error together with HasResult is refused; an error with HasResult false is
  // accepted, and the destructor still frees any object Result refers to.
  if (!Error.empty() && HasResult) {
    // The message does not take the result it refused.
    this->Result = Variant();
    throw ArgumentException(kBothErrorAndResult);
  }
}

TScCompletionMessage::~TScCompletionMessage() {
  // Freed whatever HasResult says; the factories below pass Variant() where there is no result,
  // and that holds no object.
  FreeVariantObject(Result);
}

std::unique_ptr<TScCompletionMessage> TScCompletionMessage::WithError(const std::string &InvocationId,
                                                                      const std::string &Error) {
  // HasResult false keeps the constructor check from firing, so WithError does not throw.
  return std::make_unique<TScCompletionMessage>(InvocationId, Error, Variant(), false);
}

std::unique_ptr<TScCompletionMessage> TScCompletionMessage::WithResult(const std::string &InvocationId,
                                                                       const Variant &Result) {
  // The empty Error keeps the constructor from throwing; the object referred to by Result now
  // belongs to the returned message.
  return std::make_unique<TScCompletionMessage>(InvocationId, "", Result, true);
}

std::unique_ptr<TScCompletionMessage> TScCompletionMessage::Empty(const std::string &InvocationId) {
  return std::make_unique<TScCompletionMessage>(InvocationId, "", Variant(), false);
}

std::string TScCompletionMessage::ToString() const {
  // With Error "boom" and no result the text is Completion { InvocationId: "7", Error: "boom" };
  // with no error and Result 5 it ends Error: <null>, Result: 5 }.
  std::string error = Error.empty() ? "<null>" : "\"" + Error + "\"";
  std::string result = HasResult ? ", Result: " + ValueText(Result) : "";
  return Format("Completion { InvocationId: \"%s\", Error: %s%s }", {InvocationId, error, result});
}

TScPingMessage *TScPingMessage::Instance() {
  // The lock makes the first creation happen once when several threads call at once; after
  // shutdown has cleared gPing, a later call makes a new message.
  std::lock_guard<std::mutex> g(PingLock());
  if (!gPing)
    gPing = new TScPingMessage;
  return gPing;
}

TScStreamItemMessage::~TScStreamItemMessage() {
  FreeVariantObject(Item);
}

std::string TScStreamItemMessage::ToString() const {
  return Format("StreamItem { InvocationId: \"%s\", Item: %s }", {InvocationId, ValueText(Item)});
}

void TScInvocationCaller::AssignTo(TPersistent *Dest) const {
  // Handlers are copied only into a TScInvocationCaller or a subclass; any other destination goes
  // to the base class's AssignTo.
  if (auto *d = dynamic_cast<TScInvocationCaller *>(Dest)) {
    d->Handler1 = Handler1;
    d->Handler2 = Handler2;
    d->Handler3 = Handler3;
    return;
  }
  TPersistent::AssignTo(Dest);
}

void TScInvocationCaller::Call(const THandler &Handler, void *Arg) {
  // An unset handler is skipped; otherwise the caller itself is passed as the sender and anything
  // the handler throws is swallowed.
  if (!Handler)
    return;
  try {
    Handler(this, Arg);
  } catch (...) {
    // A handler's failure stays with the handler.
  }
}

} // namespace bigcommerce
