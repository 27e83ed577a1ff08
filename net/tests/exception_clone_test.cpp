// Exception copies keep their exact class and data; the TLS slot refuses until an engine registers.
#include <gtest/gtest.h>

#include "crypto/sc_errors.h"
#include "foundation/framework_exceptions.h"
#include "net/exception_clone.h"
#include "net/http_response.h"
#include "net/ssl_client_slot.h"
#include "net/vio.h"

using namespace bigcommerce;

namespace {
// Checks that CloneException makes a separate object of the same class with the same fields for
// the classes it knows. Subclasses of those, and classes nobody registered, come back as a plain
// Exception with only the message. RegisterExceptionClass turns a custom class into one that
// clones and rethrows as itself through RaiseClone, while HttpException already keeps its class
// without any registration in the test. The TLS slot test shows CreateSSLClient refusing with
// seConnectionNotSecure until a factory is registered, and the availability check turning false
// again once it is cleared.
BC_DECLARE_EXCEPTION(EScDerivedError, EScError)

// A class of a higher folder with a field of its own.
class StatusException : public Exception {
public:
  StatusException(int status, std::string msg, std::string server)
      : Exception(std::move(msg)), Status(status), ServerMessage(std::move(server)) {}
  const char *ClassName() const noexcept override { return "StatusException"; }
  // Fields only a copy of this exact class can carry; a plain Exception copy keeps only the
  // message.
  int Status;
  std::string ServerMessage;
};
} // namespace

TEST(ExceptionCloning, KeepsClassAndData) {
  EScError sc = EScError::CreateFmt(seInvalidObjectClass, {"TScKey", "TObject"});
  auto copy = CloneException(&sc);
  auto *asSc = dynamic_cast<EScError *>(copy.get());
  ASSERT_NE(asSc, nullptr);
  // The copy is a new object, not the original.
  EXPECT_NE(copy.get(), static_cast<Exception *>(&sc));
  EXPECT_EQ(asSc->ErrorCode, seInvalidObjectClass);
  EXPECT_EQ(asSc->Message, "Invalid object class: TScKey expected instead of TObject");

  SocketException so("Socket was aborted", 104);
  auto soCopy = CloneException(&so);
  ASSERT_NE(dynamic_cast<SocketException *>(soCopy.get()), nullptr);
  EXPECT_EQ(static_cast<SocketException *>(soCopy.get())->ErrorCode, 104);

  OperationCanceledException oc("Operation canceled");
  EXPECT_STREQ(CloneException(&oc)->ClassName(), "OperationCanceledException");

  // A null source gives a null copy.
  EXPECT_EQ(CloneException(nullptr), nullptr);
}

TEST(ExceptionCloning, UnknownAndDerivedClassesBecomePlainExceptions) {
  EScDerivedError derived(seBrokenKey);
  auto copy = CloneException(&derived);
  EXPECT_STREQ(copy->ClassName(), "Exception");
  EXPECT_EQ(copy->Message, "Key is broken");
  // Once copied, the derived error is not even an EScError, so its error code goes with its class.
  EXPECT_EQ(dynamic_cast<EScError *>(copy.get()), nullptr);

  StatusException st(407, "Proxy Authentication Required", "go away");
  // Before registration, the custom class is reduced to a plain Exception too.
  EXPECT_STREQ(CloneException(&st)->ClassName(), "Exception");
  RegisterExceptionClass<StatusException>();
  auto registered = CloneException(&st);
  auto *s = dynamic_cast<StatusException *>(registered.get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Status, 407);
  EXPECT_EQ(s->ServerMessage, "go away");
  // RaiseClone throws a copy with its registered class, so a catch for StatusException sees it.
  EXPECT_THROW(RaiseClone(st), StatusException);
  EXPECT_THROW(RaiseClone(SocketException("x", 1)), SocketException);
}

TEST(SSLClientSlot, RefusesTlsUntilAnEngineRegisters) {
  // Assumes no factory is registered when this test runs.
  ASSERT_FALSE(SSLClientAvailable());
  try {
    CreateSSLClient();
    ADD_FAILURE();
  } catch (const EScError &e) {
    EXPECT_EQ(e.ErrorCode, seConnectionNotSecure);
    EXPECT_EQ(e.Message, "TLS is not available: no TLS engine is registered");
  }
  // A factory that returns an empty pointer still counts as available, and CreateSSLClient passes
  // its null result through.
  RegisterSSLClientFactory([] { return std::unique_ptr<TCustomSSLClient>(); });
  EXPECT_TRUE(SSLClientAvailable());
  EXPECT_EQ(CreateSSLClient(), nullptr);
  // Registering nullptr restores the refusing state for later tests.
  RegisterSSLClientFactory(nullptr);
  EXPECT_FALSE(SSLClientAvailable());
}

TEST(ExceptionCloning, HttpExceptionsKeepTheirClassWithoutStartUp) {
  HttpException http(407, "Proxy Authentication Required", "go away");
  // No RegisterExceptionClass call comes first, yet the copy keeps the class and all three values.
  auto copy = CloneException(&http);
  auto *h = dynamic_cast<HttpException *>(copy.get());
  ASSERT_NE(h, nullptr) << copy->ClassName();
  EXPECT_EQ(h->StatusCodeValue, 407);
  EXPECT_EQ(h->Message, "Proxy Authentication Required");
  EXPECT_EQ(h->ServerMessage, "go away");
  EXPECT_THROW(RaiseClone(http), HttpException);
}
