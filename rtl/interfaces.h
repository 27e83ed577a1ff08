// Reference-counted interfaces: an intrusive atomic count with AddRef/Release, an object base that
// frees itself when the last reference goes, and a smart pointer that holds one reference.
#pragma once
#include <atomic>
#include <cstdint>
#include <utility>

namespace bigcommerce {

class IInterface {
public:
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

protected:
  virtual ~IInterface() = default;
};

// Implements the count; Release deletes the object at zero. Derive (virtually) from the interfaces.
class TInterfacedObject : public virtual IInterface {
public:
  int32_t _AddRef() override { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t _Release() override {
    int32_t n = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0)
      delete this;
    return n;
  }
  int32_t RefCount() const { return refCount_.load(); }

protected:
  ~TInterfacedObject() override = default;

private:
  std::atomic<int32_t> refCount_{0};
};

template <class T> class TInterfacePtr {
public:
  TInterfacePtr() = default;
  TInterfacePtr(std::nullptr_t) {}
  TInterfacePtr(T *p) : p_(p) { // takes a new reference
    if (p_)
      p_->_AddRef();
  }
  TInterfacePtr(const TInterfacePtr &o) : TInterfacePtr(o.p_) {}
  TInterfacePtr(TInterfacePtr &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  // Takes over a reference the caller already holds (an object born with its first count, or one
  // handed back by Detach) instead of adding one.
  static TInterfacePtr Adopt(T *p) {
    TInterfacePtr r;
    r.p_ = p;
    return r;
  }
  template <class U> TInterfacePtr(const TInterfacePtr<U> &o) : TInterfacePtr(static_cast<T *>(o.get())) {}
  ~TInterfacePtr() { reset(); }
  TInterfacePtr &operator=(TInterfacePtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() {
    if (T *p = std::exchange(p_, nullptr))
      p->_Release();
  }
  // Hands the held reference to the caller (a raw holder such as a record slot) and empties this one.
  [[nodiscard]] T *Detach() { return std::exchange(p_, nullptr); }
  T *get() const { return p_; }
  T *operator->() const { return p_; }
  T &operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const TInterfacePtr &o) const { return p_ == o.p_; }

private:
  T *p_ = nullptr;
};

// Queries another interface of the same object (the platform's Supports).
template <class To, class From> TInterfacePtr<To> Supports(const TInterfacePtr<From> &p) {
  return TInterfacePtr<To>(dynamic_cast<To *>(p.get()));
}
template <class T, class... Args> TInterfacePtr<T> MakeInterfaced(Args &&...args) {
  return TInterfacePtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace bigcommerce
