// SPDX-License-Identifier: GPL-3.0-or-later
// A value, or the number of the failure that stopped it: a host error
// number in the host file system, a DOS number in the DOS layer, there with
// the host's errno behind it (0 when the DOS layer refused on its own).
#pragma once
#include <optional>
#include <utility>

namespace nibblewire {

template <typename T>
class NumberedResult {
 public:
  NumberedResult(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
  static NumberedResult Failure(int error, int host_error = 0) { return NumberedResult(error, host_error); }

  bool ok() const { return value_.has_value(); }
  int error() const { return error_; }
  int host_error() const { return host_error_; }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

 private:
  NumberedResult(int error, int host_error) : error_(error), host_error_(host_error) {}
  std::optional<T> value_;
  int error_ = 0;
  int host_error_ = 0;
};

}  // namespace nibblewire
