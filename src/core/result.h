#pragma once
// Errors as values: the shape of std::expected, which C++20 does not have yet.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace korvane {

/// An operating-system error code: errno on POSIX, GetLastError() on Windows.
/// Its text is made where it is shown, with platform::system_error_text().
struct SystemError {
  int code = 0;
  friend bool operator==(const SystemError&, const SystemError&) = default;
};

/// Wraps an error so that Result<T, E> can be built from it even when T and E
/// are the same type (Result<std::string, std::string>).
template <class E>
struct Unexpected {
  E error;
};
template <class E>
Unexpected(E) -> Unexpected<E>;

template <class T, class E = SystemError>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Result(Unexpected<G> failure) : state_(std::in_place_index<1>, std::move(failure.error)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const E& error() const {
    assert(!has_value());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, E> state_;
};

/// A result that carries no value on success.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G>
  Result(Unexpected<G> failure) : error_(std::move(failure.error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const {
    assert(failed_);
    return error_;
  }

 private:
  E error_{};
  bool failed_ = false;
};

/// Shorthand for the common failure of a platform call.
inline Unexpected<SystemError> system_failure(int code) { return {SystemError{code}}; }

}  // namespace korvane
