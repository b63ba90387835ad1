// Result<T>: a value or an error text. Every operation that can fail returns one;
// nothing is thrown across components. The error texts are the user-facing Romanian
// phrases (or the text of the library or system that failed), passed up unchanged or
// with a layer's prefix added where that layer adds one.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarnovid {

// The error side of a Result; `return Err("NVR invalid");` converts to any Result<T>.
struct Err {
  std::string text;
  explicit Err(std::string t) : text(std::move(t)) {}
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Err e) : v_(std::in_place_index<1>, std::move(e.text)) {}   // NOLINT

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The error text; only meaningful when !has_value().
  const std::string& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, std::string> v_;
};

// Success without a value, or an error text.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Err e) : err_(std::move(e.text)), failed_(true) {}  // NOLINT
  bool has_value() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const std::string& error() const { return err_; }

 private:
  std::string err_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tarnovid
