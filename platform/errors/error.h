#pragma once

// Errors are values: a message, an optional attached cause, and a kind that lets callers
// recognise the one distinguished no-rows error by identity instead of by text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace ferlavo {

enum class ErrorKind {
  kGeneric,
  kNoRows,   // a single-row read found no row; deletes return it unwrapped
  kCorrupt,  // the database file is damaged or is no database (restore from a backup)
};

class Error {
 public:
  // A plain error whose text is `message`, with no cause.
  explicit Error(std::string message);

  // "step: cause's text"; the cause stays reachable through Cause() and Is().
  static Error Wrap(std::string_view step, Error cause);

  // The distinguished no-rows error. Every call yields an error that Is(kNoRows).
  static Error NoRows();

  // A plain error of `kind` whose text is `message`.
  static Error OfKind(ErrorKind kind, std::string message);

  const std::string& Text() const { return text_; }

  // True when this error, or any cause below it, is of `kind`.
  bool Is(ErrorKind kind) const;

  // True when this error itself (not a wrapper around it) is the no-rows error.
  bool IsNoRows() const { return kind_ == ErrorKind::kNoRows; }

  // Plain substring test on the full text ("SESSION_CLOSED", "UNIQUE_VIOLATION", ...).
  bool Contains(std::string_view marker) const { return text_.find(marker) != std::string::npos; }

  // The attached cause, or nullptr.
  const Error* Cause() const { return cause_.get(); }

 private:
  Error(std::string text, ErrorKind kind, std::shared_ptr<const Error> cause);

  std::string text_;
  ErrorKind kind_ = ErrorKind::kGeneric;
  std::shared_ptr<const Error> cause_;
};

// A value of T or an Error. Converts implicitly from both, so a function can
// `return Error::Wrap(...)` or `return value`.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}      // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  template <class U, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                          !std::is_same_v<std::decay_t<U>, T> &&
                                          !std::is_same_v<std::decay_t<U>, Error> &&
                                          !std::is_same_v<std::decay_t<U>, Result>,
                                      int> = 0>
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT

  bool has_value() const { return !error_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

inline Status Ok() { return Status(); }

}  // namespace ferlavo
