// Copying an exception so that a background thread's failure can be raised again on the thread that
// waits for its result. A copy keeps the exact class and every field of the library's exception
// classes; classes of higher folders (HTTP, WebSocket, hub) register themselves at start-up.
#pragma once
#include <functional>
#include <memory>
#include <typeindex>

#include "rtl/exceptions.h"

namespace bigcommerce {

struct TExceptionKind {
  std::function<std::unique_ptr<Exception>(const Exception &)> Clone;
  std::function<void(const Exception &)> Raise;
};

void RegisterExceptionKind(std::type_index type, TExceptionKind kind);

// Copies and raises exceptions of class T through T's copy constructor (every field kept).
template <class T> TExceptionKind ExceptionKindOf() {
  return {[](const Exception &e) -> std::unique_ptr<Exception> {
            return std::make_unique<T>(static_cast<const T &>(e));
          },
          [](const Exception &e) { throw T(static_cast<const T &>(e)); }};
}

// Makes exceptions of exactly class T (not its descendants) copy as T.
template <class T> void RegisterExceptionClass() {
  RegisterExceptionKind(typeid(T), ExceptionKindOf<T>());
}

// A new exception of the same class and content as e, owned by the caller; null for null. A class
// that is not registered (also one derived from a registered class) gives a plain Exception with e's
// message.
std::unique_ptr<Exception> CloneException(const Exception *e);
// Throws such a copy with its own class.
[[noreturn]] void RaiseClone(const Exception &e);

} // namespace bigcommerce
