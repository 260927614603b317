/*
 * Tracks the open pages and moves messages and window requests to them. `pages_` is keyed by page
 * id, while several pages may share one window label; `pending_` reserves the labels of windows
 * not yet connected, and `streamless_` dates the listeners of ids without a page. Messages from
 * other threads wait in the inbox until a posted drain puts them in the page's queue and cancels
 * its timer, which wakes the stream's writer.
 */
#include "loopback/host.hpp"

#include <algorithm>
#include <cstdlib>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "bridge/pages.hpp"

namespace serve {

namespace asio = boost::asio;
using bridge::Json;

LoopbackHost::LoopbackHost(context::AppContext context, asio::io_context& io) : AppHost(std::move(context)), io_(io) {}

std::shared_ptr<LoopbackHost::Page> LoopbackHost::page(const std::string& id, const std::string& label) {
  auto& slot = pages_[id];
  if (!slot) {
    slot = std::make_shared<Page>();
    slot->id = id;
    slot->label = label;
    slot->wake = std::make_unique<asio::steady_timer>(io_);
    // The page has connected, so the reservation of its label and the countdown to forgetting its
    // listeners both end.
    pending_.erase(label);
    streamless_.erase(id);
  }
  return slot;
}

void LoopbackHost::listening(const std::string& id) {
  const auto now = std::chrono::steady_clock::now();
  for (auto it = streamless_.begin(); it != streamless_.end();) {
    if (now - it->second < kStreamGrace) {
      ++it;
      continue;
    }
    forget_page(it->first);
    it = streamless_.erase(it);
  }
  // The first time is kept, so registering again does not prolong the 30 seconds. Expired ids are
  // swept only by a later call: one noted at second 0 goes when some page registers at second 31.
  if (!pages_.contains(id)) streamless_.try_emplace(id, now);
}

void LoopbackHost::page_gone(const std::string& id) {
  auto found = pages_.find(id);
  if (found == pages_.end()) return;
  auto label = found->second->label;
  pages_.erase(found);
  forget_page(id);
  // The window is destroyed only with its last page: when a new page connects under the same label
  // before the old stream ends, no event is sent.
  for (const auto& [other, page] : pages_)
    if (page->label == label) return;
  emit(bridge::window_event::destroyed, nullptr, label);
}

bool LoopbackHost::window_exists(const std::string& label) {
  auto now = std::chrono::steady_clock::now();
  // Each entry holds the time its reservation ends, so a window that never connected frees its
  // label after 10 seconds.
  std::erase_if(pending_, [&](const auto& entry) { return entry.second < now; });
  if (pending_.contains(label)) return true;
  for (const auto& [id, page] : pages_)
    if (page->label == label) return true;
  return false;
}

void LoopbackHost::push(const std::string& page_id, bridge::PageMessage message) {
  auto found = pages_.find(page_id);
  // Messages for a page with no open stream are dropped.
  if (found == pages_.end()) return;
  found->second->queue.push(std::move(message));
  found->second->wake->cancel();
}

void LoopbackHost::to_window(const std::string& label, std::string_view action) {
  Json message{{"kind", "window"}, {"action", action}};
  for (const auto& [id, page] : pages_)
    if (page->label == label) push(id, {message.dump(), std::nullopt});
}

std::expected<Json, std::string> LoopbackHost::create_window(const bridge::WindowOptions& options) {
  const auto& label = options.label;
  if (label.empty()) return std::unexpected(std::string("a window needs a label"));
  if (window_exists(label)) return std::unexpected(bridge::window_exists_text(label));
  if (!bridge::page_address(options.url, "http", "")) return std::unexpected(std::string(bridge::foreign_page_text));
  // The page that asked opens the window itself (a browser page named by the label);
  // the label counts as taken until that page connects.
  pending_[label] = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  return Json{{"label", label}, {"open", true}};
}

std::vector<std::string> LoopbackHost::window_labels() {
  std::vector<std::string> seen;
  for (const auto& [id, page] : pages_)
    if (std::ranges::find(seen, page->label) == seen.end()) seen.push_back(page->label);
  for (const auto& [label, until] : pending_)
    if (std::ranges::find(seen, label) == seen.end()) seen.push_back(label);
  return seen;
}

std::expected<void, std::string> LoopbackHost::act_on_window(bridge::WindowAction action, const bridge::Caller& caller,
                                                             const std::string& label) {
  if (label == caller.window) return {};
  switch (action) {
    case bridge::WindowAction::close: to_window(label, "close"); break;
    case bridge::WindowAction::focus:
    case bridge::WindowAction::unminimize: to_window(label, "focus"); break;
    case bridge::WindowAction::start_dragging:
    case bridge::WindowAction::toggle_maximize: break;
  }
  return {};
}

void LoopbackHost::choose_files(const bridge::FileDialog&, const std::string&, commands::Reply reply) {
  const char* chosen = std::getenv("VELMOR_SERVE_DIALOG_ANSWER");
  reply.value(chosen && *chosen ? Json(chosen) : Json(nullptr));
}

void LoopbackHost::deliver(const std::string& page_id, bridge::PageMessage message) {
  {
    std::lock_guard lock(inbox_mutex_);
    inbox_.try_emplace(page_id).first->second.push(std::move(message));
    // A drain already posted will take this message too: three deliveries before it runs cost one
    // task.
    if (drain_posted_) return;
    drain_posted_ = true;
  }
  asio::post(io_, [this] { drain_inbox(); });
}

void LoopbackHost::drain_inbox() {
  std::map<std::string, bridge::PageQueue> arrived;
  {
    // The inbox is taken and the flag cleared under one lock, so a message arriving after the swap
    // gets a new drain; the pushes then run without holding up the delivering threads.
    std::lock_guard lock(inbox_mutex_);
    arrived.swap(inbox_);
    drain_posted_ = false;
  }
  for (auto& [page_id, queue] : arrived) {
    for (auto& message : queue.take_messages()) push(page_id, std::move(message));
  }
}

}  // namespace serve
