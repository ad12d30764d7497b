// Result<T>: a value or an error (its text and positions, base/error.h).
// Every fallible operation of the converter returns one; errors travel up
// unchanged and only the tool prints them. No exceptions cross a module
// boundary.
#ifndef BASE_RESULT_H_
#define BASE_RESULT_H_

#include <cassert>
#include <optional>
#include <utility>

#include "base/error.h"

namespace pbconv::base {

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return *value_; }
  const T& value() const& { assert(ok()); return *value_; }
  T&& value() && { assert(ok()); return std::move(*value_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only valid when !ok().
  const Error& error() const { assert(!ok()); return *error_; }

 private:
  std::optional<T> value_;
  std::optional<Error> error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(!ok()); return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace pbconv::base

// Early return of a failed Result<void> or Result<T> expression.
#define PBCONV_RETURN_IF_ERROR(expr)                   \
  do {                                                 \
    if (auto pbconv_result_ = (expr); !pbconv_result_) \
      return pbconv_result_.error();                   \
  } while (0)

#endif  // BASE_RESULT_H_
