/*
 * Looks for an update and installs it, each on a detached thread so the calling thread does not
 * wait for the work. check stores the update it finds under a number and sends that number to the
 * page; download_and_install takes it back as `rid`. Both share one Pending, whose mutex guards
 * the stored updates and the flag that allows one installation at a time.
 */
#include "bridge/updater.hpp"

#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/updates.hpp"

namespace bridge::updater {
namespace {

struct Pending {
  std::mutex mutex;
  std::map<std::uint32_t, updates::Update> updates;
  std::uint32_t next = 1;
  bool installing = false;
};

Pending& pending() {
  // Allocated once and not deleted, so a detached thread can still lock the mutex while static
  // objects are being destroyed at exit.
  static Pending* slots = new Pending();
  return *slots;
}

}  // namespace

void check(AppHost& host, const Caller&, const Json&, commands::Reply reply) {
  // Copied before the thread starts, so the thread does not touch the host.
  const auto config = host.app().updater;
  const auto current = host.app().version;
  std::thread([config, current, reply]() mutable {
    if (config.endpoints.empty()) return reply.error("This build has no address to look for updates at.");
    if (config.pubkey.empty()) return reply.error("This build has no key to verify updates with, so it does not look for them.");
    auto found = updates::check(config.endpoints.front(), current);
    if (!found) return reply.error(found.error());
    // The result has two layers: an error above, and here success without an update, which the
    // page receives as null.
    if (!*found) return reply.value(nullptr);
    auto& slots = pending();
    std::uint32_t rid = 0;
    {
      std::lock_guard lock(slots.mutex);
      // Numbers are not reused: if two checks find updates as 1 and 2, asking to install 1 is then
      // refused rather than installing the other.
      rid = slots.next++;
      // Only the latest check's update can be installed: each check would otherwise keep its
      // manifest (notes and all) for the life of the process.
      slots.updates.clear();
      slots.updates[rid] = **found;
    }
    const auto& update = **found;
    reply.value(Json{{"rid", rid},
                     {"currentVersion", current.text()},
                     {"version", update.version},
                     {"date", update.date.empty() ? Json(nullptr) : Json(update.date)},
                     {"body", update.notes}});
  }).detach();
}

// Held while an installation runs: the slot is released however the download ends (an
// error, a stall, an exception, a thread that could not start), so a later try can begin.
class Installing {
 public:
  Installing() = default;
  explicit Installing(bool held) : held_(held) {}
  // The exchange leaves the source not holding, so after any number of moves one object clears the
  // flag, once.
  Installing(Installing&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  Installing& operator=(Installing&&) = delete;
  ~Installing() {
    if (!held_) return;
    std::lock_guard lock(pending().mutex);
    pending().installing = false;
  }

 private:
  bool held_ = false;
};

void download_and_install(AppHost& host, const Caller& caller, const Json& args, commands::Reply reply) {
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_unsigned()) return reply.error("invalid args for command download_and_install: `rid` is required");
  auto& slots = pending();
  updates::Update update;
  {
    std::lock_guard lock(slots.mutex);
    auto found = slots.updates.find(rid->get<std::uint32_t>());
    if (found == slots.updates.end()) return reply.error("That update is no longer known; check for updates again.");
    // Tested and set under the same lock as the lookup, so two requests cannot both start.
    if (slots.installing) return reply.error("An update is already being installed.");
    slots.installing = true;
    // A copy, because a later check may clear the map while this installation runs.
    update = found->second;
  }
  // Made after the lock's scope has ended, as its destructor locks the same mutex. From here on,
  // an early return such as the one for a missing target frees the slot.
  Installing installing(true);
  auto target = updates::installed_program();
  if (!target) return reply.error(target.error());
  std::string pubkey = host.app().updater.pubkey;
  std::string window = caller.window;
  // The host is captured by reference and must outlive the thread; the rest is held by value.
  auto work = [&host, update, pubkey, path = *target, window, reply](Installing held) mutable {
    updates::Progress progress;
    progress.started = [&](std::optional<std::size_t> total) {
      host.emit(kProgressEvent,
                Json{{"event", "Started"}, {"data", {{"contentLength", total ? Json(*total) : Json(nullptr)}}}}, window);
    };
    progress.received = [&](std::size_t chunk) {
      host.emit(kProgressEvent, Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}, window);
    };
    std::expected<void, std::string> installed;
    // An exception leaving a thread's function would end the process, so it is turned into an
    // error text.
    try {
      installed = updates::download_and_install(update, pubkey, path, progress);
    } catch (const std::exception& error) {
      installed = std::unexpected("The update could not be installed: " + std::string(error.what()) + ".");
    }
    { Installing released = std::move(held); }
    // The slot is already free at this point, so a page that retries as soon as it hears of the
    // error is not told that an installation is running.
    if (!installed) return reply.error(installed.error());
    host.emit(kProgressEvent, Json{{"event", "Finished"}}, window);
    reply.value(nullptr);
  };
  try {
    // If the thread cannot start, the guard is destroyed and frees the slot. The lambda captured a
    // copy of the reply, so the one used in the handler is still usable.
    std::thread(std::move(work), std::move(installing)).detach();
  } catch (const std::system_error& error) {
    reply.error("The update could not be installed: " + std::string(error.what()) + ".");
  }
}

}  // namespace bridge::updater
