// Exception classes named after a managed framework's exceptions, the aggregate of several failures,
// and copying an exception by its class name (to keep a failure beyond the handler that caught it).
#pragma once
#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/byte_conversion.h"
#include "rtl/exceptions.h"
#include "rtl/format.h"

namespace bigcommerce {

BC_DECLARE_EXCEPTION(ArgumentException, Exception)
BC_DECLARE_EXCEPTION(NotSupportedException, Exception)
BC_DECLARE_EXCEPTION(InvalidDataException, Exception)
BC_DECLARE_EXCEPTION(InvalidOperationException, Exception)
BC_DECLARE_EXCEPTION(JSONException, Exception)

class OperationCanceledException : public Exception {
public:
  using Exception::Exception;
  OperationCanceledException(const std::string &fmt, std::initializer_list<FormatArg> args)
      : Exception(Format(fmt, args)) {}
  const char *ClassName() const noexcept override { return "OperationCanceledException"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "OperationCanceledException" || Exception::InheritsFrom(name);
  }
};

// Holds the inner exceptions; its message is theirs, joined by CR LF.
class AggregateException : public Exception {
public:
  explicit AggregateException(ExceptionArray innerExceptions);
  static AggregateException CreateFromInner(ExceptionArray innerExceptions) {
    return AggregateException(std::move(innerExceptions));
  }
  const char *ClassName() const noexcept override { return "AggregateException"; }
  bool InheritsFrom(const std::string &name) const override {
    return name == "AggregateException" || Exception::InheritsFrom(name);
  }
  ExceptionArray InnerExceptions;
};

// A new exception with e's message, of the class named like e's for ArgumentException,
// InvalidDataException, InvalidOperationException, JSONException and OperationCanceledException,
// otherwise of the base class. Null for a missing e.
std::shared_ptr<Exception> CopyException(const Exception *e);

} // namespace bigcommerce
