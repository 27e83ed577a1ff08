// Reference-counted base of the values that live outside a record slot (blobs, variants, vectors,
// object values): a record buffer stores the object's handle and every holder counts once. C++ holders
// keep their reference in a TSharedRef; only the record slots and object Variants hold a raw
// reference, which they take with Detach and give back by adopting it.
//
// The count is a plain integer. The record store, its parameters and the converters run under the
// interpreter lock, so one thread touches an object at a time. An object that is handed to another
// thread (a record set fetched on a worker, a parameter bound from a pool thread) must stay with one
// thread at a time, or be guarded by its owner's lock, for as long as both may AddRef or Free it.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

#include "rtl/classes.h"
#include "rtl/exceptions.h"
#include "rtl/interfaces.h"

namespace bigcommerce {

// An object is born holding one reference, which its creator owns.
class TSharedObject : public TObject, public IInterface {
  BC_CLASS(TSharedObject, TObject)

public:
  TSharedObject() = default;
  TSharedObject(const TSharedObject &) = delete;
  TSharedObject &operator=(const TSharedObject &) = delete;

  TSharedObject *AddRef() {
    ++RefCount;
    return this;
  }
  // Drops one reference; the holder of the last one destroys the object. Nil-safe.
  void Free();
  void Release() { Free(); }
  static void Free(TSharedObject *obj) {
    if (obj)
      obj->Free();
  }
  int32_t _AddRef() override { return AddRef()->RefCount; }
  int32_t _Release() override {
    const int32_t left = RefCount - 1;
    Free();
    return left;
  }

  // The value a record slot stores to refer to this object: the object's own address.
  void *GetHandle() { return this; }
  void CheckValid() const;
  int32_t GetRefCount() const { return RefCount; }

protected:
  // Objects are destroyed only through Free.
  ~TSharedObject() override = default;

private:
  int32_t RefCount = 1;
};

// The data layer's replaceable messages used by the shared objects and blobs.
inline constexpr const char *SInvalidSharedObject = "Invalid SharedObject";
inline constexpr const char *SInvalidBlob = "Invalid BLOB";
inline constexpr const char *SBlobMustBeCached = "Blob must be in cached mode";

// Holds one reference to a shared object. Built from a raw pointer it adopts the reference the
// pointer carries (a new object's first one); Retain adds one instead. Copies count.
template <typename T> class TSharedRef : public TInterfacePtr<T> {
public:
  TSharedRef() = default;
  TSharedRef(std::nullptr_t) {}
  explicit TSharedRef(T *adopt) : TInterfacePtr<T>(TInterfacePtr<T>::Adopt(adopt)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  TSharedRef(const TSharedRef<U> &o) : TInterfacePtr<T>(o) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U *, T *>>>
  TSharedRef(TSharedRef<U> &&o) : TSharedRef(static_cast<T *>(o.Detach())) {}
  static TSharedRef Retain(T *obj) {
    if (obj)
      obj->AddRef();
    return TSharedRef(obj);
  }
};

template <typename T, typename... Args> TSharedRef<T> MakeShared(Args &&...args) {
  return TSharedRef<T>(new T(std::forward<Args>(args)...));
}

} // namespace bigcommerce
