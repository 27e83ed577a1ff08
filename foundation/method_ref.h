// Comparable method references: a code address and an object address, like the bound event handlers
// that callback lists register, compare and remove. The code address is a trampoline that is unique for
// each (class, member) pair, so two references to the same member of the same object compare equal.
#pragma once

namespace bigcommerce {

class TObject;

template <class... Args> struct TMethodRef {
  using CodeFn = void (*)(void *, Args...);
  CodeFn Code = nullptr;
  void *Data = nullptr;

  TMethodRef() = default;
  TMethodRef(CodeFn code, void *data) : Code(code), Data(data) {}

  // A reference to the member function M of obj.
  template <auto M, class C> static TMethodRef Of(C *obj) {
    return TMethodRef(&Trampoline<C, M>, static_cast<void *>(obj));
  }

  bool Assigned() const { return Code != nullptr; }
  explicit operator bool() const { return Assigned(); }
  void operator()(Args... args) const { Code(Data, args...); }
  bool operator==(const TMethodRef &o) const { return Code == o.Code && Data == o.Data; }

private:
  template <class C, auto M> static void Trampoline(void *data, Args... args) {
    (static_cast<C *>(data)->*M)(args...);
  }
};

// A method taking no arguments (notification without a sender).
using TMethod = TMethodRef<>;
// A notification with its sender.
using TNotifyEvent = TMethodRef<TObject *>;
// A procedure without an object.
using TProcedure = void (*)();

// True when both the code and the object addresses are equal.
template <class... Args>
inline bool SameMethod(const TMethodRef<Args...> &m1, const TMethodRef<Args...> &m2) {
  return m1 == m2;
}

} // namespace bigcommerce
