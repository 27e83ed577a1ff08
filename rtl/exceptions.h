// Root of the system's exception hierarchy: a UTF-8 message and a virtual class name, so callers can
// report or test the exact class of a failure the way the rest of the system names it.
#pragma once
#include <exception>
#include <string>

namespace bigcommerce {

class Exception : public std::exception {
public:
  Exception() = default;
  explicit Exception(std::string message) : Message(std::move(message)) {}
  ~Exception() override = default;

  const char *what() const noexcept override { return Message.c_str(); }
  virtual const char *ClassName() const noexcept { return "Exception"; }
  // True when this exception's class is `name` or derives from a class of that name.
  virtual bool InheritsFrom(const std::string &name) const { return name == "Exception"; }

  std::string Message;
};

// Declares `Name` deriving from `Base` with the same constructors and its own class name.
#define BC_DECLARE_EXCEPTION(Name, Base)                                                                  \
  class Name : public Base {                                                                             \
  public:                                                                                                \
    using Base::Base;                                                                                    \
    const char *ClassName() const noexcept override { return #Name; }                                    \
    bool InheritsFrom(const std::string &name) const override {                                          \
      return name == #Name || Base::InheritsFrom(name);                                                  \
    }                                                                                                    \
  };

BC_DECLARE_EXCEPTION(EAbort, Exception)
BC_DECLARE_EXCEPTION(EConvertError, Exception)
BC_DECLARE_EXCEPTION(EVariantError, Exception)
BC_DECLARE_EXCEPTION(EListError, Exception)
BC_DECLARE_EXCEPTION(EStringListError, Exception)
BC_DECLARE_EXCEPTION(EStreamError, Exception)
BC_DECLARE_EXCEPTION(EReadError, EStreamError)
BC_DECLARE_EXCEPTION(EWriteError, EStreamError)
BC_DECLARE_EXCEPTION(EFCreateError, EStreamError)
BC_DECLARE_EXCEPTION(EFOpenError, EStreamError)
BC_DECLARE_EXCEPTION(EAssertionFailed, Exception)
BC_DECLARE_EXCEPTION(EInvalidOperation, Exception)
BC_DECLARE_EXCEPTION(EInvalidCast, Exception)
BC_DECLARE_EXCEPTION(EInvalidPointer, Exception)
BC_DECLARE_EXCEPTION(EOutOfMemory, Exception)
BC_DECLARE_EXCEPTION(EArgumentException, Exception)
BC_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException)
BC_DECLARE_EXCEPTION(EArgumentNilException, EArgumentException)
BC_DECLARE_EXCEPTION(ENotSupportedException, Exception)
BC_DECLARE_EXCEPTION(ENotImplemented, Exception)
BC_DECLARE_EXCEPTION(EIntError, Exception)
BC_DECLARE_EXCEPTION(EDivByZero, EIntError)
BC_DECLARE_EXCEPTION(ERangeError, EIntError)
BC_DECLARE_EXCEPTION(EIntOverflow, EIntError)
BC_DECLARE_EXCEPTION(EMathError, Exception)
BC_DECLARE_EXCEPTION(EInvalidOp, EMathError)
BC_DECLARE_EXCEPTION(EZeroDivide, EMathError)
BC_DECLARE_EXCEPTION(EOverflow, EMathError)
BC_DECLARE_EXCEPTION(EUnderflow, EMathError)
BC_DECLARE_EXCEPTION(EOSError, Exception)
BC_DECLARE_EXCEPTION(EThread, Exception)
BC_DECLARE_EXCEPTION(EEncodingError, Exception)

} // namespace bigcommerce
