#include "bridge/app_host.hpp"

#include <algorithm>

#include "app/registration.hpp"
#include "app/window_layout.hpp"
#include "base/folders.hpp"
#include "bridge/plugins.hpp"
#include "commands/dispatcher.hpp"

namespace bridge {

AppHost::AppHost(context::AppContext context) : context_(std::move(context)) {}
AppHost::~AppHost() = default;

std::string AppHost::app_version() const { return context_.version.text(); }

std::string AppHost::site_base() const { return context_.site; }

std::optional<commands::WindowChrome> AppHost::chrome() const { return window_layout::overlay_chrome(context_); }

std::expected<std::filesystem::path, std::string> AppHost::folder(commands::Folder which) const {
  return folders::application(which, context_.identifier);
}

void AppHost::invoke(const Caller& caller, std::string name, Json args, commands::Reply reply) {
  if (auto refusal = permissions::check(name, caller.window, caller.content)) {
    reply.error(*refusal);
    return;
  }
  if (!args.is_object()) args = Json::object();
  if (name.starts_with("plugin:")) {
    if (!serve_plugin(*this, caller, name, args, reply)) reply.error(permissions::not_found(name));
    return;
  }
  commands::Request request{name, std::move(args), caller.window, false, reply};
  if (!commands::dispatch(app::registry(), *this, std::move(request))) reply.error(commands::not_found_text(name));
}

std::expected<std::uint32_t, std::string> AppHost::listen(Listener listener) {
  {
    std::lock_guard lock(mutex_);
    const auto held = std::ranges::count_if(listeners_, [&](const Listener& l) { return l.page == listener.page; });
    if (static_cast<std::size_t>(held) >= kMaxListenersPerPage) {
      return std::unexpected("a page may listen with at most " + std::to_string(kMaxListenersPerPage) +
                             " listeners at once");
    }
    listener.id = next_listener_++;
    listeners_.push_back(listener);
  }
  listened(listener);
  return listener.id;
}

void AppHost::unlisten(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.id == id; });
}

bool AppHost::has_listener(std::string_view event, std::string_view label) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(listeners_, [&](const Listener& l) {
    return l.event == event && l.window == label && (!l.target || *l.target == label);
  });
}

void AppHost::forget_page(const std::string& page) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.page == page; });
}

namespace {

// A line of a run's output (the payload names its run and holds its text) may be left out
// by a page's queue; every other message is kept.
const std::string* output_run(const Json& payload) {
  if (!payload.is_object()) return nullptr;
  const auto run = payload.find("run");
  const auto text = payload.find("text");
  if (run == payload.end() || text == payload.end() || !run->is_string() || !text->is_string()) return nullptr;
  return run->get_ptr<const std::string*>();
}

}  // namespace

void AppHost::emit(std::string_view event, const Json& payload, std::optional<std::string_view> target) {
  std::vector<Listener> hearing;
  {
    std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_) {
      if (listener.event != event) continue;
      // To one window: listeners that named it, and listeners in it that named none.
      if (target && !(listener.target ? *listener.target == *target : listener.window == *target)) continue;
      hearing.push_back(listener);
    }
  }
  if (hearing.empty()) return;
  // The payload is written once; each listener's message is handed over as soon as it is
  // made, so a long payload is held once more at a time, not once per listener.
  const std::string payload_text = encode_payload(payload);
  const std::string* run = output_run(payload);
  for (const auto& listener : hearing) {
    PageMessage message{event_message_around(event, listener.id, listener.handler, payload_text), std::nullopt};
    if (run) message.line = OutputLine{std::string(event), *run, listener.id, listener.handler};
    deliver(listener.page, std::move(message));
  }
}

}  // namespace bridge
