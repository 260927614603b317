/*
 * Holds one process-wide flag, true until none_wanted() clears it for good.
 */
#include "base/later_work.hpp"

#include <atomic>

namespace later_work {
namespace {
std::atomic<bool> kept{true};
}  // namespace

void none_wanted() { kept.store(false); }

bool wanted() { return kept.load(); }

}  // namespace later_work
