// A value read and replaced whole from any thread: the limits that tests lower and every run
// reads. Lives as long as its owner, usually a file-level setting.
#pragma once

#include <mutex>

namespace base {

template <typename T>
class Guarded {
 public:
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

}  // namespace base
