#include "forge/polling.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "forge/changes.hpp"
#include "forge/github/client.hpp"
#include "forge/gitlab/client.hpp"
#include "forge/notices.hpp"

namespace forge::notices::polling {
namespace {

using Json = nlohmann::ordered_json;

// How often a waiting poll looks at its stop switch.
constexpr std::chrono::milliseconds stop_check = std::chrono::milliseconds(50);

// Waits `period`, or less when the stop switch is pulled meanwhile.
runtime::Task<void> wait(std::chrono::milliseconds period, const Stop& stop) {
  while (period.count() > 0 && !stop.pulled()) {
    const auto step = std::min(period, stop_check);
    co_await runtime::sleep_for(step);
    period -= step;
  }
}

}  // namespace

Polls::~Polls() {
  if (stop_) stop_->pull();
}

bool Polls::is_polling(std::string_view root) const {
  std::lock_guard lock(mutex_);
  return root_ && *root_ == root;
}

void Polls::set(std::string root, std::shared_ptr<Stop> stop) {
  std::lock_guard lock(mutex_);
  if (stop_) stop_->pull();
  root_ = std::move(root);
  stop_ = std::move(stop);
}

runtime::Task<std::string> login_for(std::filesystem::path root, Forge forge) {
  git::Result<std::optional<std::string>> login = std::optional<std::string>();
  // On GitLab the login that authors merge requests is glab's, never gh's.
  if (forge == Forge::GitLab) {
    if (const auto glab = gitlab::client::GitLabClient::locating(std::move(root))) login = co_await glab->current_user();
  } else if (const auto gh = github::client::GitHubClient::locating(std::move(root))) {
    login = co_await gh->current_user();
  }
  if (!login || !*login) co_return std::string();
  co_return std::move(**login);
}

runtime::Task<void> poll(Watch watch, std::shared_ptr<Stop> stop) {
  while (!stop->pulled()) {
    auto open = co_await changes::try_open_changes(watch.root, watch.forge, changes_limit, tool_time_limit);
    if (stop->pulled()) co_return;
    if (!open) {
      // A network blip, an expired login or a forge that is down: nothing the user needs to hear.
      spdlog::debug("the forge could not be asked about {}: {}", watch.root.string(), open.error().display());
    } else {
      try {
        watch.emit("changes-polled", Json(*open));
      } catch (...) {
        // a window that cannot take the event misses this read, not the next one
      }
      const auto previous = read_seen(watch.notices_file, watch.root.string());
      auto [raised, next] = notices_since(previous, *open, watch.me);
      write_seen(watch.notices_file, watch.root.string(), next);
      for (const Notice& notice : raised) {
        announce(notice, [emit = watch.emit, notice] {
          try {
            emit("notice-clicked", Json(notice));
          } catch (...) {
          }
        });
      }
    }
    co_await wait(watch.period, *stop);
  }
}

}  // namespace forge::notices::polling
