// Runs a task into a slot of its own, so that reads with different answers can run side by
// side under runtime::run_all and be looked at once all have ended.
#pragma once

#include <optional>

#include "base/runtime.hpp"

namespace git::branches {

template <class T>
runtime::Task<void> fill(runtime::Task<T> task, std::optional<T>& slot) {
  slot.emplace(co_await std::move(task));
}

}  // namespace git::branches
