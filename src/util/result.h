// Result<T>: a value or an error. Every operation that can fail returns one; nothing is
// thrown across components. An error carries the user-facing text (a Romanian phrase, or
// the text of the library or system that failed, passed up unchanged or with a layer's
// prefix added where that layer adds one) and a small kind, so that callers decide what
// to do by the kind and never by searching the text.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnovid {

// What went wrong, for callers that must tell failures apart. The text stays the one
// shown to the user; most errors are `other`.
enum class ErrKind {
  other,
  auth,        // the recorder refused the credentials
  stopped,     // the user asked the job to stop; there is nothing to report
  io,          // a file-system operation failed (a cause below when one is known)
  notStarted,  // a child program could not be started at all
  killed,      // a child program was ended by a signal it did not ask for
  // File-system failures that callers decide on; each also counts as `io`.
  exists,       // the name is taken
  noSpace,      // the disk or the user's quota is full
  noAccess,     // no right to read or write there
  readOnly,     // the file system is read-only
  nameTooLong,  // a name or the whole path is too long for the file system
  notFound,     // the file or a folder on its path is not there (any more)
  busy,         // another program holds the file open (Windows sharing)
};

// True for `io` and for each of its causes.
constexpr bool isIoKind(ErrKind k) { return k == ErrKind::io || k >= ErrKind::exists; }

// The error side of a Result; `return Err("NVR invalid");` converts to any Result<T>.
struct Err {
  std::string text;
  ErrKind kind = ErrKind::other;
  explicit Err(std::string t, ErrKind k = ErrKind::other) : text(std::move(t)), kind(k) {}

  static Err auth(std::string t) { return Err(std::move(t), ErrKind::auth); }
  static Err stopped() { return Err(std::string(), ErrKind::stopped); }
  static Err io(std::string t) { return Err(std::move(t), ErrKind::io); }
  static Err notStarted(std::string t) { return Err(std::move(t), ErrKind::notStarted); }

  // The same failure with context in front of its text ("NAME: "), its kind kept.
  Err prefixed(const std::string& prefix) const { return Err(prefix + text, kind); }
};

template <class T>
class Result;

namespace detail {

// The predicates shared by every Result.
template <class R>
struct ErrorQueries {
  bool isAuth() const { return self().kind() == ErrKind::auth; }
  bool isStopped() const { return self().kind() == ErrKind::stopped; }
  bool isIo() const { return isIoKind(self().kind()); }
  bool isNotStarted() const { return self().kind() == ErrKind::notStarted; }

 private:
  const R& self() const { return static_cast<const R&>(*this); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] Result : public detail::ErrorQueries<Result<T>> {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Err e) : v_(std::in_place_index<1>, std::move(e)) {}        // NOLINT
  // A failed Result of another type passes its error on unchanged, kind included:
  // `if (!r) return r;` in a function that returns another Result type.
  // Precondition: `failed` holds an error.
  template <class U>
  requires(!std::is_same_v<U, T>) Result(const Result<U>& failed)
      : Result(failed.err()) {}  // NOLINT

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
  // The error text and kind; only meaningful when !has_value().
  const std::string& error() const { return std::get<1>(v_).text; }
  ErrKind kind() const { return has_value() ? ErrKind::other : std::get<1>(v_).kind; }
  // The error as an Err, to return it from a function of another Result type.
  const Err& err() const { return std::get<1>(v_); }

 private:
  std::variant<T, Err> v_;
};

// Success without a value, or an error.
template <>
class [[nodiscard]] Result<void> : public detail::ErrorQueries<Result<void>> {
 public:
  Result() = default;
  Result(Err e) : err_(std::move(e)), failed_(true) {}  // NOLINT
  template <class U>
  requires(!std::is_same_v<U, void>) Result(const Result<U>& failed)
      : Result(failed.err()) {}  // NOLINT

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const std::string& error() const { return err_.text; }
  ErrKind kind() const { return err_.kind; }
  const Err& err() const { return err_; }

 private:
  Err err_{std::string()};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace tarnovid
