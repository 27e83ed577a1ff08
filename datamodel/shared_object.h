// Reference-counted base of the values that live outside a record slot (blobs, variants, vectors,
// object values): a record buffer stores the object's handle and every holder counts once.
//
// The count is a plain integer. The record store, its parameters and the converters run under the
// interpreter lock, so one thread touches an object at a time. An object that is handed to another
// thread (a record set fetched on a worker, a parameter bound from a pool thread) must stay with one
// thread at a time, or be guarded by its owner's lock, for as long as both may AddRef or Free it.
#pragma once
#include <cstdint>

#include "rtl/classes.h"
#include "rtl/exceptions.h"

namespace bigcommerce {

class TSharedObject : public TObject {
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

  // The value a record slot stores to refer to this object: the object's own address.
  void *GetHandle() {
    if (!Handle)
      Handle = this;
    return Handle;
  }
  void CheckValid() const;
  int32_t GetRefCount() const { return RefCount; }
  // True when p points at a live shared object (read without trusting p's type).
  static bool IsLiveObject(const void *p);

protected:
  // Objects are destroyed only through Free; the destructor marks the object dead.
  virtual ~TSharedObject() {
    RefCount = 0;
    Signature = 0;
  }

private:
  static constexpr uint32_t LiveSignature = 0x5348524F;
  uint32_t Signature = LiveSignature; // tells a live shared object from a foreign pointer
  int32_t RefCount = 1;
  void *Handle = nullptr;
};

// The data layer's replaceable messages used by the shared objects and blobs.
inline constexpr const char *SInvalidSharedObject = "Invalid SharedObject";
inline constexpr const char *SInvalidBlob = "Invalid BLOB";
inline constexpr const char *SBlobMustBeCached = "Blob must be in cached mode";

// Holds one reference for its lifetime: for tests and for code that owns a shared object locally.
template <typename T> class TSharedRef {
public:
  TSharedRef() = default;
  explicit TSharedRef(T *adopt) : Obj(adopt) {}
  TSharedRef(const TSharedRef &) = delete;
  TSharedRef &operator=(const TSharedRef &) = delete;
  ~TSharedRef() { TSharedObject::Free(Obj); }
  T *operator->() const { return Obj; }
  T &operator*() const { return *Obj; }
  T *get() const { return Obj; }

private:
  T *Obj = nullptr;
};

} // namespace bigcommerce
