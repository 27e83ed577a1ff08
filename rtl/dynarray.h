// Dynamic arrays with shared storage: copying a holder shares the elements, a write through one holder
// is seen by every holder, growing keeps the contents and zero-fills, and SetLength on a shared array
// first makes a private copy (the array semantics every binary-data path of the system relies on).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "rtl/exceptions.h"

namespace bigcommerce {

template <class T> class DynArray {
public:
  DynArray() = default;
  explicit DynArray(size_t n) { SetLength(n); }
  DynArray(std::initializer_list<T> items) : data_(std::make_shared<std::vector<T>>(items)) {}
  DynArray(const T *p, size_t n) : data_(std::make_shared<std::vector<T>>(p, p + n)) {}
  explicit DynArray(std::vector<T> v) : data_(std::make_shared<std::vector<T>>(std::move(v))) {}

  size_t Length() const { return data_ ? data_->size() : 0; }
  size_t size() const { return Length(); }
  bool empty() const { return Length() == 0; }
  int High() const { return static_cast<int>(Length()) - 1; }

  // Resizes; a shared array is copied first so other holders keep their view. New elements are
  // value-initialised (zero for numbers).
  void SetLength(size_t n) {
    if (n == 0) {
      data_.reset();
      return;
    }
    if (!data_) {
      data_ = std::make_shared<std::vector<T>>(n);
      return;
    }
    if (data_.use_count() > 1) data_ = std::make_shared<std::vector<T>>(*data_);
    data_->resize(n);
  }

  // Gives this holder a private copy of the elements (the platform's Copy()).
  DynArray Copy() const { return data_ ? DynArray(*data_) : DynArray(); }
  DynArray Copy(size_t start, size_t count) const {
    size_t n = Length();
    if (start >= n) return DynArray();
    count = std::min(count, n - start);
    return DynArray(data() + start, count);
  }

  T &operator[](size_t i) { return (*data_)[i]; }
  const T &operator[](size_t i) const { return (*data_)[i]; }
  T *data() { return data_ ? data_->data() : nullptr; }
  const T *data() const { return data_ ? data_->data() : nullptr; }
  T *begin() { return data(); }
  T *end() { return data() + Length(); }
  const T *begin() const { return data(); }
  const T *end() const { return data() + Length(); }

  // Same storage (identity, not contents).
  bool SameAs(const DynArray &o) const { return data_ == o.data_; }
  bool Equals(const DynArray &o) const {
    return Length() == o.Length() && std::equal(begin(), end(), o.begin());
  }
  long UseCount() const { return data_.use_count(); }
  std::vector<T> ToVector() const { return data_ ? *data_ : std::vector<T>(); }

private:
  std::shared_ptr<std::vector<T>> data_;
};

using TBytes = DynArray<uint8_t>;
using TIntArr = DynArray<int32_t>;
using TWordArr = DynArray<uint16_t>;
using TLongWordArr = DynArray<uint32_t>;
using TInt64Arr = DynArray<int64_t>;
using TStringArray = DynArray<std::string>;
using TWideStringArray = DynArray<std::u16string>;

inline TBytes BytesOf(const std::string &s) {
  return TBytes(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}
inline std::string StringOf(const TBytes &b) {
  return std::string(reinterpret_cast<const char *>(b.data()), b.Length());
}

} // namespace bigcommerce
