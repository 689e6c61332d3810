// A value, or the number of the failure that stopped it: a host error
// number in the host file system, a DOS number in the DOS layer.
#pragma once
#include <optional>
#include <utility>

namespace nibblewire {

template <typename T>
class NumberedResult {
 public:
  NumberedResult(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
  static NumberedResult Failure(int error) { return NumberedResult(error, 0); }

  bool ok() const { return value_.has_value(); }
  int error() const { return error_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  NumberedResult(int error, int /*tag*/) : error_(error) {}
  std::optional<T> value_;
  int error_ = 0;
};

}  // namespace nibblewire
