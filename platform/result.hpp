#pragma once
// Errors are values: a Result holds either the value or a text that says what failed.
#include <string>
#include <utility>
#include <variant>

namespace pexora {

struct Error {
  std::string text;
  int code = 0;  // an errno (or another code) for callers that classify failures; 0: none
};

inline Error make_error(std::string text, int code = 0) { return Error{std::move(text), code}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const std::string& error() const { return std::get<1>(v_).text; }
  int error_code() const { return std::get<1>(v_).code; }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error.text)), code_(error.code), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return err_; }
  int error_code() const { return code_; }

 private:
  std::string err_;
  int code_ = 0;
  bool failed_ = false;
};

using Status = Result<void>;

// The failure of `r`, text and code, to pass on as another result's.
template <class T>
Error error_of(const Result<T>& r) {
  return Error{r.error(), r.error_code()};
}

}  // namespace pexora
