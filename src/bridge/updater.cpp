#include "bridge/updater.hpp"

#include <map>
#include <mutex>
#include <thread>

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
  static Pending* slots = new Pending();
  return *slots;
}

}  // namespace

void check(AppHost& host, const Caller&, const Json&, commands::Reply reply) {
  const auto config = host.app().updater;
  const auto current = host.app().version;
  std::thread([config, current, reply]() mutable {
    if (config.endpoints.empty()) return reply.error("This build has no address to look for updates at.");
    if (config.pubkey.empty()) return reply.error("This build has no key to verify updates with, so it does not look for them.");
    auto found = updates::check(config.endpoints.front(), current);
    if (!found) return reply.error(found.error());
    if (!*found) return reply.value(nullptr);
    auto& slots = pending();
    std::uint32_t rid = 0;
    {
      std::lock_guard lock(slots.mutex);
      rid = slots.next++;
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

void download_and_install(AppHost& host, const Caller& caller, const Json& args, commands::Reply reply) {
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_unsigned()) return reply.error("invalid args for command download_and_install: `rid` is required");
  auto& slots = pending();
  updates::Update update;
  {
    std::lock_guard lock(slots.mutex);
    auto found = slots.updates.find(rid->get<std::uint32_t>());
    if (found == slots.updates.end()) return reply.error("That update is no longer known; check for updates again.");
    if (slots.installing) return reply.error("An update is already being installed.");
    slots.installing = true;
    update = found->second;
  }
  auto target = updates::installed_program();
  if (!target) {
    std::lock_guard lock(slots.mutex);
    slots.installing = false;
    return reply.error(target.error());
  }
  std::string pubkey = host.app().updater.pubkey;
  std::string window = caller.window;
  std::thread([&host, update, pubkey, path = *target, window, reply]() mutable {
    updates::Progress progress;
    progress.started = [&](std::optional<std::size_t> total) {
      host.emit(kProgressEvent,
                Json{{"event", "Started"}, {"data", {{"contentLength", total ? Json(*total) : Json(nullptr)}}}}, window);
    };
    progress.received = [&](std::size_t chunk) {
      host.emit(kProgressEvent, Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}}, window);
    };
    auto installed = updates::download_and_install(update, pubkey, path, progress);
    {
      std::lock_guard lock(pending().mutex);
      pending().installing = false;
    }
    if (!installed) return reply.error(installed.error());
    host.emit(kProgressEvent, Json{{"event", "Finished"}}, window);
    reply.value(nullptr);
  }).detach();
}

}  // namespace bridge::updater
