// How each kind of value crosses an entry point: input kinds expand into the raw arguments the engine
// takes, output kinds say what the engine writes and what the caller gets back. The handle wrappers
// are built from these kinds, so every conversion rule lives in one place.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/adonet_api.h"
#include "rtl/dynarray.h"

namespace bigcommerce::adonet {

// Inputs narrower than 32 bits travel widened: by sign when signed, with zeros when unsigned.
template <class T>
using Widened = std::conditional_t<(std::is_integral_v<T> && sizeof(T) < 4),
                                   std::conditional_t<std::is_signed_v<T>, int32_t, uint32_t>, T>;

template <class T> struct In {
  using Type = T;
  struct Holder {
    Widened<T> V;
    explicit Holder(T v) : V(static_cast<Widened<T>>(v)) {}
    auto Args() const { return std::make_tuple(V); }
  };
};

// A 16-bit boolean widened to 32 bits.
struct InBool {
  using Type = bool;
  struct Holder {
    int32_t V;
    explicit Holder(bool v) : V(v ? 1 : 0) {}
    auto Args() const { return std::make_tuple(V); }
  };
};

// One UTF-16 code unit widened with zeros.
struct InChar {
  using Type = char16_t;
  struct Holder {
    uint32_t V;
    explicit Holder(char16_t v) : V(v) {}
    auto Args() const { return std::make_tuple(V); }
  };
};

struct InText {
  using Type = const std::u16string &;
  struct Holder {
    const char16_t *P;
    int32_t N;
    explicit Holder(const std::u16string &s) : P(s.c_str()), N(static_cast<int32_t>(s.size())) {}
    auto Args() const { return std::make_tuple(P, N); }
  };
};

struct InBytes {
  using Type = const TBytes &;
  struct Holder {
    const uint8_t *P;
    int32_t N;
    explicit Holder(const TBytes &b)
        : P(b.empty() ? Empty() : b.data()), N(static_cast<int32_t>(b.Length())) {}
    static const uint8_t *Empty() {
      static const uint8_t none = 0;
      return &none;
    }
    auto Args() const { return std::make_tuple(P, N); }
  };
};

// Restriction strings packed into one buffer that lives for the call.
struct InRestrictions {
  using Type = const std::vector<std::u16string> &;
  struct Holder {
    TBytes Packed;
    explicit Holder(const std::vector<std::u16string> &r) : Packed(PackSchemaRestrictions(r)) {}
    auto Args() const { return std::make_tuple(static_cast<const uint8_t *>(Packed.data())); }
  };
};

// Another wrapper passed by its handle; an absent object passes nil.
template <class I> struct InObj {
  using Type = const std::shared_ptr<I> &;
  struct Holder {
    void *V;
    explicit Holder(const std::shared_ptr<I> &o) : V(o ? o->GetHandle() : nullptr) {}
    auto Args() const { return std::make_tuple(V); }
  };
};

struct OutNone {
  using Type = void;
};

template <class T> struct Out {
  using Type = T;
  using Raw = T;
  static T Make(TAdoNetApi *, T r) { return r; }
};

struct OutBool {
  using Type = bool;
  using Raw = int16_t;
  static bool Make(TAdoNetApi *, int16_t r) { return r != 0; }
};

// A signed 16-bit position widened to 32 bits (-1 stays -1).
struct OutPos16 {
  using Type = int32_t;
  using Raw = int16_t;
  static int32_t Make(TAdoNetApi *, int16_t r) { return r; }
};

struct OutText {
  using Type = std::u16string;
  using Raw = void *;
  static std::u16string Make(TAdoNetApi *api, void *r) { return api->GetString(r); }
};

struct OutBytes {
  using Type = TBytes;
  using Raw = void *;
  static TBytes Make(TAdoNetApi *api, void *r) { return api->GetBytes(r); }
};

// The wrapper class that implements interface I (specialised beside the wrappers).
template <class I> struct WrapperOf;

// A new object handle, owned from now on by a new wrapper handed out as its interface.
template <class I> struct OutObj {
  using Type = std::shared_ptr<I>;
  using Raw = void *;
  static Type Make(TAdoNetApi *api, void *r) { return std::make_shared<typename WrapperOf<I>::Type>(api, r); }
};

// One entry-point call: raw inputs, then the output (if any); the status is checked before the output
// is read.
template <class O, class Fn, class... A>
inline typename O::Type Call(TAdoNetApi *api, Fn fn, void *h, A... raw) {
  if constexpr (std::is_void_v<typename O::Type>) {
    api->CheckStatus(fn(h, raw...), h);
  } else {
    typename O::Raw r{};
    api->CheckStatus(fn(h, raw..., &r), h);
    return O::Make(api, r);
  }
}

// A value with its offset from UTC in minutes, written through a second output.
template <class T, class Fn, class... A>
inline T CallWithOffset(TAdoNetApi *api, Fn fn, void *h, int32_t &offset, A... raw) {
  T r{};
  int32_t o = 0;
  api->CheckStatus(fn(h, raw..., &r, &o), h);
  offset = o;
  return r;
}

} // namespace bigcommerce::adonet
