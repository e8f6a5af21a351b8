// Result<T, E>: the engine's error channel. The engine never throws; every
// fallible operation returns either its value or its error.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace quarl {

// Carries either a value or an error in one variant, with index 0 for the value and index 1 for
// the error. A function returns a plain value or err(...), whose Err wrapper selects the error
// side, and the macros at the end hand an error on to the enclosing function's own Result.
template <class E>
struct Err {
  E error;
};

// Decaying keeps references and arrays out of Err: an lvalue error is copied, a string literal is
// held as const char*.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

struct Unit {};

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(const T& v) : v_(std::in_place_index<0>, v) {}
  Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
  // Lets a function return something T can be built from, such as a literal for a std::string.
  // Excluding Result itself keeps this template from taking over copies and moves.
  template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, Result> &&
                                          !std::is_same_v<std::decay_t<U>, T>,
                                      int> = 0>
  Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  // F need not be E; it is enough that E can be constructed from it.
  template <class F>
  Result(Err<F>&& e) : v_(std::in_place_index<1>, std::move(e.error)) {}
  template <class F>
  Result(const Err<F>& e) : v_(std::in_place_index<1>, e.error) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Needs ok(): std::get throws std::bad_variant_access when the error is held.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  // Reached by index, not by type, so T and E may be the same type.
  std::variant<T, E> v_;
};

// Status-like result for operations with no value.
template <class E>
using Status = Result<Unit, E>;

}  // namespace quarl

// Propagate an error from a Result-returning expression; evaluates to the value.
#define QUARL_TRY(expr)                                           \
  ({                                                              \
    auto&& quarl_try_r_ = (expr);                                 \
    if (!quarl_try_r_.ok())                                       \
      return ::quarl::err(std::move(quarl_try_r_).error());       \
    std::move(quarl_try_r_).value();                              \
  })

// Same, for statements whose value is not needed.
#define QUARL_CHECK(expr)                                         \
  do {                                                            \
    auto&& quarl_chk_r_ = (expr);                                 \
    if (!quarl_chk_r_.ok())                                       \
      return ::quarl::err(std::move(quarl_chk_r_).error());       \
  } while (0)
