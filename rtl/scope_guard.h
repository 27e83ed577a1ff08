// Runs a cleanup when a scope ends, on return or on an exception: for the one-off restores and
// releases that have no owning type of their own.
#pragma once
#include <utility>

namespace bigcommerce {

template <class F> class TFinally {
public:
  explicit TFinally(F f) : F_(std::move(f)) {}
  TFinally(const TFinally &) = delete;
  TFinally &operator=(const TFinally &) = delete;
  ~TFinally() {
    if (Armed)
      F_();
  }
  // Keeps the cleanup from running (the work it undoes has succeeded and is kept).
  void Dismiss() { Armed = false; }

private:
  F F_;
  bool Armed = true;
};

template <class F> [[nodiscard]] TFinally<F> Finally(F f) {
  return TFinally<F>(std::move(f));
}

} // namespace bigcommerce
